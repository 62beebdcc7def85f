// Engine objects as scripts see them: Host.Engine.Object, Host.Engine.Component and
// Host.Engine.GameObject.
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ui/ObjectPath.h"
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
GameObject* Find(GameObject& self, const std::string& path) { return engine::FindByPath(self, path); }

// Whether a bound class or one of its bases is reached as `Host.<name>` or `Host.Engine.<name>`.
bool ClassIs(const script::ClassInfo* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->Base()) {
    std::string_view path = cls->path;
    if (path == name || (path.starts_with("Engine.") && path.substr(7) == name)) return true;
  }
  return false;
}

// obj:GetComponent("Text"): the first component of that bound class (or derived from it), or nil.
int GetComponentByName(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    GameObject& self = script::Stack<GameObject&>::Get(L, 1);
    std::string_view name = script::Stack<std::string_view>::Get(L, 2);
    for (const auto& c : self.components()) {
      if (c->IsDestroying()) continue;
      if (ClassIs(script::HostRegistry::Instance().Find(typeid(*c)), name)) {
        script::detail::PushPointer(L, c.get());
        return 1;
      }
    }
    lua_pushnil(L);
    return 1;
  });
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
      .Method<&Find>("Find")
      .Raw("GetComponent", &GetComponentByName)
      .Register();
}
