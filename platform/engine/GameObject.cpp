#include "platform/engine/GameObject.h"

#include <algorithm>

#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/SceneManager.h"

namespace engine {

GameObject::GameObject(std::string name) : name_(std::move(name)) {}

GameObject::~GameObject() {
  // Children first, then components, each with its life token turned off by its destructor.
  children_.clear();
  components_.clear();
}

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  std::unique_ptr<GameObject> owned(new GameObject(std::move(name)));
  GameObject* go = owned.get();
  if (parent) {
    go->parent_ = parent;
    go->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(owned));
  } else {
    SceneManager::AdoptRoot(std::move(owned), SceneManager::TargetSceneHandle());
  }
  return go;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_;
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  // Callbacks may add or remove things: walk handles taken beforehand.
  std::vector<ObjectRef<Component>> components;
  for (auto& c : components_) components.emplace_back(c.get());
  for (auto& ref : components)
    if (Component* c = ref.get()) c->Refresh();
  std::vector<ObjectRef<GameObject>> children;
  for (auto& child : children_) children.emplace_back(child.get());
  for (auto& ref : children)
    if (GameObject* child = ref.get(); child && child->parent_ == this)
      child->RefreshHierarchy(activeInHierarchy_);
}

void GameObject::SetParent(GameObject* parent) {
  transform_.SetParent(parent ? &parent->transform_ : nullptr, true);
}

bool GameObject::MoveUnder(GameObject* parent) {
  for (GameObject* p = parent; p; p = p->parent_) {
    if (p == this) {
      Debug::LogError("SetParent: " + name_ + " cannot become a child of its own subtree");
      return false;
    }
  }
  int scene = root()->sceneHandle_;
  std::unique_ptr<GameObject> self = Detach();
  if (!self) return false;
  if (parent) {
    parent_ = parent;
    parent->children_.push_back(std::move(self));
  } else {
    SceneManager::AdoptRoot(std::move(self), scene);
  }
  return true;
}

GameObject* GameObject::root() {
  GameObject* go = this;
  while (go->parent_) go = go->parent_;
  return go;
}

GameObject* GameObject::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[index].get();
}

int GameObject::GetSiblingIndex() const {
  const auto* siblings = parent_ ? &parent_->children_ : SceneManager::RootsOf(sceneHandle_);
  if (!siblings) return 0;
  for (size_t i = 0; i < siblings->size(); ++i)
    if ((*siblings)[i].get() == this) return static_cast<int>(i);
  return 0;
}

void GameObject::SetSiblingIndex(int index) {
  auto* siblings = parent_ ? &parent_->children_ : SceneManager::RootsOf(sceneHandle_);
  if (!siblings || siblings->empty()) return;
  int from = GetSiblingIndex();
  int to = std::clamp(index, 0, static_cast<int>(siblings->size()) - 1);
  if (from == to) return;
  auto self = std::move((*siblings)[from]);
  siblings->erase(siblings->begin() + from);
  siblings->insert(siblings->begin() + to, std::move(self));
}

Scene GameObject::scene() const {
  const GameObject* go = this;
  while (go->parent_) go = go->parent_;
  for (Scene s : {SceneManager::GetActiveScene(), SceneManager::GetDontDestroyOnLoadScene()})
    if (s.handle() == go->sceneHandle_) return s;
  return {};
}

void GameObject::AttachComponent(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->gameObject_ = this;
  components_.push_back(std::move(component));
  Engine::Register(c);
  c->Refresh();
}

std::unique_ptr<GameObject> GameObject::Detach() {
  if (!parent_) return SceneManager::ReleaseRoot(this);
  auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [this](const auto& child) { return child.get() == this; });
  parent_ = nullptr;
  if (it == siblings.end()) return nullptr;
  std::unique_ptr<GameObject> owned = std::move(*it);
  siblings.erase(it);
  return owned;
}

}  // namespace engine
