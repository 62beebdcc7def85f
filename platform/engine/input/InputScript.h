#pragma once
// Touches and mouse moves given ahead of time, frame by frame (the boot configuration's "input"
// list), in the user's place:
//   {"frame": 30, "touch": 0, "at": [640, 360]}   finger 0 goes down there, or moves there
//   {"frame": 40, "touch": 0, "up": true}          finger 0 is lifted ("cancel": true cancels it)
//   {"frame": 5, "mouse": [100, 200]}              the mouse pointer moves there
// Frames count from 1, the first frame run; the events of a frame are applied just before it,
// in the order listed.
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/ui/UIMath.h"

namespace engine {

class InputScript {
 public:
  // Throws std::invalid_argument naming the entry that is not one of the forms above.
  static InputScript FromJson(const nlohmann::json& list);

  bool empty() const { return events_.empty(); }
  // Applies every event of a frame up to frame that has not been applied yet.
  void ApplyUpTo(long long frame);

 private:
  enum class Kind { Touch, Up, Cancel, Mouse };
  struct Event {
    long long frame = 1;
    Kind kind = Kind::Touch;
    int finger = 0;
    Vector2 at;
  };
  std::vector<Event> events_;  // by frame, in listed order within one
  size_t next_ = 0;
};

}  // namespace engine
