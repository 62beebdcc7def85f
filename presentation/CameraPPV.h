#pragma once
// The scripts' handle on the post-processing volume's colour grading.
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/PostProcessVolume.h"

class CameraPPV : public engine::Component {
 public:
  engine::ObjectRef<engine::PostProcessVolume> ppv;
  // The last one to wake; kept after it is destroyed until another wakes.
  static CameraPPV* Instance() { return instance; }
  // Null without a volume or without colour grading in its profile.
  std::shared_ptr<engine::ColorGrading> GetColorGrading() const {
    engine::PostProcessVolume* volume = ppv.get();
    if (volume == nullptr || !volume->profile) return nullptr;
    return volume->profile->colorGrading;
  }

 protected:
  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }

 private:
  static inline CameraPPV* instance = nullptr;
};

// Keeps its object upright: world rotation (0, 0, 0) at its first frame and every frame.
class AngleUp : public engine::Component {
 protected:
  void Start() override { Upright(); }
  void Update() override { Upright(); }

 private:
  void Upright() { gameObject().transform().SetRotation(engine::Quaternion::identity()); }
};
