#pragma once
// Scene switches behind a curtain. Transition starts a routine on this component that turns
// input and touch gestures off, closes the curtain, loads the scene "Empty", lets the scripts
// drop their old-scene data, may release unreferenced assets, loads the target scene over
// frames, lets the scripts prepare their new data and waits until they report it ready
// (trans->dataReadyFlag), opens the curtain, calls the completion and turns input back on.
//
// An error in a step ends the switch there, but input and gestures come back on and the curtain
// object is removed, so the game is not left closed behind it; the error is logged. The
// component, the UI manager and its canvases must outlive both scene loads. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/Routine.h"
#include "presentation/TransitionBase.h"

class SceneTransition : public engine::Component {
 public:
  using Action = std::function<void()>;
  using LoadNewSceneDataAction = std::function<void(std::shared_ptr<TransitionBase>)>;
  static constexpr const char* kEmptyScene = "Empty";

  static SceneTransition* Instance() { return instance.get(); }

  // The fade curtain's template, set in the scene.
  std::shared_ptr<engine::ObjectTemplate> FadeTransitionGo;

  // Starts the switch and returns at once. sceneName and trans are required (std::invalid_argument
  // otherwise); the callbacks may be empty.
  static void Transition(const std::string& sceneName, std::shared_ptr<TransitionBase> trans,
                         Action onClearOldSceneDataHandler, LoadNewSceneDataAction onLoadNewSceneDataHandler,
                         Action onCompleteHandler, bool bRecycleRes = true);

 protected:
  void Awake() override;

 private:
  engine::Routine DoTransition(std::string sceneName, std::shared_ptr<TransitionBase> trans, Action onClear,
                               LoadNewSceneDataAction onLoadNew, Action onComplete, bool recycle);
  static void SetInput(bool on);

  static inline engine::ObjectRef<SceneTransition> instance;
};
