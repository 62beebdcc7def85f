#include "platform/engine/Object.h"

#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"

namespace engine {
namespace {

int g_nextInstanceId = 1;

}  // namespace

GameObject* Object::CloneTree(const GameObject& source, GameObject* parent, std::string name) {
  GameObject* copy = GameObject::Create(std::move(name), parent);
  copy->transform().CopyLocalFrom(source.transform());
  copy->SetLayer(source.layer());
  copy->SetActive(source.activeSelf());
  for (const auto& component : source.components()) {
    if (component->IsDestroying()) continue;
    if (auto clone = component->Clone()) {
      copy->AttachComponent(std::move(clone));
    } else {
      Debug::LogWarning("Instantiate: " + component->TypeName() + " on " + source.name() +
                        " cannot be copied and is left off the copy");
    }
  }
  for (int i = 0; i < source.childCount(); ++i) {
    const GameObject* child = source.GetChild(i);
    if (!child->IsDestroying()) CloneTree(*child, copy, child->name());
  }
  return copy;
}

Object::Object() : instanceId_(g_nextInstanceId++), token_(std::make_shared<LifeToken>()) {}

Object::Object(const Object&) : Object() {}

Object::~Object() { token_->alive = false; }

void Object::Destroy(Object* object) { Engine::QueueDestroy(object); }

void Object::Destroy(Object* object, float delay) {
  if (delay <= 0) {
    Destroy(object);
  } else {
    Engine::QueueDestroyAt(object, Time::time() + delay);
  }
}

GameObject* Object::Instantiate(const GameObject& original, GameObject* parent) {
  Engine::WakeScope wakes;
  return CloneTree(original, parent, original.name() + "(Clone)");
}

void Object::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  GameObject* root = object->root();
  int survivors = SceneManager::GetDontDestroyOnLoadScene().handle();
  if (root->sceneHandle_ == survivors) return;
  if (auto owned = root->Detach()) SceneManager::AdoptRoot(std::move(owned), survivors);
}

}  // namespace engine
