#pragma once
// Relays a scroll view's drag events to script-set actions; an action not set drops its event.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/EventHandlers.h"

class ScrollViewUtils : public engine::Component,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler {
 public:
  std::function<void()> onBeginDrag;
  std::function<void()> onEndDrag;
  std::function<void()> onDrag;
  void OnBeginDrag(const engine::PointerEventData&) override {
    if (onBeginDrag) onBeginDrag();
  }
  void OnDrag(const engine::PointerEventData&) override {
    if (onDrag) onDrag();
  }
  void OnEndDrag(const engine::PointerEventData&) override {
    if (onEndDrag) onEndDrag();
  }
};
