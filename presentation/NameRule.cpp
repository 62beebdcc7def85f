/*
 * Decides whether a name passes by decoding it to UTF-16 and testing the Unicode general category
 * of one code unit after another.
 */
#include "presentation/NameRule.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace NameRule {

bool IsWordUnit(char16_t unit) {
  if (U16_IS_SURROGATE(unit)) return false;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(unit));
  return (mask & (U_GC_L_MASK | U_GC_MN_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool Matches(std::string_view utf8) {
  if (utf8.empty()) return true;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // fromUTF8 turns malformed bytes into U+FFFD, which is not a word character.
  int32_t length = text.length();
  // One line feed at most is dropped: "ab\n" passes with length 2, while "ab\n\n" keeps one and
  // fails.
  if (text.charAt(length - 1) == u'\n') --length;
  if (length == 0) return false;
  for (int32_t i = 0; i < length; ++i)
    if (!IsWordUnit(text.charAt(i))) return false;
  return true;
}

}  // namespace NameRule
