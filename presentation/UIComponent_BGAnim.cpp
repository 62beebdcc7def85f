#include "presentation/UIComponent_BGAnim.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/ui/RawImage.h"

void UIComponent_BGAnim::SetRotation_z(float rotation) {
  rotation_z = rotation;
  gameObject().transform().SetEulerAngles({0, 0, rotation_z});
}

void UIComponent_BGAnim::Start() { gameObject().transform().SetEulerAngles({0, 0, rotation_z}); }

void UIComponent_BGAnim::Update() {
  auto* image = GetComponent<engine::RawImage>();
  if (image == nullptr) return;
  const float dt = static_cast<float>(engine::Time::deltaTime());
  image->uvRect.x -= dt * speedX;
  image->uvRect.y -= dt * speedY;
}
