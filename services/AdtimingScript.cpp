#include "services/AdtimingScript.h"

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/AdMediationSdk.h"

namespace {

engine::ObjectRef<AdtimingScript> g_instance;
std::string g_appKey;

void AdsLog(const std::string& text) { engine::Debug::Log("ads-script: " + text); }

}  // namespace

AdtimingScript* AdtimingScript::Instance() { return g_instance.get(); }
void AdtimingScript::SetAppKey(const std::string& appKey) { g_appKey = appKey; }

void AdtimingScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
  engine::Debug::Log("AdtimingScript Start");
  initSuccessSubscription_ = sdk::AdMediationSdk::OnInitSuccess().Add([this] { OnInitSuccess(); });
  initErrorSubscription_ =
      sdk::AdMediationSdk::OnInitError().Add([this](const std::string& e) { OnInitError(e); });
  InitRewardedVideo();
  sdk::AdMediationSdk::Init(g_appKey);
  sdk::AdMediationSdk::SetDebugLog(true);
}

void AdtimingScript::OnDestroy() {
  Unsubscribe();
  sdk::AdMediationSdk::OnInitSuccess().Remove(initSuccessSubscription_);
  sdk::AdMediationSdk::OnInitError().Remove(initErrorSubscription_);
}

void AdtimingScript::Unsubscribe() {
  using S = sdk::AdMediationSdk;
  if (rewardedVideoSubscriptions_.empty()) return;
  const int* id = rewardedVideoSubscriptions_.data();
  S::RewardedVideoAvailabilityChanged().Remove(id[0]);
  S::RewardedVideoAdShowed().Remove(id[1]);
  S::RewardedVideoAdShowFailed().Remove(id[2]);
  S::RewardedVideoAdStarted().Remove(id[3]);
  S::RewardedVideoAdEnded().Remove(id[4]);
  S::RewardedVideoAdRewarded().Remove(id[5]);
  S::RewardedVideoAdClicked().Remove(id[6]);
  S::RewardedVideoAdClosed().Remove(id[7]);
  rewardedVideoSubscriptions_.clear();
}

void AdtimingScript::InitRewardedVideo() {
  using S = sdk::AdMediationSdk;
  Unsubscribe();
  auto text = [this](void (AdtimingScript::*handler)(const std::string&)) {
    return [this, handler](const std::string& t) { (this->*handler)(t); };
  };
  rewardedVideoSubscriptions_ = {
      S::RewardedVideoAvailabilityChanged().Add([this](bool a) { RewardedVideoAvailabilityChangedEvent(a); }),
      S::RewardedVideoAdShowed().Add(text(&AdtimingScript::RewardedVideoAdShowedEvent)),
      S::RewardedVideoAdShowFailed().Add(text(&AdtimingScript::RewardedVideoAdShowFailedEvent)),
      S::RewardedVideoAdStarted().Add(text(&AdtimingScript::RewardedVideoAdStartedEvent)),
      S::RewardedVideoAdEnded().Add(text(&AdtimingScript::RewardedVideoAdEndedEvent)),
      S::RewardedVideoAdRewarded().Add(text(&AdtimingScript::RewardedVideoAdRewardedEvent)),
      S::RewardedVideoAdClicked().Add(text(&AdtimingScript::RewardedVideoAdClickedEvent)),
      S::RewardedVideoAdClosed().Add(text(&AdtimingScript::RewardedVideoAdClosedEvent)),
  };
}

bool AdtimingScript::CanShowAds() const { return sdk::AdMediationSdk::IsRewardedVideoReady(); }

void AdtimingScript::ShowAds(EarnedRewardCallback callback) {
  if (!sdk::AdMediationSdk::IsRewardedVideoReady()) return;
  playCallbackQueue.push_back({false, std::move(callback)});
  sdk::AdMediationSdk::ShowRewardedVideo();
}

void AdtimingScript::Update() {
  while (!completeCallbackQueue.empty()) {
    // Off the queue before the call: a callback that fails, or asks for another video, leaves
    // the queue in order.
    sLuaCallback entry = std::move(completeCallbackQueue.front());
    completeCallbackQueue.pop_front();
    if (!entry.earnedRewardCallback) continue;
    try {
      entry.earnedRewardCallback(entry.IsOk);
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("AdtimingScript: a rewarded-video callback failed: ") + e.what());
    }
  }
}

void AdtimingScript::OnInitSuccess() { engine::Debug::Log("AdtimingScript OnInitSuccess"); }
void AdtimingScript::OnInitError(const std::string& error) {
  engine::Debug::Log("AdtimingScript OnInitError_" + error);
}

void AdtimingScript::RewardedVideoAvailabilityChangedEvent(bool available) {
  AdsLog(std::string("I got RewardedVideoAvailabilityChangedEvent, value = ") + (available ? "True" : "False"));
}
void AdtimingScript::RewardedVideoAdShowedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdOpenedEvent: " + scene);
}
void AdtimingScript::RewardedVideoAdStartedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdStartedEvent: " + scene);
}
void AdtimingScript::RewardedVideoAdEndedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdEndedEvent: " + scene);
}
void AdtimingScript::RewardedVideoAdClickedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdClickedEvent, name = " + scene);
}

void AdtimingScript::RewardedVideoAdRewardedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdRewardedEvent: " + scene);
  if (playCallbackQueue.empty()) return;
  sLuaCallback entry = std::move(playCallbackQueue.front());
  playCallbackQueue.pop_front();
  entry.IsOk = true;
  playCallbackQueue.push_back(std::move(entry));
}

void AdtimingScript::RewardedVideoAdShowFailedEvent(const std::string& error) {
  AdsLog("I got RewardedVideoAdShowFailedEvent, error: " + error);
  if (playCallbackQueue.empty()) return;
  sLuaCallback entry = std::move(playCallbackQueue.front());
  playCallbackQueue.pop_front();
  entry.IsOk = false;
  completeCallbackQueue.push_back(std::move(entry));
}

void AdtimingScript::RewardedVideoAdClosedEvent(const std::string& scene) {
  AdsLog("I got RewardedVideoAdClosedEvent: " + scene);
  while (!playCallbackQueue.empty()) {
    completeCallbackQueue.push_back(std::move(playCallbackQueue.front()));
    playCallbackQueue.pop_front();
  }
}
