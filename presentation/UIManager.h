#pragma once
// The UI manager: the scene component that holds the UI layer canvases. Other parts parent their
// screens under these canvases (the script bridge puts its preloading screen on Canvas_Bottom).
// Main thread only.
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"

class UIManager : public engine::Component {
 public:
  enum class eCanvasLayer : int { Bottom = 1, Middle = 2, Top = 3, SceneTransition = 4 };

  // The manager recorded when it woke; null before and once it is freed.
  static UIManager* Instance() { return instance.get(); }

  // Set in the scene.
  engine::ObjectRef<engine::GameObject> Canvas_SceneTransition;
  engine::ObjectRef<engine::GameObject> Canvas_Top;
  engine::ObjectRef<engine::GameObject> Canvas_Middle;
  engine::ObjectRef<engine::GameObject> Canvas_Bottom;

 protected:
  void Awake() override;

 private:
  static inline engine::ObjectRef<UIManager> instance;
};
