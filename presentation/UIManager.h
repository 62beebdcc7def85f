#pragma once
// The UI manager: the scene component through which the scripts open and close screens. It
// keeps the screen registrations (type to template path and layer), the open screens (at most
// one per type), the cell registrations (type to template path), and the scene's UI anchors: the
// four layer canvases, the UI camera and the UI input dispatcher. There is no stack, history,
// focus or modality: a screen is open or not, on the canvas of its layer. Main thread only.
#include <map>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/EventSystem.h"

class UIBase;

class UIManager : public engine::Component {
 public:
  enum class eCanvasLayer : int { Bottom = 1, Middle = 2, Top = 3, SceneTransition = 4 };

  // One screen registration, copied on every assignment. Made without the constructor it holds
  // empty texts and layer 0.
  struct sUIInfo {
    sUIInfo() = default;
    sUIInfo(std::string uiType, std::string templatePath, eCanvasLayer layer)
        : UIType(std::move(uiType)), TemplatePath(std::move(templatePath)), CanvasLayer(layer) {}
    std::string UIType;
    std::string TemplatePath;
    eCanvasLayer CanvasLayer = static_cast<eCanvasLayer>(0);
  };

  // The manager recorded when it woke; null before and once it is freed.
  static UIManager* Instance() { return instance.get(); }

  // Set in the scene.
  engine::ObjectRef<engine::Camera> Camera_UI;
  engine::ObjectRef<engine::GameObject> Canvas_SceneTransition;
  engine::ObjectRef<engine::GameObject> Canvas_Top;
  engine::ObjectRef<engine::GameObject> Canvas_Middle;
  engine::ObjectRef<engine::GameObject> Canvas_Bottom;
  engine::ObjectRef<engine::EventSystem> EventSystem;

  // The first registration of a type stays; later ones are ignored.
  void Register(const sUIInfo& info);
  bool IsRegist(const std::string& uiType) const;
  // The open screen of the type, opened first when needed: the template is loaded, instantiated
  // under its layer's canvas (at the top level for another layer value), recorded, then its
  // Init() runs. Throws std::out_of_range for an unregistered type and std::runtime_error for a
  // template that does not load, a missing canvas or a template without UIBase (the instance is
  // destroyed first); nothing is recorded then.
  UIBase* Show(const std::string& uiType);
  // Clean(), then the screen's object is destroyed (at the end of the frame); nothing when the
  // type is not open.
  void Close(const std::string& uiType);
  void CloseAll();
  // The open screen of the type, or null. A screen destroyed by other means is forgotten here.
  UIBase* Get(const std::string& uiType);

  void RegisterCell(const std::string& cellType, const std::string& templatePath);
  bool IsRegistCell(const std::string& cellType) const;
  // A new, initialised, unparented instance of the cell's template, not recorded. Throws like
  // Show.
  UIBase* CreateCell(const std::string& cellType);

  // Switches all UI input by activating or deactivating the input dispatcher's object.
  void EnableTouch(bool enable);
  // Whether the input dispatcher's object is active in the hierarchy.
  bool IsEnableTouch() const;

 protected:
  void Awake() override;

 private:
  engine::GameObject* CanvasOf(eCanvasLayer layer) const;
  // The template instantiated under parent, and its UIBase; throws (destroying the instance)
  // when either is missing.
  UIBase* MakeInstance(const std::string& templatePath, engine::GameObject* parent, const std::string& what);

  static inline engine::ObjectRef<UIManager> instance;
  std::map<std::string, sUIInfo> uiInfoDic;
  std::map<std::string, engine::ObjectRef<UIBase>> uiDic;
  std::map<std::string, std::string> cellInfoDic;
};
