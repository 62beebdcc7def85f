// The rewarded-video adapter through the ad SDK stand-in: what each script callback receives,
// and in which frame, for the event sequences a video can go through.
#include <sstream>

#include "platform/sdk/AdMediationSdk.h"
#include "services/AdtimingScript.h"
#include "services/ServicesTestSupport.h"

namespace servicestest {
namespace {

using sdk::AdMediationSdk;

class AdtimingTest : public ServicesTest {
 protected:
  // The key has to be set before the component exists, because its start hands the key to the SDK.
  // The first frame runs that start, the second brings the answer.
  void SetUp() override {
    ServicesTest::SetUp();
    AdtimingScript::SetAppKey(kAdAppKey);
    ads = engine::GameObject::Create("AdtimingScript")->AddComponent<AdtimingScript>();
    Frame();
    Frame();  // the SDK's initialisation answer
    // Req makes a callback that notes its own name and the result, so Req('A') called with true
    // adds "A=true" to GOT, the list that the expected strings are read from.
    Lua("function Req(name) return function(ok) table.insert(GOT, name .. '=' .. tostring(ok)) end end");
  }

  // Runs a sequence of steps and returns what the callbacks received, one group per frame:
  //   A..Z  the script asks for a video with the callback of that name (when one is ready)
  //   +     the SDK reports the reward     !  a show failure     x  the close
  //   r     a video becomes ready          .  a frame
  std::string Run(const std::string& steps) {
    // For "r . A x ." the first frame delivers nothing and the second answers A, which gives
    // "|A=false". What happens after the last frame step is not collected, so "r . A" returns an
    // empty string.
    std::string frames;
    std::istringstream in(steps);
    std::string step;
    bool first = true;
    // Steps are split at blanks, so each sign needs space around it.
    while (in >> step) {
      if (step == "+") AdMediationSdk::RaiseRewarded("Home");
      else if (step == "!") AdMediationSdk::RaiseShowFailed("no fill");
      else if (step == "x") AdMediationSdk::RaiseClosed("Home");
      else if (step == "r") AdMediationSdk::SetReady(true);
      else if (step == ".") {
        Frame();
        frames += (first ? "" : "|") + Got();
        first = false;
      } else {
        // Any word that is not one of the signs counts as a request and becomes the callback's
        // name.
        Lua("Host.AdtimingScript.Instance:ShowAds(Req('" + step + "'))");
      }
    }
    return frames;
  }

  AdtimingScript* ads = nullptr;
};

TEST_F(AdtimingTest, StartInitialisesTheSdkWithTheConfiguredKey) {
  EXPECT_TRUE(AdMediationSdk::InitializedWith(kAdAppKey));
  EXPECT_TRUE(AdMediationSdk::DebugLog());
  EXPECT_EQ(AdtimingScript::Instance(), ads);
  auto lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "AdtimingScript Start");
  EXPECT_EQ(lines[1], "AdtimingScript OnInitSuccess");
}

TEST_F(AdtimingTest, AMalformedKeyIsReportedWithoutTheKey) {
  // Undoes the initialisation that SetUp made with a well-formed key, so the new component starts
  // the SDK afresh.
  sdk::ResetAllStandIns();
  // Nine characters, one of them a hyphen, so it breaks the rule on length as well as the one on
  // letters and digits.
  AdtimingScript::SetAppKey("short-key");
  engine::GameObject::Create("AdtimingScript")->AddComponent<AdtimingScript>();
  Frame();
  Frame();
  EXPECT_TRUE(Logged("AdtimingScript OnInitError_the application key must be 32 letters and digits"));
}

TEST_F(AdtimingTest, CallbacksReceiveTheResultInTheFrameAfterTheVideoEnds) {
  // The table fixes these rules: a reward goes to the oldest request but is delivered only with
  // the close; a show failure answers the oldest with false; a close answers the remaining ones
  // with false. With A and B pending, one reward and a close give B=false first, then A=true.
  const struct {
    const char* name;
    const char* steps;
    const char* expected;
  } cases[] = {
      {"reward then close", "r . A + . x .", "||A=true"},
      {"close without reward", "r . A x .", "|A=false"},
      {"show failure, then a close", "r . A ! . x .", "|A=false|"},
      {"no video ready", "A + x .", ""},
      {"two pending, one reward", "r . A B + x .", "|B=false,A=true"},
      {"two pending, two rewards", "r . A B + + x .", "|A=true,B=true"},
      {"reward with nothing pending", "r . + . A x .", "||A=false"},
      {"a later request is answered apart", "r . A x . B + x .", "|A=false|B=true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run on one component, so the video is made unready again and whatever the last
    // case left in GOT is thrown away.
    AdMediationSdk::SetReady(false);
    Frame();
    Got();
    // The count runs on through the cases, so only the difference shows that a request without a
    // ready video never reached the SDK.
    const int showsBefore = AdMediationSdk::ShowCalls();
    EXPECT_EQ(Run(c.steps), c.expected);
    // Both queues must be drained, or a left-over request would be answered by an event of the
    // next case.
    EXPECT_TRUE(ads->playCallbackQueue.empty());
    EXPECT_TRUE(ads->completeCallbackQueue.empty());
    if (std::string(c.name) == "no video ready") EXPECT_EQ(AdMediationSdk::ShowCalls(), showsBefore);
  }
}

TEST_F(AdtimingTest, SubscribingAgainDoesNotMakeOneEventAnswerTwoRequests) {
  Lua("Host.AdtimingScript.Instance:InitRewardedVideo()");
  Lua("Host.AdtimingScript.Instance:InitRewardedVideo()");
  // One handler is left after three subscriptions, the one at start and the two above. With more,
  // the single reward below would answer A and B alike and give "|A=true,B=true".
  EXPECT_EQ(AdMediationSdk::RewardedVideoAdRewarded().Count(), 1);
  EXPECT_EQ(Run("r . A B + x ."), "|B=false,A=true");
  // There is no "r" here because the video is still ready from the run before. The failure answers
  // A alone, and B waits for the close.
  EXPECT_EQ(Run("A B ! . x ."), "A=false|B=false");
}

TEST_F(AdtimingTest, AFailingCallbackDoesNotStopTheOthers) {
  // Boom makes its entry before it raises the error, so 'boom' in the result shows that it was
  // called.
  Lua("function Boom(ok) table.insert(GOT, 'boom') error('callback broke') end");
  Lua("Host.AdtimingScript.Instance:ShowAds(nil)");  // never ready: ignored
  // A is asked for after the only frame, so nothing can be delivered yet and the request stays
  // pending for the next run.
  EXPECT_EQ(Run("r . A"), "");
  Lua("Host.AdtimingScript.Instance:ShowAds(Boom)");
  // A request without a callback, this time with a video ready: it adds nothing to the result and
  // must not hold up B behind it.
  Lua("Host.AdtimingScript.Instance:ShowAds(nil)");
  EXPECT_EQ(Run("B x ."), "A=false,boom,B=false");
  // The single error is the one from Boom; the request without a callback is not reported as one.
  EXPECT_EQ(log.OfType(engine::LogType::Error).size(), 1u);
  EXPECT_EQ(Run("."), "") << "each request is delivered once";
}

TEST_F(AdtimingTest, EventsLogTheirLines) {
  AdMediationSdk::SetReady(true);
  AdMediationSdk::RaiseShowed("Home");
  AdMediationSdk::RaiseStarted("Home");
  AdMediationSdk::RaiseEnded("Home");
  AdMediationSdk::RaiseClicked("Home");
  AdMediationSdk::RaiseRewarded("Home");
  AdMediationSdk::RaiseShowFailed("no fill");
  AdMediationSdk::RaiseClosed("Home");
  AdMediationSdk::SetReady(false);
  Frame();
  std::vector<std::string> expected{
      "ads-script: I got RewardedVideoAvailabilityChangedEvent, value = True",
      "ads-script: I got RewardedVideoAdOpenedEvent: Home",
      "ads-script: I got RewardedVideoAdStartedEvent: Home",
      "ads-script: I got RewardedVideoAdEndedEvent: Home",
      "ads-script: I got RewardedVideoAdClickedEvent, name = Home",
      "ads-script: I got RewardedVideoAdRewardedEvent: Home",
      "ads-script: I got RewardedVideoAdShowFailedEvent, error: no fill",
      "ads-script: I got RewardedVideoAdClosedEvent: Home",
      "ads-script: I got RewardedVideoAvailabilityChangedEvent, value = False"};
  auto lines = Lines();
  // Only the last nine lines are compared, so what start-up logged before does not matter. The
  // cast keeps the offset signed.
  std::vector<std::string> tail(lines.end() - static_cast<long>(expected.size()), lines.end());
  EXPECT_EQ(tail, expected);
}

TEST_F(AdtimingTest, ScriptedVideoBecomesReadyPlaysAndRewards) {
  sdk::ResetAllStandIns();
  sdk::AdScript script;
  script.enabled = true;
  script.readyAfterSeconds = 2;
  script.videoSeconds = 1;
  // Set after the reset, which would clear it, and before the component that initialises the SDK
  // under this script.
  AdMediationSdk::SetScript(script);
  ads = engine::GameObject::Create("AdtimingScript2")->AddComponent<AdtimingScript>();
  Frame();
  Frame();
  // Nine frames of 0.2 make 1.8 seconds, short of the 2 after which the video is ready; the 0.3
  // that follows brings it to 2.1.
  for (int i = 0; i < 9; ++i) Frame(0.2);
  EXPECT_FALSE(Eval<bool>("Host.AdtimingScript.Instance:CanShowAds()"));
  Frame(0.3);
  Frame();
  ASSERT_TRUE(Eval<bool>("Host.AdtimingScript.Instance:CanShowAds()"));
  Lua("Host.AdtimingScript.Instance:ShowAds(Req('A'))");
  Frame();
  EXPECT_FALSE(Eval<bool>("Host.AdtimingScript.Instance:CanShowAds()"));
  // Six frames of 0.2 make 1.2 seconds, enough for the video of 1 second to play out, give its
  // reward and close without any event raised by the test.
  for (int i = 0; i < 6; ++i) Frame(0.2);
  EXPECT_EQ(Got(), "A=true");
}

}  // namespace
}  // namespace servicestest
