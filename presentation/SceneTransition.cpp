/*
 * Runs a scene switch as one coroutine. Transition checks its arguments outside the routine, so
 * those errors reach the caller directly, and then starts DoTransition, which awaits the curtain,
 * the scene load and the data flag in turn. The callbacks run between these waits, and an
 * exception from a step or a callback goes to one shared recovery.
 */
#include "presentation/SceneTransition.h"

#include <stdexcept>

#include "platform/engine/Debug.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/ui/TouchGesture.h"
#include "presentation/PresentationHooks.h"
#include "presentation/UIManager.h"

void SceneTransition::Awake() { instance = this; }

// Without a UI manager only the gestures are switched.
void SceneTransition::SetInput(bool on) {
  engine::TouchGesture::SetEnabled(on);
  if (UIManager* ui = UIManager::Instance()) ui->EnableTouch(on);
}

void SceneTransition::Transition(const std::string& sceneName, std::shared_ptr<TransitionBase> trans,
                                 Action onClearOldSceneDataHandler,
                                 LoadNewSceneDataAction onLoadNewSceneDataHandler, Action onCompleteHandler,
                                 bool bRecycleRes) {
  SceneTransition* self = Instance();
  if (self == nullptr) throw std::runtime_error("SceneTransition: no transition component in the scene");
  if (sceneName.empty()) throw std::invalid_argument("SceneTransition.Transition: no scene name");
  if (!trans) throw std::invalid_argument("SceneTransition.Transition: no curtain (trans is null)");
  self->StartCoroutine(self->DoTransition(sceneName, std::move(trans), std::move(onClearOldSceneDataHandler),
                                          std::move(onLoadNewSceneDataHandler), std::move(onCompleteHandler),
                                          bRecycleRes));
}

engine::Routine SceneTransition::DoTransition(std::string sceneName, std::shared_ptr<TransitionBase> trans,
                                              Action onClear, LoadNewSceneDataAction onLoadNew,
                                              Action onComplete, bool recycle) {
  std::exception_ptr failure;
  // Every awaited object is a named local of the routine, declared before the try block: this
  // compiler destroys some temporaries of an awaited expression twice.
  std::shared_ptr<engine::AsyncOperation> load;
  engine::Routine closing;
  engine::Routine opening;
  // Both predicates refer to locals that live in the routine's frame across its waits. load is
  // still null here, so loaded may be awaited only after the null check that follows
  // LoadSceneAsync.
  engine::WaitUntil loaded([&load] { return load->isDone; });
  engine::WaitUntil dataReady([&trans] { return trans->dataReadyFlag; });
  try {
    SetInput(false);
    closing = trans->CloseCurtainAnim();
    co_await closing;

    if (!engine::SceneManager::LoadScene(kEmptyScene)) {
      throw std::runtime_error(std::string("SceneTransition: the scene \"") + kEmptyScene + "\" cannot be loaded");
    }
    if (onClear) onClear();
    // Placed after the empty scene and onClear, so that what the old scene and its data held can
    // count as unused.
    if (recycle) {
      engine::SceneManager::UnloadUnusedAssets();
      if (auto& collect = PresentationHooks::Get().collectGarbage) collect();
    }

    load = engine::SceneManager::LoadSceneAsync(sceneName);
    if (!load) throw std::runtime_error("SceneTransition: the scene \"" + sceneName + "\" cannot be loaded");
    if (!load->isDone) co_await loaded;

    if (onLoadNew) {
      // Cleared before the callback, which may set the flag before it returns; clearing it
      // afterwards would lose that report and leave the wait without an end. With no callback the
      // flag keeps the value it arrived with.
      trans->dataReadyFlag = false;
      onLoadNew(trans);
    }
    if (!trans->dataReadyFlag) co_await dataReady;

    opening = trans->OpenCurtainAnim();
    co_await opening;
    if (onComplete) onComplete();
    // Input stays off while the completion runs; if that throws, the recovery below turns it on.
    SetInput(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Not left closed behind the curtain: input back on, the curtain gone, the error logged.
    SetInput(true);
    if (trans->transitionGo) engine::Object::Destroy(trans->transitionGo.get());
    std::rethrow_exception(failure);
  }
}
