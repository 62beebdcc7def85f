#pragma once
// A tween: one value moved from a start towards an end over a duration along an ease curve, with
// a delay before it, loops and callbacks. A tween does nothing until it is played; playing hands
// it to the global TweenManager, which advances it once per frame on scaled game time, after the
// frame's updates and before the routines. The start value is read when the tween first runs
// (after its delay) unless one was given. A tween whose target has been destroyed is killed.
// Main thread only.
#include <functional>
#include <memory>

#include "platform/engine/tween/Ease.h"

namespace engine {

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  enum class State : int { Unstarted = 0, Running = 1, Paused = 2, Complete = 3, Killed = 4 };
  using Callback = std::function<void()>;

  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // Settings; each returns the tween.
  std::shared_ptr<Tween> SetEase(EaseType ease);
  // count iterations (-1: without end); None plays one iteration whatever the count.
  std::shared_ptr<Tween> SetLoops(int count, LoopType type = LoopType::RestartFromBeginning);
  std::shared_ptr<Tween> SetDelay(float seconds);
  std::shared_ptr<Tween> SetDuration(float seconds);
  std::shared_ptr<Tween> OnStart(Callback callback);
  std::shared_ptr<Tween> OnLoopComplete(Callback callback);
  std::shared_ptr<Tween> OnComplete(Callback callback);

  // Starts the tween (again from its beginning when it had completed or been killed).
  void Play();
  void Pause();
  void Resume();
  // Ends the tween where it is, without its completion callback.
  void Kill();
  // Jumps to the end of the last iteration and completes (callback included).
  void Complete();

  State state() const { return state_; }
  bool isPlaying() const { return state_ == State::Running; }
  float duration() const { return duration_; }
  float delay() const { return delay_; }
  EaseType easeType() const { return ease_; }
  int loops() const { return loops_; }
  LoopType loopType() const { return loopType_; }
  int completedLoops() const { return completedLoops_; }
  // Seconds into the current iteration.
  float elapsed() const { return elapsed_; }

  // Advances by dt seconds; false once the tween has finished (completed or killed).
  bool Tick(float dt);

 protected:
  Tween() = default;
  // Reads the start value; false when the target is gone.
  virtual bool Begin() = 0;
  // Puts the value at eased fraction e of the way; false when the target is gone.
  virtual bool Apply(float e) = 0;
  // Back to the state of a fresh tween (for tweens taken again from a cache).
  void ResetTiming();
  void ResetState() { state_ = State::Unstarted; }
  std::shared_ptr<Tween> Self() { return shared_from_this(); }

 private:
  bool ApplyAt(float fraction);
  void Finish(bool complete);
  void Invoke(const Callback& callback, const char* which);

  State state_ = State::Unstarted;
  EaseType ease_ = EaseType::Linear;
  LoopType loopType_ = LoopType::None;
  int loops_ = 1;
  float duration_ = 0;
  float delay_ = 0;
  float delayLeft_ = 0;
  float elapsed_ = 0;
  int completedLoops_ = 0;
  bool forward_ = true;
  bool begun_ = false;
  bool managed_ = false;
  Callback onStart_;
  Callback onLoopComplete_;
  Callback onComplete_;

  friend class TweenManager;
};

}  // namespace engine
