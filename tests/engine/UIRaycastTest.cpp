// The event system's raycast over the UI and the touches and mouse that drive it: which graphics
// lie under a screen point, in which order, and what hides them.
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/input/InputScript.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/EventHandlers.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"

namespace {

using namespace engine;

// The screen is 1280 x 720: a root canvas's origin is at (640, 360).
class UIRaycastTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    events = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  }

  Canvas* MakeCanvas(const char* name, int sortingOrder, GameObject* parent = nullptr) {
    auto* go = GameObject::Create(name, parent);
    go->AddComponent<RectTransform>()->sizeDelta = {1280, 720};
    auto* canvas = go->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    go->AddComponent<GraphicRaycaster>();
    return canvas;
  }
  template <class G = Image>
  G* Add(const char* name, GameObject* parent, Vector2 at, Vector2 size) {
    auto* go = GameObject::Create(name, parent);
    auto* rect = go->AddComponent<RectTransform>();
    rect->sizeDelta = size;
    rect->SetAnchoredPosition(at);
    return go->AddComponent<G>();
  }
  std::vector<std::string> Under(Vector2 screen) {
    std::vector<std::string> names;
    for (const RaycastResult& r : events->RaycastAll(screen)) names.push_back(r.gameObject->name());
    return names;
  }

  EventSystem* events = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(UIRaycastTest, GraphicsUnderAPointTopmostFirst) {
  Canvas* main = MakeCanvas("Main", 0);
  GameObject* m = &main->gameObject();
  Add("Back", m, {0, 0}, {400, 400});                                 // x 440..840, y 160..560
  Add<Text>("Front", m, {100, 0}, {100, 100});                        // x 690..790, y 310..410
  Add("Quiet", m, {-100, 0}, {100, 100})->raycastTarget = false;      // x 490..590
  Add("Rotated", m, {-400, 0}, {100, 100})->gameObject().transform().SetLocalEulerAngles({0, 0, 45});
  Add("Turned", m, {400, 0}, {100, 100})->gameObject().transform().SetLocalEulerAngles({0, 180, 0});
  auto* hidden = Add("Hidden", m, {0, 250}, {100, 100});             // y 560..660
  hidden->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  auto* inner = Add("Inner", &hidden->gameObject(), {0, 0}, {50, 50});
  inner->gameObject().AddComponent<CanvasGroup>()->ignoreParentGroups = true;
  Add("Off", m, {0, -250}, {100, 100})->gameObject().SetActive(false);  // y 60..160

  Canvas* over = MakeCanvas("Over", 5);
  Add("Popup", &over->gameObject(), {100, 100}, {40, 40});            // x 720..760, y 440..480

  struct Case {
    Vector2 screen;
    Names under;
  };
  const Case cases[] = {
      {{740, 360}, {"Front", "Back"}},
      {{740, 460}, {"Popup", "Back"}},         // the canvas with the higher sorting order first
      {{540, 360}, {"Back"}},                  // not a raycast target
      {{440, 160}, {"Back"}},                  // left and bottom edges belong to the rectangle
      {{840, 360}, {}},                        // its right edge does not
      {{640, 560}, {}},                        // the top edge of Back is not in it
      {{640, 620}, {"Inner"}},                 // a group that ignores its parents lets it through
      {{640, 650}, {}},                        // Hidden itself is under a non-blocking group
      {{640, 100}, {}},                        // inactive
      {{240 + 45, 360 + 45}, {}},              // inside the unrotated square, outside the diamond
      {{240 + 60, 360}, {"Rotated"}},          // within the diamond's half diagonal (70.7)
      {{1040, 360}, {}},                       // turned away from the screen
      {{10, 10}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Under(c.screen), c.under) << c.screen.x << ", " << c.screen.y;

  // Without the raycaster, the canvas's graphics are not hit.
  over->gameObject().GetComponent<GraphicRaycaster>()->SetEnabled(false);
  EXPECT_EQ(Under({740, 460}), (Names{"Back"}));
}

TEST_F(UIRaycastTest, ScaleCamerasAndNestedCanvases) {
  Canvas* scaled = MakeCanvas("Scaled", 0);
  scaled->scaleFactor = 2;
  Add("Big", &scaled->gameObject(), {0, 0}, {100, 100});  // 200 pixels wide: x 540..740
  // A camera canvas covers its camera's viewport, the right half of the screen.
  auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
  camera->rect = {0.5f, 0, 0.5f, 1};
  Canvas* world = MakeCanvas("World", 10);
  world->worldCamera = camera;
  Add("Right", &world->gameObject(), {0, 0}, {200, 720});  // centred on x 960: 860..1060 and
  Add("Wide", &world->gameObject(), {-220, 0}, {100, 100}); // 640..740, left of the viewport half
  // A canvas below Scaled with its own sorting and raycaster.
  Canvas* nested = MakeCanvas("Nested", 20, &scaled->gameObject());
  nested->overrideSorting = true;
  Add("Badge", &nested->gameObject(), {40, 0}, {20, 20});  // x 700..740

  EXPECT_EQ(Under({545, 360}), (Names{"Big"}));
  EXPECT_EQ(Under({720, 360}), (Names{"Badge", "Big", "Wide"}));  // overlay canvases over cameras
  EXPECT_EQ(Under({960, 0}), (Names{"Right"}));
  EXPECT_EQ(Under({630, 360}), (Names{"Big"}));  // Wide starts at 640 on a camera from 640

  nested->sortingOrder = -5;  // its own order, now under Scaled's
  EXPECT_EQ(Under({720, 360}), (Names{"Big", "Badge", "Wide"}));
  nested->overrideSorting = false;  // drawn with Scaled then, in hierarchy order: after Big
  EXPECT_EQ(Under({720, 360}), (Names{"Badge", "Big", "Wide"}));
  nested->SetEnabled(false);  // its graphics join Scaled's, drawn after Big
  EXPECT_EQ(Under({720, 360}), (Names{"Badge", "Big", "Wide"}));
  nested->SetEnabled(true);   // a canvas of their own again, now without a raycaster
  nested->gameObject().GetComponent<GraphicRaycaster>()->SetEnabled(false);
  EXPECT_EQ(Under({720, 360}), (Names{"Big", "Wide"}));
}

TEST_F(UIRaycastTest, TouchesAgeByFrameAndDrivePointerOver) {
  Canvas* main = MakeCanvas("Main", 0);
  Add("Button", &main->gameObject(), {0, 0}, {100, 100});  // x 590..690, y 310..410

  Input::SetTouch(3, {600, 320});
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_TRUE(events->IsPointerOverGameObject(3));
  EXPECT_FALSE(events->IsPointerOverGameObject(4));
  Engine::Tick(1.0 / 60);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);

  Input::SetTouch(3, {100, 100});
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{-500, -220}));
  EXPECT_FALSE(events->IsPointerOverGameObject(3));
  Input::SetTouch(3, {650, 350});
  EXPECT_TRUE(events->IsPointerOverGameObject(3));
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{50, 30}));  // since the last frame

  Input::EndTouch(3);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_FALSE(events->IsPointerOverGameObject(3));  // a lifted finger is over nothing
  Engine::Tick(1.0 / 60);
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_THROW(Input::GetTouch(0), std::out_of_range);

  Input::SetMousePosition({690, 410});
  EXPECT_FALSE(events->IsPointerOverGameObject());
  Input::SetMousePosition({689, 409});
  EXPECT_TRUE(events->IsPointerOverGameObject());
  events->SetEnabled(false);
  EXPECT_FALSE(events->IsPointerOverGameObject());
}

TEST_F(UIRaycastTest, AnInputScriptDrivesTouchesAndTheMouseByFrame) {
  auto script = InputScript::FromJson(nlohmann::json::parse(R"([
    {"frame": 2, "touch": 1, "at": [10, 20]},
    {"frame": 1, "mouse": [5, 6]},
    {"frame": 2, "touch": 1, "at": [30, 20]},
    {"frame": 4, "touch": 1, "up": true},
    {"frame": 4, "touch": 2, "at": [1, 1]},
    {"frame": 9, "touch": 2, "cancel": true}])"));
  auto frame = [&](long long n) {
    script.ApplyUpTo(n);
    std::vector<std::string> seen;
    for (int i = 0; i < Input::touchCount(); ++i) {
      const Touch t = Input::GetTouch(i);
      seen.push_back(std::to_string(t.fingerId) + "@" + std::to_string(int(t.position.x)) + "/" +
                     std::to_string(static_cast<int>(t.phase)));
    }
    Engine::Tick(1.0 / 60);
    return seen;
  };
  using Seen = std::vector<std::string>;
  EXPECT_EQ(frame(1), Seen{});
  EXPECT_EQ(Input::mousePosition(), (Vector2{5, 6}));
  EXPECT_EQ(frame(2), (Seen{"1@30/0"}));  // began and moved in one frame: still beginning
  EXPECT_EQ(frame(3), (Seen{"1@30/2"}));
  EXPECT_EQ(frame(4), (Seen{"1@30/3", "2@1/0"}));
  EXPECT_EQ(frame(10), (Seen{"2@1/4"}));  // a late driver catches up on what it missed
  EXPECT_EQ(frame(11), Seen{});

  const char* bad[] = {R"({"frame": 1})", R"([{"frame": 0, "mouse": [1, 1]}])", R"([{"frame": 1, "touch": 0}])",
                       R"([{"frame": 1, "touch": 0, "at": [1]}])", R"([{"frame": 1, "mouse": [1, 1], "touch": 0}])",
                       R"([{"frame": 1, "touch": 0, "up": "yes"}])", R"([{"frame": 1, "swipe": true}])"};
  for (const char* text : bad) EXPECT_THROW(InputScript::FromJson(nlohmann::json::parse(text)), std::invalid_argument) << text;
}

// Writes the pointer events its object hears.
class PointerLog : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerClickHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
 public:
  std::vector<std::string>* log = nullptr;
  bool drags = true;
  void OnPointerDown(const PointerEventData& e) override { Add("down", e); }
  void OnPointerUp(const PointerEventData& e) override { Add("up", e); }
  void OnPointerClick(const PointerEventData& e) override { Add("click", e); }
  void OnBeginDrag(const PointerEventData& e) override { Add("begin", e); }
  void OnDrag(const PointerEventData& e) override { Add("drag", e); }
  void OnEndDrag(const PointerEventData& e) override { Add("end", e); }

 private:
  void Add(const char* what, const PointerEventData& e) {
    log->push_back(gameObject().name() + " " + what + " " + std::to_string(int(e.position.x)));
  }
};

TEST_F(UIRaycastTest, TouchesPressClickAndDragWhatTheyHit) {
  std::vector<std::string> log;
  Canvas* main = MakeCanvas("Main", 0);
  auto* list = Add("List", &main->gameObject(), {0, 0}, {400, 400});  // x 440..840
  list->gameObject().AddComponent<PointerLog>()->log = &log;
  auto* button = GameObject::Create("Button", &list->gameObject());
  button->AddComponent<RectTransform>()->sizeDelta = {100, 100};       // x 590..690
  // The label on the button is hit; the press goes up to the button, which handles it.
  auto* label = Add<Text>("Label", button, {0, 0}, {100, 100});
  (void)label;
  auto* clicks = button->AddComponent<Button>();
  int clicked = 0;
  clicks->onClick = [&] { ++clicked; };

  auto frame = [&] {
    log.clear();
    Engine::Tick(1.0 / 60);
    return log;
  };
  using Log = std::vector<std::string>;
  // A tap on the button: pressed and clicked; the list (an ancestor) hears nothing.
  Input::SetTouch(0, {600, 360});
  EXPECT_EQ(frame(), Log{});
  Input::EndTouch(0);
  EXPECT_EQ(frame(), Log{});
  EXPECT_EQ(clicked, 1);

  // On the list: down, small moves stay a press, a longer one begins a drag; lifting releases,
  // clicks (still over the list) and ends the drag.
  Input::SetTouch(1, {460, 360});
  EXPECT_EQ(frame(), (Log{"List down 460"}));
  Input::SetTouch(1, {465, 360});
  EXPECT_EQ(frame(), Log{});
  Input::SetTouch(1, {480, 360});
  EXPECT_EQ(frame(), (Log{"List begin 480", "List drag 480"}));
  Input::SetTouch(1, {490, 360});
  EXPECT_EQ(frame(), (Log{"List drag 490"}));
  Input::EndTouch(1);
  EXPECT_EQ(frame(), (Log{"List up 490", "List click 490", "List end 490"}));

  // Lifted off the list: released, not clicked; a cancelled touch clicks nothing either.
  Input::SetTouch(2, {460, 360});
  frame();
  Input::SetTouch(2, {10, 10});
  frame();
  Input::EndTouch(2);
  EXPECT_EQ(frame(), (Log{"List up 10", "List end 10"}));
  Input::SetTouch(3, {460, 360});
  frame();
  Input::EndTouch(3, true);
  EXPECT_EQ(frame(), (Log{"List up 460"}));

  // A drag that starts on the button goes to the list, which drags; the button is not clicked.
  Input::SetTouch(4, {600, 360});
  frame();
  Input::SetTouch(4, {640, 360});
  EXPECT_EQ(frame(), (Log{"List begin 640", "List drag 640"}));
  Input::EndTouch(4);
  EXPECT_EQ(frame(), (Log{"List end 640"}));
  EXPECT_EQ(clicked, 1);

  // With the dispatcher off, touches reach nothing.
  events->gameObject().SetActive(false);
  Input::SetTouch(5, {460, 360});
  EXPECT_EQ(frame(), Log{});
}

}  // namespace
