#pragma once
// The name input's character filter: a typed character is accepted only when it is a word
// character (a letter of any script, a non-spacing mark, a decimal digit or a connector such as
// the underscore); an accepted one is appended at the end of the text (not at the caret) and the
// caret moves on by one. Halves of surrogate pairs (emoji and the like) are refused.
#include "platform/engine/ui/InputField.h"

class InputValidator_Name : public engine::InputValidator {
 public:
  char16_t Validate(std::string& text, int& pos, char16_t ch) override;
};
