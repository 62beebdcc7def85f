#pragma once
// An on/off switch of the UI.
#include <functional>

#include "platform/engine/Component.h"

namespace engine {

class Toggle : public Component {
 public:
  bool isOn() const { return isOn_; }
  // Changing the state calls onValueChanged with the new one.
  void SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    if (onValueChanged) onValueChanged(on);
  }
  std::function<void(bool)> onValueChanged;

 private:
  bool isOn_ = false;
};

}  // namespace engine
