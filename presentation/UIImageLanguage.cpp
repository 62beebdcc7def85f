#include "presentation/UIImageLanguage.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/Image.h"

void UIImageLanguage::Awake() {
  const UIImageLanguageInfo* entry = LanguageSelection::Find(infoList);
  auto* image = GetComponent<engine::Image>();
  if (entry == nullptr || image == nullptr) return;
  image->sprite = entry->sprite;
  image->SetNativeSize();
}
