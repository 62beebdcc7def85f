#pragma once
// Relays a scroll view's drag events to script-set actions; an action not set drops its event.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ui/PointerEventData.h"

class ScrollViewUtils : public engine::Component {
 public:
  std::function<void()> onBeginDrag;
  std::function<void()> onEndDrag;
  std::function<void()> onDrag;
  void OnBeginDrag(const engine::PointerEventData&) {
    if (onBeginDrag) onBeginDrag();
  }
  void OnDrag(const engine::PointerEventData&) {
    if (onDrag) onDrag();
  }
  void OnEndDrag(const engine::PointerEventData&) {
    if (onEndDrag) onEndDrag();
  }
};
