#pragma once
// Picks, when it wakes, the sprite listed for the current display language for the 2D sprite
// renderer on its object (its size untouched). The first entry of the language wins; without one
// the renderer keeps its authored sprite. Once only. Main thread only.
#include "presentation/LanguageSelection.h"

using SpriteLanguageInfo = LanguageSpriteInfo;

class SpriteLanguage : public LanguageSpriteList {
 protected:
  void Awake() override;
};
