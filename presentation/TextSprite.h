#pragma once
// A number shown as sprite glyphs of a rich-text label: digits are glyphs 0 to 9, a negative
// value shows glyph 10 alone, 11 and 12 are the millions and thousands suffixes, 13 the
// critical-hit mark.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/RichText.h"

class TextSprite : public engine::Component {
 public:
  engine::ObjectRef<engine::RichText> textMesh;
  engine::ObjectRef<engine::CanvasGroup> canvasGroup;

  engine::RichText* TextMesh() const { return textMesh.get(); }
  engine::CanvasGroup* CG() const { return canvasGroup.get(); }

  void ShowNum(int num, bool isCrit = false);
  // The text ShowNum gives the label.
  static std::string Glyphs(int num, bool isCrit);
};
