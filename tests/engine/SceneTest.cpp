// Scene loads: at once and over frames, the active-scene notice, unknown names.
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"

using engine::Engine;
using engine::GameObject;
using engine::SceneManager;

namespace {

class EngineScenes : public testsupport::EngineTest {};

TEST_F(EngineScenes, AsyncLoadReportsProgressAndSwitchesOnItsLastFrame) {
  std::vector<std::string> changes;
  SceneManager::AddActiveSceneChanged([&](engine::Scene from, engine::Scene to) {
    changes.push_back(from.name() + "->" + to.name());
  });
  SceneManager::RegisterScene("InitData", [](engine::Scene) { GameObject::Create("init"); });
  SceneManager::SetAsyncLoadFrames(3);
  GameObject::Create("boot");
  auto op = SceneManager::LoadSceneAsync("InitData");
  ASSERT_TRUE(op);
  bool completed = false;
  op->completed.push_back([&](engine::AsyncOperation& done) { completed = done.isDone; });

  std::vector<float> progress;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Untitled");
    Engine::Tick(0.01);
    progress.push_back(op->progress);
  }
  EXPECT_EQ(progress, (std::vector<float>{1.f / 3, 2.f / 3, 1.f}));
  EXPECT_TRUE(op->isDone);
  EXPECT_TRUE(completed);
  auto scene = SceneManager::GetActiveScene();
  EXPECT_EQ(scene.name(), "InitData");
  auto roots = scene.GetRootGameObjects();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->name(), "init");
  EXPECT_EQ(changes, (std::vector<std::string>{"Untitled->InitData"}));
}

TEST_F(EngineScenes, UnknownSceneIsAnErrorAndChangesNothing) {
  testsupport::LogCapture log;
  GameObject::Create("stay");
  EXPECT_FALSE(SceneManager::LoadScene("Missing"));
  EXPECT_EQ(SceneManager::LoadSceneAsync("Missing"), nullptr);
  EXPECT_EQ(log.OfType(engine::LogType::Error).size(), 2u);
  Engine::Tick(0.01);
  EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 1);
}

TEST_F(EngineScenes, SurvivorsMoveToTheirOwnSceneAndStayThere) {
  SceneManager::RegisterScene("A", [](engine::Scene) {});
  auto* keep = GameObject::Create("keep");
  auto* child = GameObject::Create("child", keep);
  engine::Object::DontDestroyOnLoad(child);  // the whole root goes
  SceneManager::LoadScene("A");
  SceneManager::LoadScene("A");
  Engine::Tick(0.01);
  EXPECT_EQ(keep->scene(), SceneManager::GetDontDestroyOnLoadScene());
  EXPECT_EQ(SceneManager::GetDontDestroyOnLoadScene().rootCount(), 1);
  EXPECT_EQ(keep->GetChild(0), child);
}

TEST_F(EngineScenes, UnloadUnusedAssetsRunsEveryHook) {
  int calls = 0;
  SceneManager::AddUnloadUnusedAssetsHook([&] { ++calls; });
  int removed = SceneManager::AddUnloadUnusedAssetsHook([&] { calls += 100; });
  SceneManager::RemoveUnloadUnusedAssetsHook(removed);
  SceneManager::UnloadUnusedAssets();
  EXPECT_EQ(calls, 1);
}

}  // namespace
