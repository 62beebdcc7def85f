/*
 * Turns a slash-separated path of names into an object by descending through children, and an
 * object into such a path by climbing through parents.
 */
#include "platform/engine/ui/ObjectPath.h"

#include <vector>

#include "platform/engine/GameObject.h"

namespace engine {

GameObject* FindByPath(const GameObject& from, std::string_view path) {
  auto* at = const_cast<GameObject*>(&from);
  while (!path.empty() && at != nullptr) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty names are passed over, so "/A//B/" takes the same steps as "A/B".
    if (name.empty()) continue;
    GameObject* next = nullptr;
    for (int i = 0; i < at->childCount() && next == nullptr; ++i) {
      GameObject* child = at->GetChild(i);
      if (!child->IsDestroying() && child->name() == name) next = child;
    }
    at = next;
  }
  return at;
}

bool PathBelow(const GameObject& ancestor, const GameObject& target, std::string& path) {
  std::vector<const GameObject*> chain;
  const GameObject* o = &target;
  for (; o != nullptr && o != &ancestor; o = o->parent()) chain.push_back(o);
  // The climb passed the root without meeting ancestor; returning before the clear keeps the
  // caller's path.
  if (o == nullptr) return false;
  path.clear();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += (*it)->name();
  }
  return true;
}

}  // namespace engine
