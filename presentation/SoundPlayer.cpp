/*
 * Plays clips through channels that each drive one audio source on the player's object. Starting
 * an effect moves a channel from _availableSounds to _playingSounds; Update stops it once its clip
 * has run out, and stop hands it to recycleSound, which pools it again or destroys its source. The
 * music and one-shot channels stay outside both lists and so outside the capacity. Fades run as
 * coroutines beside this and use playId to notice that their channel has moved on.
 */
#include "presentation/SoundPlayer.h"

#include <algorithm>

#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"

using engine::AudioSource;

namespace {

constexpr float kGuardSeconds = 0.1f;

}  // namespace

SoundPlayer::SoundChannel::SoundChannel(SoundPlayer* manager) : _manager(manager) {
  auto* source = manager->gameObject().AddComponent<AudioSource>();
  source->playOnAwake = false;
  audioSource = source;
}

std::shared_ptr<SoundPlayer::SoundChannel> SoundPlayer::SoundChannel::setLoop(bool shouldLoop) {
  if (auto* source = audioSource.get()) source->loop = shouldLoop;
  // The mark makes Update pass over the channel, so it stays busy until stop is called or a scene
  // change clears the list.
  _playingLoopingAudio = true;
  return shared_from_this();
}

std::shared_ptr<SoundPlayer::SoundChannel> SoundPlayer::SoundChannel::setCompletionHandler(Handler handler) {
  _completionHandler = std::move(handler);
  return shared_from_this();
}

void SoundPlayer::SoundChannel::stop() {
  if (auto* source = audioSource.get()) source->Stop();
  if (_completionHandler) {
    // Moved out and cleared before the call, so a handler that calls stop again does not run
    // twice. It runs before the channel is given back, so a sound started in it cannot take this
    // channel from the pool.
    Handler handler = std::move(_completionHandler);
    _completionHandler = nullptr;
    handler();
  }
  if (auto* player = _manager.get()) player->recycleSound(shared_from_this());
}

void SoundPlayer::SoundChannel::fadeOutAndStop(float duration, Handler handler) {
  SoundPlayer* player = _manager.get();
  // With the player gone there is no fade and the handler is not run.
  if (player == nullptr) return;
  player->StartCoroutine(Fade(shared_from_this(), playId, duration, std::move(handler)));
}

void SoundPlayer::SoundChannel::playAudioClip(const Clip& clip, float volume, float pitch, float pan) {
  // Looping and the hold mark are reset here, so setLoop has to follow this call, as in
  // playSoundLooped. playId rises even when the source is gone, which ends the claim of a fade
  // from the previous play.
  _playingLoopingAudio = false;
  _elapsedTime = 0;
  ++playId;
  AudioSource* source = audioSource.get();
  if (source == nullptr) return;
  source->SetClip(clip);
  source->SetVolume(volume);
  source->SetPitch(pitch);
  source->SetPanStereo(pan);
  source->loop = false;
  source->mute = false;
  source->Play();
}

engine::Routine SoundPlayer::Fade(Channel channel, int playId, float duration, Handler handler) {
  AudioSource* source = channel->audioSource.get();
  // playId alone does not show that a channel was recycled but not yet taken again, so it must
  // also be busy or be the music channel.
  auto samePlay = [&] {
    SoundPlayer* player = channel->_manager.get();
    if (player == nullptr || channel->playId != playId) return false;
    const auto& busy = player->_playingSounds;
    return channel == player->backgroundSound || std::find(busy.begin(), busy.end(), channel) != busy.end();
  };
  // A duration of 0 or less skips the ramp and stops the channel at once.
  if (source != nullptr && duration > 0) {
    const float startVolume = source->volume();
    for (;;) {
      // Fetched again after each wait, because the source may be destroyed between frames.
      source = channel->audioSource.get();
      if (source == nullptr || !samePlay()) break;
      const auto& clip = source->clip();
      const float length = clip ? clip->length : 0;
      if (!(source->volume() > 0 && channel->_elapsedTime < length)) break;
      // The step is linear in the starting volume: from 0.8 over 2 s, a 0.05 s frame takes off
      // 0.02, reaching 0 after about 40 frames.
      source->SetVolume(source->volume() - static_cast<float>(engine::Time::deltaTime()) * startVolume / duration);
      co_await engine::NextFrame();
    }
  }
  // Stopped already by its own end or recycled and taken again: that play is over, and the
  // channel is left alone.
  if (samePlay()) channel->stop();
  // Runs even when the fade lost its channel to a newer play.
  if (handler) handler();
}

SoundPlayer::Channel SoundPlayer::NewChannel() { return std::make_shared<SoundChannel>(this); }

void SoundPlayer::Awake() {
  instance = this;
  // A negative capacity would turn into a huge size in the cast, hence the lower bound of 0.
  _availableSounds.reserve(static_cast<size_t>(std::max(maxCapacity, 0)));
  for (int i = 0; i < initialCapacity; ++i) _availableSounds.push_back(NewChannel());
  sceneChangedId_ = engine::SceneManager::AddActiveSceneChanged(
      [ref = engine::ObjectRef<SoundPlayer>(this)](engine::Scene, engine::Scene) {
        if (SoundPlayer* self = ref.get()) self->OnActiveSceneChanged();
      });
  // From here on Instance returns null, so callers that check it, such as SEPlay, do nothing
  // during shutdown.
  quittingId_ = engine::Application::AddQuitting([] { instance = nullptr; });
}

void SoundPlayer::OnDestroy() {
  engine::SceneManager::RemoveActiveSceneChanged(sceneChangedId_);
  engine::Application::RemoveQuitting(quittingId_);
}

// With the default sizes the first 10 simultaneous effects use pooled channels, the next 5 create
// new ones and a sixteenth gets null.
SoundPlayer::Channel SoundPlayer::TakeChannel() {
  Channel channel;
  if (!_availableSounds.empty()) {
    channel = _availableSounds.back();
    _availableSounds.pop_back();
  } else if (static_cast<int>(_playingSounds.size() + _availableSounds.size()) < maxCapacity) {
    channel = NewChannel();
  } else {
    return nullptr;
  }
  _playingSounds.push_back(channel);
  return channel;
}

void SoundPlayer::playBackgroundMusic(const Clip& audioClip, float /*volume*/, bool loop) {
  if (!backgroundSound) backgroundSound = NewChannel();
  AudioSource* source = backgroundSound->audioSource.get();
  const float current = source != nullptr ? source->volume() : 1.0f;
  backgroundSound->playAudioClip(audioClip, current, 1, 0);
  backgroundSound->setLoop(loop);
  // Started and then paused, so that ApplyMusicSwitch can resume it when the switch comes on.
  if (!openBGM && source != nullptr) source->Pause();
}

void SoundPlayer::ApplyMusicSwitch(bool on) {
  if (!backgroundSound) return;
  AudioSource* source = backgroundSound->audioSource.get();
  if (source == nullptr) return;
  if (on) {
    source->UnPause();
  } else {
    source->Pause();
  }
}

void SoundPlayer::playOneShot(const Clip& audioClip, float volumeScale) {
  if (!openSE) return;
  // One channel is enough, since PlayOneShot lets clips overlap on a single source.
  if (!oneShotSound) oneShotSound = NewChannel();
  if (AudioSource* source = oneShotSound->audioSource.get())
    source->PlayOneShot(audioClip, soundEffectVolume * volumeScale);
}

SoundPlayer::Channel SoundPlayer::playSound(const Clip& audioClip) { return playSound(audioClip, 1, 1, 0); }

SoundPlayer::Channel SoundPlayer::playSound(const Clip& audioClip, float volume) {
  return playSound(audioClip, volume, 1, 0);
}

SoundPlayer::Channel SoundPlayer::playPitchedSound(const Clip& audioClip, float pitch) {
  return playSound(audioClip, 1, pitch, 0);
}

SoundPlayer::Channel SoundPlayer::playPannedSound(const Clip& audioClip, float pan) {
  return playSound(audioClip, 1, 1, pan);
}

SoundPlayer::Channel SoundPlayer::playSound(const Clip& audioClip, float volumeScale, float pitch, float pan) {
  if (!openSE) return nullptr;
  const std::string name = audioClip ? audioClip->name() : std::string();
  if (soundTimeDic.contains(name)) return nullptr;
  Channel channel = TakeChannel();
  if (!channel) return nullptr;
  channel->playAudioClip(audioClip, soundEffectVolume * volumeScale, pitch, pan);
  // Set only once a channel was found, so an attempt that failed for lack of one does not block
  // the next. The key is the clip's name, so clips of equal name share a guard.
  soundTimeDic[name] = kGuardSeconds;
  return channel;
}

SoundPlayer::Channel SoundPlayer::playSoundLooped(const Clip& audioClip) {
  if (!openSE) return nullptr;
  Channel channel = TakeChannel();
  if (!channel) return nullptr;
  channel->playAudioClip(audioClip, soundEffectVolume, 1, 0);
  channel->setLoop(true);
  return channel;
}

void SoundPlayer::DestroyChannel(const Channel& channel) {
  if (AudioSource* source = channel->audioSource.get()) engine::Object::Destroy(source);
  // Callers may still hold the channel; with the reference cleared, its methods find no source and
  // skip it.
  channel->audioSource = nullptr;
}

void SoundPlayer::recycleSound(const Channel& sound) {
  if (!sound || sound == backgroundSound) return;
  auto it = std::find(_playingSounds.begin(), _playingSounds.end(), sound);
  // A channel that is not busy is ignored, so a second stop cannot put it in the pool twice.
  if (it == _playingSounds.end()) return;
  _playingSounds.erase(it);
  // The channel is already out of the busy list here: with 15 in existence the sum is 14 and it is
  // pooled.
  if (static_cast<int>(_playingSounds.size() + _availableSounds.size()) < maxCapacity) {
    _availableSounds.push_back(sound);
  } else {
    DestroyChannel(sound);
  }
}

void SoundPlayer::Update() {
  const float dt = static_cast<float>(engine::Time::deltaTime());
  // Backwards, so that channels recycled on the way do not disturb the walk.
  for (size_t i = _playingSounds.size(); i-- > 0;) {
    // A completion handler may stop other channels: if 5 play and stopping index 4 removes three
    // in all, indices 3 and 2 no longer exist.
    if (i >= _playingSounds.size()) continue;
    Channel channel = _playingSounds[i];
    if (channel->_playingLoopingAudio) continue;
    channel->_elapsedTime += dt;
    AudioSource* source = channel->audioSource.get();
    const auto* clip = source != nullptr ? source->clip().get() : nullptr;
    if (!engine::IsAlive(clip) || channel->_elapsedTime > clip->length) channel->stop();
  }
  for (auto it = soundTimeDic.begin(); it != soundTimeDic.end();) {
    // With 0.04 s frames the guard goes 0.1, 0.06, 0.02 and is erased on the third.
    const float left = it->second - dt;
    if (left > 0) {
      it->second = left;
      ++it;
    } else {
      it = soundTimeDic.erase(it);
    }
  }
}

void SoundPlayer::OnActiveSceneChanged() {
  if (!(dontDestroyOnLoad && clearAllAudioClipsOnLevelLoad)) return;
  for (size_t i = _playingSounds.size(); i-- > 0;) {
    Channel channel = _playingSounds[i];
    if (AudioSource* source = channel->audioSource.get()) source->SetClip(nullptr);
    // Returned without stop, so no completion handler runs here; a fade still under way finds its
    // channel no longer busy and leaves it alone.
    _availableSounds.push_back(channel);
  }
  _playingSounds.clear();
}

void SEPlay::Play() {
  // As a one-shot this takes no pooled channel and is not held back by the repeat guard.
  if (SoundPlayer* player = SoundPlayer::Instance()) player->playOneShot(ac, 1.0f);
}

void SEPlay::Start() {
  if (autoPlay) Play();
}
