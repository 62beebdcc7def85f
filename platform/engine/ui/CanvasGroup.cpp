/*
 * Multiplies group alphas from an object up through its ancestors: 0.5 on the object and 0.5 on
 * its parent give 0.25.
 */
#include "platform/engine/ui/CanvasGroup.h"

#include "platform/engine/GameObject.h"

namespace engine {

float CanvasGroup::EffectiveAlpha(const GameObject& object) {
  float alpha = 1;
  for (const GameObject* o = &object; o != nullptr; o = o->parent()) {
    for (const CanvasGroup* group : o->GetComponents<CanvasGroup>()) {
      if (!group->enabled()) continue;
      alpha *= group->alpha;
      // The group that ignores its parents still counts itself.
      if (group->ignoreParentGroups) return alpha;
    }
  }
  return alpha;
}

}  // namespace engine
