#include "host/InitData.h"

#include <stdexcept>

#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"

void InitData::RegisterScene(std::function<void()> addSceneObjects) {
  engine::SceneManager::RegisterScene(kSceneName, [addSceneObjects](engine::Scene) {
    engine::GameObject::Create(kSceneName)->AddComponent<InitData>();
    if (addSceneObjects) addSceneObjects();
  });
}

void InitData::Start() {
  LuaManager* manager = LuaManager::Instance();
  if (manager == nullptr) throw std::logic_error("InitData: no LuaManager to start");
  manager->InitAndRun();
}
