#pragma once
// Localises the rich-text label on its object (see LocalisedLabel).
#include "platform/engine/ui/RichText.h"
#include "presentation/LocalisedLabel.h"

class TextLanguageRich : public LocalisedLabel<engine::RichText> {};
