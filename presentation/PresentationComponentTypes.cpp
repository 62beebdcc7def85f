/*
 * Ties the component names used in templates to factories that add the component to an object and
 * fill it from its JSON properties. Register runs the engine's own registrations first, then adds
 * these. Components with the same properties share one function template, instantiated per type.
 */
#include "presentation/PresentationComponentTypes.h"

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/physics2d/Physics2DComponentTypes.h"
#include "platform/engine/ui/UIComponentTypes.h"
#include "presentation/SpriteLanguage.h"
#include "presentation/TextLanguage.h"
#include "presentation/TextLanguageRich.h"
#include "presentation/UIBase.h"
#include "presentation/UIImageLanguage.h"
#include "presentation/UITableViewControl.h"

using engine::Component;
using engine::GameObject;
using engine::ObjectTemplate;
using engine::Physics2DComponentTypes;
using engine::UIComponentTypes;
using json = nlohmann::json;

namespace {

template <class Localised>
Component* MakeLocalisedLabel(GameObject& o, const json& p) {
  auto* c = o.AddComponent<Localised>();
  c->LanguageId = UIComponentTypes::Read<std::string>(p, "LanguageId", "");
  return c;
}

// "infoList": [{"languageType": 2, "sprite": "Assets/.../title_en.png"}, ...]
template <class List>
Component* MakeSpriteList(GameObject& o, const json& p) {
  // The component is added before the list is read, so an exception below comes when it is already
  // on the object, holding the entries that preceded the bad one.
  auto* c = o.AddComponent<List>();
  auto list = p.find("infoList");
  // A missing list is allowed and leaves infoList as it was constructed; only a list of the wrong
  // shape throws.
  if (list == p.end()) return c;
  if (!list->is_array()) throw std::invalid_argument("property \"infoList\" is not an array");
  for (const json& entry : *list) {
    if (!entry.is_object()) throw std::invalid_argument("property \"infoList\" holds a non-object");
    int language = UIComponentTypes::Read<int>(entry, "languageType", 0);
    // Checked before the cast below, so that infoList receives only values the enum defines.
    if (!pb_game::ELanguage_IsValid(language)) {
      throw std::invalid_argument("property \"infoList\": language " + std::to_string(language) + " is not an ELanguage");
    }
    std::string sprite = UIComponentTypes::Read<std::string>(entry, "sprite", "");
    // An empty path loads nothing but still stores an entry with a null sprite, so the language
    // counts as listed and SpriteLanguage assigns that null when it picks the entry.
    c->infoList.emplace_back(static_cast<pb_game::ELanguage>(language),
                             sprite.empty() ? nullptr : UIComponentTypes::LoadSprite(sprite));
  }
  return c;
}

}  // namespace

void PresentationComponentTypes::Register() {
  UIComponentTypes::Register();
  Physics2DComponentTypes::Register();
  ObjectTemplate::RegisterComponent("UIBase", [](GameObject& o, const json& p) -> Component* {
    auto* base = o.AddComponent<UIBase>();
    base->info.UIType = UIComponentTypes::Read<std::string>(p, "UIType", "");
    base->info.TemplatePath = UIComponentTypes::Read<std::string>(p, "TemplatePath", "");
    base->info.CanvasLayer = static_cast<UIManager::eCanvasLayer>(UIComponentTypes::Read<int>(p, "CanvasLayer", 0));
    return base;
  });
  ObjectTemplate::RegisterComponent("UITableViewControl", [](GameObject& o, const json& p) -> Component* {
    auto* view = o.AddComponent<UITableViewControl>();
    // The component's own value serves as the default, so a template without cellSize keeps it;
    // startAxis works the same way.
    view->cellSize = UIComponentTypes::ReadVector2(p, "cellSize", view->cellSize);
    int axis = UIComponentTypes::Read<int>(p, "startAxis", static_cast<int>(view->startAxis));
    // The cast accepts whatever number it gets, so a value such as 2 has to be stopped here.
    if (axis != 0 && axis != 1) throw std::invalid_argument("property \"startAxis\" is not 0 or 1");
    view->startAxis = static_cast<UITableViewControl::Axis>(axis);
    view->cellTemplatePath = UIComponentTypes::Read<std::string>(p, "cellTemplate", "");
    return view;
  });
  ObjectTemplate::RegisterComponent("TextLanguage", MakeLocalisedLabel<TextLanguage>);
  ObjectTemplate::RegisterComponent("TextLanguageRich", MakeLocalisedLabel<TextLanguageRich>);
  ObjectTemplate::RegisterComponent("UIImageLanguage", MakeSpriteList<UIImageLanguage>);
  ObjectTemplate::RegisterComponent("SpriteLanguage", MakeSpriteList<SpriteLanguage>);
}
