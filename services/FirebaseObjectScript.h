#pragma once
// Analytics: at start the adapter has the SDK check its dependencies (the continuation, on a
// worker thread, only logs); the scripts record named events without parameters.
#include <string>

#include "platform/engine/Component.h"

class FirebaseObjectScript : public engine::Component {
 public:
  static FirebaseObjectScript* Instance();
  void TrackEvent(const std::string& eventName);

 protected:
  void Start() override;
};
