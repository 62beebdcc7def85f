/*
 * Owns the list of playing tweens and advances them from one engine update. Add registers that
 * update when it is needed and puts tweens played during a tick into a second list, which Tick
 * joins to the first when its pass is done. Each tween's managed_ flag mirrors its place in these
 * lists, and Tween::Play relies on it to avoid a double entry. The cache of transform tweens holds
 * its own references apart from the lists.
 */
#include "platform/engine/tween/TweenManager.h"

#include <algorithm>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/Time.h"
#include "platform/engine/tween/Tween.h"
#include "platform/engine/tween/ValueTween.h"

namespace engine {
namespace {

constexpr size_t kTransformCacheSize = 64;

}  // namespace

TweenManager& TweenManager::Instance() {
  static TweenManager* manager = [] {
    auto* m = new TweenManager();
    // The static initialiser runs once, so the reset hook is registered once. The manager is not
    // deleted.
    Engine::AddResetHook([m] { m->Clear(); });
    return m;
  }();
  return *manager;
}

void TweenManager::EnsureTicking() {
  // The engine may have dropped the update while the id is still stored, so the id is checked with
  // it and not just against 0.
  if (updateId_ != 0 && Engine::HasTweenUpdate(updateId_)) return;
  updateId_ = Engine::AddTweenUpdate([this] { Tick(static_cast<float>(Time::deltaTime())); });
}

void TweenManager::Add(std::shared_ptr<Tween> tween) {
  EnsureTicking();
  // Appending to the list under iteration would advance the new tween in the same frame it was
  // played.
  if (ticking_) {
    added_.push_back(std::move(tween));
  } else {
    tweens_.push_back(std::move(tween));
  }
}

void TweenManager::Tick(float dt) {
  ticking_ = true;
  // Each tween in place; finished ones are dropped by moving the rest down (no allocation).
  size_t kept = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween& tween = *tweens_[i];
    if (tween.Tick(dt)) {
      // If the second of three tweens finishes, the third moves from slot 2 to slot 1 and the list
      // is cut to two. Order is kept.
      if (kept != i) tweens_[kept] = std::move(tweens_[i]);
      ++kept;
    } else {
      tween.managed_ = false;
    }
  }
  tweens_.resize(kept);
  ticking_ = false;
  if (!added_.empty()) {
    for (auto& t : added_) tweens_.push_back(std::move(t));
    added_.clear();
  }
}

void TweenManager::PauseAll() {
  // Entries moved away during a tick are empty.
  for (auto& t : tweens_)
    if (t) t->Pause();
  for (auto& t : added_) t->Pause();
}

void TweenManager::ResumeAll() {
  // Entries moved away during a tick are empty.
  for (auto& t : tweens_)
    if (t) t->Resume();
  for (auto& t : added_) t->Resume();
}

void TweenManager::KillAll() {
  // Entries moved away during a tick are empty.
  for (auto& t : tweens_)
    if (t) t->Kill();
  for (auto& t : added_) t->Kill();
}

std::shared_ptr<TransformTween> TweenManager::TakeTransformTween() {
  for (auto& cached : transformCache_) {
    // A count of one is the cache's own reference. A caller still holding a finished tween thereby
    // keeps it from being reset for someone else.
    if (cached.use_count() == 1 && !cached->managed_) {
      cached->Recycle();
      return cached;
    }
  }
  auto made = std::make_shared<TransformTween>();
  // Beyond the limit a tween is still handed out, but it is freed with its last holder instead of
  // being reused.
  if (transformCache_.size() < kTransformCacheSize) transformCache_.push_back(made);
  return made;
}

void TweenManager::Clear() {
  // Holders outside the manager may keep these tweens, so the flags must not go on claiming a
  // place in the lists.
  for (auto& t : tweens_)
    if (t) t->managed_ = false;
  for (auto& t : added_) t->managed_ = false;
  tweens_.clear();
  added_.clear();
  transformCache_.clear();
  // Zero makes the next Add register a fresh update.
  updateId_ = 0;
}

}  // namespace engine
