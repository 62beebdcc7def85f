/*
 * Runs the life of a tween as a small state machine. Play hands the tween to TweenManager, whose
 * per-frame Tick uses up the delay, calls Begin once, then turns elapsed time into a fraction,
 * eases it and passes it to the subclass's Apply. User callbacks run in the middle of this and may
 * pause or kill the tween, so Tick reads state_ again after the start and loop callbacks. Kill
 * merely marks the state; the manager lets go of the tween on its next tick.
 */
#include "platform/engine/tween/Tween.h"

#include <exception>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/tween/TweenManager.h"

namespace engine {

std::shared_ptr<Tween> Tween::SetEase(EaseType ease) {
  ease_ = ease;
  return Self();
}

std::shared_ptr<Tween> Tween::SetLoops(int count, LoopType type) {
  loops_ = count;
  loopType_ = type;
  return Self();
}

std::shared_ptr<Tween> Tween::SetDelay(float seconds) {
  delay_ = seconds;
  // Once the tween has begun, a new delay counts from the next restart.
  if (!begun_) delayLeft_ = seconds;
  return Self();
}

std::shared_ptr<Tween> Tween::SetDuration(float seconds) {
  // elapsed_ is kept, so a change in mid-run moves the value: 1 second into 2 is half way, but a
  // quarter of the way after a change to 4.
  duration_ = seconds;
  return Self();
}

std::shared_ptr<Tween> Tween::OnStart(Callback callback) {
  onStart_ = std::move(callback);
  return Self();
}

std::shared_ptr<Tween> Tween::OnLoopComplete(Callback callback) {
  onLoopComplete_ = std::move(callback);
  return Self();
}

std::shared_ptr<Tween> Tween::OnComplete(Callback callback) {
  onComplete_ = std::move(callback);
  return Self();
}

void Tween::ResetTiming() {
  delayLeft_ = delay_;
  elapsed_ = 0;
  completedLoops_ = 0;
  forward_ = true;
  begun_ = false;
}

void Tween::Play() {
  if (state_ == State::Running) return;
  if (state_ == State::Paused) {
    state_ = State::Running;
    return;
  }
  if (state_ == State::Complete || state_ == State::Killed) ResetTiming();
  state_ = State::Running;
  // A tween killed and played again before the next tick is still in the manager's list; a second
  // entry would advance it twice a frame.
  if (!managed_) {
    managed_ = true;
    TweenManager::Instance().Add(Self());
  }
}

void Tween::Pause() {
  if (state_ == State::Running) state_ = State::Paused;
}

void Tween::Resume() {
  if (state_ == State::Paused) state_ = State::Running;
}

void Tween::Kill() {
  if (state_ == State::Complete || state_ == State::Killed) return;
  state_ = State::Killed;
}

void Tween::Complete() {
  if (state_ == State::Complete || state_ == State::Killed) return;
  // Completing during the delay still has to read the start value first. The start callback is not
  // called on this path.
  if (!begun_) {
    begun_ = true;
    if (!Begin()) {
      state_ = State::Killed;
      return;
    }
  }
  // An endless ping-pong has no last iteration, so it is taken to finish at the end value.
  const bool infinite = loops_ < 0;
  const int iterations = (loopType_ == LoopType::None || loops_ == 0) ? 1 : loops_;
  // The last iteration runs backwards when a ping-pong has an even number of them.
  const bool endForward = loopType_ != LoopType::PingPong || infinite || iterations % 2 == 1;
  if (!Apply(Ease(ease_, endForward ? 1.0f : 0.0f))) {
    state_ = State::Killed;
    return;
  }
  Finish(true);
}

void Tween::Finish(bool complete) {
  state_ = complete ? State::Complete : State::Killed;
  if (complete) Invoke(onComplete_, "tween completion");
}

// An exception is reported and swallowed here, since one escaping would cut short the manager's
// pass over its list.
void Tween::Invoke(const Callback& callback, const char* which) {
  if (!callback) return;
  try {
    callback();
  } catch (...) {
    Engine::ReportException(std::current_exception(), which);
  }
}

bool Tween::ApplyAt(float fraction) {
  // The backward leg mirrors the fraction before easing, so it retraces the same curve: a quarter
  // of the way back reads the curve at 0.75.
  return Apply(Ease(ease_, forward_ ? fraction : 1.0f - fraction));
}

bool Tween::Tick(float dt) {
  if (state_ == State::Paused) return true;
  if (state_ != State::Running) return false;
  if (delayLeft_ > 0) {
    delayLeft_ -= dt;
    if (delayLeft_ > 0) return true;
    // Time left over from the delay goes into the tween: with 0.1 left and a step of 0.25, it
    // starts 0.15 in.
    dt = -delayLeft_;
    delayLeft_ = 0;
  }
  if (!begun_) {
    begun_ = true;
    if (!Begin()) {
      Finish(false);
      return false;
    }
    Invoke(onStart_, "tween start");
    if (state_ != State::Running) return state_ == State::Paused;
  }
  elapsed_ += dt;
  // A negative loop count stays negative here, which switches off the finishing test below. One
  // long step can cross several iterations: at duration 1, a step of 2.5 completes two and goes on
  // at 0.5.
  const int iterations = (loopType_ == LoopType::None || loops_ == 0) ? 1 : loops_;
  // An iteration of no length ends in the frame it starts; one per frame, so that endless loops
  // of no length cannot hold the frame.
  while (elapsed_ >= duration_) {
    ++completedLoops_;
    if (iterations > 0 && completedLoops_ >= iterations) {
      if (!ApplyAt(1.0f)) {
        Finish(false);
        return false;
      }
      elapsed_ = duration_;
      Finish(true);
      return false;
    }
    if (!ApplyAt(1.0f)) {
      Finish(false);
      return false;
    }
    Invoke(onLoopComplete_, "tween loop completion");
    if (state_ != State::Running) return state_ == State::Paused;
    if (loopType_ == LoopType::PingPong) forward_ = !forward_;
    if (duration_ <= 0) {
      elapsed_ = 0;
      return true;
    }
    elapsed_ -= duration_;
  }
  // The loop has left elapsed_ below duration_, so with time running forward the divisor is above
  // zero.
  if (!ApplyAt(elapsed_ / duration_)) {
    Finish(false);
    return false;
  }
  return true;
}

}  // namespace engine
