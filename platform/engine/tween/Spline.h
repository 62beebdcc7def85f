#pragma once
// A path through a list of nodes, walked by a fraction of its length from 0 (the first node) to
// 1 (the last). Between the nodes it is made of straight lines when asked, a single quadratic
// (three nodes) or cubic (four nodes) Bezier curve when asked and possible, and otherwise a
// Catmull-Rom curve through every node. Closing appends the first node at the end; reversing
// turns the node order around. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Vector3.h"

namespace engine {

class Spline {
 public:
  enum class Kind : int { Point = 0, StraightLines, QuadraticBezier, CubicBezier, CatmullRom };

  explicit Spline(std::vector<Vector3> nodes, bool useBezierIfPossible = false, bool useStraightLines = false);

  // The saved path of that name among the built-in resources: the text asset "SplinePath/" + name
  // + ".json", {"nodes": [[x, y, z], ...]}. Null (and an error on the log) when it is missing or
  // does not parse, or when the name would leave the folder.
  static std::shared_ptr<Spline> Load(const std::string& name, bool useBezierIfPossible = false,
                                      bool useStraightLines = false);

  // Appends the first node at the end unless the path already ends where it starts.
  void ClosePath();
  void ReverseNodes();

  const std::vector<Vector3>& nodes() const { return nodes_; }
  bool closed() const { return closed_; }
  Kind kind() const;
  float length();

  // The point at fraction t of the path's length (t is kept inside 0 to 1).
  Vector3 GetPoint(float t);

 private:
  Vector3 Raw(float u) const;
  void Measure();

  std::vector<Vector3> nodes_;
  bool useBezier_ = false;
  bool useStraight_ = false;
  bool closed_ = false;
  bool measured_ = false;
  std::vector<float> lengths_;  // cumulative length at each sample of the curve parameter
};

}  // namespace engine
