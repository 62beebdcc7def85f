#pragma once
// The platform service adapters as a build sets them up: the keys and identities handed to the
// SDKs (boot settings, never in the code) and, for trying the client without a phone, the
// scripted behaviour of each SDK stand-in.
//
// The "services" block of the boot configuration (every key optional):
//   "adAppKey"              ad mediation application key, 32 letters and digits
//   "appsFlyerDevKey"       install-attribution developer key, 22 letters and digits
//   "androidApplicationId"  the Android build's application id
//   "facebookAppId", "facebookClientToken"   the app-events SDK's own settings
//   "adjustAppToken", "adjustEnvironment" ("sandbox"/"production"), "adjustStartManually" (true)
//   "purchase"   {"initialises": true, "initSeconds": 0, "outcome": "complete"|"fail"|"none",
//                 "seconds": 1, "prices": {"product id": "localised price text"}}
//   "ads"        {"readyAfterSeconds": 2, "videoSeconds": 1, "rewarded": true}
//   "signIn"     {"succeeds": true, "seconds": 0.5, "error": "...", "userName": "...",
//                 "userId": "...", "email": "...", "idToken": "..."}
//   "facebookInitialises"   true/false (default: whether an app id and a client token are set)
//   "analyticsStatus"       the dependency check's answer ("Available", "UnavailableMissing", ...)
//   "attribution"           {"conversionData": "...", "deepLinkData": "..."}
//   "showNotifications"     true: due notifications are shown (and their titles logged)
// A block present ("purchase", "ads", "signIn", "attribution") makes that stand-in act by itself.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/sdk/AdMediationSdk.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/InstallAttributionSdk.h"
#include "platform/sdk/SocialPlatform.h"
#include "platform/sdk/StoreSdk.h"

namespace engine {
class GameObject;
}

struct ServicesConfig {
  std::string adAppKey;
  std::string appsFlyerDevKey;
  std::string androidApplicationId;
  std::string facebookAppId;
  std::string facebookClientToken;
  std::string adjustAppToken;
  std::string adjustEnvironment = "sandbox";
  bool adjustStartManually = true;

  sdk::StoreScript purchase;
  sdk::AdScript ads;
  sdk::SignInScript signIn;
  sdk::SocialAccount account;
  std::optional<bool> facebookInitialises;
  sdk::DependencyStatus analyticsStatus = sdk::DependencyStatus::Available;
  sdk::AttributionScript attribution;
  bool showNotifications = false;

  // Reads the "services" block; std::invalid_argument names the key that cannot be used (never
  // its value).
  static ServicesConfig FromJson(const nlohmann::json& block);
};

class PlatformServices {
 public:
  // Hands the keys and identities to the adapters and the scripted behaviour to the stand-ins.
  static void Configure(const ServicesConfig& config);
  // The adapters that survive scene loads, one object each, under `parent` (an object that
  // already survives them, so that they outlive the boot scene from its first frame on), or as
  // roots of the scene being built when parent is null.
  static void AddPersistent(const ServicesConfig& config, engine::GameObject* parent = nullptr);
  // The two that live as long as their scene (sign-in through the social platform, local
  // notifications), in the scene being built.
  static void AddSceneBound();
};
