// The "services" block of the boot configuration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/PlatformServices.h"

namespace {

// Checks how ServicesConfig::FromJson turns JSON into settings, and how it refuses bad input. The
// first test reads a full block and checks the fields it fills, the second feeds one fault at a
// time and compares the whole exception text.
TEST(ServicesConfig, ReadsKeysIdentitiesAndScriptedModes) {
  auto c = ServicesConfig::FromJson(nlohmann::json::parse(R"({
    "adAppKey": "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z", "appsFlyerDevKey": "Dk7sample22charsKeyAb9",
    "androidApplicationId": "com.quillmarsh.game", "adjustStartManually": false,
    "purchase": {"outcome": "fail", "seconds": 2, "prices": {"gems": "US$0.99"}},
    "ads": {"readyAfterSeconds": 3, "rewarded": false},
    "signIn": {"succeeds": false, "userName": "Marsh"},
    "analyticsStatus": "UnavailableUpdating", "showNotifications": true})"));
  EXPECT_EQ(c.adAppKey, "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z");
  EXPECT_EQ(c.androidApplicationId, "com.quillmarsh.game");
  EXPECT_FALSE(c.adjustStartManually);
  // The JSON has no "enabled" key: the presence of the purchase block switches its scripted mode
  // on. The same holds for ads and signIn, while attribution, which has no block here, stays off.
  EXPECT_TRUE(c.purchase.enabled);
  EXPECT_EQ(c.purchase.outcome, "fail");
  EXPECT_EQ(c.purchase.purchaseSeconds, 2);
  EXPECT_EQ(c.purchase.prices.at("gems"), "US$0.99");
  EXPECT_TRUE(c.ads.enabled);
  EXPECT_EQ(c.ads.readyAfterSeconds, 3);
  EXPECT_FALSE(c.ads.rewarded);
  EXPECT_TRUE(c.signIn.enabled);
  EXPECT_FALSE(c.signIn.succeeds);
  // userName stands in the signIn block but is stored with the account, apart from the sign-in
  // script's own settings.
  EXPECT_EQ(c.account.userName, "Marsh");
  EXPECT_FALSE(c.attribution.enabled);
  EXPECT_EQ(c.analyticsStatus, sdk::DependencyStatus::UnavailableUpdating);
  EXPECT_TRUE(c.showNotifications);
}

// The short key has 16 characters; the other has the required 22 and fails on its slashes alone.
// Messages about these two keys state the rule without the value, whereas unknown names and
// statuses are quoted.
TEST(ServicesConfig, RefusesWhatCannotBeUsedWithoutQuotingKeys) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"adAppKey": "Secret-but-short"})", "services.adAppKey must be 32 letters and digits"},
      {R"({"appsFlyerDevKey": "Secret/with/slashes/22"})", "services.appsFlyerDevKey must be 22 letters and digits"},
      {R"({"adKey": "x"})", "unknown key \"adKey\" in services"},
      {R"({"purchase": {"outcome": "maybe"}})", "services.purchase.outcome must be \"complete\", \"fail\" or \"none\""},
      {R"({"ads": {"videoSeconds": -1}})", "services.ads.videoSeconds must not be negative"},
      {R"({"ads": []})", "services.ads must be a JSON object"},
      {R"({"signIn": {"seconds": "soon"}})", "services.signIn.seconds has the wrong type"},
      {R"({"analyticsStatus": "Fine"})", "services.analyticsStatus: unknown status \"Fine\""},
  };
  for (const auto& c : cases) {
    try {
      ServicesConfig::FromJson(nlohmann::json::parse(c.json));
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::invalid_argument& e) {
      // The catch takes std::invalid_argument alone. The JSON library's type errors are not of
      // that class, so "soon" for a number must be reported as a configuration error or the
      // exception escapes and fails the test.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
