/*
 * Forwards each raised event to the one handler held for it, before the raising call returns.
 * Assigning a handler replaces the previous one, and an event without a handler is dropped. No
 * gesture state is kept, so the raiser alone decides the order of events.
 */
#pragma once
// Touch events that the scripts (or scene bindings) raise and listen to themselves.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

class TouchListener : public engine::Component {
 public:
  std::function<void(engine::Vector2)> OnTouchPress;
  std::function<void(engine::Vector2)> OnTouchDrag;
  std::function<void(engine::Vector2)> OnTouchRelease;
  std::function<void()> OnTouchCancel;
  std::function<void()> OnLongPress;
  std::function<void()> OnClick;

  void Press(engine::Vector2 pos) {
    if (OnTouchPress) OnTouchPress(pos);
  }
  void Drag(engine::Vector2 pos) {
    if (OnTouchDrag) OnTouchDrag(pos);
  }
  void Release(engine::Vector2 pos) {
    if (OnTouchRelease) OnTouchRelease(pos);
  }
  void Cancel() {
    if (OnTouchCancel) OnTouchCancel();
  }
  void LongPress() {
    if (OnLongPress) OnLongPress();
  }
  void Click() {
    if (OnClick) OnClick();
  }
};
