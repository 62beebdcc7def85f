// Placement of game objects: the rotation convention, world values through the parent chain,
// re-parenting with and without keeping the world placement, copies and templates.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/Quaternion.h"
#include "platform/engine/Transform.h"

using engine::GameObject;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

namespace {

constexpr float kTolerance = 1e-4f;

// Equal angles up to whole turns.
bool SameAngle(float a, float b) {
  float d = std::fmod(std::abs(a - b), 360.0f);
  return std::min(d, 360.0f - d) < kTolerance;
}

::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected) {
  if (std::abs(actual.x - expected.x) < kTolerance && std::abs(actual.y - expected.y) < kTolerance &&
      std::abs(actual.z - expected.z) < kTolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                       << ") != (" << expected.x << ", " << expected.y << ", "
                                       << expected.z << ")";
}

::testing::AssertionResult SameAngles(const Vector3& actual, const Vector3& expected) {
  if (SameAngle(actual.x, expected.x) && SameAngle(actual.y, expected.y) &&
      SameAngle(actual.z, expected.z)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "angles (" << actual.x << ", " << actual.y << ", "
                                       << actual.z << ") != (" << expected.x << ", " << expected.y
                                       << ", " << expected.z << ")";
}

struct Placement {
  Vector3 position;
  Vector3 euler;
  Vector3 scale = Vector3::one();
};

void Place(Transform& t, const Placement& p) {
  t.SetLocalPosition(p.position);
  t.SetLocalEulerAngles(p.euler);
  t.SetLocalScale(p.scale);
}

// A chain of objects, each under the one before, the last returned.
GameObject* Chain(const std::string& name, const std::vector<Placement>& links) {
  GameObject* last = nullptr;
  for (size_t i = 0; i < links.size(); ++i) {
    last = GameObject::Create(name + std::to_string(i), last);
    Place(last->transform(), links[i]);
  }
  return last;
}

class EngineTransform : public testsupport::EngineTest {};

TEST_F(EngineTransform, EulerAnglesTurnAboutZThenXThenY) {
  struct Case {
    Vector3 euler;
    Vector3 in;
    Vector3 out;
  };
  const Case cases[] = {
      {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},
      {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
      {{90, 90, 0}, {0, 1, 0}, {1, 0, 0}},   // x first, then y
      {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},   // z first, then y
      {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},   // z first, then x
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Near(Quaternion::Euler(c.euler) * c.in, c.out))
        << c.euler.x << " " << c.euler.y << " " << c.euler.z;
  }
}

TEST_F(EngineTransform, EulerAnglesReadBackInOneTurn) {
  struct Case {
    Vector3 in;
    Vector3 out;
  };
  const Case cases[] = {
      {{30, 45, 60}, {30, 45, 60}},
      {{-30, 200, -10}, {330, 200, 350}},
      {{0, 720 + 15, 0}, {0, 15, 0}},
      {{90, 30, 0}, {90, 30, 0}},    // straight down: the turn about y and z is given to y
      {{-90, 0, 40}, {270, 40, 0}},  // straight up
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameAngles(Quaternion::Euler(c.in).eulerAngles(), c.out))
        << c.in.x << " " << c.in.y << " " << c.in.z;
  }
}

TEST_F(EngineTransform, LocalAnglesReadBackAsWrittenAndAQuaternionDerivesThem) {
  GameObject* go = GameObject::Create("go");
  Transform& t = go->transform();
  EXPECT_EQ(t.localScale(), Vector3::one());
  EXPECT_EQ(t.localRotation(), Quaternion::identity());
  t.SetLocalEulerAngles({0, -90, 0});
  EXPECT_EQ(t.localEulerAngles(), (Vector3{0, -90, 0}));
  EXPECT_TRUE(Near(t.localRotation() * Vector3{1, 0, 0}, {0, 0, 1}));
  t.SetLocalRotation(Quaternion::Euler({10, 20, 30}));
  EXPECT_TRUE(SameAngles(t.localEulerAngles(), {10, 20, 30}));
}

// The child starts under oldParent (a chain; empty: a root) with the local placement local, then
// moves under newParent (a chain; empty: a root).
struct ReparentCase {
  const char* name;
  std::vector<Placement> oldParent;
  Placement local;
  std::vector<Placement> newParent;
  bool worldPositionStays;
  Placement localAfter;
  Placement worldAfter;  // position, Euler angles, lossy scale
};

std::vector<ReparentCase> ReparentCases() {
  const Placement turnedY{{10, 0, 0}, {0, 90, 0}, {2, 2, 2}};
  const Placement turnedZStretchedY{{0, 5, 0}, {0, 0, 90}, {1, 3, 1}};
  return {
      {"UnderTurnedScaledParentKeepingWorld", {}, {{10, 0, -4}, {}, {1, 1, 1}}, {turnedY}, true,
       {{2, 0, 0}, {0, 270, 0}, {0.5f, 0.5f, 0.5f}},
       {{10, 0, -4}, {0, 0, 0}, {1, 1, 1}}},
      {"UnderTurnedScaledParentKeepingLocal", {}, {{10, 0, -4}, {}, {1, 1, 1}}, {turnedY}, false,
       {{10, 0, -4}, {0, 0, 0}, {1, 1, 1}},
       {{2, 0, -20}, {0, 90, 0}, {2, 2, 2}}},
      {"UnderNonUniformParentKeepingWorld", {}, {{-6, 5, 0}, {0, 0, 90}, {2, 6, 1}},
       {turnedZStretchedY}, true,
       {{0, 2, 0}, {0, 0, 0}, {2, 2, 1}},
       {{-6, 5, 0}, {0, 0, 90}, {2, 6, 1}}},
      {"UnderNonUniformParentKeepingLocal", {}, {{-6, 5, 0}, {0, 0, 90}, {2, 6, 1}},
       {turnedZStretchedY}, false,
       {{-6, 5, 0}, {0, 0, 90}, {2, 6, 1}},
       {{-15, -1, 0}, {0, 0, 180}, {6, 6, 1}}},
      {"UnderAChainKeepingWorld", {}, {{2, 0, 8}, {0, 90, 0}, {2, 2, 2}},
       {{{0, 0, 10}, {}, {2, 2, 2}}, {{1, 0, 0}, {0, 90, 0}, {1, 1, 1}}}, true,
       {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {{2, 0, 8}, {0, 90, 0}, {2, 2, 2}}},
      {"OutToTheRootKeepingWorld", {{{1, 2, 3}, {90, 0, 0}, {1, 1, 1}}},
       {{0, 1, 0}, {}, {2, 2, 2}}, {}, true,
       {{1, 2, 4}, {90, 0, 0}, {2, 2, 2}},
       {{1, 2, 4}, {90, 0, 0}, {2, 2, 2}}},
      {"OutToTheRootKeepingLocal", {{{1, 2, 3}, {90, 0, 0}, {1, 1, 1}}},
       {{0, 1, 0}, {}, {2, 2, 2}}, {}, false,
       {{0, 1, 0}, {0, 0, 0}, {2, 2, 2}},
       {{0, 1, 0}, {0, 0, 0}, {2, 2, 2}}},
      {"BetweenTwoParentsKeepingWorld", {turnedY}, {{2, 0, 0}, {0, 270, 0}, {0.5f, 0.5f, 0.5f}},
       {turnedZStretchedY}, true,
       // At world (10, 0, -4), unturned, unit scale, seen from a parent turned 90 about z.
       {{-5, -10.f / 3, -4}, {0, 0, 270}, {1.f / 3, 1, 1}},
       {{10, 0, -4}, {0, 0, 0}, {1, 1, 1}}},
  };
}

class EngineReparent : public testsupport::EngineTest,
                       public ::testing::WithParamInterface<ReparentCase> {};

TEST_P(EngineReparent, PlacementAfterTheMove) {
  const ReparentCase& c = GetParam();
  GameObject* child = GameObject::Create("child", Chain("old", c.oldParent));
  Place(child->transform(), c.local);
  GameObject* target = Chain("new", c.newParent);

  child->transform().SetParent(target ? &target->transform() : nullptr, c.worldPositionStays);

  ASSERT_EQ(child->parent(), target);
  const Transform& t = child->transform();
  EXPECT_TRUE(Near(t.localPosition(), c.localAfter.position));
  EXPECT_TRUE(SameAngles(t.localEulerAngles(), c.localAfter.euler));
  EXPECT_TRUE(SameAngles(t.localRotation().eulerAngles(), c.localAfter.euler));
  EXPECT_TRUE(Near(t.localScale(), c.localAfter.scale));
  EXPECT_TRUE(Near(t.position(), c.worldAfter.position));
  EXPECT_TRUE(SameAngles(t.eulerAngles(), c.worldAfter.euler));
  EXPECT_TRUE(Near(t.lossyScale(), c.worldAfter.scale));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineReparent, ::testing::ValuesIn(ReparentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTransform, GameObjectSetParentKeepsTheWorldPlacement) {
  GameObject* parent = Chain("p", {{{10, 0, 0}, {0, 90, 0}, {2, 2, 2}}});
  GameObject* child = GameObject::Create("child");
  child->transform().SetLocalPosition({10, 0, -4});
  child->SetParent(parent);
  EXPECT_TRUE(Near(child->transform().localPosition(), {2, 0, 0}));
  EXPECT_TRUE(Near(child->transform().position(), {10, 0, -4}));
}

TEST_F(EngineTransform, WorldSettersLandUnderATurnedScaledParent) {
  GameObject* parent = Chain("p", {{{0, 5, 0}, {0, 0, 90}, {1, 3, 1}}});
  GameObject* child = GameObject::Create("child", parent);
  child->transform().SetPosition({-6, 5, 0});
  EXPECT_TRUE(Near(child->transform().localPosition(), {0, 2, 0}));
  child->transform().SetEulerAngles({0, 90, 0});
  EXPECT_TRUE(SameAngles(child->transform().eulerAngles(), {0, 90, 0}));
  EXPECT_TRUE(Near(child->transform().position(), {-6, 5, 0}));  // turning leaves it in place
}

TEST_F(EngineTransform, ParentScaledToNothingKeepsTheLocalValues) {
  GameObject* flat = Chain("flat", {{{1, 1, 1}, {}, {1, 0, 1}}});
  GameObject* child = GameObject::Create("child");
  Place(child->transform(), {{3, 4, 5}, {0, 30, 0}, {2, 2, 2}});
  child->transform().SetParent(&flat->transform(), true);
  child->transform().SetPosition({9, 9, 9});
  EXPECT_EQ(child->parent(), flat);
  EXPECT_EQ(child->transform().localPosition(), (Vector3{3, 4, 5}));
  EXPECT_EQ(child->transform().localEulerAngles(), (Vector3{0, 30, 0}));
  EXPECT_EQ(child->transform().localScale(), (Vector3{2, 2, 2}));
}

TEST_F(EngineTransform, RefusedMoveChangesNoPlacement) {
  GameObject* parent = Chain("p", {{{1, 0, 0}, {0, 90, 0}, {2, 2, 2}}});
  GameObject* child = GameObject::Create("child", parent);
  Place(child->transform(), {{1, 2, 3}, {0, 0, 45}, {3, 3, 3}});
  testsupport::LogCapture log;
  parent->transform().SetParent(&child->transform(), true);
  EXPECT_EQ(parent->parent(), nullptr);
  EXPECT_EQ(parent->transform().localPosition(), (Vector3{1, 0, 0}));
  EXPECT_EQ(parent->transform().localScale(), (Vector3{2, 2, 2}));
  EXPECT_EQ(log.OfType(engine::LogType::Error).size(), 1u);
}

TEST_F(EngineTransform, InstantiateCopiesTheLocalPlacementOfEveryObject) {
  GameObject* original = Chain("o", {{{1, 2, 3}, {0, -90, 0}, {2, 1, 1}},
                                     {{4, 5, 6}, {10, 0, 0}, {1, 1, 3}}})->parent();
  GameObject* holder = Chain("h", {{{100, 0, 0}, {0, 0, 90}, {5, 5, 5}}});
  GameObject* copy = GameObject::Instantiate(*original, holder);
  ASSERT_EQ(copy->childCount(), 1);
  for (auto [from, to] : {std::pair{original, copy}, std::pair{original->GetChild(0), copy->GetChild(0)}}) {
    EXPECT_EQ(to->transform().localPosition(), from->transform().localPosition());
    EXPECT_EQ(to->transform().localEulerAngles(), from->transform().localEulerAngles());
    EXPECT_EQ(to->transform().localRotation(), from->transform().localRotation());
    EXPECT_EQ(to->transform().localScale(), from->transform().localScale());
  }
}

TEST_F(EngineTransform, TemplatePlacementIsReadPerNodeAndDefaultsWhenLeftOut) {
  auto templ = engine::ObjectTemplate::FromJson("Assets/T.prefab", nlohmann::json::parse(R"({
    "name": "Root", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
    "children": [{"name": "Plain"}, {"name": "Moved", "position": [0, 0, -1.5]}]})"));
  GameObject* root = templ->Instantiate();
  EXPECT_EQ(root->transform().localPosition(), (Vector3{1, 2, 3}));
  EXPECT_EQ(root->transform().localEulerAngles(), (Vector3{0, 90, 0}));
  EXPECT_EQ(root->transform().localScale(), (Vector3{2, 2, 2}));
  const Transform& plain = root->GetChild(0)->transform();
  EXPECT_EQ(plain.localPosition(), Vector3::zero());
  EXPECT_EQ(plain.localEulerAngles(), Vector3::zero());
  EXPECT_EQ(plain.localScale(), Vector3::one());
  const Transform& moved = root->GetChild(1)->transform();
  EXPECT_EQ(moved.localPosition(), (Vector3{0, 0, -1.5f}));
  EXPECT_TRUE(Near(moved.position(), {-2, 2, 3}));
}

TEST_F(EngineTransform, TemplatePlacementOfTheWrongShapeIsRefused) {
  for (const char* bad : {R"({"position": [1, 2]})", R"({"rotation": "0,0,0"})",
                          R"({"children": [{"scale": [1, "2", 3]}]})", R"({"scale": [1, 2, 3, 4]})"}) {
    EXPECT_THROW(engine::ObjectTemplate::FromJson("Assets/T.prefab", nlohmann::json::parse(bad)),
                 std::invalid_argument)
        << bad;
  }
}

}  // namespace
