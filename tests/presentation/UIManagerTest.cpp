// The UI manager over templates in a temporary resource folder: registrations, opening, closing,
// layers and sibling order, cells, screens destroyed behind the manager's back, and the touch
// switch.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/ui/EventSystem.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/UIBase.h"
#include "presentation/UIManager.h"

using engine::Engine;
using engine::GameObject;
using Layer = UIManager::eCanvasLayer;

namespace {

// A screen base that counts its Init and Clean calls.
struct CountingUI : UIBase {
  // The two counts let a test tell a screen that was reused from one that was created anew, and a
  // clean close from a plain destroy.
  int inits = 0;
  int cleans = 0;
  void Init() override { ++inits; }
  void Clean() override { ++cleans; }
};

class UIManagerTest : public testsupport::PresentationTest {
 protected:
  // The component type is registered before any template is opened, since a template names its
  // components by their registered type. The manager is then given a canvas per layer and a
  // dispatcher, all children of one root, so that root is the scene's single root object until a
  // test opens something at the top level.
  void SetUp() override {
    PresentationTest::SetUp();
    engine::ObjectTemplate::RegisterComponent("CountingUI", [](GameObject& o, const nlohmann::json&) {
      return o.AddComponent<CountingUI>();
    });
    GameObject* root = GameObject::Create("UIRoot");
    ui = root->AddComponent<UIManager>();
    ui->Canvas_Bottom = GameObject::Create("Canvas_Bottom", root);
    ui->Canvas_Middle = GameObject::Create("Canvas_Middle", root);
    ui->Canvas_Top = GameObject::Create("Canvas_Top", root);
    ui->Canvas_SceneTransition = GameObject::Create("Canvas_SceneTransition", root);
    ui->EventSystem = GameObject::Create("EventSystem", root)->AddComponent<engine::EventSystem>();
    for (const char* name : {"A", "B", "Cell"}) Screen(name);
    // A template with no components, and so without a UIBase; the failure test uses it for a file
    // that loads but is not a screen.
    Write("Assets/UI/Plain.template", R"({"name": "Plain"})");
  }
  void TearDown() override {
    // The registration is global and would outlive the test, so it is taken back before the engine
    // goes down.
    engine::ObjectTemplate::UnregisterComponent("CountingUI");
    PresentationTest::TearDown();
  }

  // The position (1, 2, 0) is there to be checked later: it must still be the local position once
  // the screen hangs under its canvas.
  void Screen(const std::string& name) {
    Write("Assets/UI/" + name + ".template",
          R"({"name": ")" + name + R"(", "position": [1, 2, 0], "components": [{"type": "CountingUI"}]})");
  }
  // Gives null for a null base as well as for another kind of screen, so one null check covers
  // both.
  static CountingUI* Counting(UIBase* base) { return dynamic_cast<CountingUI*>(base); }
  // Runs the frame's destroys.
  static void EndFrame() { Engine::Tick(0.0); }

  UIManager* ui = nullptr;
};

TEST_F(UIManagerTest, OpensClosesAndPlacesScreens) {
  EXPECT_EQ(UIManager::Instance(), ui);
  ui->Register({"Main", "Assets/UI/A.template", Layer::Middle});
  // Names the same type with a different template and layer. The first step below would find "B"
  // under the top canvas if this one had replaced the first.
  ui->Register({"Main", "Assets/UI/B.template", Layer::Top});  // ignored
  ui->Register({"Second", "Assets/UI/B.template", Layer::Middle});
  // Layer 0 has no canvas of its own, so the screen gets no parent.
  ui->Register({"Loose", "Assets/UI/A.template", static_cast<Layer>(0)});
  EXPECT_TRUE(ui->IsRegist("Main"));
  EXPECT_FALSE(ui->IsRegist("Other"));

  struct Step {
    const char* what;
    const char* type;
    GameObject* parent;  // expected parent, null: a root of the scene
    const char* name;    // the template's object name
  };
  const Step steps[] = {
      {"first registration wins", "Main", ui->Canvas_Middle.get(), "A"},
      {"same layer, shown later", "Second", ui->Canvas_Middle.get(), "B"},
      {"layer 0 opens at the top level", "Loose", nullptr, "A"},
  };
  // The order of the steps matters: "Second" opens after "Main" on the same canvas and is
  // therefore expected as its child number 1.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    CountingUI* screen = Counting(ui->Show(s.type));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->gameObject().parent(), s.parent);
    EXPECT_EQ(screen->gameObject().name(), s.name);
    EXPECT_EQ(screen->gameObject().transform().localPosition(), (engine::Vector3{1, 2, 0}));
    EXPECT_EQ(screen->info.UIType, s.type);
    EXPECT_EQ(screen->inits, 1);
    EXPECT_EQ(ui->Get(s.type), screen);
    // Shown again: the same object, no second Init, not moved among its siblings.
    EXPECT_EQ(ui->Show(s.type), screen);
    EXPECT_EQ(screen->inits, 1);
  }
  EXPECT_EQ(ui->Canvas_Middle->GetChild(1), &ui->Get("Second")->gameObject());

  // Show, Close, Show: Clean on the old one, a new instance initialised afresh.
  CountingUI* first = Counting(ui->Get("Main"));
  ui->Close("Main");
  // The closed screen can still be read because destroys wait for the end of the frame. Running a
  // frame before this check would leave the pointer dangling. For the same reason the new screen
  // below cannot reuse its address.
  EXPECT_EQ(first->cleans, 1);
  EXPECT_EQ(ui->Get("Main"), nullptr);
  CountingUI* again = Counting(ui->Show("Main"));
  EXPECT_NE(again, first);
  EXPECT_EQ(again->inits, 1);
  ui->Close("Nothing");  // not open: nothing

  CountingUI* loose = Counting(ui->Get("Loose"));
  ui->CloseAll();
  EXPECT_EQ(loose->cleans, 1);
  for (const char* type : {"Main", "Second", "Loose"}) EXPECT_EQ(ui->Get(type), nullptr);
  // Until now the closed screens were still waiting to be destroyed; the canvas is empty only
  // after the frame.
  EndFrame();
  EXPECT_EQ(ui->Canvas_Middle->childCount(), 0);
}

TEST_F(UIManagerTest, AScreenDestroyedElsewhereIsForgottenAndOpensAnew) {
  ui->Register({"Main", "Assets/UI/A.template", Layer::Bottom});
  UIBase* screen = ui->Show("Main");
  // Goes round the manager, which gets no Close call and has to notice by itself that its screen
  // is dying.
  engine::Object::Destroy(&screen->gameObject());
  EXPECT_EQ(ui->Get("Main"), nullptr);  // in the same frame already
  UIBase* reopened = ui->Show("Main");
  EXPECT_NE(reopened, screen);
  // The old object really goes now, after its successor was opened. That late end must not remove
  // the new entry stored under the same type.
  EndFrame();
  EXPECT_EQ(ui->Get("Main"), reopened);
  EXPECT_EQ(Counting(reopened)->inits, 1);

  // Its canvas destroyed: the screen goes with it.
  engine::Object::Destroy(ui->Canvas_Bottom.get());
  EXPECT_EQ(ui->Get("Main"), nullptr);
}

TEST_F(UIManagerTest, FailuresRecordNothingAndLeaveNoObject) {
  ui->Register({"NoBase", "Assets/UI/Plain.template", Layer::Top});
  ui->Register({"NoFile", "Assets/UI/Missing.template", Layer::Top});
  ui->Register({"NoCanvas", "Assets/UI/A.template", Layer::Top});
  // A type that was never registered gives out_of_range; a registered one that cannot be opened
  // gives runtime_error. Callers can tell the two apart.
  EXPECT_THROW(ui->Show("Unregistered"), std::out_of_range);
  EXPECT_THROW(ui->CreateCell("Unregistered"), std::out_of_range);
  EXPECT_THROW(ui->Show("NoFile"), std::runtime_error);
  // Here the object is built before the missing UIBase is noticed, so it has to be destroyed
  // again. The cell case below goes the same way.
  EXPECT_THROW(ui->Show("NoBase"), std::runtime_error);
  ui->RegisterCell("NoBase", "Assets/UI/Plain.template");
  EXPECT_THROW(ui->CreateCell("NoBase"), std::runtime_error);
  // Lets the objects of the failed attempts go before the canvas and the scene's roots are
  // counted.
  EndFrame();
  EXPECT_EQ(ui->Canvas_Top->childCount(), 0);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().rootCount(), 1);  // the UI root only
  // The template itself is fine, so the failure comes from the layer having no canvas.
  ui->Canvas_Top = nullptr;
  EXPECT_THROW(ui->Show("NoCanvas"), std::runtime_error);
  for (const char* type : {"NoBase", "NoFile", "NoCanvas"}) EXPECT_EQ(ui->Get(type), nullptr);
}

TEST_F(UIManagerTest, CellsAreNewInitialisedUnparentedAndUntracked) {
  ui->RegisterCell("Row", "Assets/UI/Cell.template");
  ui->RegisterCell("Row", "Assets/UI/A.template");  // ignored
  EXPECT_TRUE(ui->IsRegistCell("Row"));
  // Nothing is remembered per cell type: two calls give two objects, where Show would have
  // returned the first one again.
  CountingUI* a = Counting(ui->CreateCell("Row"));
  CountingUI* b = Counting(ui->CreateCell("Row"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->gameObject().name(), "Cell");
  EXPECT_EQ(a->gameObject().parent(), nullptr);
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(b->inits, 1);
  // Cells are the caller's to place and destroy; the manager neither finds them by type nor cleans
  // them in CloseAll.
  EXPECT_EQ(ui->Get("Row"), nullptr);
  ui->CloseAll();
  EXPECT_EQ(a->cleans, 0);
}

TEST_F(UIManagerTest, TouchFollowsTheDispatcherObjectUnderItsParents) {
  EXPECT_TRUE(ui->IsEnableTouch());
  ui->EnableTouch(false);
  EXPECT_FALSE(ui->IsEnableTouch());
  // The switch also reaches the engine's global pointer state, not just the manager's own answer.
  EXPECT_FALSE(engine::EventSystem::PointerInputOn());
  ui->EnableTouch(true);
  EXPECT_TRUE(ui->IsEnableTouch());
  ui->gameObject().SetActive(false);  // the dispatcher's parent
  // Switching on affects the dispatcher's own object; with its parent inactive it stays off, and
  // IsEnableTouch reports that effective state.
  ui->EnableTouch(true);
  EXPECT_FALSE(ui->IsEnableTouch());
}

}  // namespace
