/*
 * Assigns the chosen entry's sprite to the object's renderer; a null one is assigned too,
 * replacing the authored sprite.
 */
#include "presentation/SpriteLanguage.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/SpriteRenderer.h"

void SpriteLanguage::Awake() {
  const SpriteLanguageInfo* entry = LanguageSelection::Find(infoList);
  auto* renderer = GetComponent<engine::SpriteRenderer>();
  if (entry == nullptr || renderer == nullptr) return;
  renderer->sprite = entry->sprite;
}
