#include "platform/engine/ParticleSystem.h"

#include "platform/engine/Time.h"

namespace engine {

void ParticleSystem::Update() {
  if (!playing_) return;
  time_ += static_cast<float>(Time::deltaTime());
  if (!loop && time_ >= duration) playing_ = false;
}

}  // namespace engine
