#pragma once
// The second attribution SDK's component. Its settings (application token, environment, and
// whether it waits for a manual start) come from the scene; when it wakes it records itself as
// Instance, marks its object to survive scene loads and starts the SDK unless it waits. The
// scripts track events by the service's event token, purchases with their revenue in USD.
#include <string>

#include "platform/engine/Component.h"

class Adjust : public engine::Component {
 public:
  static Adjust* Instance();

  void TrackEvent(const std::string& eventName);
  void TrackEventPurchasing(const std::string& eventName, float price, const std::string& contentID);

  std::string appToken;
  std::string environment = "sandbox";
  bool startManually = true;

 protected:
  void Awake() override;
};
