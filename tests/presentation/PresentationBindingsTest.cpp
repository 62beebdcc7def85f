// The presentation classes as the scripts reach them: a screen opened from Lua, its list filled
// by a Lua function, a scene switch with Lua callbacks, and the engine widgets on the way; the Lua
// stack stays balanced across every call.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/script/LuaMachine.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/SceneTransition.h"
#include "presentation/UIManager.h"

using engine::Engine;
using engine::GameObject;

namespace {

// Drives the user interface and scene switching from Lua and checks the outcome through Lua
// expressions. SetUp builds a persistent root with the managers, writes two templates to the
// resource folder and creates the machine. The single test then runs in stages that share Lua
// globals: a chunk opens the screen and fills the list, expressions inspect it, and a second chunk
// starts a scene switch that waits until the script reports its data ready. Engine ticks between
// the stages let layout, fades and loading proceed.
class PresentationBindingsTest : public testsupport::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    engine::SceneManager::RegisterScene("Empty", [](engine::Scene) {});
    engine::SceneManager::RegisterScene("Battle", [](engine::Scene) {});
    GameObject* root = GameObject::Create("UIRoot");
    // The managers must outlive the scene switch, which would otherwise destroy them halfway
    // through.
    engine::Object::DontDestroyOnLoad(root);
    ui = root->AddComponent<UIManager>();
    ui->Canvas_Top = GameObject::Create("Canvas_Top", root);
    ui->Canvas_SceneTransition = GameObject::Create("Canvas_SceneTransition", root);
    ui->EventSystem = GameObject::Create("EventSystem", root)->AddComponent<engine::EventSystem>();
    root->AddComponent<SceneTransition>();
    // The list is 300 high and its cells 100, so only a few of the 50 rows need a cell at one
    // time. Content is anchored and pivoted at its top left corner.
    Write("Assets/UI/List.template", R"({"name": "Main", "components": [{"type": "UIBase"}], "children": [
      {"name": "List", "components": [
        {"type": "RectTransform", "properties": {"sizeDelta": [300, 300], "pivot": [0, 1]}},
        {"type": "ScrollRect", "properties": {"content": "Content"}},
        {"type": "UITableViewControl", "properties": {"cellSize": [300, 100], "cellTemplate": "Cell"}}],
       "children": [
        {"name": "Content", "components": [{"type": "RectTransform", "properties": {
          "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1]}}]},
        {"name": "Cell", "components": [{"type": "RectTransform"}], "children": [
          {"name": "Label", "components": [{"type": "Text"}]}]}]}]})");
    Write("Assets/UI/Fade.template", R"({"name": "Fade", "components": [{"type": "CanvasGroup"}]})");
    machine = LuaManager::CreateMachine();
  }

  // Stores the expression in a global and reads it back as a bool. It takes a single expression,
  // so a check that needs statements is wrapped in a function called on the spot.
  bool Lua(const std::string& expression) {
    machine->DoString("RESULT = " + expression);
    return machine->Global().Get<bool>("RESULT");
  }

  UIManager* ui = nullptr;
  std::unique_ptr<script::LuaMachine> machine;
};

TEST_F(PresentationBindingsTest, ScriptsOpenAScreenFillItsListAndSwitchScenes) {
  // FILLED, SCREEN and VIEW are globals on purpose, because later chunks and expressions read
  // them. The list gets two functions, one for the row count and one that fills the cell of a
  // given row.
  machine->DoString(R"(
    FILLED = {}
    local ui = Host.UIManager.Instance
    ui:Register(Host.UIManager.sUIInfo('Main', 'Assets/UI/List.template', Host.UIManager.eCanvasLayer.Top))
    SCREEN = ui:Show('Main')
    VIEW = SCREEN.gameObject:Find('List'):GetComponent('UITableViewControl')
    VIEW:Init(function(view) return 50 end, function(view, row, cell)
      table.insert(FILLED, row)
      cell:Find('Label'):GetComponent('Text').text = 'row ' .. row
    end)
  )");
  for (int i = 0; i < 6; ++i) Engine::Tick(0.016);

  // Rows count from 0 and Lua arrays from 1, so the fifth fill recorded is row 4. Only 5 of the 50
  // rows were filled, which is why row 9 has no cell, yet the content is sized for all of them: 50
  // times 100 is 5000. The pcall entries expect the call to raise a Lua error.
  const char* cases[] = {
      "SCREEN.info.UIType == 'Main' and SCREEN.info.CanvasLayer == 3",
      "Host.UIManager.Instance:Get('Main') == SCREEN and SCREEN.gameObject.parent.name == 'Canvas_Top'",
      "not Host.UIManager.Instance:IsRegist('Other') and not pcall(Host.UIManager.Instance.Show, "
      "Host.UIManager.Instance, 'Other')",
      "VIEW:IsLoadFinish() and VIEW.CellCount == 50 and #FILLED == 5 and FILLED[5] == 4",
      "VIEW:GetActivityCells()[4].name == 'Cell4' and VIEW:GetCell(4):Find('Label'):GetComponent('Text').text == 'row 4'",
      "VIEW:GetCell(9) == nil and VIEW.cellSize.y == 100 and VIEW.startAxis == Host.UITableViewControl.Axis.Vertical",
      "SCREEN.gameObject:Find('List/Content'):GetComponent('RectTransform').size.y == 5000",
      "SCREEN.gameObject:GetComponent('Text') == nil and SCREEN.gameObject:GetComponent('UIBase') == SCREEN",
      "(function() local t = Host.TransitionBase() t.CloseCurtainDuration = 0.25 "
      "return t.CloseCurtainDuration == 0.25 and t.dataReadyFlag end)()",
      "(function() local f = Host.FadeTransition(false) return f.ShowChild == false and f.OpenCurtainDuration == 0.5 "
      "and f.dataReadyFlag end)()",
      "not pcall(Host.SceneTransition.Transition, 'Battle', nil)",
      "Host.UIManager.Instance:IsEnableTouch()",
  };
  lua_State* L = machine->State();
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // Comparing the stack height around each expression ties a value left behind by a binding to
    // the case that left it.
    int top = lua_gettop(L);
    EXPECT_TRUE(Lua(c));
    EXPECT_EQ(lua_gettop(L), top);
  }

  // Closing and opening take 0.1 s each, so two frames of 0.05 s cover either fade. The data
  // callback only keeps the transition in TRANS, which leaves the curtain waiting.
  machine->DoString(R"(
    local st = Host.SceneTransition.Instance
    st.FadeTransitionGo = Host.ResourceManager.LoadObject('Assets/UI/Fade.template')
    Host.SceneTransition.Transition('Battle', Host.FadeTransition(true, 0.1, 0.1), function() CLEARED = true end,
      function(trans) TRANS = trans end, function() DONE = true end, false)
  )");
  // Half of the closing fade has passed: input is already off and nothing has completed.
  Engine::Tick(0.05);
  EXPECT_TRUE(Lua("not Host.UIManager.Instance:IsEnableTouch() and DONE == nil"));
  for (int i = 0; i < 5; ++i) Engine::Tick(0.05);
  // Both callbacks have run, but the flag was cleared for the data callback and nobody has set it,
  // so completion is held back.
  EXPECT_TRUE(Lua("CLEARED and TRANS ~= nil and TRANS.dataReadyFlag == false and DONE == nil"));
  // Setting the flag from Lua, outside the callback, is what lets the curtain open.
  machine->DoString("TRANS.dataReadyFlag = true");
  for (int i = 0; i < 5; ++i) Engine::Tick(0.05);
  EXPECT_TRUE(Lua("DONE and Host.UIManager.Instance:IsEnableTouch()"));
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name(), "Battle");
}

}  // namespace
