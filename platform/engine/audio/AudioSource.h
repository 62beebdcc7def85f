#pragma once
// An audio source: plays one clip at a time (and one-shots on top of it) at a volume, pitch and
// stereo pan. Nothing is heard: the source keeps the play position on real time, scaled by its
// pitch, and ends a clip that does not loop when its length has passed. Main thread only.
#include <memory>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"

namespace engine {

class AudioSource : public Component {
 public:
  struct OneShot {
    std::shared_ptr<AudioClip> clip;
    float volumeScale = 1;
    float left = 0;  // seconds still to play
  };

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // A new clip stops the current one.
  void SetClip(std::shared_ptr<AudioClip> clip);
  float volume() const { return volume_; }
  void SetVolume(float volume);  // kept within 0 to 1
  float pitch() const { return pitch_; }
  void SetPitch(float pitch) { pitch_ = pitch; }
  float panStereo() const { return pan_; }
  void SetPanStereo(float pan);  // kept within -1 to 1
  bool loop = false;
  bool mute = false;
  bool playOnAwake = true;

  // True while the clip plays (not while paused or stopped).
  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return playing_ && paused_; }
  // Seconds into the clip.
  float time() const { return time_; }
  void SetTime(float seconds) { time_ = seconds; }

  // From the start; without a clip nothing plays.
  void Play();
  void Pause();
  void UnPause();
  void Stop();
  // Plays clip over whatever the source plays, at volume × volumeScale; one-shots are not
  // stopped by Stop and end by themselves.
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1);
  const std::vector<OneShot>& oneShots() const { return oneShots_; }
  // Every clip started on this source so far (plays and one-shots), for tools and tests.
  int playCount() const { return playCount_; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  float pitch_ = 1;
  float pan_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  float time_ = 0;
  int playCount_ = 0;
  std::vector<OneShot> oneShots_;
};

}  // namespace engine
