#pragma once
// Named scenes built by code. Loading a scene replaces the active one: the old scene's objects
// (except those marked DontDestroyOnLoad) are destroyed at the end of the frame, the builder
// creates the new scene's objects, and they wake once the builder returns.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Scene.h"

namespace engine {

class GameObject;

// Progress of a scene load spread over several frames.
struct AsyncOperation {
  std::string sceneName;
  float progress = 0;
  bool isDone = false;
  // Called on the main thread when the scene has been loaded.
  std::vector<std::function<void(AsyncOperation&)>> completed;
};

class SceneManager {
 public:
  // Objects created by the builder (GameObject::Create with no parent) land in the new scene.
  using Builder = std::function<void(Scene)>;

  static void RegisterScene(const std::string& name, Builder builder);
  static bool HasScene(const std::string& name);

  // Loads at once; false (and an error on the log) for a name not registered.
  static bool LoadScene(const std::string& name);
  // Loads over the next frames (see SetAsyncLoadFrames): progress rises each frame, the last
  // one loads the scene and sets isDone. nullptr (and an error) for a name not registered.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
  static void SetAsyncLoadFrames(int frames);

  static Scene GetActiveScene();
  // The scene that holds the objects that survive loads.
  static Scene GetDontDestroyOnLoadScene();

  // Called after each load with the previous and the new active scene.
  static int AddActiveSceneChanged(std::function<void(Scene previous, Scene next)> callback);
  static void RemoveActiveSceneChanged(int id);

  // Releasing assets nothing refers to: later code registers what to release.
  static int AddUnloadUnusedAssetsHook(std::function<void()> hook);
  static void RemoveUnloadUnusedAssetsHook(int id);
  static void UnloadUnusedAssets();

  // --- engine internals ---
  static void AdvanceAsyncLoads();
  // Destroys every object at once and forgets scenes, builders and subscribers.
  static void Reset();
  static void DropUnloadedScenes();

 private:
  friend class GameObject;
  friend class Object;
  friend class Scene;
  static int TargetSceneHandle();
  static void AdoptRoot(std::unique_ptr<GameObject> root, int sceneHandle);
  static std::unique_ptr<GameObject> ReleaseRoot(GameObject* root);
  static std::vector<std::unique_ptr<GameObject>>* RootsOf(int sceneHandle);
  static bool IsLoaded(int sceneHandle);
};

}  // namespace engine
