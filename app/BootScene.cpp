#include "app/BootScene.h"

#include "host/ExceptionCatcher.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "host/HotUpdateSetup.h"
#include "host/InitData.h"
#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "presentation/UIManager.h"

void BootScene::Register(const BootConfig& config) {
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

    // The UI root with its four canvas layers, also kept across scene loads.
    auto* ui = engine::GameObject::Create("UIRoot", root);
    auto* manager = ui->AddComponent<UIManager>();
    manager->Canvas_Bottom = engine::GameObject::Create("Canvas_Bottom", ui);
    manager->Canvas_Middle = engine::GameObject::Create("Canvas_Middle", ui);
    manager->Canvas_Top = engine::GameObject::Create("Canvas_Top", ui);
    manager->Canvas_SceneTransition = engine::GameObject::Create("Canvas_SceneTransition", ui);
  });
  InitData::RegisterScene();
}
