#pragma once
// Stand-in of the rewarded-video ad mediation SDK. The game subscribes to its events, initialises
// it with the ad account's application key, asks whether a rewarded video is ready and shows one;
// the SDK reports the video's life (shown, started, ended, rewarded, clicked, closed, or a show
// failure) through its events, always on the main thread. It also takes in-app-purchase revenue
// reports and the attribution SDK's install-conversion and deep-link data.
//
// Driving it: tests (or any thread) set the readiness and raise the events, each delivered at the
// next frame. With a script (boot configuration) a video becomes ready a while after the
// initialisation (and again after each video), and every shown video plays for a while, then
// rewards (or not) and closes by itself.
#include <string>
#include <vector>

#include "platform/sdk/SdkTimers.h"

namespace sdk {

struct AdScript {
  bool enabled = false;
  double readyAfterSeconds = 2;  // after the initialisation, and again after each video
  double videoSeconds = 1;       // from shown to closed
  bool rewarded = true;          // whether a shown video earns its reward
};

class AdMediationSdk {
 public:
  // An application key is 32 letters and digits.
  static bool IsWellFormedAppKey(const std::string& key);

  // Events (subscribe on the main thread).
  static SdkEvent<>& OnInitSuccess();
  static SdkEvent<const std::string&>& OnInitError();
  static SdkEvent<bool>& RewardedVideoAvailabilityChanged();
  static SdkEvent<const std::string&>& RewardedVideoAdShowed();
  static SdkEvent<const std::string&>& RewardedVideoAdShowFailed();
  static SdkEvent<const std::string&>& RewardedVideoAdStarted();
  static SdkEvent<const std::string&>& RewardedVideoAdEnded();
  static SdkEvent<const std::string&>& RewardedVideoAdRewarded();
  static SdkEvent<const std::string&>& RewardedVideoAdClicked();
  static SdkEvent<const std::string&>& RewardedVideoAdClosed();

  // The game's calls (main thread).
  static void Init(const std::string& appKey);
  static void SetDebugLog(bool enabled);
  static bool IsRewardedVideoReady();
  static void ShowRewardedVideo();
  static void ReportInAppPurchaseRevenue(float amount, const std::string& currency);
  static void SetConversionData(const std::string& data);
  static void SetDeepLinkData(const std::string& data);

  // --- driving the SDK (any thread; delivered at the next frame, in call order) ---
  static void SetReady(bool ready);  // also raises the availability event when it changes
  static void RaiseShowed(const std::string& scene);
  static void RaiseStarted(const std::string& scene);
  static void RaiseEnded(const std::string& scene);
  static void RaiseRewarded(const std::string& scene);
  static void RaiseClicked(const std::string& scene);
  static void RaiseShowFailed(const std::string& error);
  static void RaiseClosed(const std::string& scene);
  static void SetScript(const AdScript& script);

  // --- what the SDK saw (main thread) ---
  struct Revenue {
    float amount;
    std::string currency;
  };
  static int Initializations();
  static bool InitializedWith(const std::string& appKey);
  static bool DebugLog();
  static int ShowCalls();
  static std::vector<Revenue> Revenues();
  static std::vector<std::string> ConversionData();
  static std::vector<std::string> DeepLinkData();

  static void Reset();
};

}  // namespace sdk
