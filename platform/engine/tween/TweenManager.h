#pragma once
// The tween library's global manager: it holds every playing tween and advances each once per
// frame on the frame's scaled delta time (the engine's tween step, after Update and before the
// routines). It also keeps the cache of reusable transform tweens. Main thread only.
#include <memory>
#include <vector>

namespace engine {

class Tween;
class TransformTween;

class TweenManager {
 public:
  static TweenManager& Instance();

  // Called by Tween::Play.
  void Add(std::shared_ptr<Tween> tween);
  // Advances every tween by dt seconds and drops the finished ones.
  void Tick(float dt);

  int tweenCount() const { return static_cast<int>(tweens_.size() + added_.size()); }
  void PauseAll();
  void ResumeAll();
  void KillAll();

  // A transform tween that nobody else holds, reset, or a new one (kept for later reuse while the
  // cache has room).
  std::shared_ptr<TransformTween> TakeTransformTween();

  // Forgets every tween (engine reset).
  void Clear();

 private:
  TweenManager() = default;
  void EnsureTicking();

  std::vector<std::shared_ptr<Tween>> tweens_;
  std::vector<std::shared_ptr<Tween>> added_;  // played during a tick: joins after it
  std::vector<std::shared_ptr<TransformTween>> transformCache_;
  int updateId_ = 0;
  bool ticking_ = false;
};

}  // namespace engine
