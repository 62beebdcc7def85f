/*
 * A refused character returns 0 and leaves text and pos untouched.
 */
#include "presentation/InputValidator_Name.h"

#include "presentation/NameRule.h"

char16_t InputValidator_Name::Validate(std::string& text, int& pos, char16_t ch) {
  if (!NameRule::IsWordUnit(ch)) return 0;
  engine::AppendUnit(text, ch);
  ++pos;
  return ch;
}
