// The UI layer of the engine: rectangle layout, group alpha, scroll views, the input dispatcher,
// and UI templates (paths resolved on each copy, sprites at their native size, wakes at the first
// activation).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/UIComponentTypes.h"

using namespace engine;

namespace {

class UIWidgetTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UIComponentTypes::Register();
  }
  void TearDown() override {
    UIComponentTypes::SetSpriteLoader(nullptr);
    EngineTest::TearDown();
  }
};

RectTransform* Rect(GameObject* o, Vector2 size, Vector2 pivot = {0.5f, 0.5f}) {
  auto* rt = o->AddComponent<RectTransform>();
  rt->sizeDelta = size;
  rt->pivot = pivot;
  return rt;
}

TEST_F(UIWidgetTest, AnchoredPositionAndSizeFollowTheParentRectangle) {
  struct Case {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchored;
    Vector3 local;
    Vector2 size;
  };
  // Parent: 400 x 200 with its pivot at the bottom-left, so its rectangle spans (0,0)-(400,200).
  const std::vector<Case> cases = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, -5}, {210, 95, 0}, {100, 50}},
      {"top-left, own pivot top-left", {0, 1}, {0, 1}, {0, 1}, {100, 100}, {30, -20}, {30, 180, 0}, {100, 100}},
      {"stretched across, pivot centre", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {200, 100, 0}, {380, 160}},
      {"stretched in width, pivot right", {0, 0.5f}, {1, 0.5f}, {1, 0.5f}, {0, 30}, {-5, 0}, {395, 100, 0}, {400, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* parent = GameObject::Create("Parent");
    Rect(parent, {400, 200}, {0, 0});
    auto* child = GameObject::Create("Child", parent);
    auto* rt = child->AddComponent<RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->sizeDelta = c.sizeDelta;
    rt->SetAnchoredPosition(c.anchored);
    EXPECT_EQ(child->transform().localPosition(), c.local);
    EXPECT_EQ(rt->anchoredPosition(), c.anchored);
    EXPECT_EQ(rt->size(), c.size);
    Object::Destroy(parent);
    Engine::FlushDestroys();
  }
}

TEST_F(UIWidgetTest, SetSizeWithCurrentAnchorsKeepsTheStretch) {
  auto* parent = GameObject::Create("Parent");
  Rect(parent, {300, 600});
  auto* rt = GameObject::Create("Content", parent)->AddComponent<RectTransform>();
  rt->anchorMin = {0, 1};
  rt->anchorMax = {1, 1};  // stretched in width
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 300);
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 2500);
  EXPECT_EQ(rt->sizeDelta, (Vector2{0, 2500}));
  EXPECT_EQ(rt->size(), (Vector2{300, 2500}));
  EXPECT_EQ(rt->rect().y, -0.5f * 2500);
}

TEST_F(UIWidgetTest, GroupAlphaMultipliesDownTheTreeUntilAGroupIgnoresItsParents) {
  auto* root = GameObject::Create("Root");
  auto* mid = GameObject::Create("Mid", root);
  auto* leaf = GameObject::Create("Leaf", mid);
  root->AddComponent<CanvasGroup>()->alpha = 0.5f;
  auto* midGroup = mid->AddComponent<CanvasGroup>();
  midGroup->alpha = 0.5f;
  EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.25f);
  midGroup->SetEnabled(false);
  EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.5f);
  midGroup->SetEnabled(true);
  midGroup->ignoreParentGroups = true;
  EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.5f);
}

TEST_F(UIWidgetTest, NormalisedScrollPositionMovesTheContent) {
  auto* view = GameObject::Create("View");
  Rect(view, {200, 400}, {0, 1});
  auto* scroll = view->AddComponent<ScrollRect>();
  auto* content = GameObject::Create("Content", view);
  auto* rt = Rect(content, {200, 1400}, {0, 1});
  rt->anchorMin = rt->anchorMax = {0, 1};
  scroll->SetContent(rt);
  rt->SetAnchoredPosition({0, 0});  // at the top
  EXPECT_FLOAT_EQ(scroll->normalizedPosition().y, 1);
  scroll->SetNormalizedPosition({0, 0});  // at the bottom: moved up by 1400 - 400
  EXPECT_FLOAT_EQ(rt->anchoredPosition().y, 1000);
  scroll->SetNormalizedPosition({0, 0.5f});
  EXPECT_FLOAT_EQ(rt->anchoredPosition().y, 500);
  EXPECT_FLOAT_EQ(scroll->normalizedPosition().y, 0.5f);
}

TEST_F(UIWidgetTest, PointerInputFollowsTheDispatcherObjectAndItsParents) {
  auto* root = GameObject::Create("UIRoot");
  auto* dispatcher = GameObject::Create("EventSystem", root);
  EXPECT_FALSE(EventSystem::PointerInputOn());
  dispatcher->AddComponent<EventSystem>();
  EXPECT_TRUE(EventSystem::PointerInputOn());
  dispatcher->SetActive(false);
  EXPECT_FALSE(EventSystem::PointerInputOn());
  dispatcher->SetActive(true);
  root->SetActive(false);
  EXPECT_FALSE(EventSystem::PointerInputOn());
}

// Counts its wakes, to see when a template's component wakes.
struct WakeCounter : Component {
  static inline int wakes = 0;
  void Awake() override { ++wakes; }
};

TEST_F(UIWidgetTest, TemplatesBuildWidgetsResolvePathsAndWakeAtFirstActivation) {
  auto sprite = std::make_shared<Sprite>("Assets/UI/icon.png", "icon");
  sprite->rect = {0, 0, 64, 32};
  std::vector<std::string> asked;
  UIComponentTypes::SetSpriteLoader([&](std::string_view path) {
    asked.emplace_back(path);
    return sprite;
  });
  ObjectTemplate::RegisterComponent("WakeCounter", [](GameObject& o, const nlohmann::json&) -> Component* {
    return o.AddComponent<WakeCounter>();
  });
  WakeCounter::wakes = 0;
  auto tmpl = ObjectTemplate::FromJson("Assets/UI/List.template", nlohmann::json::parse(R"({
    "name": "List",
    "components": [{"type": "RectTransform", "properties": {"sizeDelta": [300, 600], "pivot": [0, 1]}},
                   {"type": "ScrollRect", "properties": {"content": "Viewport/Content", "horizontal": false}}],
    "children": [
      {"name": "Viewport", "components": [{"type": "RectTransform"}],
       "children": [{"name": "Content", "components": [{"type": "RectTransform"}]}]},
      {"name": "Cell", "active": false,
       "components": [{"type": "RectTransform", "properties": {"anchorMin": [0, 1], "anchorMax": [0, 1]}},
                      {"type": "WakeCounter"}],
       "children": [{"name": "Icon", "components": [{"type": "RectTransform"},
                       {"type": "Image", "properties": {"sprite": "Assets/UI/icon.png", "nativeSize": true}}]},
                    {"name": "Label", "components": [{"type": "Text", "properties": {"text": "row"}}]}]}
    ]})"));
  GameObject* list = tmpl->Instantiate();
  auto* scroll = list->GetComponent<ScrollRect>();
  ASSERT_NE(scroll->content(), nullptr);
  EXPECT_EQ(&scroll->content()->gameObject(), FindByPath(*list, "Viewport/Content"));
  EXPECT_FALSE(scroll->horizontal);
  EXPECT_EQ(asked, std::vector<std::string>{"Assets/UI/icon.png"});

  // The image took the sprite's size; the inactive cell has not woken.
  GameObject* cell = FindByPath(*list, "Cell");
  ASSERT_NE(cell, nullptr);
  GameObject* icon = FindByPath(*cell, "Icon");
  EXPECT_EQ(icon->GetComponent<Image>()->sprite, sprite);
  EXPECT_EQ(RectTransform::Of(*icon)->size(), (Vector2{64, 32}));
  EXPECT_EQ(FindByPath(*list, "Cell/Label")->GetComponent<Text>()->text, "row");
  EXPECT_EQ(FindByPath(*list, "Cell/Missing"), nullptr);
  EXPECT_EQ(WakeCounter::wakes, 0);

  // A copy of the cell starts inactive and wakes when first activated; a copy of the list finds
  // its own content.
  GameObject* copy = Object::Instantiate(*cell, list);
  EXPECT_EQ(WakeCounter::wakes, 0);
  copy->SetActive(true);
  EXPECT_EQ(WakeCounter::wakes, 1);
  GameObject* listCopy = Object::Instantiate(*list);
  EXPECT_EQ(&listCopy->GetComponent<ScrollRect>()->content()->gameObject(),
            FindByPath(*listCopy, "Viewport/Content"));
  ObjectTemplate::UnregisterComponent("WakeCounter");
}

TEST_F(UIWidgetTest, ATemplatePropertyOfTheWrongShapeIsNamedAndLeavesNoObject) {
  auto tmpl = ObjectTemplate::FromJson("Assets/UI/Bad.template", nlohmann::json::parse(R"({
    "name": "Bad", "children": [{"name": "Child",
      "components": [{"type": "RectTransform", "properties": {"pivot": [0.5]}}]}]})"));
  try {
    tmpl->Instantiate();
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"pivot\""), std::string::npos) << e.what();
  }
  Engine::FlushDestroys();
  EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0);
}

}  // namespace
