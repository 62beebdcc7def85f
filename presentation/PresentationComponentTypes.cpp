#include "presentation/PresentationComponentTypes.h"

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ui/UIComponentTypes.h"
#include "presentation/UIBase.h"
#include "presentation/UITableViewControl.h"

using engine::Component;
using engine::GameObject;
using engine::ObjectTemplate;
using engine::UIComponentTypes;
using json = nlohmann::json;

void PresentationComponentTypes::Register() {
  UIComponentTypes::Register();
  ObjectTemplate::RegisterComponent("UIBase", [](GameObject& o, const json& p) -> Component* {
    auto* base = o.AddComponent<UIBase>();
    base->info.UIType = UIComponentTypes::Read<std::string>(p, "UIType", "");
    base->info.TemplatePath = UIComponentTypes::Read<std::string>(p, "TemplatePath", "");
    base->info.CanvasLayer = static_cast<UIManager::eCanvasLayer>(UIComponentTypes::Read<int>(p, "CanvasLayer", 0));
    return base;
  });
  ObjectTemplate::RegisterComponent("UITableViewControl", [](GameObject& o, const json& p) -> Component* {
    auto* view = o.AddComponent<UITableViewControl>();
    view->cellSize = UIComponentTypes::ReadVector2(p, "cellSize", view->cellSize);
    int axis = UIComponentTypes::Read<int>(p, "startAxis", static_cast<int>(view->startAxis));
    if (axis != 0 && axis != 1) throw std::invalid_argument("property \"startAxis\" is not 0 or 1");
    view->startAxis = static_cast<UITableViewControl::Axis>(axis);
    view->cellTemplatePath = UIComponentTypes::Read<std::string>(p, "cellTemplate", "");
    return view;
  });
}
