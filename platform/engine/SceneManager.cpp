#include "platform/engine/SceneManager.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SubscriberList.h"

namespace engine {
namespace {

constexpr const char* kDefaultSceneName = "Untitled";
constexpr const char* kSurvivorSceneName = "DontDestroyOnLoad";

struct SceneData {
  int handle = 0;
  std::string name;
  bool loaded = true;
  std::vector<std::unique_ptr<GameObject>> roots;
};

struct PendingLoad {
  std::string name;
  std::shared_ptr<AsyncOperation> op;
  int step = 0;
};

struct State {
  std::map<int, std::unique_ptr<SceneData>> scenes;
  int nextHandle = 1;
  int active = 0;
  int survivors = 0;
  int building = 0;
  std::map<std::string, SceneManager::Builder, std::less<>> builders;
  SubscriberList<void(Scene, Scene)> activeChanged;
  SubscriberList<void()> unloadHooks;
  std::deque<PendingLoad> asyncLoads;
  int asyncFrames = 2;
};

int NewScene(State& s, const std::string& name) {
  int handle = s.nextHandle++;
  auto data = std::make_unique<SceneData>();
  data->handle = handle;
  data->name = name;
  s.scenes[handle] = std::move(data);
  return handle;
}

State& S() {
  static State state;
  if (state.active == 0) {
    state.active = NewScene(state, kDefaultSceneName);
    state.survivors = NewScene(state, kSurvivorSceneName);
  }
  return state;
}

SceneData* DataOf(int handle) {
  auto& s = S();
  auto it = s.scenes.find(handle);
  return it == s.scenes.end() ? nullptr : it->second.get();
}

Scene MakeScene(int handle) {
  SceneData* d = DataOf(handle);
  return d ? Scene(handle, d->name) : Scene();
}

}  // namespace

// Scene's accessors read the manager's data.
bool Scene::isLoaded() const { return SceneManager::IsLoaded(handle_); }

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> roots;
  if (auto* list = SceneManager::RootsOf(handle_))
    for (auto& root : *list)
      if (!root->IsDestroying()) roots.push_back(root.get());
  return roots;
}

void SceneManager::RegisterScene(const std::string& name, Builder builder) {
  S().builders[name] = std::move(builder);
}

bool SceneManager::HasScene(const std::string& name) { return S().builders.contains(name); }

bool SceneManager::LoadScene(const std::string& name) {
  auto& s = S();
  auto it = s.builders.find(name);
  if (it == s.builders.end()) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been registered");
    return false;
  }
  Builder builder = it->second;
  Scene previous = MakeScene(s.active);
  if (SceneData* old = DataOf(s.active)) {
    old->loaded = false;
    for (auto& root : old->roots) Engine::QueueDestroy(root.get());
  }
  s.active = NewScene(s, name);
  Scene next = MakeScene(s.active);
  {
    Engine::WakeScope wakes;
    s.building = s.active;
    try {
      builder(next);
    } catch (...) {
      Engine::ReportException(std::current_exception(), "building scene " + name);
    }
    s.building = 0;
  }
  auto callbacks = s.activeChanged.Snapshot();
  for (auto& slot : *callbacks) {
    try {
      slot.callback(previous, next);
    } catch (...) {
      Engine::ReportException(std::current_exception(), "active scene changed callback");
    }
  }
  if (!Engine::InFrame()) Engine::FlushDestroys();
  return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
  if (!HasScene(name)) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been registered");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  op->sceneName = name;
  S().asyncLoads.push_back({name, op, 0});
  return op;
}

void SceneManager::SetAsyncLoadFrames(int frames) { S().asyncFrames = std::max(1, frames); }

void SceneManager::AdvanceAsyncLoads() {
  auto& s = S();
  if (s.asyncLoads.empty()) return;
  PendingLoad& load = s.asyncLoads.front();
  ++load.step;
  if (load.step < s.asyncFrames) {
    load.op->progress = static_cast<float>(load.step) / static_cast<float>(s.asyncFrames);
    return;
  }
  PendingLoad done = std::move(load);
  s.asyncLoads.pop_front();
  LoadScene(done.name);
  done.op->progress = 1;
  done.op->isDone = true;
  auto callbacks = done.op->completed;
  for (auto& callback : callbacks) {
    try {
      callback(*done.op);
    } catch (...) {
      Engine::ReportException(std::current_exception(), "scene load completed callback");
    }
  }
}

Scene SceneManager::GetActiveScene() { return MakeScene(S().active); }
Scene SceneManager::GetDontDestroyOnLoadScene() { return MakeScene(S().survivors); }

int SceneManager::AddActiveSceneChanged(std::function<void(Scene, Scene)> callback) {
  return S().activeChanged.Add(std::move(callback));
}
void SceneManager::RemoveActiveSceneChanged(int id) { S().activeChanged.Remove(id); }

int SceneManager::AddUnloadUnusedAssetsHook(std::function<void()> hook) {
  return S().unloadHooks.Add(std::move(hook));
}
void SceneManager::RemoveUnloadUnusedAssetsHook(int id) { S().unloadHooks.Remove(id); }

void SceneManager::UnloadUnusedAssets() {
  auto hooks = S().unloadHooks.Snapshot();
  for (auto& slot : *hooks) {
    try {
      slot.callback();
    } catch (...) {
      Engine::ReportException(std::current_exception(), "unload unused assets hook");
    }
  }
}

void SceneManager::Reset() {
  auto& s = S();
  for (auto& [handle, data] : s.scenes)
    for (auto& root : data->roots) Engine::QueueDestroy(root.get());
  Engine::FlushDestroys();
  s.scenes.clear();
  s.builders.clear();
  s.activeChanged.Clear();
  s.unloadHooks.Clear();
  s.asyncLoads.clear();
  s.asyncFrames = 2;
  s.building = 0;
  s.active = NewScene(s, kDefaultSceneName);
  s.survivors = NewScene(s, kSurvivorSceneName);
}

void SceneManager::DropUnloadedScenes() {
  auto& s = S();
  std::erase_if(s.scenes, [](const auto& item) {
    return !item.second->loaded && item.second->roots.empty();
  });
}

int SceneManager::TargetSceneHandle() {
  auto& s = S();
  return s.building ? s.building : s.active;
}

void SceneManager::AdoptRoot(std::unique_ptr<GameObject> root, int sceneHandle) {
  SceneData* data = DataOf(sceneHandle);
  if (!data || !data->loaded) data = DataOf(S().active);
  root->sceneHandle_ = data->handle;
  root->parent_ = nullptr;
  data->roots.push_back(std::move(root));
}

std::unique_ptr<GameObject> SceneManager::ReleaseRoot(GameObject* root) {
  SceneData* data = DataOf(root->sceneHandle_);
  if (!data) return nullptr;
  auto it = std::find_if(data->roots.begin(), data->roots.end(),
                         [root](const auto& r) { return r.get() == root; });
  if (it == data->roots.end()) return nullptr;
  std::unique_ptr<GameObject> owned = std::move(*it);
  data->roots.erase(it);
  return owned;
}

std::vector<std::unique_ptr<GameObject>>* SceneManager::RootsOf(int sceneHandle) {
  SceneData* data = DataOf(sceneHandle);
  return data ? &data->roots : nullptr;
}

bool SceneManager::IsLoaded(int sceneHandle) {
  SceneData* data = DataOf(sceneHandle);
  return data && data->loaded;
}

}  // namespace engine
