#include "app/BootScene.h"

#include "host/ExceptionCatcher.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "host/InitData.h"
#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"

void BootScene::Register(const BootConfig& config) {
  engine::SceneManager::RegisterScene(kSceneName, [config](engine::Scene) {
    // The crash logger first, so that it hears the start-up's log lines.
    engine::GameObject::Create("ExceptionCatcher")->AddComponent<ExceptionCatcher>();

    // One object that survives scene loads (GameMain marks it) and carries the script bridge.
    auto* root = engine::GameObject::Create("GameMain");
    auto* gameVersion = root->AddComponent<GameVersion>();
    gameVersion->version = config.gameVersion;
    gameVersion->TimeOut = config.timeOut;
    auto* gameMain = root->AddComponent<GameMain>();
    gameMain->IpIndex = config.ipIndex;
    gameMain->IsRobot = config.isRobot;
    gameMain->resLoadType = config.resLoadType;
    root->AddComponent<LuaManager>();
  });
  InitData::RegisterScene();
}
