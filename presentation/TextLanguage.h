#pragma once
// Localises the UI text label on its object (see LocalisedLabel).
#include "platform/engine/ui/Text.h"
#include "presentation/LocalisedLabel.h"

class TextLanguage : public LocalisedLabel<engine::Text> {};
