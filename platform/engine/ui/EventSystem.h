#pragma once
// The UI input dispatcher. Pointer input reaches UI elements only while its object is active in
// the hierarchy and the component is enabled; the last one enabled is the current one.
//
// RaycastAll gives the graphics under a screen point, topmost first: canvases without a camera
// over those with one, then by camera depth, canvas sorting order and drawing order (see
// GraphicRaycaster). The pointer is over a UI object while that list is not empty at the
// mouse position (pointer id -1) or at the touch of that finger id.
//
// Every frame (its Update) it turns the touches into pointer events for the handlers of
// EventHandlers.h: a finger going down presses the object hit first; moving it
// pixelDragThreshold pixels or more from where it went down begins a drag (the pressed object,
// when it is not also the dragged one, is released then and nothing is clicked); lifting it
// releases the pressed object, clicks the click handler it went down on when it is still over
// it, and ends the drag. A cancelled touch releases and ends the drag but clicks nothing.
#include <map>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/EventHandlers.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class EventSystem : public Component {
 public:
  static constexpr int kMousePointerId = -1;
  int pixelDragThreshold = 10;

  static EventSystem* current() { return current_.get(); }
  // Whether UI elements receive pointer input now.
  static bool PointerInputOn() { return current_ && current_->isActiveAndEnabled(); }

  std::vector<RaycastResult> RaycastAll(const Vector2& screen) const;
  // False while this dispatcher is not active and enabled, and for a finger that is not down.
  bool IsPointerOverGameObject(int pointerId = kMousePointerId) const;

 protected:
  void OnEnable() override { current_ = this; }
  void Update() override;

 private:
  struct Pointer {
    PointerEventData data;
    ObjectRef<GameObject> press;  // what the press went to
    ObjectRef<GameObject> click;  // what a click would go to
    ObjectRef<GameObject> drag;   // what a drag goes to
    bool dragging = false;
    bool eligibleForClick = false;
  };
  GameObject* Hit(const Vector2& screen) const;

  std::map<int, Pointer> pointers_;  // by finger id, while the finger is down
  static inline ObjectRef<EventSystem> current_;
};

}  // namespace engine
