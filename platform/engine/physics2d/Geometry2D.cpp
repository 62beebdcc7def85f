#include "platform/engine/physics2d/Geometry2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::geometry2d {
namespace {

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point Mul(Point a, double k) { return {a.x * k, a.y * k}; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double Length(Point a) { return std::hypot(a.x, a.y); }

int Sign(double v) { return (v > 0) - (v < 0); }

// Whether q, collinear with segment a-b, lies on it.
bool OnSegment(Point a, Point b, Point q) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
         q.y <= std::max(a.y, b.y);
}

// Closed segments meet (end points and collinear overlaps included).
bool SegmentsMeet(Point p1, Point p2, Point q1, Point q2) {
  const int o1 = Sign(Cross(Sub(p2, p1), Sub(q1, p1)));
  const int o2 = Sign(Cross(Sub(p2, p1), Sub(q2, p1)));
  const int o3 = Sign(Cross(Sub(q2, q1), Sub(p1, q1)));
  const int o4 = Sign(Cross(Sub(q2, q1), Sub(p2, q1)));
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && OnSegment(p1, p2, q1)) || (o2 == 0 && OnSegment(p1, p2, q2)) ||
         (o3 == 0 && OnSegment(q1, q2, p1)) || (o4 == 0 && OnSegment(q1, q2, p2));
}

// Strictly inside by the crossing rule (points on the boundary are left to the edge tests).
bool Inside(const std::vector<Point>& poly, Point p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double SegmentDistance(Point p, Point a, Point b) {
  const Point e = Sub(b, a);
  const double len2 = Dot(e, e);
  double t = len2 > 0 ? Dot(Sub(p, a), e) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Length(Sub(p, Add(a, Mul(e, t))));
}

template <class F>
void ForEachEdge(const std::vector<Point>& poly, F&& f) {
  for (size_t i = 0; i < poly.size(); ++i) f(poly[i], poly[(i + 1) % poly.size()]);
}

bool PolygonsOverlap(const std::vector<Point>& a, const std::vector<Point>& b) {
  bool meet = false;
  ForEachEdge(a, [&](Point a1, Point a2) {
    if (!meet) ForEachEdge(b, [&](Point b1, Point b2) { meet = meet || SegmentsMeet(a1, a2, b1, b2); });
  });
  return meet || Inside(b, a[0]) || Inside(a, b[0]);
}

bool CirclePolygonOverlap(Point c, double r, const std::vector<Point>& poly) {
  if (Inside(poly, c)) return true;
  bool near = false;
  ForEachEdge(poly, [&](Point a, Point b) { near = near || SegmentDistance(c, a, b) <= r; });
  return near;
}

// The perpendicular of an edge direction, turned to face against the motion d.
Point FacingNormal(Point edge, Point d) {
  Point n{-edge.y, edge.x};
  const double len = Length(n);
  if (len == 0) return Mul(d, -1);
  n = Mul(n, 1 / len);
  return Dot(n, d) > 0 ? Mul(n, -1) : n;
}

// First t >= 0 at which o + t d crosses segment a-b.
std::optional<double> RaySegment(Point o, Point d, Point a, Point b) {
  const Point e = Sub(b, a);
  const Point ao = Sub(a, o);
  const double denom = Cross(d, e);
  // Along the edge's own line the first touch is at an end point, which the neighbouring edge
  // (or, for a pushed-out edge, the corner's circle) meets with a true normal.
  if (denom == 0) return std::nullopt;
  const double t = Cross(ao, e) / denom;
  const double s = Cross(ao, d) / denom;
  if (t < 0 || s < 0 || s > 1) return std::nullopt;
  return t;
}

// First t >= 0 at which o + t d lies within distance r of c.
std::optional<double> RayCircle(Point o, Point d, Point c, double r) {
  const Point m = Sub(o, c);
  const double b = Dot(m, d);
  const double k = Dot(m, m) - r * r;
  if (k > 0 && b > 0) return std::nullopt;
  const double disc = b * b - k;
  if (disc < 0) return std::nullopt;
  return std::max(0.0, -b - std::sqrt(disc));
}

struct Best {
  std::optional<CastContact> hit;
  void Offer(double t, Point point, Point normal) {
    if (!hit || t < hit->distance) hit = CastContact{t, point, normal};
  }
};

// Polygon a moving along d against polygon b: a's corners against b's edges, and b's corners
// against a's edges (seen moving the other way).
void PolygonPolygon(const std::vector<Point>& a, Point d, const std::vector<Point>& b, Best& best) {
  for (Point v : a) {
    ForEachEdge(b, [&](Point b1, Point b2) {
      if (auto t = RaySegment(v, d, b1, b2)) best.Offer(*t, Add(v, Mul(d, *t)), FacingNormal(Sub(b2, b1), d));
    });
  }
  const Point back = Mul(d, -1);
  for (Point v : b) {
    ForEachEdge(a, [&](Point a1, Point a2) {
      if (auto t = RaySegment(v, back, a1, a2)) best.Offer(*t, v, FacingNormal(Sub(a2, a1), d));
    });
  }
}

// A circle (c, r) moving along d against polygon b: its centre against b's edges pushed out by r
// and against circles of radius r round b's corners. The normal faces against d.
void CirclePolygon(Point c, double r, Point d, const std::vector<Point>& b, Best& best) {
  ForEachEdge(b, [&](Point b1, Point b2) {
    const Point n = FacingNormal(Sub(b2, b1), d);
    const Point shift = Mul(n, r);
    if (auto t = RaySegment(c, d, Add(b1, shift), Add(b2, shift))) best.Offer(*t, Sub(Add(c, Mul(d, *t)), shift), n);
  });
  for (Point v : b) {
    if (auto t = RayCircle(c, d, v, r)) {
      const Point at = Add(c, Mul(d, *t));
      const double len = Length(Sub(at, v));
      best.Offer(*t, v, len > 0 ? Mul(Sub(at, v), 1 / len) : Mul(d, -1));
    }
  }
}

}  // namespace

Point Shape::Centroid() const {
  if (isCircle) return center;
  double area = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  size_t count = 0;
  for (const auto& poly : polygons) {
    ForEachEdge(poly, [&](Point p, Point q) {
      const double w = Cross(p, q);
      area += w;
      cx += (p.x + q.x) * w;
      cy += (p.y + q.y) * w;
    });
    for (Point p : poly) {
      sx += p.x;
      sy += p.y;
      ++count;
    }
  }
  if (area != 0) return {cx / (3 * area), cy / (3 * area)};
  return count ? Point{sx / count, sy / count} : Point{};
}

void Shape::Bounds(double& minX, double& minY, double& maxX, double& maxY) const {
  if (isCircle) {
    minX = center.x - radius, minY = center.y - radius, maxX = center.x + radius, maxY = center.y + radius;
    return;
  }
  minX = minY = std::numeric_limits<double>::infinity();
  maxX = maxY = -std::numeric_limits<double>::infinity();
  for (const auto& poly : polygons) {
    for (Point p : poly) {
      minX = std::min(minX, p.x), minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
  }
}

bool Overlap(const Shape& a, const Shape& b) {
  if (a.isCircle && b.isCircle) return Length(Sub(a.center, b.center)) <= a.radius + b.radius;
  if (a.isCircle || b.isCircle) {
    const Shape& circle = a.isCircle ? a : b;
    const Shape& other = a.isCircle ? b : a;
    return std::any_of(other.polygons.begin(), other.polygons.end(), [&](const auto& poly) {
      return CirclePolygonOverlap(circle.center, circle.radius, poly);
    });
  }
  for (const auto& pa : a.polygons)
    for (const auto& pb : b.polygons)
      if (PolygonsOverlap(pa, pb)) return true;
  return false;
}

std::optional<CastContact> Cast(const Shape& a, double dx, double dy, double maxDistance, const Shape& b) {
  if (a.Empty() || b.Empty()) return std::nullopt;
  const Point d{dx, dy};
  if (Overlap(a, b)) return CastContact{0, a.Centroid(), Mul(d, -1)};
  if (dx == 0 && dy == 0) return std::nullopt;
  Best best;
  if (a.isCircle && b.isCircle) {
    if (auto t = RayCircle(a.center, d, b.center, a.radius + b.radius)) {
      const Point at = Add(a.center, Mul(d, *t));
      const Point n = Mul(Sub(at, b.center), 1 / Length(Sub(at, b.center)));
      best.Offer(*t, Add(b.center, Mul(n, b.radius)), n);
    }
  } else if (a.isCircle) {
    for (const auto& poly : b.polygons) CirclePolygon(a.center, a.radius, d, poly, best);
  } else if (b.isCircle) {
    // b's circle moving back along d against a: the same contact, with the normal turned to b's side.
    Best reversed;
    for (const auto& poly : a.polygons) CirclePolygon(b.center, b.radius, Mul(d, -1), poly, reversed);
    if (reversed.hit) {
      const double t = reversed.hit->distance;  // the point found lies on a where it started
      best.Offer(t, Add(reversed.hit->point, Mul(d, t)), Mul(reversed.hit->normal, -1));
    }
  } else {
    for (const auto& pa : a.polygons)
      for (const auto& pb : b.polygons) PolygonPolygon(pa, d, pb, best);
  }
  if (!best.hit || best.hit->distance > maxDistance) return std::nullopt;
  return best.hit;
}

}  // namespace engine::geometry2d
