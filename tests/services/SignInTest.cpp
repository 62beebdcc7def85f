// The two sign-in adapters through the games service and social platform stand-ins, reporting to
// LuaMain.Login3rdUserInfo.
#include "platform/sdk/SocialPlatform.h"
#include "services/GameCenterScript.h"
#include "services/GoogleScript.h"
#include "services/ServicesTestSupport.h"

namespace servicestest {
namespace {

using sdk::GamesService;
using sdk::SocialPlatform;

// Checks that GoogleScript and GameCenterScript pass sign-in results to the Lua function
// LuaMain.Login3rdUserInfo. A test adds an adapter, calls SignIn through Host, finishes the
// authentication on the active platform and runs a frame; after that the result can be read with
// Got(). The two adapters report different pairs, Google the id token and e-mail, Game Center the
// user name and player id. Both platforms hold the same account, so the pair shows which adapter
// reported.
class SignInTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The token and e-mail are recorded as the words token and email, so a failed expectation does
    // not print them. TOKEN and EMAIL are looked up when the function runs, so they may be set
    // after it is defined.
    Lua("LuaMain = {} function LuaMain.Login3rdUserInfo(a, b) "
        "table.insert(GOT, (a == TOKEN and 'token' or a) .. '/' .. (b == EMAIL and 'email' or b)) end");
    Lua(std::string("TOKEN = '") + kIdToken + "' EMAIL = '" + kEmail + "'");
    sdk::SocialAccount account{"Marsh Walker", "player-7781", kEmail, kIdToken};
    GamesService::Instance().SetAccount(account);
    SocialPlatform::Device().SetAccount(account);
  }

  // The frame runs the component's Start, which configures and activates the games service; before
  // that the active platform is not yet the one Google signs in with.
  GoogleScript* AddGoogle() {
    auto* g = engine::GameObject::Create("GoogleScript")->AddComponent<GoogleScript>();
    Frame();
    return g;
  }
  GameCenterScript* AddGameCenter() {
    auto* g = engine::GameObject::Create("GameCenterScript")->AddComponent<GameCenterScript>();
    Frame();
    return g;
  }
};

TEST_F(SignInTest, GoogleStartConfiguresAndActivatesTheGamesService) {
  AddGoogle();
  const auto& config = GamesService::Configuration();
  EXPECT_TRUE(config.enableSavedGames);
  EXPECT_TRUE(config.requestServerAuthCode);
  EXPECT_FALSE(config.forceRefresh);
  EXPECT_TRUE(config.requestEmail);
  EXPECT_TRUE(config.requestIdToken);
  EXPECT_FALSE(config.hidePopups);
  EXPECT_TRUE(GamesService::DebugLogEnabled());
  EXPECT_TRUE(GamesService::IsActive());
  EXPECT_TRUE(Logged("GoogleScript Start"));
}

// A failed Google sign-in still calls the script, with two empty strings, which gives "/". A
// failed Game Center sign-in calls nothing, so Got() is empty. Google's log line joins the
// service's message straight on to "SignIn Fail".
TEST_F(SignInTest, CompletionsReachLogin3rdUserInfoOnce) {
  // Each case: which adapter signs in, the outcome, what the scripts hear, the adapter's last line.
  const struct {
    bool google;
    bool success;
    const char* expected;
    const char* line;
  } cases[] = {
      {true, true, "token/email", "SignIn Success"},
      {true, false, "/", "SignIn Failuser cancelled"},
      {false, true, "Marsh Walker/player-7781", "Authentication successful"},
      {false, false, "", "Authentication failed"},
  };
  auto* google = AddGoogle();
  auto* center = AddGameCenter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Lua(c.google ? "Host.GoogleScript.Instance:SignIn()" : "Host.GameCenterScript.Instance:SignIn()");
    EXPECT_TRUE(Logged(c.google ? "GoogleScript SignIn" : "GameCenterScript SignIn"));
    EXPECT_EQ(Got(), "") << "nothing before the service completes";
    SocialPlatform::Active().FinishAuthentication(c.success, "user cancelled");
    Frame();
    EXPECT_EQ(Got(), c.expected);
    // Compares with the very last log entry, so any logging after the adapter's own line breaks
    // this check.
    EXPECT_EQ(Lines().back(), c.line);
    // A service that calls back a second time is not heard again.
    SocialPlatform::Active().RepeatLastCompletion();
    Frame();
    EXPECT_EQ(Got(), "");
  }
  (void)google;
  (void)center;
}

// The function is missing first, then the whole LuaMain table; both reports pass without a call.
// The function defined afterwards is heard by the same adapter, which would fail if it kept a
// reference from an earlier lookup.
TEST_F(SignInTest, TheScriptFunctionIsLookedUpAtEveryReport) {
  AddGoogle();
  Lua("LuaMain.Login3rdUserInfo = nil");
  Lua("Host.GoogleScript.Instance:SignIn()");
  SocialPlatform::Active().FinishAuthentication(true);
  Frame();
  EXPECT_EQ(Got(), "");
  Lua("LuaMain = nil");
  // A direct call from Lua reports at once, so no frame is needed before Got() is read.
  Lua("Host.GoogleScript.Instance:onLoginSuccess('a', 'b')");
  Lua("LuaMain = {} function LuaMain.Login3rdUserInfo(a, b) table.insert(GOT, a .. '/' .. b) end");
  Lua("Host.GoogleScript.Instance:onLoginSuccess('a', 'b')");
  EXPECT_EQ(Got(), "a/b");
}

TEST_F(SignInTest, IsSignInFollowsThePlatform) {
  AddGoogle();
  EXPECT_FALSE(Eval<bool>("Host.GoogleScript.Instance:IsSignIn()"));
  Lua("Host.GoogleScript.Instance:SignIn()");
  SocialPlatform::Active().FinishAuthentication(true);
  Frame();
  EXPECT_TRUE(Eval<bool>("Host.GoogleScript.Instance:IsSignIn()"));
  Lua("Host.GoogleScript.Instance:SignOut()");
  // Signing out takes effect without a frame, unlike the sign-in above.
  EXPECT_FALSE(Eval<bool>("Host.GoogleScript.Instance:IsSignIn()"));
}

TEST_F(SignInTest, GameCenterInstanceEndsWithItsObject) {
  auto* center = AddGameCenter();
  EXPECT_TRUE(Logged("GameCenter Start"));
  EXPECT_TRUE(Eval<bool>("Host.GameCenterScript.Instance ~= nil"));
  // Leaves a sign-in pending while its object is destroyed, so the completion further down finds
  // no adapter to report to.
  Lua("Host.GameCenterScript.Instance:SignIn()");
  engine::Object::Destroy(&center->gameObject());
  Frame();
  EXPECT_EQ(GameCenterScript::Instance(), nullptr);
  EXPECT_TRUE(Eval<bool>("Host.GameCenterScript.Instance == nil"));
  // A completion that arrives after the object went reaches nobody.
  SocialPlatform::Active().FinishAuthentication(true);
  Frame();
  EXPECT_EQ(Got(), "");
}

TEST_F(SignInTest, ScriptedSignInCompletesByItself) {
  sdk::SignInScript script;
  script.enabled = true;
  script.seconds = 0.5;
  GamesService::Instance().SetScript(script);
  AddGoogle();
  Lua("Host.GoogleScript.Instance:SignIn()");
  // 0.3 s is short of the 0.5 s delay; the second such frame reaches 0.6 s, and the plain frame
  // after it leaves room for the result to arrive.
  Frame(0.3);
  EXPECT_EQ(Got(), "");
  Frame(0.3);
  Frame();
  EXPECT_EQ(Got(), "token/email");
}

}  // namespace
}  // namespace servicestest
