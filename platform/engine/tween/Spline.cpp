/*
 * Evaluates a path through nodes at an even pace along its length. Raw gives a point for the
 * curve's own parameter, which does not advance evenly with distance, so Measure samples it into a
 * table of cumulative lengths and GetPoint searches that table backwards from length to parameter.
 * The table is built on first use, and whatever changes the nodes must clear measured_ or later
 * points come from the old shape. The kind of curve is worked out afresh from the flags and node
 * count.
 */
#include "platform/engine/tween/Spline.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/engine/Assets.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Resources.h"
#include "platform/engine/SafePath.h"

namespace engine {
namespace {

// Finer sampling makes the pace on curves more even, at the price of a longer table and more Raw
// calls in Measure.
constexpr int kSamplesPerSegment = 24;

float Distance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents, which at p1 is
// half of p2 - p0. Neighbouring segments share that tangent, so the joints are smooth.
Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  auto axis = [&](float a, float b, float c, float d) {
    return 0.5f * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
  };
  return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
}

}  // namespace

Spline::Spline(std::vector<Vector3> nodes, bool useBezierIfPossible, bool useStraightLines)
    : nodes_(std::move(nodes)), useBezier_(useBezierIfPossible), useStraight_(useStraightLines) {}

std::shared_ptr<Spline> Spline::Load(const std::string& name, bool useBezierIfPossible, bool useStraightLines) {
  const std::string path = "SplinePath/" + name + ".json";
  // The name becomes part of a path, so it is checked before anything is read.
  if (!SafePath::IsInside(path, true)) {
    Debug::LogError("Spline: refused path name " + name);
    return nullptr;
  }
  auto text = Resources::Load<TextAsset>(path);
  if (!text) {
    Debug::LogError("Spline: no saved path " + path);
    return nullptr;
  }
  std::vector<Vector3> nodes;
  try {
    // A missing "nodes" key, a node with fewer than three entries or an entry that is not a number
    // also throws, and ends in the same null result. An empty list is accepted and gives a Point
    // path.
    const auto doc = nlohmann::json::parse(text->text());
    for (const auto& node : doc.at("nodes")) {
      nodes.push_back({node.at(0).get<float>(), node.at(1).get<float>(), node.at(2).get<float>()});
    }
  } catch (const std::exception& e) {
    Debug::LogError("Spline: " + path + " does not parse: " + e.what());
    return nullptr;
  }
  return std::make_shared<Spline>(std::move(nodes), useBezierIfPossible, useStraightLines);
}

void Spline::ClosePath() {
  closed_ = true;
  // The size test also keeps front() and back() off an empty list. The extra node can change the
  // kind: three nodes with useBezier_ set go from a quadratic to a cubic curve.
  if (nodes_.size() >= 2 && !(nodes_.front() == nodes_.back())) nodes_.push_back(nodes_.front());
  measured_ = false;
}

void Spline::ReverseNodes() {
  std::reverse(nodes_.begin(), nodes_.end());
  measured_ = false;
}

// The order of the tests is the precedence: straight lines win over Bezier, and two nodes make a
// line whatever the flags.
Spline::Kind Spline::kind() const {
  if (nodes_.size() < 2) return Kind::Point;
  if (useStraight_ || nodes_.size() == 2) return Kind::StraightLines;
  if (useBezier_ && nodes_.size() == 3) return Kind::QuadraticBezier;
  if (useBezier_ && nodes_.size() == 4) return Kind::CubicBezier;
  return Kind::CatmullRom;
}

Vector3 Spline::Raw(float u) const {
  const size_t n = nodes_.size();
  switch (kind()) {
    case Kind::Point:
      return n == 0 ? Vector3{} : nodes_[0];
    case Kind::QuadraticBezier: {
      const float v = 1 - u;
      return nodes_[0] * (v * v) + nodes_[1] * (2 * v * u) + nodes_[2] * (u * u);
    }
    case Kind::CubicBezier: {
      const float v = 1 - u;
      return nodes_[0] * (v * v * v) + nodes_[1] * (3 * v * v * u) + nodes_[2] * (3 * v * u * u) +
             nodes_[3] * (u * u * u);
    }
    case Kind::StraightLines:
    case Kind::CatmullRom: {
      const size_t segments = n - 1;
      float scaled = u * static_cast<float>(segments);
      // At u = 1 the product is the segment count itself, one past the last segment. With five
      // nodes that is 4, cut to 3, so local becomes 1 and the result is the last node.
      size_t i = std::min(static_cast<size_t>(std::max(scaled, 0.0f)), segments - 1);
      const float local = scaled - static_cast<float>(i);
      const Vector3& p1 = nodes_[i];
      const Vector3& p2 = nodes_[i + 1];
      if (kind() == Kind::StraightLines) return p1 + (p2 - p1) * local;
      // End tangents: a closed path wraps round its joint; an open one mirrors its end nodes.
      const bool wraps = closed_ && nodes_.front() == nodes_.back() && n >= 3;
      // On a closed path the first and last nodes are the same point, so the neighbour across the
      // joint is the second to last; taking the last would repeat p1.
      const Vector3 p0 = i > 0 ? nodes_[i - 1] : (wraps ? nodes_[n - 2] : p1 + (p1 - p2));
      const Vector3 p3 = i + 2 < n ? nodes_[i + 2] : (wraps ? nodes_[1] : p2 + (p2 - p1));
      return CatmullRom(p0, p1, p2, p3, local);
    }
  }
  return {};
}

void Spline::Measure() {
  lengths_.clear();
  // A path with fewer than two nodes is sampled as one segment of zero length, so the table is not
  // empty and length() can read its back.
  const size_t segments = nodes_.size() < 2 ? 1 : nodes_.size() - 1;
  const size_t samples = segments * kSamplesPerSegment;
  lengths_.reserve(samples + 1);
  lengths_.push_back(0);
  Vector3 previous = Raw(0);
  for (size_t s = 1; s <= samples; ++s) {
    Vector3 p = Raw(static_cast<float>(s) / static_cast<float>(samples));
    lengths_.push_back(lengths_.back() + Distance(previous, p));
    previous = p;
  }
  measured_ = true;
}

float Spline::length() {
  if (!measured_) Measure();
  return lengths_.back();
}

Vector3 Spline::GetPoint(float t) {
  if (!measured_) Measure();
  t = std::clamp(t, 0.0f, 1.0f);
  const float total = lengths_.back();
  const size_t samples = lengths_.size() - 1;
  // All samples coincide, so there is no distance to divide by.
  if (total <= 0) return Raw(t);
  const float target = t * total;
  // The lengths do not decrease, which the binary search relies on. It finds the first sample at
  // or beyond the target.
  auto it = std::lower_bound(lengths_.begin(), lengths_.end(), target);
  size_t hi = static_cast<size_t>(it - lengths_.begin());
  if (hi == 0) return Raw(0);
  if (hi > samples) return Raw(1);
  const size_t lo = hi - 1;
  const float span = lengths_[hi] - lengths_[lo];
  // With lengths 0, 1, 3 and t = 0.5 the target is 1.5, between samples 1 and 2: within is 0.5 / 2
  // = 0.25, and the parameter is 1.25 / 2 = 0.625.
  const float within = span > 0 ? (target - lengths_[lo]) / span : 0;
  return Raw((static_cast<float>(lo) + within) / static_cast<float>(samples));
}

}  // namespace engine
