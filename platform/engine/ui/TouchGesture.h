#pragma once
// The shared touch-gesture recogniser: while it is off, no gesture (tap, swipe, pinch) is
// recognised. Main thread only.
namespace engine {

class TouchGesture {
 public:
  static bool enabled() { return enabled_; }
  static void SetEnabled(bool enabled) { enabled_ = enabled; }

 private:
  static inline bool enabled_ = true;
};

}  // namespace engine
