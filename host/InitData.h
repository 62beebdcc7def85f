#pragma once
// The component of the scene "InitData": on its first frame it starts the script bridge.
#include <functional>

#include "platform/engine/Component.h"

class InitData : public engine::Component {
 public:
  static constexpr const char* kSceneName = "InitData";

  // Registers the scene "InitData": one object carrying this component, then whatever
  // addSceneObjects creates (components that live as long as this scene).
  static void RegisterScene(std::function<void()> addSceneObjects = {});

 protected:
  void Start() override;
};
