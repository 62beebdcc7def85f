#pragma once
// Moves its rectangle inside the device's safe area once, at its first frame: a rectangle that
// sticks out at the bottom (or left) is moved up (or right) by as much, else one that sticks out
// at the top (or right) is moved down (or left). The bottom and left edges win for a rectangle
// larger than the safe area. Later changes of orientation or safe area are not followed.
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/RectTransform.h"

class UIAutoInSafeArea : public engine::Component {
 public:
  engine::ObjectRef<engine::RectTransform> rt;
  void DoIt();

 protected:
  void Awake() override;
  void Start() override { DoIt(); }
};
