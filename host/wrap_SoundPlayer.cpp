// The sound player as scripts see it (Host.SoundPlayer, Host.SoundPlayer.SoundChannel, Host.SEPlay).
#include "platform/script/LuaBind.h"
#include "presentation/SoundPlayer.h"

namespace {

using Channel = SoundPlayer::Channel;
using Clip = SoundPlayer::Clip;
using script::Stack;

float FloatOr(lua_State* L, int i, float fallback) {
  return lua_isnoneornil(L, i) ? fallback : Stack<float>::Get(L, i);
}

void SetInstance(SoundPlayer* player) { SoundPlayer::SetInstance(player); }
SoundPlayer* InstanceOf() { return SoundPlayer::Instance(); }

int PlayBackgroundMusic(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    SoundPlayer& self = Stack<SoundPlayer&>::Get(L, 1);
    const bool loop = lua_isnoneornil(L, 4) ? true : Stack<bool>::Get(L, 4);
    self.playBackgroundMusic(Stack<Clip>::Get(L, 2), FloatOr(L, 3, 1.0f), loop);
    return 0;
  });
}

int PlayOneShot(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    SoundPlayer& self = Stack<SoundPlayer&>::Get(L, 1);
    self.playOneShot(Stack<Clip>::Get(L, 2), FloatOr(L, 3, 1.0f));
    return 0;
  });
}

// playSound(clip), playSound(clip, volume), playSound(clip, volumeScale, pitch, pan).
int PlaySound(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    SoundPlayer& self = Stack<SoundPlayer&>::Get(L, 1);
    Clip clip = Stack<Clip>::Get(L, 2);
    Channel channel;
    if (lua_gettop(L) >= 5) {
      channel = self.playSound(clip, Stack<float>::Get(L, 3), Stack<float>::Get(L, 4), Stack<float>::Get(L, 5));
    } else {
      channel = self.playSound(clip, FloatOr(L, 3, 1.0f));
    }
    Stack<Channel>::Push(L, channel);
    return 1;
  });
}

Channel PlayPitched(SoundPlayer& self, Clip clip, float pitch) { return self.playPitchedSound(clip, pitch); }
Channel PlayPanned(SoundPlayer& self, Clip clip, float pan) { return self.playPannedSound(clip, pan); }
Channel PlayLooped(SoundPlayer& self, Clip clip) { return self.playSoundLooped(clip); }
void Recycle(SoundPlayer& self, Channel sound) { self.recycleSound(sound); }
Channel BackgroundOf(SoundPlayer& self) { return self.backgroundSound; }
void SetBackgroundOf(SoundPlayer& self, Channel channel) { self.backgroundSound = std::move(channel); }

engine::AudioSource* SourceOf(SoundPlayer::SoundChannel& self) { return self.audioSource.get(); }
void SetSourceOf(SoundPlayer::SoundChannel& self, engine::AudioSource* source) { self.audioSource = source; }
void FadeOutAndStop(SoundPlayer::SoundChannel& self, float duration, std::function<void()> handler) {
  self.fadeOutAndStop(duration, std::move(handler));
}

void SEPlayOf(SEPlay& self) { self.Play(); }

}  // namespace

void Wrap_SoundPlayer() {
  script::ClassBuilder<SoundPlayer>("SoundPlayer")
      .Base<engine::Component>()
      .StaticProperty<&InstanceOf, &SetInstance>("Instance")
      .Field<&SoundPlayer::soundEffectVolume>("soundEffectVolume")
      .Field<&SoundPlayer::initialCapacity>("initialCapacity")
      .Field<&SoundPlayer::maxCapacity>("maxCapacity")
      .Field<&SoundPlayer::dontDestroyOnLoad>("dontDestroyOnLoad")
      .Field<&SoundPlayer::clearAllAudioClipsOnLevelLoad>("clearAllAudioClipsOnLevelLoad")
      .Property<&BackgroundOf, &SetBackgroundOf>("backgroundSound")
      .Raw("playBackgroundMusic", &PlayBackgroundMusic)
      .Raw("playOneShot", &PlayOneShot)
      .Raw("playSound", &PlaySound)
      .Method<&PlayPitched>("playPitchedSound")
      .Method<&PlayPanned>("playPannedSound")
      .Method<&PlayLooped>("playSoundLooped")
      .Method<&Recycle>("recycleSound")
      .Register();
  script::ClassBuilder<SoundPlayer::SoundChannel>("SoundPlayer.SoundChannel")
      .Method<&SoundPlayer::SoundChannel::setLoop>("setLoop")
      .Method<&SoundPlayer::SoundChannel::setCompletionHandler>("setCompletionHandler")
      .Method<&SoundPlayer::SoundChannel::stop>("stop")
      .Method<&FadeOutAndStop>("fadeOutAndStop")
      .Property<&SourceOf, &SetSourceOf>("audioSource")
      .Register();
  script::ClassBuilder<SEPlay>("SEPlay").Base<engine::Component>().Method<&SEPlayOf>("Play").Register();
}
