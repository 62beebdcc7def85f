/*
 * Builds a number as sprite tags in the order mark, digits, suffix.
 */
#include "presentation/TextSprite.h"

namespace {

std::string Glyph(int n) { return "<sprite=" + std::to_string(n) + ">"; }

}  // namespace

std::string TextSprite::Glyphs(int num, bool isCrit) {
  if (num < 0) return Glyph(10);
  int n = num;
  std::string suffix;
  // Division drops the remainder: 123456789 becomes 123 with glyph 11, while 99999999 falls to the
  // next branch and becomes 99999 with glyph 12.
  if (num >= 100000000) {
    n = num / 1000000;
    suffix = Glyph(11);
  } else if (num >= 100000) {
    n = num / 1000;
    suffix = Glyph(12);
  }
  std::string out = isCrit ? Glyph(13) : std::string();
  for (char d : std::to_string(n)) out += Glyph(d - '0');
  return out + suffix;
}

void TextSprite::ShowNum(int num, bool isCrit) {
  if (engine::RichText* label = textMesh.get()) label->text = Glyphs(num, isCrit);
}
