// Scene switches behind a curtain: the order of the steps with an asynchronous load of two
// frames, the fade curtain's alpha and tip, waiting for the scripts' data, and a failing step.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/TouchGesture.h"
#include "platform/script/LuaMachine.h"
#include "presentation/FadeTransition.h"
#include "presentation/PresentationHooks.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/SceneTransition.h"
#include "presentation/UIManager.h"

using engine::Engine;
using engine::GameObject;
using engine::SceneManager;

namespace {

// Runs scene switches frame by frame and compares the order of their steps with an expected list.
// Scene changes, asset unloading, garbage collection, the callbacks and the recording curtain all
// append to one event list in the fixture, which the curtain reaches through this pointer. A test
// starts a transition, ticks some frames and, where the switch waits for data, sets the ready flag
// itself. The other tests use the fade curtain and look at its alpha, its removal and the state of
// input.
std::vector<std::string>* g_events = nullptr;

// A silent curtain that notes when it closes and opens, and whether input was off then.
struct RecordingCurtain : TransitionBase {
  // Not a coroutine itself: it makes its note when called and then hands back the base's routine,
  // so the note comes before the first step of the animation.
  engine::Routine CloseCurtainAnim() override {
    g_events->push_back(std::string("close, input ") + (Input() ? "on" : "off"));
    return TransitionBase::CloseCurtainAnim();
  }
  engine::Routine OpenCurtainAnim() override {
    g_events->push_back("open");
    return TransitionBase::OpenCurtainAnim();
  }
  // True when either kind of input is on, so a noted "off" means both are off. InputOn() asks the
  // opposite question and needs both on.
  static bool Input() { return UIManager::Instance()->IsEnableTouch() || engine::TouchGesture::enabled(); }
};

class SceneTransitionTest : public testsupport::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    g_events = &events;
    SceneManager::RegisterScene("Boot", [](engine::Scene) {});
    SceneManager::RegisterScene("Empty", [](engine::Scene) {});
    SceneManager::RegisterScene("Battle", [](engine::Scene) { GameObject::Create("BattleRoot"); });
    // Loaded before the scene handler below is added, so Boot does not appear in the events.
    SceneManager::LoadScene("Boot");
    // Spreads each asynchronous load over two frames, so work that must wait for the load cannot
    // pass by running at once.
    SceneManager::SetAsyncLoadFrames(2);
    GameObject* root = GameObject::Create("Managers");
    // The managers and the curtain's canvas have to survive the scene changes they carry out.
    engine::Object::DontDestroyOnLoad(root);
    ui = root->AddComponent<UIManager>();
    ui->Canvas_SceneTransition = GameObject::Create("Canvas_SceneTransition", root);
    ui->EventSystem = GameObject::Create("EventSystem", root)->AddComponent<engine::EventSystem>();
    transition = root->AddComponent<SceneTransition>();
    transition->FadeTransitionGo = engine::ObjectTemplate::FromJson("Assets/UI/Fade.template", nlohmann::json::parse(R"({
      "name": "Fade", "components": [{"type": "CanvasGroup"}],
      "children": [{"name": "Child", "children": [
        {"name": "Text_Tips", "components": [{"type": "RichText", "properties": {"text": "authored"}}]}]}]})"));
    // Adds the curtain's alpha to the scene name, which shows whether the change was hidden from
    // view.
    SceneManager::AddActiveSceneChanged([this](engine::Scene, engine::Scene next) {
      events.push_back("scene " + next.name() + Curtain());
    });
    SceneManager::AddUnloadUnusedAssetsHook([this] { events.push_back("unload"); });
    PresentationHooks::Get().collectGarbage = [this] { events.push_back("collect"); };
    // One frame of zero length, so the managers have been through a frame before the test but no
    // time has passed.
    Engine::Tick(0.0);
  }
  void TearDown() override {
    PresentationHooks::Get() = PresentationHooks();
    // The gesture switch is static, and a test that ends in mid-transition would leave it off for
    // the next one.
    engine::TouchGesture::SetEnabled(true);
    g_events = nullptr;
    PresentationTest::TearDown();
  }

  // The curtain's alpha, when one is up.
  std::string Curtain() const {
    // Gives an empty text when no curtain object is up. The percentage is cut, not rounded, so
    // only the exact ends, 0% and 100%, are compared.
    GameObject* canvas = ui->Canvas_SceneTransition.get();
    if (canvas == nullptr || canvas->childCount() == 0) return "";
    // Read even while its destroy is pending at the end of the frame.
    for (const auto& c : canvas->GetChild(0)->components())
      if (auto* group = dynamic_cast<engine::CanvasGroup*>(c.get()))
        return ", alpha " + std::to_string(static_cast<int>(group->alpha * 100)) + "%";
    return ", no group";
  }
  bool InputOn() const { return ui->IsEnableTouch() && engine::TouchGesture::enabled(); }
  void Frames(int n, double dt = 0.1) {
    for (int i = 0; i < n; ++i) Engine::Tick(dt);
  }
  void Note(const std::string& what) { events.push_back(what); }

  std::vector<std::string> events;
  UIManager* ui = nullptr;
  SceneTransition* transition = nullptr;
};

TEST_F(SceneTransitionTest, StepsRunInOrderAroundATwoFrameLoad) {
  auto curtain = std::make_shared<RecordingCurtain>();
  long long loadFrame = 0;
  long long dataFrame = 0;
  SceneTransition::Transition(
      "Battle", curtain, [this] { Note("clear"); },
      [&](std::shared_ptr<TransitionBase> trans) {
        // A transition starts out with its flag set; here it has been cleared before the callback,
        // so the callback's owner has to set it.
        EXPECT_FALSE(trans->dataReadyFlag);
        Note("load new data");
        dataFrame = engine::Time::frameCount();
      },
      [this] { Note(std::string("complete, input ") + (RecordingCurtain::Input() ? "on" : "off")); });
  // Input goes off inside the call itself, before any frame runs.
  EXPECT_FALSE(InputOn());
  SceneManager::AddActiveSceneChanged([&](engine::Scene, engine::Scene next) {
    // The switch also passes through Empty, so only the change to Battle is timed.
    if (next.name() == "Battle") loadFrame = engine::Time::frameCount();
  });
  Frames(4);
  EXPECT_EQ(loadFrame, dataFrame);  // the data callback runs in the frame the load completed
  EXPECT_FALSE(InputOn());           // the scripts have not said their data is ready
  // The test plays the scripts' part; until this line the curtain stays closed however many frames
  // pass.
  curtain->dataReadyFlag = true;
  Note("data ready");
  Frames(3);
  EXPECT_TRUE(InputOn());
  // Empty is loaded in between, so clearing, unloading and collecting run once the old scene is
  // gone and before the new one arrives. Input is still off in the completion callback and comes
  // back after it.
  EXPECT_EQ(events, (std::vector<std::string>{"close, input off", "scene Empty", "clear", "unload", "collect",
                                              "scene Battle", "load new data", "data ready", "open",
                                              "complete, input off"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Battle");
}

TEST_F(SceneTransitionTest, TheFadeCurtainIsOpaqueWhenClosedClearWhenOpenedAndShowsTheTip) {
  script::LuaMachine machine;
  machine.DoString("CfgTips = { GetTipsText = function(s) ASKED = s return '提示 tip' end }");
  // The machine is a local held by reference; TearDown resets the hook before another test could
  // call it.
  PresentationHooks::Get().globalTable = [&](std::string_view name) { return machine.GetGlobalTable(name); };

  struct Case {
    bool showChild;
  };
  for (Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.showChild ? "child shown" : "child hidden");
    events.clear();
    auto fade = std::make_shared<FadeTransition>(c.showChild);
    // Without a data callback the flag stays set and the curtain opens by itself. The last
    // argument, false, leaves out the unload and collect steps, so neither appears in the events
    // below.
    SceneTransition::Transition("Battle", fade, nullptr, nullptr, [this] { Note("complete" + Curtain()); }, false);
    // The curtain object exists as soon as the call returns. This plain pointer is used only up to
    // the middle of the fade, since the object is destroyed at the end of the switch.
    GameObject* curtain = fade->transitionGo.get();
    ASSERT_NE(curtain, nullptr);
    EXPECT_EQ(curtain->parent(), ui->Canvas_SceneTransition.get());
    EXPECT_EQ(engine::FindByPath(*curtain, "Child/Text_Tips")->GetComponent<engine::RichText>()->text, "提示 tip");
    EXPECT_EQ(engine::FindByPath(*curtain, "Child")->activeSelf(), c.showChild);
    EXPECT_EQ(curtain->GetComponent<engine::CanvasGroup>()->alpha, 0.0f);
    Frames(2);  // 0.2 s into the 0.5 s fade
    // The fade is linear: 0.2 s of 0.5 s gives 0.4.
    EXPECT_NEAR(curtain->GetComponent<engine::CanvasGroup>()->alpha, 0.4f, 1e-5);
    // The rest of the closing takes 3 frames and the opening 5, which leaves 4 of the 12 for the
    // two scene loads.
    Frames(12);
    // Both scene changes happen behind a fully opaque curtain, and completion is reported while
    // the now clear curtain still exists.
    EXPECT_EQ(events, (std::vector<std::string>{"scene Empty, alpha 100%", "scene Battle, alpha 100%",
                                                "complete, alpha 0%"}));
    EXPECT_EQ(ui->Canvas_SceneTransition->childCount(), 0);
    EXPECT_TRUE(InputOn());
  }
  EXPECT_EQ(machine.Global().Get<std::string>("ASKED"), "");
}

TEST_F(SceneTransitionTest, AFlagNeverSetKeepsTheCurtainClosed) {
  // The last argument starts the flag off as false, so the switch waits even though no callback
  // was given.
  auto fade = std::make_shared<FadeTransition>(true, 0.5f, 0.5f, false);  // no data callback
  SceneTransition::Transition("Battle", fade, nullptr, nullptr, nullptr);
  // Five seconds, far more than fades and loads need, so the curtain is closed because it waits
  // and not because it is slow.
  Frames(50);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Battle");
  EXPECT_EQ(Curtain(), ", alpha 100%");
  EXPECT_FALSE(InputOn());
  fade->dataReadyFlag = true;
  // Opening takes 5 frames of 0.1 s; the other two leave room for the steps around it.
  Frames(7);
  EXPECT_EQ(Curtain(), "");
  EXPECT_TRUE(InputOn());
}

TEST_F(SceneTransitionTest, AFailingStepRestoresInputAndRemovesTheCurtain) {
  testsupport::LogCapture log;
  struct Case {
    const char* what;
    const char* scene;
    bool throwInData;
    bool noTemplate;
  };
  // The rows fail at different stages: after Battle has loaded, while loading the scene, and when
  // the curtain is to be built.
  const Case cases[] = {
      {"a data callback that fails", "Battle", true, false},
      {"a scene that cannot be loaded", "Nowhere", false, false},
      {"no curtain template", "Battle", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The template belongs to the manager shared by all rows, so it is kept here and put back at
    // the end of the row.
    auto kept = transition->FadeTransitionGo;
    if (c.noTemplate) transition->FadeTransitionGo = nullptr;
    auto fade = std::make_shared<FadeTransition>();
    // The capture collects over all rows, so each row compares with the count from before its own
    // switch.
    size_t errorsBefore = log.OfType(engine::LogType::Exception).size();
    SceneTransition::Transition(c.scene, fade, nullptr, [&](std::shared_ptr<TransitionBase>) {
      if (c.throwInData) throw std::runtime_error("script failed");
    }, nullptr);
    Frames(20);
    EXPECT_TRUE(InputOn());
    EXPECT_EQ(ui->Canvas_SceneTransition->childCount(), 0);
    // One more exception in the log means the failure was reported exactly once; it reached
    // neither the caller nor the tick.
    EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), errorsBefore + 1);
    transition->FadeTransitionGo = kept;
  }
  // A missing transition is refused at once with an exception to the caller, unlike the failures
  // above, which are logged.
  EXPECT_THROW(SceneTransition::Transition("Battle", nullptr, nullptr, nullptr, nullptr), std::invalid_argument);
}

}  // namespace
