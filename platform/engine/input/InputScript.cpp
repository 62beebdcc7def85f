/*
 * Turns the JSON list into events sorted by frame, then replays them through Input. FromJson
 * throws at the first bad entry, so a caller gets a complete script or none. ApplyUpTo walks the
 * sorted events with a cursor that only moves forward, so an event is applied once.
 */
#include "platform/engine/input/InputScript.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/engine/input/Input.h"

namespace engine {
namespace {

using json = nlohmann::json;

Vector2 PointOf(const json& v, const std::string& where) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw std::invalid_argument(where + ": a point must be [x, y]");
  return {v[0].get<float>(), v[1].get<float>()};
}

// An absent key counts as false; a present one must be a boolean, so 1 or "true" throws.
bool Flag(const json& e, const char* key, const std::string& where) {
  if (!e.contains(key)) return false;
  if (!e[key].is_boolean()) throw std::invalid_argument(where + ": \"" + key + "\" must be true or false");
  return e[key].get<bool>();
}

}  // namespace

InputScript InputScript::FromJson(const json& list) {
  if (!list.is_array()) throw std::invalid_argument("\"input\" must be a list of events");
  InputScript script;
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    // Messages count entries from 1, so the first one is "input event 1".
    const std::string where = "input event " + std::to_string(i + 1);
    if (!e.is_object()) throw std::invalid_argument(where + " is not an object");
    for (const auto& [key, value] : e.items()) {
      // Refusing unknown keys makes a misspelt one fail here instead of being silently ignored.
      static const char* const keys[] = {"frame", "touch", "at", "up", "cancel", "mouse"};
      if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
        throw std::invalid_argument(where + ": unknown key \"" + key + "\"");
    }
    Event event;
    if (!e.contains("frame") || !e["frame"].is_number_integer() || e["frame"].get<long long>() < 1)
      throw std::invalid_argument(where + ": \"frame\" must be a whole number from 1");
    event.frame = e["frame"].get<long long>();
    const bool touch = e.contains("touch"), mouse = e.contains("mouse");
    // Equal means both keys are present or neither is, and both cases are refused.
    if (touch == mouse) throw std::invalid_argument(where + ": give either \"touch\" or \"mouse\"");
    if (mouse) {
      if (e.contains("at") || e.contains("up") || e.contains("cancel"))
        throw std::invalid_argument(where + ": a mouse event takes only a point");
      event.kind = Kind::Mouse;
      event.at = PointOf(e["mouse"], where);
    } else {
      if (!e["touch"].is_number_integer()) throw std::invalid_argument(where + ": \"touch\" must be a finger number");
      event.finger = e["touch"].get<int>();
      const bool up = Flag(e, "up", where), cancel = Flag(e, "cancel", where);
      // "at" counts by presence but the flags by value: "at" with "up": false makes 1 and passes,
      // while "up": false alone makes 0 and throws.
      const int forms = static_cast<int>(e.contains("at")) + static_cast<int>(up) + static_cast<int>(cancel);
      if (forms != 1) throw std::invalid_argument(where + ": a touch takes one of \"at\", \"up\": true, \"cancel\": true");
      if (e.contains("at")) {
        event.kind = Kind::Touch;
        event.at = PointOf(e["at"], where);
      } else {
        event.kind = up ? Kind::Up : Kind::Cancel;
      }
    }
    script.events_.push_back(event);
  }
  // The sort must be stable to keep the listed order within a frame, such as a finger going down
  // and then lifting.
  std::stable_sort(script.events_.begin(), script.events_.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return script;
}

void InputScript::ApplyUpTo(long long frame) {
  // Stopping at the first later frame relies on the sort. With events at frames 3, 5 and 9, a call
  // with 6 applies two and leaves next_ at 2.
  for (; next_ < events_.size() && events_[next_].frame <= frame; ++next_) {
    const Event& e = events_[next_];
    switch (e.kind) {
      case Kind::Touch: Input::SetTouch(e.finger, e.at); break;
      case Kind::Up: Input::EndTouch(e.finger); break;
      case Kind::Cancel: Input::EndTouch(e.finger, true); break;
      case Kind::Mouse: Input::SetMousePosition(e.at); break;
    }
  }
}

}  // namespace engine
