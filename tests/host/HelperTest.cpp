// The script helpers: time formats, Parse and Split, the name rule, segment intersection, the
// uptime formula, files, layers and the two-decimal arithmetic.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/FixedPoint64.h"
#include "host/Helper.h"
#include "host/LuaManager.h"
#include "platform/engine/Animation.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/ui/SpriteRenderer.h"

using engine::Vector3;

namespace {

// Runs the script helpers and the two-decimal arithmetic against fixed inputs, mostly as tables of
// cases walked in a loop. Setup first lets the engine base prepare itself, then adds a LuaManager
// whose text function supplies the unit words that the time formats look up. The layer, sprite and
// effect tests build small object trees, switch one branch off before calling the helper and,
// where time matters, move the engine on with Tick. The arithmetic tests use a fixture of their
// own, because they change a precision setting shared by the whole class.
class HelperTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto* manager = engine::GameObject::Create("LuaManager")->AddComponent<LuaManager>();
    // Unit words as the display texts give them: D, H, M and S.
    manager->luaGetTextLanguage = [](const std::string& id) -> std::string {
      if (id == "天") return "D";
      if (id == "小时") return "H";
      if (id == "分钟") return "M";
      if (id == "秒") return "S";
      // An id without a word comes back marked, so a wrong lookup shows up in the compared text.
      return "?" + id;
    };
  }
};

// 90061 seconds is 86400 + 3600 + 60 + 1, hence 1D and 01:01:01. Below an hour the first two
// formats leave the hours out, and from one day on TimeShow2 drops the clock part but keeps the
// space after the day. Negative input is shown as zero.
TEST_F(HelperTest, TimeFormats) {
  struct Case {
    long long seconds;
    const char* show1;
    const char* show2;
    const char* show3;
  } cases[] = {
      {-5, "00:00", "00:00", "00M00S"},
      {59, "00:59", "00:59", "00M59S"},
      {3600, "01:00:00", "01:00:00", "01H00M00S"},
      {86399, "23:59:59", "23:59:59", "23H59M59S"},
      {86400, "1D 00:00:00", "1D ", "1D 00H00M00S"},
      {90061, "1D 01:01:01", "1D ", "1D 01H01M01S"},
      {172800, "2D 00:00:00", "2D ", "2D 00H00M00S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Helper::TimeShow1(c.seconds), c.show1);
    EXPECT_EQ(Helper::TimeShow2(c.seconds), c.show2);
    EXPECT_EQ(Helper::TimeShow3(c.seconds), c.show3);
  }
}

TEST_F(HelperTest, TimeFormatsNeedTheDisplayTextFunction) {
  LuaManager::Instance()->luaGetTextLanguage = nullptr;
  EXPECT_EQ(Helper::TimeShow1(59), "00:59");  // no word needed
  // TimeShow3 writes M and S even for 59 seconds, so it cannot do without the function.
  EXPECT_THROW(Helper::TimeShow3(59), std::logic_error);
}

TEST_F(HelperTest, Parse) {
  struct Case {
    const char* text;
    // Empty text counts as 0, and blanks around a number are ignored.
    int value;
  } good[] = {{"", 0}, {"42", 42}, {" -17 ", -17}, {"+8", 8}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const auto& c : good) EXPECT_EQ(Helper::Parse(c.text), c.value) << c.text;
  // Blanks alone are an error, unlike empty text. The two ten-digit values lie one past each end
  // of the int range, and the last one would not fit in 64 bits either.
  for (const char* bad : {"   ", "12a", "1.5", "2147483648", "-2147483649", "--1", "+", "99999999999999999999"})
    EXPECT_THROW(Helper::Parse(bad), std::invalid_argument) << bad;
}

TEST_F(HelperTest, Split) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Helper::Split("a,b;c", std::string_view(",;")), (V{"a", "b", "c"}));
  // Each separator character cuts by itself, and the empty piece between two of them is kept.
  EXPECT_EQ(Helper::Split("a,,b", std::string_view(",;")), (V{"a", "", "b"}));
  // The separator is three bytes long in UTF-8, and its last byte, 8C, also ends 二. A split that
  // went byte by byte would cut that character apart.
  EXPECT_EQ(Helper::Split("一，二，三", std::string_view("，")), (V{"一", "二", "三"}));
  // With no separators given, the text is cut at whitespace.
  EXPECT_EQ(Helper::Split("a b\tc", std::string_view("")), (V{"a", "b", "c"}));
  // Empty text gives one empty piece, not an empty list.
  EXPECT_EQ(Helper::Split("", std::string_view(",")), (V{""}));
}

// Letters of several scripts, digits and the underscore pass. Empty text passes too, so a caller
// that needs a name must test for that itself. One newline after a name is tolerated, but two, or
// a newline alone, are not.
TEST_F(HelperTest, NameRule) {
  struct Case {
    const char* text;
    bool match;
  } cases[] = {
      {"", true},
      {"Hero_42", true},
      {"勇者123", true},
      {"محارب_7", true},
      {"Élodie", true},
      {"Hero_42\n", true},
      {"\n", false},
      {"Hero 42", false},
      {"Hero-42", false},
      {"Hero\n\n", false},
      {"Hero!", false},
      {"𝐀bc", false},  // a letter outside the basic plane: a surrogate pair
      {"😀", false},
      {"\xff\xfe", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Helper::TextIsMatch_Name(c.text), c.match) << c.text;
}

// In the first row y = x meets y = 2 - x at (1, 1); the z of 5 is ignored and the point has z 0.
// The third row is the second with its segments swapped, so a vertical segment is tried on either
// side. Where nothing meets, the point must still be the default one.
TEST_F(HelperTest, SegmentIntersection) {
  struct Case {
    Vector3 a1, a2, b1, b2;
    bool meet;
    Vector3 at;
  } cases[] = {
      {{0, 0, 5}, {2, 2, 5}, {0, 2, 0}, {2, 0, 0}, true, {1, 1, 0}},
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, true, {1, 0, 0}},
      {{1, -1, 0}, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, true, {1, 0, 0}},
      {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, false, {}},    // both horizontal, overlapping
      {{0, 0, 0}, {0, 2, 0}, {0, 1, 0}, {0, 3, 0}, false, {}},    // both vertical
      {{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}, true, {1, 1, 0}},  // touching at an end
      {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, -1, 0}, false, {}},   // lines meet outside the segments
      {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}, false, {}},    // parallel slanted
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    const auto r = Helper::GetIntersection(c.a1, c.a2, c.b1, c.b2);
    EXPECT_EQ(r.bIntersection, c.meet);
    EXPECT_EQ(r.IntersectionPoint, c.at);
  }
}

TEST_F(HelperTest, UptimeFromTheTickCount) {
  // Milliseconds are cut to whole seconds, not rounded: 1999 gives 1.
  EXPECT_EQ(Helper::UptimeFromTickCount(1999), 1);
  EXPECT_EQ(Helper::UptimeFromTickCount(-1), 2147483);
  EXPECT_EQ(Helper::UptimeFromTickCount(std::numeric_limits<int32_t>::min()), 4294967);
  // This reads the real machine, so only the sign can be checked.
  EXPECT_GE(Helper::GetSystemUptimeInSecond(), 0);
}

TEST_F(HelperTest, FilesAndTheirPattern) {
  testsupport::TempDir dir;
  // The length is given because the text starts with a zero byte; without it the string would end
  // there and be empty.
  Helper::SaveFile(dir.File("save1.dat"), std::string("\0ab", 3));
  Helper::SaveFile(dir.File("save2.dat"), "x");
  Helper::SaveFile(dir.File("notes.txt"), "y");
  EXPECT_EQ(Helper::LoadFile(dir.File("save1.dat")), std::string("\0ab", 3));
  EXPECT_EQ(Helper::GetFiles(dir.path(), "save?.dat"),
            (std::vector<std::string>{dir.File("save1.dat"), dir.File("save2.dat")}));
  EXPECT_EQ(Helper::GetFiles(dir.path(), "*.txt"), (std::vector<std::string>{dir.File("notes.txt")}));
  EXPECT_THROW(Helper::LoadFile(dir.File("missing")), std::runtime_error);
  EXPECT_THROW(Helper::GetFiles(dir.File("missing"), "*"), std::runtime_error);
  // SaveFile does not create a missing parent folder.
  EXPECT_THROW(Helper::SaveFile(dir.File("missing/a"), "z"), std::runtime_error);
}

TEST_F(HelperTest, SetLayerLeavesInactiveDescendants) {
  auto* root = engine::GameObject::Create("root");
  auto* on = engine::GameObject::Create("on", root);
  auto* off = engine::GameObject::Create("off", root);
  auto* belowOff = engine::GameObject::Create("belowOff", off);
  // Only this object is switched off. belowOff keeps its own active flag but is out of reach
  // through its parent.
  off->SetActive(false);
  Helper::SetLayer(root, 5, true);
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(on->layer(), 5);
  EXPECT_EQ(off->layer(), 0);
  EXPECT_EQ(belowOff->layer(), 0);
  // Without the flag only the root changes, so the child keeps the 5 from the first call.
  Helper::SetLayer(root, 7, false);
  EXPECT_EQ(on->layer(), 5);
}

TEST_F(HelperTest, SpriteSortingAndFadeReachActiveDescendantsOnly) {
  auto* root = engine::GameObject::Create("root");
  auto* top = root->AddComponent<engine::SpriteRenderer>();
  auto* child = engine::GameObject::Create("child", root)->AddComponent<engine::SpriteRenderer>();
  auto* hiddenObject = engine::GameObject::Create("hidden", root);
  auto* hidden = hiddenObject->AddComponent<engine::SpriteRenderer>();
  hiddenObject->SetActive(false);
  Helper::SetSpriteSorting(top, "Effects", 4, false);
  EXPECT_EQ(top->sortingLayerName, "Effects");
  EXPECT_EQ(child->sortingOrder, 0);
  Helper::SetSpriteSorting(top, "Units", 9, true);
  EXPECT_EQ(child->sortingLayerName, "Units");
  EXPECT_EQ(child->sortingOrder, 9);
  EXPECT_EQ(hidden->sortingOrder, 0);

  Helper::PlaySpriteAlphaAnim(root, true, 0, 1);
  // Half a second into the fade, both active sprites stand at 0.5, while the hidden one keeps its
  // full alpha.
  engine::Engine::Tick(0.5);
  EXPECT_FLOAT_EQ(top->color.a, 0.5f);
  EXPECT_FLOAT_EQ(child->color.a, 0.5f);
  EXPECT_FLOAT_EQ(hidden->color.a, 1);
  // An object without a sprite is an error, not a silent no-op.
  EXPECT_THROW(Helper::PlaySpriteAlphaAnim(engine::GameObject::Create("bare"), false, 0, 1), std::invalid_argument);
}

TEST_F(HelperTest, EffectsOfTheActiveTreeAndTheirDelayedDestroy) {
  auto* root = engine::GameObject::Create("fx");
  auto* spark = root->AddComponent<engine::ParticleSystem>();
  auto* smoke = engine::GameObject::Create("smoke", root)->AddComponent<engine::ParticleSystem>();
  auto* idleObject = engine::GameObject::Create("idle", root);
  auto* idle = idleObject->AddComponent<engine::ParticleSystem>();
  idleObject->SetActive(false);
  Helper::StopEffect(root, false);  // the flag changes nothing: the whole active tree
  EXPECT_FALSE(spark->loop);
  EXPECT_FALSE(smoke->loop);
  EXPECT_TRUE(idle->loop);
  // Playing switches back on the looping that stopping switched off, again for the child as well
  // despite the false.
  Helper::PlayEffect(root, false);
  EXPECT_TRUE(smoke->loop);
  EXPECT_TRUE(spark->isPlaying());

  // The reference turns null once the object is destroyed, which the raw pointer could not show.
  engine::ObjectRef<engine::GameObject> ref(root);
  Helper::DestroyEffect(root, 0.5f, true);
  EXPECT_FALSE(spark->loop);
  // The two steps add up to 0.6 seconds: at 0.3 the object still lives, and after the second the
  // 0.5 delay has passed.
  engine::Engine::Tick(0.3);
  EXPECT_NE(ref.get(), nullptr);
  engine::Engine::Tick(0.3);
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(HelperTest, LegacyAnimationQueries) {
  auto* anim = engine::GameObject::Create("hero")->AddComponent<engine::Animation>();
  anim->AddState("idle", 1);
  anim->AddState("run", 0.5f);
  EXPECT_EQ(Helper::GetAnimationCurAnimName(anim), "");
  anim->Play("run");
  EXPECT_EQ(Helper::GetAnimationCurAnimName(anim), "run");
  EXPECT_EQ(Helper::GetAnimationState(anim, "idle")->name, "idle");
  // An unknown state gives null, so callers must test the result before using it.
  EXPECT_EQ(Helper::GetAnimationState(anim, "jump"), nullptr);
}

class FixedPoint64Test : public ::testing::Test {
 protected:
  // The precision is static and would otherwise carry over into the next test; one test here ends
  // with it at -1.
  void TearDown() override { FixedPoint64::Fixed64Precision = 2; }
};

// The value is multiplied by 100, rounded and divided again. 1.005 scales to just under 100.5 and
// gives 1, while 2.675 scales to exactly 267.5 and gives 2.68. 1e17 times 100 is beyond a 64-bit
// integer, yet the value must come through unchanged.
TEST_F(FixedPoint64Test, RoundsHalfAwayFromZeroAfterScaling) {
  using F = FixedPoint64;
  struct Case {
    double a, b;
    char op;
    double expected;
  } cases[] = {
      {0.1, 0.2, '+', 0.3},   {1, 3, '/', 0.33},     {2, 3, '/', 0.67},   {-2, 3, '/', -0.67},
      {1.005, 0, '+', 1},     {2.675, 0, '+', 2.68}, {0.125, 0, '+', 0.13}, {-0.125, 0, '+', -0.13},
      {1.5, 1.5, '*', 2.25},  {5, 0.015, '-', 4.99}, {1e17, 0.5, '+', 1e17 + 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + c.op + std::to_string(c.b));
    const F a(c.a), b(c.b);
    // Any sign other than +, - or * falls through to division.
    const F r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
    EXPECT_EQ(r.Value, c.expected);
  }
  EXPECT_EQ((F(1) / F(0)).Value, std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan((F(0) / F(0)).Value));
  EXPECT_EQ(F(1.23456).Value, 1.23456);  // the constructor does not round
}

TEST_F(FixedPoint64Test, PrecisionIsClassWide) {
  using F = FixedPoint64;
  F::Fixed64Precision = 0;
  // Rounding halves to the even neighbour would give 2 here, not 3.
  EXPECT_EQ((F(2.5) + F(0)).Value, 3);
  EXPECT_EQ((F(-2.5) + F(0)).Value, -3);
  for (int bad : {16, -1}) {
    // The assignment itself is accepted; the error comes with the next calculation.
    F::Fixed64Precision = bad;
    EXPECT_THROW(F(1) + F(1), std::out_of_range);
    EXPECT_THROW(F(1) / F(3), std::out_of_range);
  }
}

}  // namespace
