/*
 * Builds UI components from the JSON properties of object templates. Register() hands
 * ObjectTemplate a factory for each component name; a factory adds the component to the object,
 * then fills its fields from the properties, mostly passing the field's present value as the
 * fallback so that defaults stay in the component classes. Sprites named by path go through
 * LoadSprite(), which uses one loader shared by the whole process, so a loader must be set before
 * the templates that need it are instantiated.
 */
#include "platform/engine/ui/UIComponentTypes.h"

#include <stdexcept>
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/Resources.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RawImage.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/SpriteRenderer.h"
#include "platform/engine/ui/Text.h"

namespace engine {
namespace {

using json = nlohmann::json;

// The static is built on the first call, so a loader can be set even while other files' globals
// are still being initialised. It starts empty, which LoadSprite() reads as no loader.
UIComponentTypes::SpriteLoader& Loader() {
  static UIComponentTypes::SpriteLoader loader;
  return loader;
}

// Takes exactly count numbers, no more and no fewer. The key must exist, since at() throws the
// json library's own exception otherwise; both callers test contains() first.
std::vector<float> Numbers(const json& p, const char* key, size_t count) {
  const json& v = p.at(key);
  if (!v.is_array() || v.size() != count) {
    throw std::invalid_argument(std::string("property \"") + key + "\" is not " +
                                std::to_string(count) + " numbers");
  }
  std::vector<float> out;
  for (const auto& n : v) {
    if (!n.is_number()) throw std::invalid_argument(std::string("property \"") + key + "\" is not numbers");
    out.push_back(n.get<float>());
  }
  return out;
}

// An absent or empty path means no sprite and does not reach the loader.
std::shared_ptr<Sprite> SpriteProperty(const json& p, const char* key = "sprite") {
  std::string path = UIComponentTypes::Read<std::string>(p, key, "");
  return path.empty() ? nullptr : UIComponentTypes::LoadSprite(path);
}

// Works for a class with text, fontSize, color and raycastTarget members; a property left out
// keeps what the new label was constructed with.
template <class Label>
Component* MakeLabel(GameObject& o, const json& p) {
  auto* label = o.AddComponent<Label>();
  label->text = UIComponentTypes::Read<std::string>(p, "text", label->text);
  label->fontSize = UIComponentTypes::Read<int>(p, "fontSize", label->fontSize);
  label->color = UIComponentTypes::ReadColor(p, "color", label->color);
  label->raycastTarget = UIComponentTypes::Read<bool>(p, "raycastTarget", label->raycastTarget);
  return label;
}

// "options": [{"text": ..., "image": sprite path}, ...], "value", and the caption's "captionText"
// and "captionImage" as paths below the dropdown.
template <class D>
Component* MakeDropdown(GameObject& o, const json& p) {
  auto* d = o.AddComponent<D>();
  d->captionTextPath = UIComponentTypes::Read<std::string>(p, "captionText", "");
  d->captionImagePath = UIComponentTypes::Read<std::string>(p, "captionImage", "");
  d->interactable = UIComponentTypes::Read<bool>(p, "interactable", d->interactable);
  typename D::OptionList options;
  if (p.contains("options")) {
    const json& list = p.at("options");
    // Looping over a json object would visit its values without complaint, so the list shape is
    // tested here.
    if (!list.is_array()) throw std::invalid_argument("property \"options\" is not a list");
    for (const json& item : list) {
      // Read() finds no key in a bare string such as "Red" and would return the fallbacks, giving
      // a blank option instead of an error.
      if (!item.is_object()) throw std::invalid_argument("an option is not an object");
      auto option = std::make_shared<typename D::OptionData>();
      option->text = UIComponentTypes::Read<std::string>(item, "text", "");
      option->image = SpriteProperty(item, "image");
      options.push_back(std::move(option));
    }
  }
  d->SetOptions(std::move(options));
  d->SetValueWithoutNotify(UIComponentTypes::Read<int>(p, "value", 0));
  return d;
}

}  // namespace

Vector2 UIComponentTypes::ReadVector2(const json& p, const char* key, Vector2 fallback) {
  // The fallback is for a missing key only; a key set to null is present and throws in Numbers().
  if (!p.contains(key)) return fallback;
  auto n = Numbers(p, key, 2);
  return {n[0], n[1]};
}

Color UIComponentTypes::ReadColor(const json& p, const char* key, Color fallback) {
  if (!p.contains(key)) return fallback;
  auto n = Numbers(p, key, 4);
  return {n[0], n[1], n[2], n[3]};
}

// An empty function puts the built-in resources back, as LoadSprite() tests the loader at each
// call.
void UIComponentTypes::SetSpriteLoader(SpriteLoader loader) { Loader() = std::move(loader); }

std::shared_ptr<Sprite> UIComponentTypes::LoadSprite(std::string_view path) {
  // The loader's answer is final: a null from it does not lead to a try in Resources.
  if (Loader()) return Loader()(path);
  return Resources::Load<Sprite>(path);
}

void UIComponentTypes::Register() {
  ObjectTemplate::RegisterComponent("RectTransform", [](GameObject& o, const json& p) -> Component* {
    auto* rt = o.AddComponent<RectTransform>();
    rt->anchorMin = ReadVector2(p, "anchorMin", rt->anchorMin);
    rt->anchorMax = ReadVector2(p, "anchorMax", rt->anchorMax);
    rt->pivot = ReadVector2(p, "pivot", rt->pivot);
    rt->sizeDelta = ReadVector2(p, "sizeDelta", rt->sizeDelta);
    // Last, because SetAnchoredPosition() turns the value into a local position using the anchors,
    // pivot and parent rectangle of this moment. When the key is absent the local position is left
    // alone, which a fallback of zero would not do.
    if (p.contains("anchoredPosition")) rt->SetAnchoredPosition(ReadVector2(p, "anchoredPosition", {}));
    return rt;
  });
  ObjectTemplate::RegisterComponent("Canvas", [](GameObject& o, const json& p) -> Component* {
    auto* c = o.AddComponent<Canvas>();
    c->sortingOrder = Read<int>(p, "sortingOrder", c->sortingOrder);
    c->scaleFactor = Read<float>(p, "scaleFactor", c->scaleFactor);
    c->overrideSorting = Read<bool>(p, "overrideSorting", c->overrideSorting);
    return c;
  });
  ObjectTemplate::RegisterComponent("GraphicRaycaster", [](GameObject& o, const json& p) -> Component* {
    auto* r = o.AddComponent<GraphicRaycaster>();
    r->ignoreReversedGraphics = Read<bool>(p, "ignoreReversedGraphics", r->ignoreReversedGraphics);
    return r;
  });
  ObjectTemplate::RegisterComponent("CanvasGroup", [](GameObject& o, const json& p) -> Component* {
    auto* g = o.AddComponent<CanvasGroup>();
    g->alpha = Read<float>(p, "alpha", g->alpha);
    g->interactable = Read<bool>(p, "interactable", g->interactable);
    g->blocksRaycasts = Read<bool>(p, "blocksRaycasts", g->blocksRaycasts);
    g->ignoreParentGroups = Read<bool>(p, "ignoreParentGroups", g->ignoreParentGroups);
    return g;
  });
  ObjectTemplate::RegisterComponent("Camera", [](GameObject& o, const json& p) -> Component* {
    auto* c = o.AddComponent<Camera>();
    c->orthographic = Read<bool>(p, "orthographic", c->orthographic);
    c->orthographicSize = Read<float>(p, "orthographicSize", c->orthographicSize);
    c->fieldOfView = Read<float>(p, "fieldOfView", c->fieldOfView);
    c->depth = Read<float>(p, "depth", c->depth);
    return c;
  });
  ObjectTemplate::RegisterComponent("EventSystem", [](GameObject& o, const json&) -> Component* {
    return o.AddComponent<EventSystem>();
  });
  ObjectTemplate::RegisterComponent("ScrollRect", [](GameObject& o, const json& p) -> Component* {
    auto* s = o.AddComponent<ScrollRect>();
    // Only the paths are stored; ScrollRect looks the objects up on use, so the children need not
    // exist yet.
    s->contentPath = Read<std::string>(p, "content", "");
    s->viewportPath = Read<std::string>(p, "viewport", "");
    s->horizontal = Read<bool>(p, "horizontal", s->horizontal);
    s->vertical = Read<bool>(p, "vertical", s->vertical);
    return s;
  });
  ObjectTemplate::RegisterComponent("Text", MakeLabel<Text>);
  ObjectTemplate::RegisterComponent("Dropdown", MakeDropdown<Dropdown>);
  ObjectTemplate::RegisterComponent("RichDropdown", MakeDropdown<RichDropdown>);
  ObjectTemplate::RegisterComponent("RichText", MakeLabel<RichText>);
  // The texture is not read from the template and stays null until code assigns it.
  ObjectTemplate::RegisterComponent("RawImage", [](GameObject& o, const json& p) -> Component* {
    auto* image = o.AddComponent<RawImage>();
    image->color = ReadColor(p, "color", image->color);
    image->raycastTarget = Read<bool>(p, "raycastTarget", image->raycastTarget);
    return image;
  });
  ObjectTemplate::RegisterComponent("Image", [](GameObject& o, const json& p) -> Component* {
    auto* image = o.AddComponent<Image>();
    image->sprite = SpriteProperty(p);
    image->color = ReadColor(p, "color", image->color);
    image->raycastTarget = Read<bool>(p, "raycastTarget", image->raycastTarget);
    // Needs the sprite set above and a RectTransform already on the object; it replaces that
    // rectangle's sizeDelta and anchorMax.
    if (Read<bool>(p, "nativeSize", false)) image->SetNativeSize();
    return image;
  });
  ObjectTemplate::RegisterComponent("SpriteRenderer", [](GameObject& o, const json& p) -> Component* {
    auto* r = o.AddComponent<SpriteRenderer>();
    r->sprite = SpriteProperty(p);
    r->color = ReadColor(p, "color", r->color);
    // Independent of the sprite's pixel size: without the property it stays 1 by 1.
    r->size = ReadVector2(p, "size", r->size);
    r->flipX = Read<bool>(p, "flipX", r->flipX);
    r->flipY = Read<bool>(p, "flipY", r->flipY);
    r->sortingOrder = Read<int>(p, "sortingOrder", r->sortingOrder);
    return r;
  });
}

}  // namespace engine
