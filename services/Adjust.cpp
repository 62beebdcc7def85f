#include "services/Adjust.h"

#include "platform/engine/ObjectRef.h"
#include "platform/sdk/EventAttributionSdk.h"

namespace {

engine::ObjectRef<Adjust> g_instance;

}  // namespace

Adjust* Adjust::Instance() { return g_instance.get(); }

void Adjust::Awake() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
  if (!startManually) sdk::EventAttributionSdk::start({appToken, environment});
}

void Adjust::TrackEvent(const std::string& eventName) {
  sdk::EventAttributionSdk::trackEvent(sdk::AttributionEvent(eventName));
}

void Adjust::TrackEventPurchasing(const std::string& eventName, float price, const std::string&) {
  sdk::AttributionEvent event(eventName);
  event.setRevenue(static_cast<double>(price), "USD");
  sdk::EventAttributionSdk::trackEvent(event);
}
