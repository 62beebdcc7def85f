/*
 * Playback here is bookkeeping: Play, Pause and Stop set two flags and a position, which Update
 * advances each frame. One-shots count down in their own list, handled before the check for a
 * playing clip, so they run on while the clip is paused or stopped.
 */
#include "platform/engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Time.h"

namespace engine {

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  if (clip != clip_) Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AudioSource::SetPanStereo(float pan) { pan_ = std::clamp(pan, -1.0f, 1.0f); }

void AudioSource::Play() {
  time_ = 0;
  paused_ = false;
  playing_ = IsAlive(clip_.get());
  if (playing_) ++playCount_;
}

void AudioSource::Pause() {
  if (playing_) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!IsAlive(clip.get())) return;
  const float length = clip->length;
  oneShots_.push_back({std::move(clip), volumeScale, length});
  ++playCount_;
}

void AudioSource::Awake() {
  if (playOnAwake && clip_) Play();
}

void AudioSource::Update() {
  // A negative pitch advances forward too: at -2, a 0.5 s frame counts as 1 s.
  const float step = static_cast<float>(Time::unscaledDeltaTime()) * std::fabs(pitch_);
  std::erase_if(oneShots_, [step](OneShot& shot) { return (shot.left -= step) <= 0; });
  if (!isPlaying()) return;
  if (!IsAlive(clip_.get())) {
    Stop();
    return;
  }
  time_ += step;
  const float length = clip_->length;
  if (time_ < length) return;
  if (loop && length > 0) {
    // Carries the overshoot into the next round: 2.5 s into a 2 s clip resumes at 0.5.
    time_ = std::fmod(time_, length);
  } else {
    Stop();
  }
}

}  // namespace engine
