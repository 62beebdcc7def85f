#include "presentation/UIManager.h"

#include <stdexcept>
#include <vector>

#include "platform/engine/ObjectTemplate.h"
#include "presentation/UIBase.h"
#include "resources/ResourceManager.h"

void UIManager::Awake() { instance = this; }

void UIManager::Register(const sUIInfo& info) { uiInfoDic.try_emplace(info.UIType, info); }

bool UIManager::IsRegist(const std::string& uiType) const { return uiInfoDic.contains(uiType); }

engine::GameObject* UIManager::CanvasOf(eCanvasLayer layer) const {
  switch (layer) {
    case eCanvasLayer::Bottom: return Canvas_Bottom.get();
    case eCanvasLayer::Middle: return Canvas_Middle.get();
    case eCanvasLayer::Top: return Canvas_Top.get();
    case eCanvasLayer::SceneTransition: return Canvas_SceneTransition.get();
  }
  return nullptr;
}

UIBase* UIManager::MakeInstance(const std::string& templatePath, engine::GameObject* parent,
                                const std::string& what) {
  auto tmpl = ResourceManager::LoadObject(templatePath);
  if (!tmpl) throw std::runtime_error("UIManager: no object template at " + templatePath + " for " + what);
  engine::GameObject* object = tmpl->Instantiate(parent);
  auto* base = object->GetComponent<UIBase>();
  if (base == nullptr) {
    engine::Object::Destroy(object);
    throw std::runtime_error("UIManager: the template " + templatePath + " of " + what + " has no UIBase");
  }
  return base;
}

UIBase* UIManager::Show(const std::string& uiType) {
  if (UIBase* open = Get(uiType)) return open;
  auto found = uiInfoDic.find(uiType);
  if (found == uiInfoDic.end()) throw std::out_of_range("UIManager: screen type not registered: " + uiType);
  const sUIInfo info = found->second;
  engine::GameObject* canvas = CanvasOf(info.CanvasLayer);
  bool knownLayer = static_cast<int>(info.CanvasLayer) >= 1 && static_cast<int>(info.CanvasLayer) <= 4;
  if (knownLayer && canvas == nullptr) {
    throw std::runtime_error("UIManager: no canvas for layer " + std::to_string(static_cast<int>(info.CanvasLayer)) +
                             " of " + uiType);
  }
  // Instantiating under the canvas keeps the template's local placement and appends the screen
  // after the canvas's children, so the one shown last is drawn over the others.
  UIBase* screen = MakeInstance(info.TemplatePath, canvas, uiType);
  screen->info = info;
  uiDic[uiType] = screen;
  screen->Init();
  return screen;
}

void UIManager::Close(const std::string& uiType) {
  UIBase* screen = Get(uiType);
  if (screen == nullptr) return;
  engine::ObjectRef<UIBase> kept = screen;
  screen->Clean();
  if (kept) engine::Object::Destroy(&kept->gameObject());
  uiDic.erase(uiType);
}

void UIManager::CloseAll() {
  std::vector<std::string> keys;
  for (const auto& [type, screen] : uiDic) keys.push_back(type);
  for (const auto& type : keys) Close(type);
  uiDic.clear();
}

namespace {

// Freed, or asked to be destroyed itself or through one of its parents.
bool IsGone(const UIBase* screen) {
  if (screen == nullptr || screen->IsDestroying()) return true;
  for (const engine::GameObject* o = &screen->gameObject(); o != nullptr; o = o->parent())
    if (o->IsDestroying()) return true;
  return false;
}

}  // namespace

UIBase* UIManager::Get(const std::string& uiType) {
  auto it = uiDic.find(uiType);
  if (it == uiDic.end()) return nullptr;
  UIBase* screen = it->second.get();
  if (IsGone(screen)) {
    uiDic.erase(it);
    return nullptr;
  }
  return screen;
}

void UIManager::RegisterCell(const std::string& cellType, const std::string& templatePath) {
  cellInfoDic.try_emplace(cellType, templatePath);
}

bool UIManager::IsRegistCell(const std::string& cellType) const { return cellInfoDic.contains(cellType); }

UIBase* UIManager::CreateCell(const std::string& cellType) {
  auto found = cellInfoDic.find(cellType);
  if (found == cellInfoDic.end()) throw std::out_of_range("UIManager: cell type not registered: " + cellType);
  UIBase* cell = MakeInstance(found->second, nullptr, cellType);
  cell->Init();
  return cell;
}

void UIManager::EnableTouch(bool enable) {
  if (EventSystem) EventSystem->gameObject().SetActive(enable);
}

bool UIManager::IsEnableTouch() const {
  return EventSystem && EventSystem->gameObject().activeInHierarchy();
}
