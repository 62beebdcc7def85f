#pragma once
// Picks, when it wakes, the sprite listed for the current display language for the UI image on
// its object and resizes the image to the sprite's native size. The first entry of the language
// wins; without one the image keeps its authored sprite. Once only. Main thread only.
#include "presentation/LanguageSelection.h"

using UIImageLanguageInfo = LanguageSpriteInfo;

class UIImageLanguage : public LanguageSpriteList {
 protected:
  void Awake() override;
};
