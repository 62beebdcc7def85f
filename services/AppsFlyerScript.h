#pragma once
// Install attribution: at start the adapter initialises the attribution SDK with the developer
// key and the Android application id (boot settings) and itself as the conversion-data listener,
// then starts it. The scripts send named events and purchase events (which also go to the ad
// mediation SDK's revenue report); conversion and deep-link data go on to the ad mediation SDK
// unchanged and are never written to the log. Main thread.
#include <map>
#include <string>

#include "platform/engine/Component.h"
#include "platform/sdk/InstallAttributionSdk.h"

class AppsFlyerScript : public engine::Component, public sdk::IConversionDataListener {
 public:
  static AppsFlyerScript* Instance();
  static void SetIdentity(const std::string& devKey, const std::string& androidApplicationId);

  void TrackEvent(const std::string& eventName, const std::map<std::string, std::string>& eventValues);
  void TrackEventPurchasing(const std::string& eventName, float price, const std::string& contentID);

  // The price as the purchase event carries it: the float's general form, at most 7
  // significant digits (4.99 -> "4.99", 10 -> "10").
  static std::string RevenueText(float price);

  void onConversionDataSuccess(const std::string& conversionData) override;
  void onConversionDataFail(const std::string& error) override;
  void onAppOpenAttribution(const std::string& attributionData) override;
  void onAppOpenAttributionFailure(const std::string& error) override;

 protected:
  void Start() override;
  void OnDestroy() override;
};
