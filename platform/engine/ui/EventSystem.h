#pragma once
// The UI input dispatcher. Pointer input reaches UI elements only while its object is active in
// the hierarchy and the component is enabled; the last one enabled is the current one.
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"

namespace engine {

class EventSystem : public Component {
 public:
  static EventSystem* current() { return current_.get(); }
  // Whether UI elements receive pointer input now.
  static bool PointerInputOn() { return current_ && current_->isActiveAndEnabled(); }

 protected:
  void OnEnable() override { current_ = this; }

 private:
  static inline ObjectRef<EventSystem> current_;
};

}  // namespace engine
