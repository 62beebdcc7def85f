// UIManager as scripts see it (Host.UIManager).
#include "platform/script/LuaBind.h"
#include "presentation/UIManager.h"

void Wrap_UIManager() {
  script::ClassBuilder<UIManager>("UIManager")
      .Base<engine::Component>()
      .Instance<&UIManager::Instance>()
      .Field<&UIManager::Canvas_SceneTransition>("Canvas_SceneTransition")
      .Field<&UIManager::Canvas_Top>("Canvas_Top")
      .Field<&UIManager::Canvas_Middle>("Canvas_Middle")
      .Field<&UIManager::Canvas_Bottom>("Canvas_Bottom")
      .Enum("eCanvasLayer", {{"Bottom", 1}, {"Middle", 2}, {"Top", 3}, {"SceneTransition", 4}})
      .Register();
}
