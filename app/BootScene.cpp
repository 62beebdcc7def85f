#include "app/BootScene.h"

#include "host/ExceptionCatcher.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "host/HotUpdateSetup.h"
#include "host/InitData.h"
#include "host/LuaManager.h"
#include "host/Robot.h"
#include "host/PresentationLink.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/GraphicRaycaster.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/UIComponentTypes.h"
#include "presentation/PresentationComponentTypes.h"
#include "presentation/SceneTransition.h"
#include "presentation/UIManager.h"
#include "resources/ResourceManager.h"
#include "services/PlatformServices.h"
#include "services/ServiceBindings.h"

void BootScene::Register(const BootConfig& config) {
  // The UI components that templates name, with their sprites loaded like every other asset.
  PresentationComponentTypes::Register();
  PresentationLink::Install();
  engine::UIComponentTypes::SetSpriteLoader([](std::string_view path) { return ResourceManager::LoadSprite(path); });
  ServiceBindings::Register();
  PlatformServices::Configure(config.services);
  engine::SceneManager::RegisterScene(kSceneName, [config](engine::Scene) {
    // The crash logger first, so that it hears the start-up's log lines.
    engine::GameObject::Create("ExceptionCatcher")->AddComponent<ExceptionCatcher>();

    // One object that survives scene loads (GameMain marks it): the game version, the main
  // component, the script bridge and the UI root.
    auto* root = engine::GameObject::Create("GameMain");
    auto* gameVersion = root->AddComponent<GameVersion>();
    gameVersion->version = config.gameVersion;
    gameVersion->TimeOut = config.timeOut;
    auto* gameMain = root->AddComponent<GameMain>();
    gameMain->IpIndex = config.ipIndex;
    gameMain->IsRobot = config.isRobot;
    gameMain->resLoadType = config.resLoadType;
    root->AddComponent<LuaManager>();
    // The bundle version table and the hot-update downloader, wired to GameMain's addresses.
    HotUpdateSetup::AddTo(root);

    // The UI root with its camera, its four canvas layers (drawn Bottom to SceneTransition) and
    // the UI input dispatcher, also kept across scene loads.
    auto* ui = engine::GameObject::Create("UIRoot", root);
    auto* manager = ui->AddComponent<UIManager>();
    manager->Camera_UI = engine::GameObject::Create("Camera_UI", ui)->AddComponent<engine::Camera>();
    int order = 0;
    auto canvas = [&](const char* name) {
      auto* object = engine::GameObject::Create(name, ui);
      auto* c = object->AddComponent<engine::Canvas>();
      c->sortingOrder = order++;
      c->worldCamera = manager->Camera_UI;
      object->AddComponent<engine::GraphicRaycaster>();
      auto* rect = object->AddComponent<engine::RectTransform>();
      rect->sizeDelta = {static_cast<float>(engine::DeviceProfile::ScreenWidth()),
                         static_cast<float>(engine::DeviceProfile::ScreenHeight())};
      return object;
    };
    manager->Canvas_Bottom = canvas("Canvas_Bottom");
    manager->Canvas_Middle = canvas("Canvas_Middle");
    manager->Canvas_Top = canvas("Canvas_Top");
    manager->Canvas_SceneTransition = canvas("Canvas_SceneTransition");
    manager->EventSystem = engine::GameObject::Create("EventSystem", ui)->AddComponent<engine::EventSystem>();

    // The platform service adapters that keep themselves across scene loads, under the main
    // object (the boot scene goes in the first frame).
    PlatformServices::AddPersistent(config.services, root);
    // Scene switches behind a curtain; the scripts give it the fade curtain's template.
    root->AddComponent<SceneTransition>();

    // Robot mode: the robots in place of the main script machine, which never starts.
    if (config.isRobot) {
      auto* robot = engine::GameObject::Create("Robot")->AddComponent<Robot>();
      robot->robotCount = config.robotCount;
      robot->Text_Info = engine::GameObject::Create("Text_Info", &robot->gameObject())->AddComponent<engine::Text>();
    }
  });
  InitData::RegisterScene(&PlatformServices::AddSceneBound);
  // The scene a switch passes through between the old scene and the new one.
  engine::SceneManager::RegisterScene(SceneTransition::kEmptyScene, [](engine::Scene) {});
}
