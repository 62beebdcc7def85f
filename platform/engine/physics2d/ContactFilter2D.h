#pragma once
// Which colliders (and, for casts, which hits) a query keeps. A default filter keeps everything
// but trigger colliders; NoFilter keeps everything.
#include <cstdint>
#include <limits>

namespace engine {

struct ContactFilter2D {
  bool useTriggers = false;  // false: trigger colliders are left out
  bool useLayerMask = false;
  std::int32_t layerMask = -1;  // bit n keeps objects on layer n
  bool useDepth = false;        // keep colliders whose world z lies from minDepth to maxDepth
  bool useOutsideDepth = false; // ... or outside that range instead
  float minDepth = -std::numeric_limits<float>::infinity();
  float maxDepth = std::numeric_limits<float>::infinity();
  bool useNormalAngle = false;  // keep cast hits whose normal's angle (degrees, 0 along +x,
  bool useOutsideNormalAngle = false;  // counter-clockwise, 0 to 360) lies in the range, or outside it
  float minNormalAngle = 0;
  float maxNormalAngle = 359.9999f;

  static ContactFilter2D NoFilter() {
    ContactFilter2D f;
    f.useTriggers = true;
    return f;
  }
  void SetLayerMask(std::int32_t mask) {
    layerMask = mask;
    useLayerMask = true;
  }
  void SetDepth(float min, float max) {
    minDepth = min;
    maxDepth = max;
    useDepth = true;
  }
  void SetNormalAngle(float min, float max) {
    minNormalAngle = min;
    maxNormalAngle = max;
    useNormalAngle = true;
  }
};

}  // namespace engine
