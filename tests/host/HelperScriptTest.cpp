// The helpers and the two-decimal numbers as scripts use them through Host.
#include <string>

#include "engine/EngineTestSupport.h"
#include "host/FixedPoint64.h"
#include "host/LuaManager.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Engine.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/physics2d/Physics2D.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/script/LuaBind.h"

namespace {

using engine::Input;

class HelperScriptTest : public testsupport::EngineTest {
 protected:
  void TearDown() override {
    FixedPoint64::Fixed64Precision = 2;
    EngineTest::TearDown();
  }
  void Run(const std::string& chunk) {
    auto machine = LuaManager::CreateMachine();
    machine->DoString(chunk);
    EXPECT_EQ(lua_gettop(machine->State()), 0);
  }
};

TEST_F(HelperScriptTest, OperatorsRoundAndPrecisionIsShared) {
  Run(R"(
    local F = Host.FixedPoint64
    local sum = F(0.1) + F(0.2)
    assert(sum.Value == 0.3, tostring(sum.Value))
    assert((F(1) / F(3)).Value == 0.33)
    assert((F(-2) / F(3)).Value == -0.67)
    assert((F(1.5) * F(1.5) - F(0.25)).Value == 2)
    F.Fixed64Precision = 0
    assert((F(2.5) + F(0)).Value == 3)
    F.Fixed64Precision = 16
    local ok, err = pcall(function() return F(1) + F(1) end)
    assert(not ok and tostring(err):find("Fixed64Precision"), tostring(err))
    F.Fixed64Precision = 2
    local ok2 = pcall(function() return F(1) + 1 end)
    assert(not ok2)
  )");
}

TEST_F(HelperScriptTest, HelpersFromScripts) {
  engine::DeviceProfileData device;
  device.region = "FR";
  engine::DeviceProfile::Set(device);
  Run(R"(
    local H = Host.Helper
    assert(H.Parse("") == 0 and H.Parse(" 12 ") == 12)
    assert(not pcall(H.Parse, "   "))
    local parts = H.Split("a,b;;c", ",;")
    assert(#parts == 4 and parts[3] == "" and parts[4] == "c")
    assert(H.TextIsMatch_Name("勇者_1") and not H.TextIsMatch_Name("a-b"))
    local r = H.GetIntersection({x=0,y=0,z=0}, {x=2,y=2,z=0}, {x=0,y=2,z=0}, {x=2,y=0,z=0})
    assert(r.bIntersection and r.IntersectionPoint.x == 1 and r.IntersectionPoint.y == 1)
    r.bIntersection = false
    assert(not r.bIntersection)
    assert(H.GetCurrentRegion() == "FR")
    assert(H.daySeconds == 86400)
    assert(H.IsNull(nil) and not H.IsNull(H.GetIntersection({}, {}, {}, {})))
    local f = H.RandomFloat(2, 3)
    assert(f >= 2 and f <= 3)
  )");
}

TEST_F(HelperScriptTest, DropdownOptionListsFillBothDropdowns) {
  auto machine = LuaManager::CreateMachine();
  lua_State* L = machine->State();
  script::PushValue(L, std::make_shared<engine::Sprite>("a.png", "a"));
  lua_setglobal(L, "spriteA");
  script::PushValue(L, std::make_shared<engine::Sprite>("b.png", "b"));
  lua_setglobal(L, "spriteB");
  auto* go = engine::GameObject::Create("Dropdowns");
  auto* plain = go->AddComponent<engine::Dropdown>();
  auto* rich = go->AddComponent<engine::RichDropdown>();
  auto* label = engine::GameObject::Create("Label", go)->AddComponent<engine::RichText>();
  rich->SetCaptionText(label);
  script::PushValue(L, plain);
  lua_setglobal(L, "plain");
  script::PushValue(L, rich);
  lua_setglobal(L, "rich");
  machine->DoString(R"(
    local H = Host.Helper
    local ui = H.GetDropdownOptionDataList_UI({"one", "two"})
    assert(#ui == 2 and ui[1].text == "one" and ui[2].text == "two" and ui[1].image == nil)
    plain.options = ui
    plain.value = 1
    assert(plain.value == 1 and plain.options[2].text == "two")
    ui[2].text = "deux"                  -- the options are shared with the dropdown
    assert(plain.options[2].text == "deux")
    -- the other dropdown's options are not taken
    assert(not pcall(function() rich.options = ui end))

    local richOptions = H.GetDropdownOptionDataList_Rich({"x", "y"}, {spriteA, spriteB, spriteA})
    assert(richOptions[1].image == spriteA and richOptions[2].image == spriteB)
    rich:AddOptions(richOptions)
    rich:AddOptions({"z"})
    rich.value = 2
    assert(rich.captionText.text == "z")
    local ok, err = pcall(H.GetDropdownOptionDataList_UI, {"x", "y"}, {spriteA})
    assert(not ok and tostring(err):find("1 sprites for 2 texts"), tostring(err))
    assert(#H.GetDropdownOptionDataList_UI({}) == 0)
    local made = Host.Engine.Dropdown.OptionData("made", spriteB)
    assert(made.text == "made" and made.image == spriteB)
  )");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(label->text, "z");
}

TEST_F(HelperScriptTest, PointerOverUIFollowsTheFirstTouchOnPhonesAndTheMouseElsewhere) {
  auto machine = LuaManager::CreateMachine();
  auto check = [&](bool over, bool touching) {
    machine->DoString(std::string("assert(Host.Helper.IsPointerOverUIObject() == ") + (over ? "true" : "false") +
                      " and Host.Helper.HasAnyTouch() == " + (touching ? "true" : "false") + ")");
  };
  Input::SetMousePosition({640, 360});
  check(false, false);  // no UI input dispatcher yet
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::GraphicRaycaster>();
  auto* panel = engine::GameObject::Create("Panel", canvas);
  panel->AddComponent<engine::RectTransform>()->sizeDelta = {200, 200};  // x 540..740
  panel->AddComponent<engine::Image>();
  engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();

  check(false, false);            // Android: the mouse does not count
  Input::SetTouch(7, {100, 100});
  Input::SetTouch(8, {600, 300});
  check(false, true);             // only the first touch counts
  Input::EndTouch(7);
  engine::Engine::Tick(1.0 / 60);
  check(true, true);
  engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::WindowsEditor);
  check(true, true);              // the mouse, at the centre
  Input::SetMousePosition({10, 10});
  check(false, true);
}

TEST_F(HelperScriptTest, OverlapAndCastFillArraysOfCountSlots) {
  auto box = [](const char* name, float x, bool trigger) {
    auto* go = engine::GameObject::Create(name);
    go->transform().SetLocalPosition({x, 0, 0});
    auto* c = go->AddComponent<engine::BoxCollider2D>();
    c->isTrigger = trigger;
    return c;
  };
  auto* self = box("self", 0, false);
  box("wall", 3, false);
  box("gate", 0.5f, true);
  auto machine = LuaManager::CreateMachine();
  script::PushValue(machine->State(), static_cast<engine::Collider2D*>(self));
  lua_setglobal(machine->State(), "self");
  machine->DoString(R"(
    local H, E = Host.Helper, Host.Engine
    local found = H.OverlapCollider2D(self, E.ContactFilter2D(), 3)
    assert(#found == 0)                                   -- the gate is a trigger
    found = H.OverlapCollider2D(self, E.ContactFilter2D.NoFilter(), 3)
    assert(found[1].gameObject.name == "gate" and found[2] == nil and found[3] == nil)
    assert(#H.OverlapCollider2D(self, E.ContactFilter2D.NoFilter(), 0) == 0)

    local hits = H.Cast2D(self, {x = 1, y = 0}, 3)
    assert(#hits == 3)                                    -- every slot holds a hit
    assert(hits[1].collider.gameObject.name == "gate" and hits[1].distance == 0)
    assert(hits[2].collider.gameObject.name == "wall" and hits[2].distance == 2)
    assert(hits[2].normal.x == -1 and hits[2].point.x == 2.5 and hits[2].centroid.x == 2)
    assert(hits[3].collider == nil and hits[3].distance == 0)   -- an empty slot
    assert(not pcall(H.Cast2D, self, {x = 1, y = 0}, -1))
    assert(not pcall(H.OverlapCollider2D, nil, E.ContactFilter2D(), 1))
  )");
  EXPECT_EQ(lua_gettop(machine->State()), 0);
}

}  // namespace
