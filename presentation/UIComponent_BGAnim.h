#pragma once
// A scrolling background: every frame the UV rectangle of the raw image on the same object moves
// by the frame time times the speeds (texture units per second); at its first frame the object's
// world rotation becomes (0, 0, rotation_z).
#include "platform/engine/Component.h"

class UIComponent_BGAnim : public engine::Component {
 public:
  float speedX = 0;
  float speedY = 0;
  float rotation_z = 0;

  void SetSpeed(float x, float y) {
    speedX = x;
    speedY = y;
  }
  void SetRotation_z(float rotation);

 protected:
  void Start() override;
  void Update() override;
};
