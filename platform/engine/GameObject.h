#pragma once
// A node of the scene tree: a name, an active switch, a placement (its transform), ordered
// children and components.
// Game objects are owned by their parent or, as roots, by their scene; code holds raw pointers
// within a frame and ObjectRef across frames.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"

namespace engine {

class GameObject final : public Object {
 public:
  // A new active object under parent, or a root of the scene being built (else the active scene).
  static GameObject* Create(std::string name = "GameObject", GameObject* parent = nullptr);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The layer the object is drawn and hit-tested on (0 to 31).
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  GameObject* parent() const { return parent_; }
  // nullptr makes the object a root of its current scene. The world placement stays; see
  // Transform::SetParent for a move that keeps the local one.
  void SetParent(GameObject* parent);
  GameObject* root();
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  Scene scene() const;

  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    if constexpr (std::is_copy_constructible_v<T>) {
      component->cloner_ = [](const Component& c) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(c));
      };
    }
    AttachComponent(std::move(component));
    return raw;
  }

  // First component of type T that is not being destroyed, or nullptr.
  template <typename T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (!c->IsDestroying())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> found;
    for (const auto& c : components_)
      if (!c->IsDestroying())
        if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
    return found;
  }
  // Depth first from this object; inactive objects only when includeInactive.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& child : children_)
      if (!child->IsDestroying())
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Engine;
  friend class Object;
  friend class SceneManager;
  friend class Transform;

  explicit GameObject(std::string name);
  void AttachComponent(std::unique_ptr<Component> component);
  // Recomputes activeInHierarchy below this object and tells the components.
  void RefreshHierarchy(bool parentActive);
  // Takes this object out of its parent or scene.
  std::unique_ptr<GameObject> Detach();
  // Re-links the object under parent (or as a root of its scene) without telling anyone;
  // false when the move is refused or the object was not linked.
  bool MoveUnder(GameObject* parent);

  std::string name_;
  Transform transform_{*this};
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  GameObject* parent_ = nullptr;
  int sceneHandle_ = 0;  // meaningful on roots
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

template <typename T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

}  // namespace engine
