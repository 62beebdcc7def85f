#pragma once
// App events of the social network SDK: the adapter initialises the SDK when it wakes, reports
// an app activation once the SDK is initialised (and at every return from pause), switches
// automatic app-event logging on and sends the scripts' named events with their text
// parameters. Main thread.
#include <map>
#include <string>

#include "platform/engine/Component.h"

class FacebookScript : public engine::Component {
 public:
  static FacebookScript* Instance();

  void LogEvent(const std::string& eventName, const std::map<std::string, std::string>& eventValues);

  bool IsInitializing() const { return initializing_; }

 protected:
  void Awake() override;
  void Start() override;
  void OnApplicationPause(bool paused) override;

 private:
  // Starts an initialisation unless one is under way; `first` selects the wake-up's handler.
  void Initialize(bool first);
  bool initializing_ = false;
};
