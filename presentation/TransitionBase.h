#pragma once
// A scene-switch curtain, made by the scripts and handed to SceneTransition::Transition. This
// base one draws nothing: closing waits CloseCurtainDuration seconds, opening waits
// OpenCurtainDuration seconds. The switch waits for dataReadyFlag before it opens.
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/Routine.h"

class TransitionBase {
 public:
  virtual ~TransitionBase() = default;

  // The curtain object while one exists (a fade curtain sets it).
  engine::ObjectRef<engine::GameObject> transitionGo;
  float CloseCurtainDuration = 0;
  float OpenCurtainDuration = 0;
  bool dataReadyFlag = true;

  // Routines on scaled time; the switch keeps the curtain alive while they run.
  virtual engine::Routine CloseCurtainAnim();
  virtual engine::Routine OpenCurtainAnim();
};
