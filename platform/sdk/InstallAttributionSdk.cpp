/*
 * Holds the key, application id, listener and script, and turns deliveries into listener calls on
 * the main thread. initSDK has to come before startSDK, which checks the key and the id and then,
 * with an enabled script, posts the scripted data. Events are recorded whether or not the SDK has
 * started.
 */
#include "platform/sdk/InstallAttributionSdk.h"

#include <cctype>

#include "platform/engine/Debug.h"
#include "platform/sdk/SdkTimers.h"

namespace sdk {

namespace {

struct State {
  std::string devKey, appId;
  IConversionDataListener* listener = nullptr;
  bool initialized = false;
  bool started = false;
  AttributionScript script;
  std::vector<InstallAttributionSdk::Event> events;
};

State& S() {
  static State state;
  return state;
}

// The task looks the listener up when it runs instead of capturing it here. A listener removed
// after the post is therefore not called through a stale pointer, and one that has replaced it
// gets the data. With no listener the data is dropped.
template <class F>
void ToListener(F call) {
  DeliverOnMainThread([call] {
    if (IConversionDataListener* l = S().listener) call(*l);
  });
}

}  // namespace

bool InstallAttributionSdk::IsWellFormedDevKey(const std::string& key) {
  if (key.size() != 22) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  for (unsigned char c : key)
    if (!std::isalnum(c)) return false;
  return true;
}

void InstallAttributionSdk::initSDK(const std::string& devKey, const std::string& appId,
                                    IConversionDataListener* listener) {
  auto& s = S();
  s.devKey = devKey;
  s.appId = appId;
  s.listener = listener;
  s.initialized = true;
}

void InstallAttributionSdk::startSDK() {
  auto& s = S();
  if (!s.initialized) {
    AFLog("startSDK", "the SDK was not initialised");
    return;
  }
  if (!IsWellFormedDevKey(s.devKey)) {
    AFLog("startSDK", "the developer key must be 22 letters and digits");
    return;
  }
  if (s.appId.empty()) {
    AFLog("startSDK", "no application id");
    return;
  }
  s.started = true;
  if (s.script.enabled) {
    // Empty text means there is nothing to deliver, so the listener is not called for it at all.
    if (!s.script.conversionData.empty()) DeliverConversionData(s.script.conversionData);
    if (!s.script.deepLinkData.empty()) DeliverAppOpenAttribution(s.script.deepLinkData);
  }
}

void InstallAttributionSdk::sendEvent(const std::string& name, const std::map<std::string, std::string>& values) {
  S().events.push_back({name, values});
}

void InstallAttributionSdk::AFLog(const std::string& callbackName, const std::string& text) {
  engine::Debug::Log("AppsFlyer: " + callbackName + (text.empty() ? "" : ": " + text));
}

void InstallAttributionSdk::RemoveListener(IConversionDataListener* listener) {
  // Clears the pointer only for the listener now registered, so an old object that unregisters
  // late cannot unhook its successor. A listener has to be removed before it is destroyed, as only
  // the raw pointer is held.
  if (S().listener == listener) S().listener = nullptr;
}

void InstallAttributionSdk::DeliverConversionData(const std::string& data) {
  ToListener([data](IConversionDataListener& l) { l.onConversionDataSuccess(data); });
}
void InstallAttributionSdk::FailConversionData(const std::string& error) {
  ToListener([error](IConversionDataListener& l) { l.onConversionDataFail(error); });
}
void InstallAttributionSdk::DeliverAppOpenAttribution(const std::string& data) {
  ToListener([data](IConversionDataListener& l) { l.onAppOpenAttribution(data); });
}
void InstallAttributionSdk::FailAppOpenAttribution(const std::string& error) {
  ToListener([error](IConversionDataListener& l) { l.onAppOpenAttributionFailure(error); });
}
void InstallAttributionSdk::SetScript(const AttributionScript& script) { S().script = script; }

bool InstallAttributionSdk::Started() { return S().started; }
std::string InstallAttributionSdk::AppId() { return S().appId; }
bool InstallAttributionSdk::InitializedWith(const std::string& devKey) {
  return S().initialized && S().devKey == devKey;
}
std::vector<InstallAttributionSdk::Event> InstallAttributionSdk::Events() { return S().events; }

void InstallAttributionSdk::Reset() { S() = State(); }

}  // namespace sdk
