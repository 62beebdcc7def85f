#pragma once
// Base of every engine object (game objects and components): identity, the life token that weak
// handles watch, and the engine-wide operations Destroy, Instantiate and DontDestroyOnLoad.
#include <memory>
#include <string>

namespace engine {

class GameObject;

// Shared between an object and its weak handles; alive turns false when the object is freed.
struct LifeToken {
  bool alive = true;
};

class Object {
 public:
  virtual ~Object();
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return instanceId_; }
  // True once Destroy was asked for; the object is freed at the end of the frame.
  bool IsDestroying() const { return destroying_; }
  const std::shared_ptr<LifeToken>& lifeToken() const { return token_; }

  // Deferred: the object (a game object with its children and components, or one component)
  // gets no further callbacks and is freed at the end of the current frame.
  static void Destroy(Object* object);
  // The same once delay seconds of game time have passed (at the end of that frame).
  static void Destroy(Object* object, float delay);
  // Clones the tree under original, local placements included. The copy lands under parent, or
  // as a root of the active scene, with the original's local values; it wakes once the whole
  // tree is built.
  static GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);
  // Moves the object's root to the scene that survives scene loads.
  static void DontDestroyOnLoad(GameObject* object);

 protected:
  Object();
  // A copy is a new object: new identity and life token.
  Object(const Object&);

 private:
  friend class Engine;
  static GameObject* CloneTree(const GameObject& source, GameObject* parent, std::string name);
  int instanceId_;
  bool destroying_ = false;
  std::shared_ptr<LifeToken> token_;
};

}  // namespace engine
