#pragma once
// The rewarded-video ad adapter. The scripts ask whether a video is ready (CanShowAds) and ask
// for one with a callback (ShowAds); the callback receives true when the SDK reported the reward
// before the video closed, false when the show failed or the video closed without a reward.
// SDK events only move requests between the two queues; callbacks run from the per-frame update,
// never inside an SDK event. Main thread.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

class AdtimingScript : public engine::Component {
 public:
  using EarnedRewardCallback = std::function<void(bool)>;

  struct sLuaCallback {
    bool IsOk = false;
    EarnedRewardCallback earnedRewardCallback;
  };

  static AdtimingScript* Instance();
  // The ad account's application key handed to the SDK at start (a boot setting).
  static void SetAppKey(const std::string& appKey);

  bool CanShowAds() const;
  void ShowAds(EarnedRewardCallback callback);
  void GetAds() {}
  // Subscribes the eight rewarded-video handlers; a further call replaces the subscriptions
  // rather than adding to them, so that every event is still handled once.
  void InitRewardedVideo();

  // SDK event handlers.
  void OnInitSuccess();
  void OnInitError(const std::string& error);
  void RewardedVideoAvailabilityChangedEvent(bool available);
  void RewardedVideoAdShowedEvent(const std::string& scene);
  void RewardedVideoAdStartedEvent(const std::string& scene);
  void RewardedVideoAdEndedEvent(const std::string& scene);
  void RewardedVideoAdClickedEvent(const std::string& scene);
  void RewardedVideoAdRewardedEvent(const std::string& scene);
  void RewardedVideoAdShowFailedEvent(const std::string& error);
  void RewardedVideoAdClosedEvent(const std::string& scene);

  std::deque<sLuaCallback> playCallbackQueue;
  std::deque<sLuaCallback> completeCallbackQueue;

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Unsubscribe();
  std::vector<int> rewardedVideoSubscriptions_;
  int initSuccessSubscription_ = 0;
  int initErrorSubscription_ = 0;
};
