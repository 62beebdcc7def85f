// Input relays, the camera follow and the skeleton bounding box.
#include <cmath>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/physics2d/Physics2D.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaStack.h"
#include "presentation/BasicCameraFollow.h"
#include "presentation/ButtonUtils.h"
#include "presentation/CameraPPV.h"
#include "presentation/ColliderEvent2D.h"
#include "presentation/ScrollViewUtils.h"
#include "presentation/SkeletonBoundingBoxUpdate.h"
#include "presentation/TouchListener.h"

using engine::Engine;
using engine::GameObject;
using engine::Vector3;

namespace {

class InputRelaysTest : public testsupport::EngineTest {};

// Touches reach the press and drag relays through the event system.
TEST_F(InputRelaysTest, TouchesReachThePressAndDragRelays) {
  auto* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::GraphicRaycaster>();
  engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
  auto* view = GameObject::Create("View", canvas);
  view->AddComponent<engine::RectTransform>()->sizeDelta = {600, 600};
  view->AddComponent<engine::Image>();
  auto* drags = view->AddComponent<ScrollViewUtils>();
  auto* button = GameObject::Create("Button", view);
  button->AddComponent<engine::RectTransform>()->sizeDelta = {100, 100};  // x 590..690
  button->AddComponent<engine::Image>();
  auto* presses = button->AddComponent<ButtonUtils>();
  std::vector<std::string> calls;
  presses->onPointerDown = [&] { calls.push_back("down"); };
  presses->onPointerUp = [&] { calls.push_back("up"); };
  drags->onBeginDrag = [&] { calls.push_back("begin"); };
  drags->onDrag = [&] { calls.push_back("drag"); };
  drags->onEndDrag = [&] { calls.push_back("end"); };
  auto move = [&](engine::Vector2 at) {
    engine::Input::SetTouch(0, at);
    Engine::Tick(1.0 / 60);
  };
  move({600, 360});
  move({700, 360});  // a drag begun on the button goes to the view, and releases the button
  engine::Input::EndTouch(0);
  Engine::Tick(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"down", "begin", "up", "drag", "end"}));
}

// The physics' contacts reach the scripts' actions; the staying ones are never raised.
TEST_F(InputRelaysTest, PhysicsContactsReachTheScriptsActions) {
  auto* hero = GameObject::Create("hero");
  hero->AddComponent<engine::Rigidbody2D>();
  hero->AddComponent<engine::CircleCollider2D>()->radius = 1;
  auto* relay = hero->AddComponent<ColliderEvent2D>();
  auto* coin = GameObject::Create("coin");
  coin->transform().SetLocalPosition({5, 0, 0});
  coin->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
  auto* wall = GameObject::Create("wall");
  wall->transform().SetLocalPosition({-5, 0, 0});
  wall->AddComponent<engine::BoxCollider2D>();

  auto machine = LuaManager::CreateMachine();
  lua_State* L = machine->State();
  script::PushValue(L, relay);
  lua_setglobal(L, "relay");
  machine->DoString(R"(
    calls = {}
    relay.onTriggerStay = function() calls[#calls + 1] = "trigger stay" end
    relay.onCollisionStay = function() calls[#calls + 1] = "collision stay" end
    relay.onTriggerEnter = function(other) calls[#calls + 1] = "enter " .. other.gameObject.name end
    relay.onTriggerExit = function(other) calls[#calls + 1] = "exit " .. other.gameObject.name end
    relay.onCollisionEnter = function(c)
      calls[#calls + 1] = "hit " .. c.gameObject.name .. " by " .. c.otherCollider.gameObject.name
      assert(c.rigidbody == nil and c.otherRigidbody ~= nil and c.relativeVelocity.x == 0)
    end
    relay.onCollisionExit = function(c) calls[#calls + 1] = "off " .. c.collider.gameObject.name end
  )");
  auto step = [&](float x) {
    hero->transform().SetLocalPosition({x, 0, 0});
    Engine::Tick(0.02);
  };
  step(0);
  step(4);   // over the coin
  step(4.2f);
  step(0);
  step(-4);  // against the wall
  step(-4);
  step(0);
  machine->DoString(R"(
    local want = {"enter coin", "exit coin", "hit wall by hero", "off wall"}
    assert(#calls == #want, table.concat(calls, ", "))
    for i, w in ipairs(want) do assert(calls[i] == w, table.concat(calls, ", ")) end
  )");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(InputRelaysTest, RelaysCallWhatIsSetAndDropTheRest) {
  auto* go = GameObject::Create("relays");
  auto* scroll = go->AddComponent<ScrollViewUtils>();
  auto* button = go->AddComponent<ButtonUtils>();
  auto* touch = go->AddComponent<TouchListener>();
  auto* contacts = go->AddComponent<ColliderEvent2D>();
  auto* other = GameObject::Create("other")->AddComponent<engine::PolygonCollider2D>();
  const engine::PointerEventData pointer{{5, 6}, {}, {}, 0};
  std::vector<std::string> calls;

  // Nothing set: every event is dropped without a failure.
  scroll->OnBeginDrag(pointer);
  button->OnPointerDown(pointer);
  touch->Press({1, 2});
  touch->Click();
  contacts->OnTriggerEnter2D(other);
  contacts->OnCollisionEnter2D({});
  // Only the staying actions set: they are never raised.
  contacts->onTriggerStay = [&](engine::Collider2D*) { calls.push_back("stay"); };
  contacts->onCollisionStay = [&](const engine::Collision2D&) { calls.push_back("stay"); };
  contacts->OnTriggerEnter2D(other);
  contacts->OnTriggerExit2D(other);
  EXPECT_TRUE(calls.empty());

  scroll->onBeginDrag = [&] { calls.push_back("begin"); };
  scroll->onDrag = [&] { calls.push_back("drag"); };
  scroll->onEndDrag = [&] { calls.push_back("end"); };
  button->onPointerDown = [&] { calls.push_back("down"); };
  button->onPointerUp = [&] { calls.push_back("up"); };
  touch->OnTouchPress = [&](engine::Vector2 p) { calls.push_back("press " + std::to_string(int(p.x))); };
  touch->OnLongPress = [&] { calls.push_back("long"); };
  contacts->onTriggerEnter = [&](engine::Collider2D* c) { calls.push_back(c == other ? "enter" : "?"); };
  contacts->onCollisionExit = [&](const engine::Collision2D&) { calls.push_back("apart"); };
  scroll->OnBeginDrag(pointer);
  scroll->OnDrag(pointer);
  scroll->OnEndDrag(pointer);
  button->OnPointerDown(pointer);
  button->OnPointerUp(pointer);
  touch->Press({3, 4});
  touch->LongPress();
  touch->Cancel();
  contacts->OnTriggerEnter2D(other);
  contacts->OnCollisionExit2D({});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "drag", "end", "down", "up", "press 3", "long", "enter", "apart"}));

  scroll->onDrag = nullptr;  // unset again
  scroll->OnDrag(pointer);
  EXPECT_EQ(calls.size(), 9u);
}

TEST_F(InputRelaysTest, CameraFollowStepMatchesTheSmoothDamp) {
  // From (0, 0) towards a target 10 to the right, speed 1, 1/60 s: by hand,
  // omega = 2, x = 1/30, k = 1 / (1 + x + 0.48 x^2 + 0.235 x^3); d is cut to 1/60, so
  // out = 1/60 + (-1/60 + (10 - 2/60) / 60) * k.
  const double x = 1.0 / 30;
  const double k = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  const double expected = 1.0 / 60 + (-1.0 / 60 + (10 - 2.0 / 60) / 60) * k;
  const Vector3 out = BasicCameraFollow::SmoothDamp({0, 0, -10}, {10, 0, -10}, {10, 0, 0}, 1.0f / 60);
  EXPECT_NEAR(out.x, expected, 1e-5);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, -10);
}

TEST_F(InputRelaysTest, CameraApproachesWithoutPassingAndStaysInBounds) {
  auto* target = GameObject::Create("hero");
  target->transform().SetPosition({10, 0, 0});
  auto* cameraObject = GameObject::Create("camera");
  cameraObject->transform().SetPosition({0, 0, -10});
  auto* follow = cameraObject->AddComponent<BasicCameraFollow>();
  follow->Init(target, 2, -100, 8, -1, 1);
  EXPECT_EQ(cameraObject->transform().position(), (Vector3{10, 0, -10}));  // on the target, its depth kept
  cameraObject->transform().SetPosition({0, 0, -10});

  float previous = 0;
  for (int i = 0; i < 600; ++i) {
    Engine::Tick(1.0 / 60);
    const Vector3 p = cameraObject->transform().position();
    ASSERT_GE(p.x, previous) << i;
    ASSERT_LE(p.x, 8) << i;  // the bound wins over the target
    EXPECT_EQ(p.z, -10);
    previous = p.x;
  }
  EXPECT_FLOAT_EQ(previous, 8);

  // Without bounds in the way the camera closes in and never passes the target.
  follow->maxX = 100;
  for (int i = 0; i < 600; ++i) {
    Engine::Tick(1.0 / 60);
    ASSERT_LE(cameraObject->transform().position().x, 10) << i;
  }
  EXPECT_NEAR(cameraObject->transform().position().x, 10, 1e-3);

  engine::Object::Destroy(target);
  Engine::Tick(1.0 / 60);
  const Vector3 kept = cameraObject->transform().position();
  Engine::Tick(1.0 / 60);
  EXPECT_EQ(cameraObject->transform().position(), kept);
}

TEST_F(InputRelaysTest, BoundingBoxFollowsItsSlotEveryTenthOfASecond) {
  auto skeleton = std::make_shared<engine::Skeleton>();
  auto bone = std::make_shared<engine::Bone>(engine::Bone{"arm", {1, 1}});
  auto slot = std::make_shared<engine::Slot>(engine::Slot{"Shield", 3, bone});
  skeleton->slots.push_back(slot);
  auto skin = std::make_shared<engine::Skin>("default");
  auto box = std::make_shared<engine::BoundingBoxAttachment>();
  box->name = "Shield";
  box->vertices = {{0, 0}, {1, 0}, {1, 1}};
  skin->SetAttachment(3, "Shield", box);
  skeleton->data->skins.push_back(skin);

  auto* rig = GameObject::Create("rig");
  auto* follower = rig->AddComponent<engine::BoneFollower>();
  follower->skeleton = skeleton;
  auto* go = GameObject::Create("[BoundingBox]Shield");
  go->SetActive(false);
  auto* collider = go->AddComponent<engine::PolygonCollider2D>();
  auto* update = go->AddComponent<SkeletonBoundingBoxUpdate>();
  update->skeletonBone = follower;
  go->SetActive(true);
  ASSERT_NE(update->box, nullptr);

  Engine::Tick(0.06);
  EXPECT_EQ(collider->pathCount(), 0);  // not before one interval
  Engine::Tick(0.06);
  ASSERT_EQ(collider->pathCount(), 1);
  EXPECT_EQ(collider->GetPath(0), (std::vector<engine::Vector2>{{1, 1}, {2, 1}, {2, 2}}));
  bone->worldPosition = {5, 5};
  Engine::Tick(0.06);
  EXPECT_EQ(collider->GetPath(0)[0], (engine::Vector2{1, 1}));  // the remainder was dropped at the reset
  Engine::Tick(0.05);
  EXPECT_EQ(collider->GetPath(0)[0], (engine::Vector2{5, 5}));
}

TEST_F(InputRelaysTest, ColourGradingThroughTheVolume) {
  auto* go = GameObject::Create("ppv");
  auto* volume = go->AddComponent<engine::PostProcessVolume>();
  go->SetActive(false);
  auto* handle = go->AddComponent<CameraPPV>();
  handle->ppv = volume;
  go->SetActive(true);
  EXPECT_EQ(CameraPPV::Instance(), handle);
  EXPECT_EQ(handle->GetColorGrading(), nullptr);
  volume->profile = std::make_shared<engine::PostProcessProfile>();
  volume->profile->colorGrading = std::make_shared<engine::ColorGrading>();
  EXPECT_EQ(handle->GetColorGrading(), volume->profile->colorGrading);
}

TEST_F(InputRelaysTest, ScriptsSetTheActions) {
  auto* touch = GameObject::Create("touch")->AddComponent<TouchListener>();
  auto machine = LuaManager::CreateMachine();
  script::Stack<TouchListener*>::Push(machine->State(), touch);
  lua_setglobal(machine->State(), "touch");
  machine->DoString(R"(
    pressed = nil
    touch.OnTouchPress = function(pos) pressed = pos.x + pos.y end
    touch:Press({x = 2, y = 3})
    assert(pressed == 5)
    touch.OnTouchPress = nil
    touch:Press({x = 1, y = 1})
    assert(pressed == 5)
  )");
  touch->Click();  // not set: dropped
}

}  // namespace
