#pragma once
// Exact 2D geometry of collider shapes in world space (doubles): overlap of closed shapes (shapes
// that only touch overlap) and the first contact of one shape moved along a direction.
#include <optional>
#include <vector>

namespace engine::geometry2d {

struct Point {
  double x = 0;
  double y = 0;
};

// A union of closed polygons (each a loop of at least three points, convex or not, in either
// winding) or one circle.
struct Shape {
  std::vector<std::vector<Point>> polygons;
  bool isCircle = false;
  Point center;
  double radius = 0;

  bool Empty() const { return !isCircle && polygons.empty(); }
  // The centre of the circle, or the area centroid of the polygons (their mean point when they
  // have no area).
  Point Centroid() const;
  // The bounding box, as min x, min y, max x, max y.
  void Bounds(double& minX, double& minY, double& maxX, double& maxY) const;
};

bool Overlap(const Shape& a, const Shape& b);

struct CastContact {
  double distance = 0;  // how far a moves before it touches b
  Point point;          // where they touch
  Point normal;         // b's surface normal there, unit length, against the motion
};

// The first contact of a moved along the unit direction (dx, dy) by at most maxDistance (which
// may be infinite) with b; distance 0 when they overlap at the start (the normal is then the
// reversed direction, the point a's centroid). Nothing when they never touch.
std::optional<CastContact> Cast(const Shape& a, double dx, double dy, double maxDistance, const Shape& b);

}  // namespace engine::geometry2d
