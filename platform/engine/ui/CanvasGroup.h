#pragma once
// A group alpha over an object's subtree: what is drawn below it is drawn with the product of
// the alphas of the groups above it (up to a group that ignores its parents).
#include "platform/engine/Component.h"

namespace engine {

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  // The alpha that the object is drawn with: the product of the enabled groups on it and its
  // ancestors.
  static float EffectiveAlpha(const GameObject& object);
};

}  // namespace engine
