// Audio sources as scripts see them (Host.Engine.AudioSource).
#include "platform/engine/audio/AudioSource.h"
#include "platform/script/LuaBind.h"

namespace {

using engine::AudioClip;
using engine::AudioSource;

std::shared_ptr<AudioClip> ClipOf(AudioSource& self) { return self.clip(); }
void SetClipOf(AudioSource& self, std::shared_ptr<AudioClip> clip) { self.SetClip(std::move(clip)); }
bool LoopOf(AudioSource& self) { return self.loop; }
void SetLoopOf(AudioSource& self, bool v) { self.loop = v; }
bool MuteOf(AudioSource& self) { return self.mute; }
void SetMuteOf(AudioSource& self, bool v) { self.mute = v; }

int PlayOneShot(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    AudioSource& self = script::Stack<AudioSource&>::Get(L, 1);
    auto clip = script::Stack<std::shared_ptr<AudioClip>>::Get(L, 2);
    const float scale = lua_isnoneornil(L, 3) ? 1.0f : script::Stack<float>::Get(L, 3);
    self.PlayOneShot(std::move(clip), scale);
    return 0;
  });
}

}  // namespace

void Wrap_AudioSource() {
  script::ClassBuilder<AudioClip>("Engine.AudioClip")
      .Base<engine::Asset>()
      .Field<&AudioClip::length, true>("length")
      .Register();
  script::ClassBuilder<AudioSource>("Engine.AudioSource")
      .Base<engine::Component>()
      .Property<&ClipOf, &SetClipOf>("clip")
      .Property<&AudioSource::volume, &AudioSource::SetVolume>("volume")
      .Property<&AudioSource::pitch, &AudioSource::SetPitch>("pitch")
      .Property<&AudioSource::panStereo, &AudioSource::SetPanStereo>("panStereo")
      .Property<&LoopOf, &SetLoopOf>("loop")
      .Property<&MuteOf, &SetMuteOf>("mute")
      .Property<&AudioSource::isPlaying>("isPlaying")
      .Property<&AudioSource::time, &AudioSource::SetTime>("time")
      .Method<&AudioSource::Play>("Play")
      .Method<&AudioSource::Pause>("Pause")
      .Method<&AudioSource::UnPause>("UnPause")
      .Method<&AudioSource::Stop>("Stop")
      .Raw("PlayOneShot", &PlayOneShot)
      .Register();
}
