// App events, analytics and the two attribution adapters through their SDK stand-ins.
#include "platform/sdk/AdMediationSdk.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/AppEventsSdk.h"
#include "platform/sdk/EventAttributionSdk.h"
#include "platform/sdk/InstallAttributionSdk.h"
#include "services/Adjust.h"
#include "services/AppsFlyerScript.h"
#include "services/FacebookScript.h"
#include "services/FirebaseObjectScript.h"
#include "services/ServicesTestSupport.h"

namespace servicestest {
namespace {

using sdk::AdMediationSdk;
using sdk::AppEventsSdk;
using sdk::InstallAttributionSdk;

class AttributionTest : public ServicesTest {
 protected:
  template <class T>
  T* Add(const char* name) {
    // The object belongs to the engine, and the pointer is good until the object is destroyed. The
    // frame lets the component start before a test uses it.
    auto* c = engine::GameObject::Create(name)->AddComponent<T>();
    Frame();
    return c;
  }
};

TEST(RevenueText, GeneralFormOfTheFloatWithSevenDigitsAtMost) {
  // Seven significant digits are kept: 1234.5678 is rounded to 1234.568, while 19999.99 just fits.
  // 12345678 has eight digits before the point, so it changes to the exponent form with at least
  // two exponent digits.
  const struct {
    float price;
    const char* text;
  } cases[] = {{4.99f, "4.99"}, {10.0f, "10"}, {0.99f, "0.99"}, {1234.5678f, "1234.568"},
               {19999.99f, "19999.99"}, {0.0f, "0"}, {12345678.0f, "1.234568E+07"}};
  for (const auto& c : cases) EXPECT_EQ(AppsFlyerScript::RevenueText(c.price), c.text) << c.price;
}

TEST_F(AttributionTest, PurchaseValuesReachBothAttributionServicesAndTheAdRevenueReport) {
  Add<AppsFlyerScript>("AppsFlyerScript");
  auto* adjust = Add<Adjust>("Adjust");
  EXPECT_EQ(Adjust::Instance(), adjust);
  Lua("Host.AppsFlyerScript.Instance:TrackEventPurchasing('af_purchase', 4.99, 'gems_100')");
  // The table mixes a number and a string; both arrive as text, so the level 12 is expected as
  // "12".
  Lua("Host.AppsFlyerScript.Instance:TrackEvent('level_up', {level = 12, mode = 'tower'})");
  Lua("Host.Adjust.Instance:TrackEventPurchasing('x7ke2q', 0.99, 'gems_100')");
  Lua("Host.Adjust.Instance:TrackEvent('ab12cd')");

  auto events = InstallAttributionSdk::Events();
  // Stops the test here on a wrong count, before the entries are read by index.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "af_purchase");
  EXPECT_EQ(events[0].values, (std::map<std::string, std::string>{
                                  {"af_revenue", "4.99"}, {"af_currency", "USD"}, {"af_content_id", "gems_100"}}));
  EXPECT_EQ(events[1].values, (std::map<std::string, std::string>{{"level", "12"}, {"mode", "tower"}}));
  auto revenues = AdMediationSdk::Revenues();
  // Two purchases were made, but only the one through AppsFlyerScript is passed on as ad revenue;
  // the 0.99 through Adjust is not.
  ASSERT_EQ(revenues.size(), 1u);
  EXPECT_EQ(revenues[0].amount, 4.99f);
  EXPECT_EQ(revenues[0].currency, "USD");

  auto tracked = sdk::EventAttributionSdk::Tracked();
  ASSERT_EQ(tracked.size(), 2u);
  EXPECT_EQ(tracked[0].eventToken, "x7ke2q");
  // This is the float nearest to 0.99 written out as a double: the price goes through a float on
  // its way, so comparing with 0.99 itself would fail.
  EXPECT_EQ(*tracked[0].revenue, 0.9900000095367432);
  EXPECT_EQ(tracked[0].currency, "USD");
  EXPECT_EQ(tracked[1].eventToken, "ab12cd");
  // An event tracked without a price carries no revenue at all, which is not the same as a revenue
  // of zero.
  EXPECT_FALSE(tracked[1].revenue);
}

TEST_F(AttributionTest, AttributionStartsWithItsIdentityAndForwardsDataUnlogged) {
  // Has to come before the component is added, because its start passes these values to the SDK.
  AppsFlyerScript::SetIdentity(kDevKey, "com.quillmarsh.game");
  Add<AppsFlyerScript>("AppsFlyerScript");
  EXPECT_TRUE(Logged("AppsFlyerScript Start"));
  EXPECT_TRUE(InstallAttributionSdk::InitializedWith(kDevKey));
  EXPECT_EQ(InstallAttributionSdk::AppId(), "com.quillmarsh.game");
  EXPECT_TRUE(InstallAttributionSdk::Started());

  InstallAttributionSdk::DeliverConversionData(kConversionData);
  InstallAttributionSdk::DeliverAppOpenAttribution(kDeepLinkData);
  InstallAttributionSdk::FailConversionData("network down");
  InstallAttributionSdk::FailAppOpenAttribution("no link");
  // The four answers are looked at only after a frame, which gives the component its turn to
  // handle them.
  Frame();
  EXPECT_EQ(AdMediationSdk::ConversionData(), std::vector<std::string>{kConversionData});
  EXPECT_EQ(AdMediationSdk::DeepLinkData(), std::vector<std::string>{kDeepLinkData});
  auto lines = Lines();
  // The last four lines belong to the four answers in the order they were raised. The two
  // successes log only the event's name, while their data goes to the mediation SDK unchanged; the
  // two failures log their reason.
  std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"AppsFlyer: onConversionDataSuccess", "AppsFlyer: onAppOpenAttribution",
                                            "AppsFlyer: onConversionDataFail: network down",
                                            "AppsFlyer: onAppOpenAttributionFailure: no link"}));
}

TEST_F(AttributionTest, AMalformedDeveloperKeyKeepsTheSdkStoppedAndUnnamed) {
  // Nine characters with hyphens, where 22 letters and digits are asked for. The logged line
  // states the rule and leaves the key out.
  AppsFlyerScript::SetIdentity("not-a-key", "com.quillmarsh.game");
  Add<AppsFlyerScript>("AppsFlyerScript");
  EXPECT_FALSE(InstallAttributionSdk::Started());
  EXPECT_TRUE(Logged("AppsFlyer: startSDK: the developer key must be 22 letters and digits"));
  // The identity is kept outside the component, so it is replaced here and not left to the tests
  // that follow.
  AppsFlyerScript::SetIdentity("", "");
}

TEST_F(AttributionTest, AppEventsActivateOnlyAnInitialisedSdk) {
  // Each case: whether the SDK initialises, then the lines and activations after wake-up, a
  // pause and two returns from pause.
  const struct {
    // When it succeeds, the wake-up activates once and each of the two returns adds one, which
    // makes 3. When it fails, the count stays at 0 throughout.
    bool initialises;
    std::vector<std::string> lines;
    int activationsAfterWake;
    int activationsAtEnd;
  } cases[] = {
      {true, {"FacebookScript Awake", "userID:1789apiVersion:v16.0", "FacebookScript init 成功"}, 1, 3},
      {false, {"FacebookScript Awake", "FacebookScript init 失败"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initialises);
    // Sets the counts of activations and initialisations back, so each case can compare them with
    // fixed numbers.
    sdk::ResetAllStandIns();
    AppEventsSdk::SetSettings("1789", kClientToken);
    AppEventsSdk::SetInitOutcome(c.initialises);
    // The captured lines pile up over the cases; this marks where those of the present case begin.
    const size_t before = Lines().size();
    auto* fb = Add<FacebookScript>("FacebookScript");
    // Add has already run one frame; this further one lets the initialisation's answer arrive.
    Frame();
    auto lines = Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
    EXPECT_EQ(AppEventsSdk::Activations(), c.activationsAfterWake);
    EXPECT_EQ(AppEventsSdk::AutoLogAppEvents(), c.initialises);

    engine::Engine::BroadcastPause(true);
    EXPECT_EQ(AppEventsSdk::Activations(), c.activationsAfterWake) << "going into pause does nothing";
    // Two returns from pause while an initialisation is held back start it only once.
    AppEventsSdk::HoldInitialization(true);
    engine::Engine::BroadcastPause(false);
    engine::Engine::BroadcastPause(false);
    AppEventsSdk::HoldInitialization(false);
    // Lets the held initialisation finish. In the failing case its outcome is still a failure, so
    // nothing is activated.
    AppEventsSdk::ReleaseInitialization();
    Frame();
    EXPECT_EQ(AppEventsSdk::Activations(), c.activationsAtEnd);
    // A working SDK is initialised only at wake-up. The failing one gets a second try from the two
    // returns together: one at wake-up and one more make 2.
    EXPECT_EQ(AppEventsSdk::Initializations(), c.initialises ? 1 : 2);
    // Otherwise this component would also hear the pause broadcasts of the next case and spoil its
    // counts.
    engine::Object::Destroy(&fb->gameObject());
    Frame();
  }
}

TEST_F(AttributionTest, AppEventsCarryTheirParameters) {
  Add<FacebookScript>("FacebookScript");
  // An empty table and nil must both give an event without parameters, and neither may fail.
  Lua("Host.FacebookScript.Instance:LogEvent('tutorial_done', {})");
  Lua("Host.FacebookScript.Instance:LogEvent('shop_open', nil)");
  Lua("Host.FacebookScript.Instance:LogEvent('stage_clear', {stage = 3})");
  auto events = AppEventsSdk::Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "tutorial_done");
  EXPECT_TRUE(events[0].parameters.empty());
  // No amount is attached when the script gives only a name and parameters.
  EXPECT_FALSE(events[0].valueToSum);
  EXPECT_TRUE(events[1].parameters.empty());
  EXPECT_EQ(events[2].parameters, (std::map<std::string, std::string>{{"stage", "3"}}));
  EXPECT_TRUE(Logged("eventName:stage_clear"));
}

TEST_F(AttributionTest, AnalyticsDependencyCheckLogsItsOutcome) {
  const struct {
    sdk::DependencyStatus status;
    std::vector<std::string> lines;
    int errors;
  } cases[] = {
      {sdk::DependencyStatus::Available, {"FirebaseObjectScript Start", "FirebaseObjectScript Success"}, 0},
      {sdk::DependencyStatus::UnavailableMissing,
       {"FirebaseObjectScript Start", "FirebaseObjectScript Fail",
        "Could not resolve all Firebase dependencies: UnavailableMissing"},
       1},
  };
  for (const auto& c : cases) {
    sdk::ResetAllStandIns();
    // A capture of its own for each case, so the lines and errors compared below come from this
    // case alone.
    testsupport::LogCapture own;
    // The status has to be in place before the component is added, since its start sets off the
    // check.
    sdk::AnalyticsSdk::SetDependencyStatus(c.status);
    Add<FirebaseObjectScript>("FirebaseObjectScript");
    // The check must be over before the lines are read, or its outcome could be missing from them.
    sdk::AnalyticsSdk::WaitForChecks();
    std::vector<std::string> lines;
    for (const auto& e : own.Entries()) lines.push_back(e.condition);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(own.OfType(engine::LogType::Error).size(), static_cast<size_t>(c.errors));
  }
  // Runs after the loop, so the last status set is the unavailable one; the event is recorded all
  // the same.
  Lua("Host.FirebaseObjectScript.Instance:TrackEvent('first_open')");
  EXPECT_EQ(sdk::AnalyticsSdk::Events(), std::vector<std::string>{"first_open"});
}

TEST_F(AttributionTest, AdjustStartsFromItsSettingsUnlessItWaits) {
  // All settings keep their defaults here, and with those the component waits and does not start
  // the SDK.
  auto* waiting = engine::GameObject::Create("Adjust")->AddComponent<Adjust>();
  Frame();
  EXPECT_FALSE(sdk::EventAttributionSdk::Started());
  // Removed before the next one is made, so that a single Adjust component is present when the
  // settings are tried.
  engine::Object::Destroy(&waiting->gameObject());
  Frame();
  {
    // The scene sets the component's settings before it wakes.
    engine::Engine::WakeScope scene;
    auto* adjust = engine::GameObject::Create("Adjust2")->AddComponent<Adjust>();
    adjust->appToken = "2fm9gkqubvpc";
    adjust->environment = "production";
    adjust->startManually = false;
  }
  // Must come after the scope has closed, since the component is not awake before that.
  Frame();
  EXPECT_TRUE(sdk::EventAttributionSdk::Started());
  EXPECT_EQ(sdk::EventAttributionSdk::Config().environment, "production");
}

}  // namespace
}  // namespace servicestest
