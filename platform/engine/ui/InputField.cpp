#include "platform/engine/ui/InputField.h"

namespace engine {

void AppendUnit(std::string& text, char16_t ch) {
  // A lone half of a surrogate pair is no character of its own: it is written as U+FFFD.
  const unsigned c = (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : ch;
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void InputField::Type(char16_t ch) {
  if (inputValidator) {
    inputValidator->Validate(text, caretPosition, ch);
    return;
  }
  AppendUnit(text, ch);
  ++caretPosition;
}

}  // namespace engine
