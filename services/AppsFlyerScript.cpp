#include "services/AppsFlyerScript.h"

#include <cstdio>

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/AdMediationSdk.h"

namespace {

engine::ObjectRef<AppsFlyerScript> g_instance;
std::string g_devKey;
std::string g_appId;

}  // namespace

AppsFlyerScript* AppsFlyerScript::Instance() { return g_instance.get(); }

void AppsFlyerScript::SetIdentity(const std::string& devKey, const std::string& androidApplicationId) {
  g_devKey = devKey;
  g_appId = androidApplicationId;
}

void AppsFlyerScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
  engine::Debug::Log("AppsFlyerScript Start");
  sdk::InstallAttributionSdk::initSDK(g_devKey, g_appId, this);
  sdk::InstallAttributionSdk::startSDK();
}

void AppsFlyerScript::OnDestroy() { sdk::InstallAttributionSdk::RemoveListener(this); }

void AppsFlyerScript::TrackEvent(const std::string& eventName, const std::map<std::string, std::string>& eventValues) {
  sdk::InstallAttributionSdk::sendEvent(eventName, eventValues);
}

std::string AppsFlyerScript::RevenueText(float price) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(price));
  return text;
}

void AppsFlyerScript::TrackEventPurchasing(const std::string& eventName, float price, const std::string& contentID) {
  sdk::InstallAttributionSdk::sendEvent(
      eventName, {{"af_revenue", RevenueText(price)}, {"af_currency", "USD"}, {"af_content_id", contentID}});
  sdk::AdMediationSdk::ReportInAppPurchaseRevenue(price, "USD");
}

// The data callbacks log their names only: attribution data stay out of the log.
void AppsFlyerScript::onConversionDataSuccess(const std::string& conversionData) {
  sdk::InstallAttributionSdk::AFLog("onConversionDataSuccess", "");
  sdk::AdMediationSdk::SetConversionData(conversionData);
}
void AppsFlyerScript::onConversionDataFail(const std::string& error) {
  sdk::InstallAttributionSdk::AFLog("onConversionDataFail", error);
}
void AppsFlyerScript::onAppOpenAttribution(const std::string& attributionData) {
  sdk::InstallAttributionSdk::AFLog("onAppOpenAttribution", "");
  sdk::AdMediationSdk::SetDeepLinkData(attributionData);
}
void AppsFlyerScript::onAppOpenAttributionFailure(const std::string& error) {
  sdk::InstallAttributionSdk::AFLog("onAppOpenAttributionFailure", error);
}
