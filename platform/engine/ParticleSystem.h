#pragma once
// A particle effect's settings as the game reads and writes them; nothing is emitted. An effect
// plays from the time its object becomes active, and one that does not loop ends after its
// duration.
#include "platform/engine/Component.h"

namespace engine {

class ParticleSystem : public Component {
 public:
  bool loop = true;
  float duration = 5;
  bool playOnAwake = true;

  bool isPlaying() const { return playing_; }
  float time() const { return time_; }
  void Play() {
    playing_ = true;
    time_ = 0;
  }
  void Stop() { playing_ = false; }

 protected:
  void OnEnable() override {
    if (playOnAwake) Play();
  }
  void OnDisable() override { playing_ = false; }
  void Update() override;

 private:
  bool playing_ = false;
  float time_ = 0;
};

}  // namespace engine
