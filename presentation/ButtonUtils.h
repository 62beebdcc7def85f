/*
 * Each pointer event calls one replaceable function object and drops the event data, so an action
 * learns only that a press or release happened.
 */
#pragma once
// Relays press and release on a control to script-set actions.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/EventHandlers.h"

class ButtonUtils : public engine::Component,
                    public engine::IPointerDownHandler,
                    public engine::IPointerUpHandler {
 public:
  std::function<void()> onPointerDown;
  std::function<void()> onPointerUp;
  void OnPointerDown(const engine::PointerEventData&) override {
    // An unset action is skipped, because calling an empty std::function throws.
    if (onPointerDown) onPointerDown();
  }
  void OnPointerUp(const engine::PointerEventData&) override {
    if (onPointerUp) onPointerUp();
  }
};
