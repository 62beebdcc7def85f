/*
 * Keeps touches and mouse in one static state that the drivers write and the game reads. SetTouch
 * and SetMousePosition install the hook that runs EndFrame, which drops lifted touches and makes
 * the positions of the others the base of the next frame's deltas. The touches and
 * lastFramePositions share their indices, so both must change together.
 */
#include "platform/engine/input/Input.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"

namespace engine {
namespace {

struct State {
  std::vector<Touch> touches;
  // Where each touch was at the end of the last frame, for the frame's delta.
  std::vector<Vector2> lastFramePositions;
  Vector2 mouse;
};

State& S() {
  static State state;
  return state;
}

bool Down(const Touch& t) { return !IsLifted(t.phase); }

}  // namespace

void Input::Install() {
  // The static's initializer runs once, so repeated calls add the hooks a single time.
  static const bool installed = [] {
    Engine::AddFrameHook(Engine::FramePhase::FrameEnd, &Input::EndFrame);
    Engine::AddResetHook([] { S() = State{}; });
    return true;
  }();
  (void)installed;
}

int Input::touchCount() { return static_cast<int>(S().touches.size()); }

Touch Input::GetTouch(int index) {
  if (index < 0 || index >= touchCount())
    throw std::out_of_range("Input.GetTouch: index " + std::to_string(index) + " of " +
                            std::to_string(touchCount()) + " touches");
  return S().touches[static_cast<size_t>(index)];
}

Vector2 Input::mousePosition() { return S().mouse; }

void Input::SetTouch(int fingerId, const Vector2& position) {
  Install();
  State& s = S();
  for (size_t i = 0; i < s.touches.size(); ++i) {
    Touch& t = s.touches[i];
    if (t.fingerId != fingerId || !Down(t)) continue;
    if (position == t.position) return;
    t.position = position;
    // Measured from the last frame's end, so moves within a frame add up: x from 10 to 13, then to
    // 18, gives 8.
    t.deltaPosition = position - s.lastFramePositions[i];
    // A touch that moves in its first frame stays Began, so its start is still seen.
    if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
    return;
  }
  s.touches.push_back({fingerId, position, {}, TouchPhase::Began});
  s.lastFramePositions.push_back(position);
}

void Input::EndTouch(int fingerId, bool canceled) {
  for (Touch& t : S().touches) {
    if (t.fingerId != fingerId || !Down(t)) continue;
    t.phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
    return;
  }
}

void Input::SetMousePosition(const Vector2& position) {
  Install();
  S().mouse = position;
}

void Input::EndFrame() {
  State& s = S();
  std::vector<Touch> kept;
  std::vector<Vector2> positions;
  for (Touch t : s.touches) {
    if (!Down(t)) continue;
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
    kept.push_back(t);
    positions.push_back(t.position);
  }
  s.touches = std::move(kept);
  s.lastFramePositions = std::move(positions);
}

}  // namespace engine
