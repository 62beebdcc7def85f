#pragma once
// Touch and mouse input as the game reads it each frame. Nothing here listens to a device: the
// touches and the mouse are driven from outside (a test, or the boot configuration's scripted
// input, in the user's place), between frames or inside one.
//
// A touch that begins is Began until the end of the frame it was seen in, then Stationary; a
// move makes it Moved for the rest of that frame. An ended or cancelled touch is still listed,
// as Ended or Canceled, until the end of the frame, then it is gone. Positions are screen pixels
// with the origin at the bottom left. Main thread only.
#include <vector>

#include "platform/engine/ui/UIMath.h"

namespace engine {

enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

// Whether a touch in that phase has been lifted or cancelled in this frame.
inline bool IsLifted(TouchPhase phase) { return phase == TouchPhase::Ended || phase == TouchPhase::Canceled; }

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;  // the movement since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static int touchCount();
  // The touch at index (0 to touchCount - 1), in the order the fingers went down; throws
  // std::out_of_range outside that.
  static Touch GetTouch(int index);
  static Vector2 mousePosition();

  // Drivers. A finger id that is down moves; any other begins a new touch (a finger that ended
  // in this frame begins again as a new touch after it).
  static void SetTouch(int fingerId, const Vector2& position);
  // Lifts (or cancels) a finger that is down; nothing for any other.
  static void EndTouch(int fingerId, bool canceled = false);
  static void SetMousePosition(const Vector2& position);

 private:
  static void EndFrame();
  static void Install();
};

}  // namespace engine
