// The tween builders as scripts call them: unstarted tweens, default durations and property
// names, the alpha of a group against the alpha of a colour, the ease numbers and saved splines.
#include <memory>
#include <string>

#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/script/LuaStack.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/TweenForLua.h"

namespace {

// Runs Lua chunks against a fresh script machine and checks the engine objects that the tweens
// change. Objects built in C++ are handed over as Lua globals, a chunk creates and plays tweens on
// them, and Engine::Tick moves time on. Checks about the script's view are Lua asserts inside the
// chunks; checks on positions and colours are made in C++ afterwards. The machine lives for the
// whole test, so globals set in one chunk can be used in the next.
class TweenForLuaTest : public testsupport::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    machine = LuaManager::CreateMachine();
  }
  // The machine goes first because its globals still refer to engine objects, which the base then
  // takes down.
  void TearDown() override {
    machine.reset();
    PresentationTest::TearDown();
  }
  // Pushes the object and lets lua_setglobal pop it again, so the stack ends at the height it
  // started from, as Run requires.
  template <class T>
  void Global(const char* name, T* object) {
    script::Stack<T*>::Push(machine->State(), object);
    lua_setglobal(machine->State(), name);
  }
  // Separate from Global because a material is owned through a shared pointer, and the script is
  // given that pointer rather than a raw one.
  void Material(const char* name, std::shared_ptr<engine::Material> material) {
    script::Stack<std::shared_ptr<engine::Material>>::Push(machine->State(), material);
    lua_setglobal(machine->State(), name);
  }
  // The stack must be empty after a chunk, which also catches values left behind by the bindings
  // or by the helpers above.
  void Run(const std::string& chunk) {
    machine->DoString(chunk);
    EXPECT_EQ(lua_gettop(machine->State()), 0);
  }
  std::unique_ptr<script::LuaMachine> machine;
};

TEST_F(TweenForLuaTest, TweensWaitForTheScriptAndTakeTheirDefaults) {
  auto* go = engine::GameObject::Create("panel");
  auto* group = go->AddComponent<engine::CanvasGroup>();
  auto* image = go->AddComponent<engine::Image>();
  image->color = {0.2f, 0.4f, 0.6f, 1};
  Global("go", go);
  Global("group", group);
  Global("image", image);
  // The three tweens are globals on purpose: a local would be gone when the next chunk wants to
  // play them. The two without a duration take the default of about 0.3 seconds.
  Run(R"(
    local T = Host.TweenForLua
    move = T.PositionTo(go, {x = 3, y = 0, z = 0})
    fade = T.AlphaTo(group, 0)
    tint = T.AlphaTo(image, 0.5, 1)
    assert(move.duration > 0.29 and move.duration < 0.31)
    assert(tint.duration == 1)
    assert(fade.state == Host.Tween.State.Unstarted)
  )");
  // Half a second, longer than the default duration, so a tween that had started by itself would
  // already have finished.
  for (int i = 0; i < 5; ++i) engine::Engine::Tick(0.1);
  EXPECT_EQ(go->transform().position().x, 0);
  EXPECT_EQ(group->alpha, 1);

  Run("move:Play(); fade:SetEase(Host.TweenEaseType.QuadIn):Play(); tint:Play()");
  // The two default tweens are past their end, while the tint is halfway through its second: from
  // 1 towards 0.5 gives an alpha of 0.75.
  engine::Engine::Tick(0.5);
  EXPECT_FLOAT_EQ(go->transform().position().x, 3);
  EXPECT_FLOAT_EQ(group->alpha, 0);
  EXPECT_FLOAT_EQ(image->color.a, 0.75f);
  EXPECT_FLOAT_EQ(image->color.r, 0.2f);  // only the alpha of the colour moves
  Run("assert(move.state == Host.Tween.State.Complete and not move.isPlaying)");
}

TEST_F(TweenForLuaTest, MaterialPropertiesAndRequiredDurations) {
  auto material = std::make_shared<engine::Material>("Assets/Mat/glow.mat");
  // The alpha tween below names no property and lands on "_Color"; the texture offset likewise
  // falls back to "_MainTex". The vector tween has no such default and must be given a name.
  material->SetColor("_Color", {1, 0, 0, 1});
  Material("mat", material);
  Run(R"(
    local T = Host.TweenForLua
    T.AlphaTo(mat, 0, 1):Play()
    T.TextureOffsetTo(mat, {x = 2, y = 4}, 1):Play()
    T.Vector4To(mat, {x = 1, y = 1, z = 1, w = 1}, 1, "_Wind"):Play()
    assert(not pcall(T.Vector4To, mat, {x = 1}, 1))       -- no default property name
    assert(not pcall(T.TextureScaleTo, mat, {x = 1, y = 1})) -- no default duration
  )");
  // Halfway through one second: alpha goes from 1 to 0.5, the offset from zero to (1, 2) and each
  // part of the vector to 0.5.
  engine::Engine::Tick(0.5);
  EXPECT_FLOAT_EQ(material->GetColor("_Color").a, 0.5f);
  EXPECT_FLOAT_EQ(material->GetColor("_Color").r, 1);
  EXPECT_EQ(material->GetTextureOffset("_MainTex"), (engine::Vector2{1, 2}));
  EXPECT_FLOAT_EQ(material->GetVector("_Wind").w, 0.5f);
}

TEST_F(TweenForLuaTest, EaseNumbersPassThrough) {
  // Numbers are handed back unchanged, even 40, which has no named ease type; it is the tween that
  // has to cope with it.
  Run(R"(
    local T = Host.TweenForLua
    assert(T.GetEaseTypeByInt(31) == Host.TweenEaseType.BounceInOut)
    assert(T.GetEaseTypeByInt(40) == 40)
    assert(T.GetLoopType(Host.TweenLoopType.PingPong) == 2)
  )");
  // An ease number past the table eases linearly where the tween uses it.
  auto* go = engine::GameObject::Create("mover");
  Global("go", go);
  Run("Host.TweenForLua.LocalPositionTo(go, {x = 10}, 1):SetEase(Host.TweenForLua.GetEaseTypeByInt(40)):Play()");
  // A quarter of the time gives a quarter of the way, 2.5 of 10, which pins the linear ease; a
  // quadratic ease-in would be at 0.625.
  engine::Engine::Tick(0.25);
  EXPECT_FLOAT_EQ(go->transform().localPosition().x, 2.5f);
}

TEST_F(TweenForLuaTest, SavedSplineIsClosedThenReversed) {
  // The spline is found by its bare name, "square", under SplinePath. It has three nodes and does
  // not return to its start, so closing it adds the fourth.
  Write("SplinePath/square.json", R"({"nodes": [[0, 0, 0], [4, 0, 0], [4, 4, 0]]})");
  auto* go = engine::GameObject::Create("walker");
  Global("go", go);
  Run(R"(
    local T = Host.TweenForLua
    walk = T.SplineTo(go, "square", false, true, true, 1, true)
    local nodes = walk.spline
    assert(T.SplineTo(go, "missing", false, true, false, 1) == nil)
    walk:Play()
  )");
  auto tween = engine::TweenManager::Instance().tweenCount();
  // The request for the missing spline returned nil and must not have left a tween behind, so only
  // the walk is counted.
  EXPECT_EQ(tween, 1);
  // Closed: (0,0) (4,0) (4,4) (0,0); reversed: (0,0) (4,4) (4,0) (0,0). A quarter of the way
  // along the 13.66 units lies on the first, diagonal leg.
  engine::Engine::Tick(0.25);
  // A quarter of 13.66 is about 3.41, and on the diagonal that is x and y of about 2.41 each.
  // Without the reversal the walker would be on the bottom edge, with y still 0.
  const auto p = go->transform().position();
  EXPECT_NEAR(p.x, p.y, 1e-3);
  EXPECT_GT(p.x, 2);
}

}  // namespace
