#pragma once
// Relays press and release on a control to script-set actions.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/PointerEventData.h"

class ButtonUtils : public engine::Component {
 public:
  std::function<void()> onPointerDown;
  std::function<void()> onPointerUp;
  void OnPointerDown(const engine::PointerEventData&) {
    if (onPointerDown) onPointerDown();
  }
  void OnPointerUp(const engine::PointerEventData&) {
    if (onPointerUp) onPointerUp();
  }
};
