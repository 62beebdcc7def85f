#pragma once
// A UI button: a click (from the event system, or a test in the user's place) calls onClick. It
// takes the presses made on it (so that a drag begun on it does not click it), keeping no pressed
// look.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/EventHandlers.h"

namespace engine {

class Button : public Component, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
 public:
  std::function<void()> onClick;
  bool interactable = true;
  void Click() {
    if (interactable && isActiveAndEnabled() && onClick) onClick();
  }
  void OnPointerClick(const PointerEventData&) override { Click(); }
  void OnPointerDown(const PointerEventData&) override {}
  void OnPointerUp(const PointerEventData&) override {}
};

}  // namespace engine
