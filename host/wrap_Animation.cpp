// Legacy animations and particle effects as scripts see them (Host.Engine.Animation,
// Host.Engine.AnimationState, Host.Engine.ParticleSystem).
#include "platform/engine/Animation.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/script/LuaBind.h"

void Wrap_Animation() {
  using engine::AnimationState;
  script::ClassBuilder<AnimationState>("Engine.AnimationState")
      .Field<&AnimationState::name, true>("name")
      .Field<&AnimationState::length, true>("length")
      .Field<&AnimationState::speed>("speed")
      .Field<&AnimationState::time>("time")
      .Field<&AnimationState::enabled>("enabled")
      .Register();
  script::ClassBuilder<engine::Animation>("Engine.Animation")
      .Base<engine::Component>()
      .Method<&engine::Animation::Play>("Play")
      .Method<&engine::Animation::Stop>("Stop")
      .Register();
  script::ClassBuilder<engine::ParticleSystem>("Engine.ParticleSystem")
      .Base<engine::Component>()
      .Field<&engine::ParticleSystem::loop>("loop")
      .Property<&engine::ParticleSystem::isPlaying>("isPlaying")
      .Method<&engine::ParticleSystem::Play>("Play")
      .Method<&engine::ParticleSystem::Stop>("Stop")
      .Register();
}
