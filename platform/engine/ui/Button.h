#pragma once
// A UI button: a click (from the event system, or a test in the user's place) calls onClick.
#include <functional>

#include "platform/engine/Component.h"

namespace engine {

class Button : public Component {
 public:
  std::function<void()> onClick;
  bool interactable = true;
  void Click() {
    if (interactable && isActiveAndEnabled() && onClick) onClick();
  }
};

}  // namespace engine
