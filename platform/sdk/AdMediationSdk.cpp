/*
 * Keeps one process-wide state behind static methods and plays out the life of a rewarded video.
 * Events are queued through DeliverOnMainThread, so subscribers hear of a call after it has
 * returned. For a well-formed key, Init leads to the success event and then, with an enabled
 * script, to a timer that makes a video ready. Showing that video withdraws the readiness, and a
 * second timer ends it and starts the next wait. Without a script, the same events come from
 * outside through SetReady and the Raise methods.
 */
#include "platform/sdk/AdMediationSdk.h"

#include <atomic>
#include <cctype>

namespace sdk {

namespace {

constexpr const char* kScene = "DefaultRewardedVideo";

struct AdState {
  SdkEvent<> initSuccess;
  SdkEvent<const std::string&> initError;
  SdkEvent<bool> availability;
  SdkEvent<const std::string&> showed, showFailed, started, ended, rewarded, clicked, closed;
  std::atomic<bool> ready{false};
  AdScript script;
  int initializations = 0;
  std::string appKey;
  bool debugLog = false;
  int showCalls = 0;
  std::vector<AdMediationSdk::Revenue> revenues;
  std::vector<std::string> conversionData, deepLinkData;
};

AdState& S() {
  static AdState state;
  return state;
}

// The member pointer lets one helper serve every event that carries a string. The closure holds
// its own copy of the text, since the caller's string may be gone by delivery.
void Raise(SdkEvent<const std::string&> AdState::*event, const std::string& text) {
  DeliverOnMainThread([event, text] { (S().*event).Raise(text); });
}

// Reads the script at the moment it runs, so a later SetScript does not alter a wait already
// started.
void BecomeReadyLater() {
  const AdScript script = S().script;
  if (!script.enabled) return;
  SdkTimers::After(script.readyAfterSeconds, [] { AdMediationSdk::SetReady(true); });
}

}  // namespace

bool AdMediationSdk::IsWellFormedAppKey(const std::string& key) {
  if (key.size() != 32) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  for (unsigned char c : key)
    if (!std::isalnum(c)) return false;
  return true;
}

SdkEvent<>& AdMediationSdk::OnInitSuccess() { return S().initSuccess; }
SdkEvent<const std::string&>& AdMediationSdk::OnInitError() { return S().initError; }
SdkEvent<bool>& AdMediationSdk::RewardedVideoAvailabilityChanged() { return S().availability; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdShowed() { return S().showed; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdShowFailed() { return S().showFailed; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdStarted() { return S().started; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdEnded() { return S().ended; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdRewarded() { return S().rewarded; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdClicked() { return S().clicked; }
SdkEvent<const std::string&>& AdMediationSdk::RewardedVideoAdClosed() { return S().closed; }

// The count and the key are recorded before validation, so InitializedWith also matches a rejected
// key.
void AdMediationSdk::Init(const std::string& appKey) {
  auto& s = S();
  ++s.initializations;
  s.appKey = appKey;
  if (!IsWellFormedAppKey(appKey)) {
    // The error names the rule, never the key.
    DeliverOnMainThread([] { S().initError.Raise("the application key must be 32 letters and digits"); });
    return;
  }
  DeliverOnMainThread([] {
    S().initSuccess.Raise();
    BecomeReadyLater();
  });
}

void AdMediationSdk::SetDebugLog(bool enabled) { S().debugLog = enabled; }
bool AdMediationSdk::IsRewardedVideoReady() { return S().ready.load(); }

void AdMediationSdk::ShowRewardedVideo() {
  auto& s = S();
  // Counted before the readiness check, so refused attempts are included.
  ++s.showCalls;
  if (!s.ready.load()) {
    Raise(&AdState::showFailed, "no rewarded video is ready");
    return;
  }
  if (!s.script.enabled) return;  // the driver plays the video
  SetReady(false);
  RaiseShowed(kScene);
  RaiseStarted(kScene);
  // The timer keeps this copy, so a script change during playback does not affect this video's
  // reward. With the default times, the video ends 1 second after the show and the next becomes
  // ready about 2 seconds later.
  const AdScript script = s.script;
  SdkTimers::After(script.videoSeconds, [script] {
    RaiseEnded(kScene);
    if (script.rewarded) RaiseRewarded(kScene);
    RaiseClosed(kScene);
    // Queued rather than called directly, so the new wait begins behind the closed event.
    DeliverOnMainThread(&BecomeReadyLater);
  });
}

void AdMediationSdk::ReportInAppPurchaseRevenue(float amount, const std::string& currency) {
  S().revenues.push_back({amount, currency});
}
void AdMediationSdk::SetConversionData(const std::string& data) { S().conversionData.push_back(data); }
void AdMediationSdk::SetDeepLinkData(const std::string& data) { S().deepLinkData.push_back(data); }

void AdMediationSdk::SetReady(bool ready) {
  DeliverOnMainThread([ready] {
    // The exchange returns the previous value, so setting true twice raises the event once.
    if (S().ready.exchange(ready) != ready) S().availability.Raise(ready);
  });
}
void AdMediationSdk::RaiseShowed(const std::string& scene) { Raise(&AdState::showed, scene); }
void AdMediationSdk::RaiseStarted(const std::string& scene) { Raise(&AdState::started, scene); }
void AdMediationSdk::RaiseEnded(const std::string& scene) { Raise(&AdState::ended, scene); }
void AdMediationSdk::RaiseRewarded(const std::string& scene) { Raise(&AdState::rewarded, scene); }
void AdMediationSdk::RaiseClicked(const std::string& scene) { Raise(&AdState::clicked, scene); }
void AdMediationSdk::RaiseShowFailed(const std::string& error) { Raise(&AdState::showFailed, error); }
void AdMediationSdk::RaiseClosed(const std::string& scene) { Raise(&AdState::closed, scene); }
// Starts no timer itself: a script enabled after the success event was delivered still needs
// SetReady or another Init for its first video.
void AdMediationSdk::SetScript(const AdScript& script) { S().script = script; }

int AdMediationSdk::Initializations() { return S().initializations; }
bool AdMediationSdk::InitializedWith(const std::string& appKey) {
  // The count keeps an empty key from matching before the first Init.
  return S().initializations > 0 && S().appKey == appKey;
}
bool AdMediationSdk::DebugLog() { return S().debugLog; }
int AdMediationSdk::ShowCalls() { return S().showCalls; }
std::vector<AdMediationSdk::Revenue> AdMediationSdk::Revenues() { return S().revenues; }
std::vector<std::string> AdMediationSdk::ConversionData() { return S().conversionData; }
std::vector<std::string> AdMediationSdk::DeepLinkData() { return S().deepLinkData; }

// Subscribers are dropped along with the recorded data, so they must subscribe again. Readiness is
// cleared directly, without an availability event.
void AdMediationSdk::Reset() {
  auto& s = S();
  for (auto* e : {&s.showed, &s.showFailed, &s.started, &s.ended, &s.rewarded, &s.clicked, &s.closed}) e->Clear();
  s.initSuccess.Clear();
  s.initError.Clear();
  s.availability.Clear();
  s.ready = false;
  s.script = {};
  s.initializations = 0;
  s.appKey.clear();
  s.debugLog = false;
  s.showCalls = 0;
  s.revenues.clear();
  s.conversionData.clear();
  s.deepLinkData.clear();
}

}  // namespace sdk
