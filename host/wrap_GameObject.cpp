// Engine objects as scripts see them: Host.Engine.Object, Host.Engine.Component and
// Host.Engine.GameObject.
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/script/LuaBind.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Object;

GameObject* GameObjectOf(Component& self) { return &self.gameObject(); }
const std::string& NameOf(GameObject& self) { return self.name(); }
void SetNameOf(GameObject& self, const std::string& name) { self.SetName(name); }
void DestroyObject(Object* object) {
  if (object != nullptr) Object::Destroy(object);
}
GameObject* Instantiate(GameObject& original, GameObject* parent) {
  return Object::Instantiate(original, parent);
}

}  // namespace

void Wrap_GameObject() {
  script::ClassBuilder<Object>("Engine.Object")
      .Method<&Object::GetInstanceID>("GetInstanceID")
      .Static<&DestroyObject>("Destroy")
      .Static<&Instantiate>("Instantiate")
      .Register();
  script::ClassBuilder<Component>("Engine.Component")
      .Base<Object>()
      .Property<&GameObjectOf>("gameObject")
      .Property<&Component::enabled, &Component::SetEnabled>("enabled")
      .Register();
  script::ClassBuilder<GameObject>("Engine.GameObject")
      .Base<Object>()
      .Property<&NameOf, &SetNameOf>("name")
      .Property<&GameObject::activeSelf>("activeSelf")
      .Property<&GameObject::activeInHierarchy>("activeInHierarchy")
      .Method<&GameObject::SetActive>("SetActive")
      .Property<&GameObject::parent>("parent")
      .Method<&GameObject::SetParent>("SetParent")
      .Property<&GameObject::childCount>("childCount")
      .Method<&GameObject::GetChild>("GetChild")
      .Register();
}
