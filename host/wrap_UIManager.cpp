// UIManager as scripts see it (Host.UIManager, Host.UIManager.sUIInfo).
#include <memory>

#include "platform/script/LuaBind.h"
#include "presentation/UIBase.h"
#include "presentation/UIManager.h"

namespace {

std::shared_ptr<UIManager::sUIInfo> MakeInfo(std::string uiType, std::string templatePath, int layer) {
  return std::make_shared<UIManager::sUIInfo>(std::move(uiType), std::move(templatePath),
                                              static_cast<UIManager::eCanvasLayer>(layer));
}

UIManager::sUIInfo& InfoOf(UIBase& self) { return self.info; }
void SetInfoOf(UIBase& self, const UIManager::sUIInfo& info) { self.info = info; }

}  // namespace

void Wrap_UIManager() {
  script::ClassBuilder<UIManager::sUIInfo>("UIManager.sUIInfo")
      .Constructor<&MakeInfo>()
      .Field<&UIManager::sUIInfo::UIType>("UIType")
      .Field<&UIManager::sUIInfo::TemplatePath>("TemplatePath")
      .Field<&UIManager::sUIInfo::CanvasLayer>("CanvasLayer")
      .Register();
  script::ClassBuilder<UIManager>("UIManager")
      .Base<engine::Component>()
      .Instance<&UIManager::Instance>()
      .Field<&UIManager::Camera_UI>("Camera_UI")
      .Field<&UIManager::Canvas_SceneTransition>("Canvas_SceneTransition")
      .Field<&UIManager::Canvas_Top>("Canvas_Top")
      .Field<&UIManager::Canvas_Middle>("Canvas_Middle")
      .Field<&UIManager::Canvas_Bottom>("Canvas_Bottom")
      .Field<&UIManager::EventSystem>("EventSystem")
      .Method<&UIManager::Register>("Register")
      .Method<&UIManager::IsRegist>("IsRegist")
      .Method<&UIManager::Show>("Show")
      .Method<&UIManager::Close>("Close")
      .Method<&UIManager::CloseAll>("CloseAll")
      .Method<&UIManager::Get>("Get")
      .Method<&UIManager::RegisterCell>("RegisterCell")
      .Method<&UIManager::IsRegistCell>("IsRegistCell")
      .Method<&UIManager::CreateCell>("CreateCell")
      .Method<&UIManager::EnableTouch>("EnableTouch")
      .Method<&UIManager::IsEnableTouch>("IsEnableTouch")
      .Enum("eCanvasLayer", {{"Bottom", 1}, {"Middle", 2}, {"Top", 3}, {"SceneTransition", 4}})
      .Register();
  script::ClassBuilder<UIBase>("UIBase")
      .Base<engine::Component>()
      .Property<&InfoOf, &SetInfoOf>("info")
      .Method<&UIBase::Init>("Init")
      .Method<&UIBase::Clean>("Clean")
      .Register();
}
