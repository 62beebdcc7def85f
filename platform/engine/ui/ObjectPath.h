#pragma once
// Objects found by their path of names below another object ("Child/Text_Tips"), inactive ones
// included; the first child of a name wins at each step.
#include <string>
#include <string_view>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"

namespace engine {

// The descendant at path below from; an empty path names from itself. Null when a step is
// missing.
GameObject* FindByPath(const GameObject& from, std::string_view path);
// Writes the path of names from ancestor down to target (empty for ancestor itself); false, and
// path untouched, when target is not ancestor or below it.
bool PathBelow(const GameObject& ancestor, const GameObject& target, std::string& path);

// The reference a copy of a component takes over from original: one to an object below the
// original's object becomes a path (path, returning null), resolved on the copy below its own
// object; any other is kept as it is.
template <class T>
ObjectRef<T> CopyReferenceBelow(const Component& original, const ObjectRef<T>& ref, std::string& path) {
  std::string below;
  if (ref && PathBelow(original.gameObject(), ref->gameObject(), below)) {
    path = below;
    return nullptr;
  }
  return ref;
}

// Resolves ref from path below owner's object when it is empty and a path is set.
template <class T>
T* ResolveReferenceBelow(const Component& owner, ObjectRef<T>& ref, const std::string& path) {
  if (!ref && !path.empty()) {
    if (GameObject* found = FindByPath(owner.gameObject(), path)) ref = found->GetComponent<T>();
  }
  return ref.get();
}

}  // namespace engine
