#pragma once
// The UI input dispatcher. Pointer input reaches UI elements only while its object is active in
// the hierarchy and the component is enabled; the last one enabled is the current one.
//
// RaycastAll gives the graphics under a screen point, topmost first: canvases without a camera
// over those with one, then by camera depth, canvas sorting order and drawing order (see
// GraphicRaycaster). The pointer is over a UI object while that list is not empty at the
// mouse position (pointer id -1) or at the touch of that finger id.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class EventSystem : public Component {
 public:
  static constexpr int kMousePointerId = -1;

  static EventSystem* current() { return current_.get(); }
  // Whether UI elements receive pointer input now.
  static bool PointerInputOn() { return current_ && current_->isActiveAndEnabled(); }

  std::vector<RaycastResult> RaycastAll(const Vector2& screen) const;
  // False while this dispatcher is not active and enabled, and for a finger that is not down.
  bool IsPointerOverGameObject(int pointerId = kMousePointerId) const;

 protected:
  void OnEnable() override { current_ = this; }

 private:
  static inline ObjectRef<EventSystem> current_;
};

}  // namespace engine
