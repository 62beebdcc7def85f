// The 2D physics: overlaps and casts against shapes worked out by hand, and the contacts that a
// fixed step reports.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/physics2d/Physics2D.h"
#include "platform/engine/physics2d/Physics2DComponentTypes.h"

namespace {

using namespace engine;

constexpr float kRoot2 = 1.41421356f;

// How a test object is placed and shaped.
struct Body {
  enum Kind { Box, Circle, Polygon } kind = Box;
  Vector2 at;
  Vector2 size{1, 1};  // a box's size; a circle's radius is size.x
  float degrees = 0;   // turn about z
  Vector2 scale{1, 1};
  Vector2 offset;
  std::vector<Vector2> path;  // a polygon's
};

Collider2D* Make(const Body& b, const char* name = "body") {
  auto* go = GameObject::Create(name);
  Transform& t = go->transform();
  t.SetLocalPosition({b.at.x, b.at.y, 0});
  t.SetLocalEulerAngles({0, 0, b.degrees});
  t.SetLocalScale({b.scale.x, b.scale.y, 1});
  Collider2D* c = nullptr;
  if (b.kind == Body::Box) {
    auto* box = go->AddComponent<BoxCollider2D>();
    box->size = b.size;
    c = box;
  } else if (b.kind == Body::Circle) {
    auto* circle = go->AddComponent<CircleCollider2D>();
    circle->radius = b.size.x;
    c = circle;
  } else {
    auto* polygon = go->AddComponent<PolygonCollider2D>();
    if (!b.path.empty()) polygon->SetPath(0, b.path);
    c = polygon;
  }
  c->offset = b.offset;
  return c;
}

Body Box(Vector2 at, Vector2 size = {1, 1}, float degrees = 0) { return {Body::Box, at, size, degrees}; }
Body Circle(Vector2 at, float radius) { return {Body::Circle, at, {radius, radius}}; }

class Physics2DTest : public testsupport::EngineTest {};

TEST_F(Physics2DTest, OverlapOfShapes) {
  const std::vector<Vector2> u{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};  // a U, notch x 1..2 above y 1
  Body scaledCircle = Circle({2, 0}, 0.5f);
  scaledCircle.scale = {2, 1};  // radius 1
  Body offsetBox = Box({0, 0}, {2, 2});
  offsetBox.offset = {5, 0};
  struct Case {
    const char* what;
    Body a, b;
    bool overlap;
  };
  const Case cases[] = {
      {"boxes sharing an edge", Box({0, 0}, {2, 2}), Box({2, 0}, {2, 2}), true},
      {"boxes a hair apart", Box({0, 0}, {2, 2}), Box({2.001f, 0}, {2, 2}), false},
      {"boxes sharing a corner", Box({0, 0}, {2, 2}), Box({2, 2}, {2, 2}), true},
      {"diamond short of the edge (its corner at 1.0858)", Box({0, 0}, {2, 2}), Box({2.5f, 0}, {2, 2}, 45), false},
      {"diamond past the edge (its corner at 0.9858)", Box({0, 0}, {2, 2}), Box({2.4f, 0}, {2, 2}, 45), true},
      {"circle touching an edge", Box({0, 0}, {2, 2}), Circle({2, 0}, 1), true},
      {"circle a hair from an edge", Box({0, 0}, {2, 2}), Circle({2.001f, 0}, 1), false},
      {"circle off a corner (1.414 away)", Box({0, 0}, {2, 2}), Circle({2, 2}, 1), false},
      {"circles touching", Circle({0, 0}, 0.5f), Circle({1, 0}, 0.5f), true},
      {"circle scaled to radius 1", Box({0, 0}, {2, 2}), scaledCircle, true},
      {"box in the notch of a U", {Body::Polygon, {}, {}, 0, {1, 1}, {}, u}, Box({1.5f, 2}, {0.5f, 0.5f}), false},
      {"box inside the U's base", {Body::Polygon, {}, {}, 0, {1, 1}, {}, u}, Box({1.5f, 0.5f}, {0.5f, 0.5f}), true},
      {"circle inside the U's base", {Body::Polygon, {}, {}, 0, {1, 1}, {}, u}, Circle({1.5f, 0.5f}, 0.1f), true},
      {"box moved by its offset", offsetBox, Box({5, 0}), true},
      {"polygon without a path", {Body::Polygon}, Box({0, 0}), false},
  };
  for (const Case& c : cases) {
    Engine::Reset();
    Collider2D* a = Make(c.a, "a");
    Collider2D* b = Make(c.b, "b");
    const auto found = Physics2D::Overlapping(*a, ContactFilter2D::NoFilter());
    EXPECT_EQ(found.size(), c.overlap ? 1u : 0u) << c.what;
    EXPECT_EQ(Physics2D::Overlapping(*b, ContactFilter2D::NoFilter()).size(), found.size()) << c.what;
  }
}

TEST_F(Physics2DTest, CastsMeetTheFirstContact) {
  struct Case {
    const char* what;
    Body moved;
    Vector2 direction;
    Body target;
    bool hit;
    float distance;
    Vector2 normal;
    Vector2 centroid;
  };
  const Case cases[] = {
      {"box onto a box", Box({0, 0}), {1, 0}, Box({3, 0}), true, 2, {-1, 0}, {2, 0}},
      {"box onto a diamond's corner", Box({0, 0}), {1, 0}, Box({3, 0}, {kRoot2, kRoot2}, 45), true, 1.5f, {-1, 0}, {1.5f, 0}},
      {"box onto a circle", Box({0, 0}), {5, 0}, Circle({3, 0}, 0.5f), true, 2, {-1, 0}, {2, 0}},
      {"box corner grazing a circle", Box({0, 0}), {1, 0}, Circle({3, 1}, 0.5f), true, 2.5f, {0, -1}, {2.5f, 0}},
      {"box sliding into a box whose bottom is its top", Box({0, 0}), {1, 0}, Box({3, 1}), true, 2, {-1, 0}, {2, 0}},
      {"box passing just under a box", Box({0, 0}), {1, 0}, Box({3, 1.01f}), false, 0, {}, {}},
      {"box moving away", Box({0, 0}), {1, 0}, Box({-3, 0}), false, 0, {}, {}},
      {"boxes overlapping at the start", Box({0, 0}), {1, 0}, Box({0.5f, 0}), true, 0, {-1, 0}, {0, 0}},
      {"box along a diagonal", Box({0, 0}), {1, 1}, Box({3, 3}), true, 2 * kRoot2, {}, {2, 2}},
      {"circle onto a box", Circle({0, 0}, 0.5f), {1, 0}, Box({3, 0}), true, 2, {-1, 0}, {2, 0}},
      {"circle onto a circle", Circle({0, 0}, 0.5f), {1, 0}, Circle({3, 0}, 0.5f), true, 2, {-1, 0}, {2, 0}},
      {"circle onto a box's corner", Circle({0, 0}, 0.5f), {1, 0}, Box({3, 0.5f + 0.3f}), true,
       2.5f - std::sqrt(0.25f - 0.09f), {-0.8f, -0.6f}, {2.5f - std::sqrt(0.25f - 0.09f), 0}},
      {"a direction of zero meets nothing apart", Box({0, 0}), {0, 0}, Box({3, 0}), false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    Engine::Reset();
    Collider2D* moved = Make(c.moved, "moved");
    Collider2D* target = Make(c.target, "target");
    std::vector<RaycastHit2D> hits(2);
    const int n = moved->Cast(c.direction, hits, std::numeric_limits<float>::infinity());
    ASSERT_EQ(n, c.hit ? 1 : 0) << c.what;
    EXPECT_EQ(hits[1].collider, nullptr) << c.what;
    if (!c.hit) continue;
    const RaycastHit2D& h = hits[0];
    EXPECT_EQ(h.collider.get(), target) << c.what;
    EXPECT_NEAR(h.distance, c.distance, 1e-5) << c.what;
    EXPECT_NEAR(h.centroid.x, c.centroid.x, 1e-5) << c.what;
    EXPECT_NEAR(h.centroid.y, c.centroid.y, 1e-5) << c.what;
    if (c.normal == Vector2{}) continue;  // a corner meeting a corner has no one normal
    EXPECT_NEAR(h.normal.x, c.normal.x, 1e-5) << c.what;
    EXPECT_NEAR(h.normal.y, c.normal.y, 1e-5) << c.what;
  }
}

TEST_F(Physics2DTest, CastPointsAndTheirOrderFiltersAndDistance) {
  Collider2D* moved = Make(Box({0, 0}));
  Collider2D* far = Make(Circle({8, 0}, 0.5f), "far");
  Collider2D* near = Make(Box({3, 0}, {kRoot2, kRoot2}, 45), "near");
  Collider2D* trigger = Make(Box({4.5f, 0}), "trigger");
  trigger->isTrigger = true;
  Collider2D* hidden = Make(Box({5, 0}), "hidden");
  hidden->gameObject().SetLayer(Physics2D::IgnoreRaycastLayer);

  std::vector<RaycastHit2D> hits(4);
  ASSERT_EQ(moved->Cast({1, 0}, hits, std::numeric_limits<float>::infinity()), 3);
  EXPECT_EQ(hits[0].collider.get(), near);
  EXPECT_NEAR(hits[0].point.x, 2, 1e-5);  // the diamond's left corner
  EXPECT_NEAR(hits[0].point.y, 0, 1e-5);
  EXPECT_EQ(hits[1].collider.get(), trigger);  // casts meet triggers
  EXPECT_NEAR(hits[1].point.x, 4, 1e-5);
  EXPECT_EQ(hits[2].collider.get(), far);
  EXPECT_NEAR(hits[2].point.x, 7.5f, 1e-5);
  EXPECT_NEAR(hits[2].distance, 7, 1e-5);
  EXPECT_FLOAT_EQ(hits[0].fraction, 0);  // endless
  EXPECT_EQ(hits[3].collider, nullptr);

  std::vector<RaycastHit2D> two(2);
  EXPECT_EQ(moved->Cast({1, 0}, two, 4), 2);  // the trigger is 3.5 away, far (7) beyond 4
  EXPECT_FLOAT_EQ(two[0].fraction, 0.375f);   // 1.5 of 4
  EXPECT_EQ(moved->Cast({1, 0}, two, 1.4f), 0);

  // Filters of the overlap query: a default one leaves triggers out.
  Collider2D* probe = Make(Box({4.5f, 0}, {3, 3}), "probe");
  auto names = [&](const ContactFilter2D& f) {
    std::vector<std::string> out;
    for (Collider2D* c : Physics2D::Overlapping(*probe, f)) out.push_back(c->gameObject().name());
    return out;
  };
  EXPECT_EQ(names(ContactFilter2D{}), (std::vector<std::string>{"near", "hidden"}));
  EXPECT_EQ(names(ContactFilter2D::NoFilter()), (std::vector<std::string>{"near", "trigger", "hidden"}));
  ContactFilter2D layers = ContactFilter2D::NoFilter();
  layers.SetLayerMask(1 << Physics2D::IgnoreRaycastLayer);
  EXPECT_EQ(names(layers), (std::vector<std::string>{"hidden"}));
  hidden->gameObject().transform().SetLocalPosition({5, 0, 2});
  ContactFilter2D depth = ContactFilter2D::NoFilter();
  depth.SetDepth(1, 3);
  EXPECT_EQ(names(depth), (std::vector<std::string>{"hidden"}));
  depth.useOutsideDepth = true;
  EXPECT_EQ(names(depth), (std::vector<std::string>{"near", "trigger"}));

  // The colliders of the querying collider's own body are left out; a disabled one is nothing.
  auto* body = GameObject::Create("body");
  body->AddComponent<Rigidbody2D>();
  probe->gameObject().transform().SetParent(&body->transform());
  near->gameObject().transform().SetParent(&body->transform());
  trigger->SetEnabled(false);
  EXPECT_EQ(names(ContactFilter2D::NoFilter()), (std::vector<std::string>{"hidden"}));
}

// Writes what its object hears.
class Recorder : public Component, public ContactListener2D {
 public:
  std::vector<std::string>* log = nullptr;
  void OnTriggerEnter2D(Collider2D* other) override { Add("trigger enter", other); }
  void OnTriggerStay2D(Collider2D* other) override { Add("trigger stay", other); }
  void OnTriggerExit2D(Collider2D* other) override { Add("trigger exit", other); }
  void OnCollisionEnter2D(const Collision2D& c) override { Add("collision enter", c.collider.get()); }
  void OnCollisionStay2D(const Collision2D& c) override { Add("collision stay", c.collider.get()); }
  void OnCollisionExit2D(const Collision2D& c) override { Add("collision exit", c.collider.get()); }

 private:
  void Add(const char* what, Collider2D* other) {
    log->push_back(gameObject().name() + ": " + what + " " + (other ? other->gameObject().name() : "(gone)"));
  }
};

class Physics2DContactTest : public Physics2DTest {
 protected:
  Collider2D* Listening(const Body& b, const char* name, RigidbodyType2D* type = nullptr) {
    Collider2D* c = Make(b, name);
    if (type) c->gameObject().AddComponent<Rigidbody2D>()->bodyType = *type;
    c->gameObject().AddComponent<Recorder>()->log = &log;
    return c;
  }
  std::vector<std::string> Step() {
    log.clear();
    Engine::Tick(0.02);  // one fixed step
    return log;
  }
  using Log = std::vector<std::string>;
  Log log;
};

TEST_F(Physics2DContactTest, TriggersEnterStayAndExit) {
  RigidbodyType2D kinematic = RigidbodyType2D::Kinematic;
  Collider2D* bullet = Listening(Box({-5, 0}), "bullet", &kinematic);
  Collider2D* zone = Listening(Box({0, 0}, {2, 2}), "zone");
  zone->isTrigger = true;
  EXPECT_EQ(Step(), Log{});
  bullet->gameObject().transform().SetLocalPosition({-1.5f, 0, 0});  // touching the zone's edge
  EXPECT_EQ(Step(), (Log{"bullet: trigger enter zone", "zone: trigger enter bullet"}));
  EXPECT_EQ(Step(), (Log{"bullet: trigger stay zone", "zone: trigger stay bullet"}));
  bullet->gameObject().transform().SetLocalPosition({-1.6f, 0, 0});
  EXPECT_EQ(Step(), (Log{"bullet: trigger exit zone", "zone: trigger exit bullet"}));

  // Going away in the middle of a contact: a disabled collider exits, a destroyed one's side
  // hears nothing.
  bullet->gameObject().transform().SetLocalPosition({0, 0, 0});
  Step();
  bullet->SetEnabled(false);
  EXPECT_EQ(Step(), (Log{"bullet: trigger exit zone", "zone: trigger exit bullet"}));
  bullet->SetEnabled(true);
  Step();
  Object::Destroy(&bullet->gameObject());  // freed at the end of the frame
  EXPECT_EQ(Step(), (Log{"zone: trigger exit bullet"}));
  EXPECT_EQ(Step(), Log{});
}

TEST_F(Physics2DContactTest, CollisionsNeedADynamicBody) {
  RigidbodyType2D dynamic = RigidbodyType2D::Dynamic, kinematic = RigidbodyType2D::Kinematic;
  Collider2D* ball = Listening(Circle({0, 0}, 1), "ball", &dynamic);
  Listening(Box({1.5f, 0}), "wall");
  Listening(Box({-1.5f, 0}), "crate", &kinematic);
  Listening(Box({0, 5}), "ceiling");
  Listening(Box({0, 5.5f}), "beam", &kinematic);  // kinematic against static: no contact
  EXPECT_EQ(Step(), (Log{"ball: collision enter wall", "wall: collision enter ball", "ball: collision enter crate",
                         "crate: collision enter ball"}));
  EXPECT_EQ(Step(), (Log{"ball: collision stay wall", "wall: collision stay ball", "ball: collision stay crate",
                         "crate: collision stay ball"}));
  ball->gameObject().transform().SetLocalPosition({0, -9, 0});
  EXPECT_EQ(Step(), (Log{"ball: collision exit wall", "wall: collision exit ball", "ball: collision exit crate",
                         "crate: collision exit ball"}));
}

TEST_F(Physics2DContactTest, CollidersOfOneBodyNeverTouchAndTheBodyHearsItsChildren) {
  RigidbodyType2D dynamic = RigidbodyType2D::Dynamic;
  Collider2D* hull = Listening(Box({0, 0}, {2, 2}), "ship", &dynamic);
  auto* wing = Make(Box({1, 0}), "wing");
  wing->gameObject().transform().SetParent(&hull->gameObject().transform());
  Listening(Box({2, 0}), "rock");
  // The wing (x 0.5 to 1.5) overlaps the hull and touches the rock (from 1.5); the hull (to 1)
  // does not reach the rock. The ship's object hears its wing's contact.
  EXPECT_EQ(Step(), (Log{"ship: collision enter rock", "rock: collision enter wing"}));
}

TEST_F(Physics2DTest, PathIndicesOutsideTheListThrow) {
  auto* polygon = GameObject::Create("polygon")->AddComponent<PolygonCollider2D>();
  polygon->SetPath(1, {{0, 0}, {1, 0}, {0, 1}});  // path 0 is left empty
  ASSERT_EQ(polygon->pathCount(), 2);
  EXPECT_TRUE(polygon->GetPath(0).empty());
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const std::vector<Case> cases{
      {"get below 0", [&] { polygon->GetPath(-1); }},
      {"get past the last", [&] { polygon->GetPath(2); }},
      {"set below 0", [&] { polygon->SetPath(-1, {{0, 0}, {1, 0}, {0, 1}}); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.call(), std::out_of_range) << c.what;
  EXPECT_EQ(polygon->pathCount(), 2);
}

TEST_F(Physics2DTest, TemplatesBuildBodiesAndColliders) {
  Physics2DComponentTypes::Register();
  auto tmpl = ObjectTemplate::FromJson("Assets/Hero.template", nlohmann::json::parse(R"({
    "name": "Hero", "components": [{"type": "Rigidbody2D", "properties": {"bodyType": 1}},
                                   {"type": "CircleCollider2D", "properties": {"radius": 2, "isTrigger": true}}],
    "children": [{"name": "Shield", "components": [
      {"type": "PolygonCollider2D", "properties": {"paths": [[[0, 0], [1, 0], [0, 1]]], "offset": [3, 0]}}]}]})"));
  GameObject* hero = tmpl->Instantiate();
  EXPECT_EQ(hero->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  EXPECT_FLOAT_EQ(hero->GetComponent<CircleCollider2D>()->radius, 2);
  EXPECT_TRUE(hero->GetComponent<CircleCollider2D>()->isTrigger);
  auto* shield = hero->GetChild(0)->GetComponent<PolygonCollider2D>();
  ASSERT_EQ(shield->pathCount(), 1);
  EXPECT_EQ(shield->GetPath(0)[1], (Vector2{1, 0}));
  EXPECT_EQ(shield->attachedRigidbody(), hero->GetComponent<Rigidbody2D>());

  auto bad = ObjectTemplate::FromJson("Assets/Bad.template", nlohmann::json::parse(R"({
    "name": "Bad", "components": [{"type": "PolygonCollider2D", "properties": {"paths": [[[0, 0], [1]]]}}]})"));
  EXPECT_THROW(bad->Instantiate(), std::invalid_argument);
}

}  // namespace
