/*
 * Turns the boot configuration's JSON into a ServicesConfig, distributes it to the SDKs and
 * adapter classes, and creates the objects that carry the adapters. FromJson does the checking and
 * throws at the first entry it cannot use, so its caller gets a complete configuration or none.
 * Configure then makes the static settings that the components rely on, and therefore belongs
 * before AddPersistent and AddSceneBound. No state is kept here; the configuration is passed along
 * by reference.
 */
#include "services/PlatformServices.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/sdk/AppEventsSdk.h"
#include "platform/sdk/NotificationCenter.h"
#include "services/Adjust.h"
#include "services/AdtimingScript.h"
#include "services/AppsFlyerScript.h"
#include "services/FacebookScript.h"
#include "services/FirebaseObjectScript.h"
#include "services/GameCenterScript.h"
#include "services/GoogleScript.h"
#include "services/MobileNotification.h"
#include "services/PurchasingScript.h"

using nlohmann::json;

namespace {

// Returns its argument, so that a check can wrap a lookup; the result is valid as long as the JSON
// passed in.
const json& Object(const json& j, const char* what) {
  if (!j.is_object()) throw std::invalid_argument(std::string(what) + " must be a JSON object");
  return j;
}

// A misspelt key stops the loading instead of silently leaving a default: "videoSecond" in "ads"
// gives `unknown key "videoSecond" in services.ads`. A new setting therefore needs an entry in the
// caller's list as well as a Read.
void CheckKeys(const json& j, const char* what, std::initializer_list<const char*> keys) {
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) throw std::invalid_argument(std::string("unknown key \"") + key + "\" in " + what);
  }
}

// An absent key leaves `out` as it was, which makes the struct's initial value the default. A null
// is not absent: read into a text or a bool it has the wrong type and throws.
template <class T>
void Read(const json& j, const char* key, T& out, const char* what) {
  // `j` is const, and operator[] on a const object requires the key to exist, so this test must
  // precede the lookup.
  if (!j.contains(key)) return;
  try {
    out = j[key].get<T>();
  } catch (const json::exception&) {
    throw std::invalid_argument(std::string(what) + "." + key + " has the wrong type");
  }
}

// Zero passes. The negated comparison also refuses NaN, which `out < 0` would let through. For an
// absent key the test runs on the default already in `out`.
void Seconds(const json& j, const char* key, double& out, const char* what) {
  Read(j, key, out, what);
  if (!(out >= 0)) throw std::invalid_argument(std::string(what) + "." + key + " must not be negative");
}

}  // namespace

ServicesConfig ServicesConfig::FromJson(const json& block) {
  const char* what = "services";
  Object(block, what);
  CheckKeys(block, what,
            {"adAppKey", "appsFlyerDevKey", "androidApplicationId", "facebookAppId", "facebookClientToken",
             "adjustAppToken", "adjustEnvironment", "adjustStartManually", "purchase", "ads", "signIn",
             "facebookInitialises", "analyticsStatus", "attribution", "showNotifications"});
  ServicesConfig c;
  Read(block, "adAppKey", c.adAppKey, what);
  Read(block, "appsFlyerDevKey", c.appsFlyerDevKey, what);
  Read(block, "androidApplicationId", c.androidApplicationId, what);
  Read(block, "facebookAppId", c.facebookAppId, what);
  Read(block, "facebookClientToken", c.facebookClientToken, what);
  Read(block, "adjustAppToken", c.adjustAppToken, what);
  Read(block, "adjustEnvironment", c.adjustEnvironment, what);
  Read(block, "adjustStartManually", c.adjustStartManually, what);
  Read(block, "showNotifications", c.showNotifications, what);
  // An empty key means the service is not configured and skips the format test.
  if (!c.adAppKey.empty() && !sdk::AdMediationSdk::IsWellFormedAppKey(c.adAppKey))
    throw std::invalid_argument("services.adAppKey must be 32 letters and digits");
  if (!c.appsFlyerDevKey.empty() && !sdk::InstallAttributionSdk::IsWellFormedDevKey(c.appsFlyerDevKey))
    throw std::invalid_argument("services.appsFlyerDevKey must be 22 letters and digits");
  // There is no exemption for empty text here: an absent key passes as the default "sandbox",
  // while an explicit "" is refused.
  if (c.adjustEnvironment != "sandbox" && c.adjustEnvironment != "production")
    throw std::invalid_argument("services.adjustEnvironment must be \"sandbox\" or \"production\"");
  // Read goes through a local bool because the field is an optional. Without the key it stays
  // empty, which Configure passes on as a third state besides true and false.
  if (block.contains("facebookInitialises")) {
    bool v = false;
    Read(block, "facebookInitialises", v, what);
    c.facebookInitialises = v;
  }
  if (block.contains("analyticsStatus")) {
    std::string name;
    Read(block, "analyticsStatus", name, what);
    // The name becomes an enum value while loading, so an unknown one fails here and not at the
    // later dependency check.
    if (!sdk::ParseDependencyStatus(name, c.analyticsStatus))
      throw std::invalid_argument("services.analyticsStatus: unknown status \"" + name + "\"");
  }
  if (block.contains("purchase")) {
    const json& p = Object(block["purchase"], "services.purchase");
    CheckKeys(p, "services.purchase", {"initialises", "initSeconds", "outcome", "seconds", "prices"});
    // Even an empty object sets this; fields it omits keep the values sdk::StoreScript starts
    // with.
    c.purchase.enabled = true;
    Read(p, "initialises", c.purchase.initialises, "services.purchase");
    Seconds(p, "initSeconds", c.purchase.initSeconds, "services.purchase");
    Read(p, "outcome", c.purchase.outcome, "services.purchase");
    Seconds(p, "seconds", c.purchase.purchaseSeconds, "services.purchase");
    Read(p, "prices", c.purchase.prices, "services.purchase");
    if (c.purchase.outcome != "complete" && c.purchase.outcome != "fail" && c.purchase.outcome != "none")
      throw std::invalid_argument("services.purchase.outcome must be \"complete\", \"fail\" or \"none\"");
  }
  if (block.contains("ads")) {
    const json& a = Object(block["ads"], "services.ads");
    CheckKeys(a, "services.ads", {"readyAfterSeconds", "videoSeconds", "rewarded"});
    c.ads.enabled = true;
    Seconds(a, "readyAfterSeconds", c.ads.readyAfterSeconds, "services.ads");
    Seconds(a, "videoSeconds", c.ads.videoSeconds, "services.ads");
    Read(a, "rewarded", c.ads.rewarded, "services.ads");
  }
  // One block fills two structs: how the sign-in runs goes to `c.signIn`, who signs in goes to
  // `c.account`.
  if (block.contains("signIn")) {
    const json& s = Object(block["signIn"], "services.signIn");
    CheckKeys(s, "services.signIn", {"succeeds", "seconds", "error", "userName", "userId", "email", "idToken"});
    c.signIn.enabled = true;
    Read(s, "succeeds", c.signIn.succeeds, "services.signIn");
    Seconds(s, "seconds", c.signIn.seconds, "services.signIn");
    Read(s, "error", c.signIn.error, "services.signIn");
    Read(s, "userName", c.account.userName, "services.signIn");
    Read(s, "userId", c.account.userId, "services.signIn");
    Read(s, "email", c.account.email, "services.signIn");
    Read(s, "idToken", c.account.idToken, "services.signIn");
  }
  if (block.contains("attribution")) {
    const json& a = Object(block["attribution"], "services.attribution");
    CheckKeys(a, "services.attribution", {"conversionData", "deepLinkData"});
    c.attribution.enabled = true;
    Read(a, "conversionData", c.attribution.conversionData, "services.attribution");
    Read(a, "deepLinkData", c.attribution.deepLinkData, "services.attribution");
  }
  return c;
}

// FacebookScript::Awake already starts its SDK's initialisation, so the app id, client token and
// outcome have to be set before that component is added.
void PlatformServices::Configure(const ServicesConfig& c) {
  AdtimingScript::SetAppKey(c.adAppKey);
  AppsFlyerScript::SetIdentity(c.appsFlyerDevKey, c.androidApplicationId);
  sdk::AppEventsSdk::SetSettings(c.facebookAppId, c.facebookClientToken);
  sdk::AppEventsSdk::SetInitOutcome(c.facebookInitialises);
  sdk::StoreSdk::SetScript(c.purchase);
  sdk::AdMediationSdk::SetScript(c.ads);
  // Both platforms get the same script and account, so a sign-in is answered alike whichever of
  // them is active. The cast gives the two list elements one pointer type, without which the
  // loop's list cannot be deduced.
  for (sdk::SocialPlatform* p : {&sdk::SocialPlatform::Device(), static_cast<sdk::SocialPlatform*>(&sdk::GamesService::Instance())}) {
    p->SetScript(c.signIn);
    p->SetAccount(c.account);
  }
  sdk::AnalyticsSdk::SetDependencyStatus(c.analyticsStatus);
  sdk::InstallAttributionSdk::SetScript(c.attribution);
  sdk::NotificationCenter::SetScripted(c.showNotifications);
}

void PlatformServices::AddPersistent(const ServicesConfig& c, engine::GameObject* parent) {
  engine::GameObject::Create("PurchasingScript", parent)->AddComponent<PurchasingScript>();
  engine::GameObject::Create("AdtimingScript", parent)->AddComponent<AdtimingScript>();
  engine::GameObject::Create("GoogleScript", parent)->AddComponent<GoogleScript>();
  engine::GameObject::Create("FacebookScript", parent)->AddComponent<FacebookScript>();
  engine::GameObject::Create("FirebaseObjectScript", parent)->AddComponent<FirebaseObjectScript>();
  engine::GameObject::Create("AppsFlyerScript", parent)->AddComponent<AppsFlyerScript>();
  auto* adjust = engine::GameObject::Create("Adjust", parent)->AddComponent<Adjust>();
  // Adjust takes its settings as members of this instance rather than through Configure, so they
  // can be written only after AddComponent has returned it.
  adjust->appToken = c.adjustAppToken;
  adjust->environment = c.adjustEnvironment;
  adjust->startManually = c.adjustStartManually;
}

// Without a parent the objects belong to the scene and go with it. Both classes withdraw their
// instance in OnDestroy only if it is still theirs, so the next scene's objects may start before
// the old ones are gone.
void PlatformServices::AddSceneBound() {
  engine::GameObject::Create("GameCenterScript")->AddComponent<GameCenterScript>();
  engine::GameObject::Create("MobileNotification")->AddComponent<MobileNotification>();
}
