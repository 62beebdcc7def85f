#pragma once
// Objects found by their path of names below another object ("Child/Text_Tips"), inactive ones
// included; the first child of a name wins at each step.
#include <string>
#include <string_view>

namespace engine {

class GameObject;

// The descendant at path below from; an empty path names from itself. Null when a step is
// missing.
GameObject* FindByPath(const GameObject& from, std::string_view path);
// Writes the path of names from ancestor down to target (empty for ancestor itself); false, and
// path untouched, when target is not ancestor or below it.
bool PathBelow(const GameObject& ancestor, const GameObject& target, std::string& path);

}  // namespace engine
