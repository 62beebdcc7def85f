#pragma once
// A text input field of the rich-text renderer. Typed characters (UTF-16 code units, as the
// keyboard delivers them) pass through the field's validator when it has one: the validator may
// change the text and the caret and returns the character it accepted, or 0 to refuse it.
#include <memory>
#include <string>

#include "platform/engine/Component.h"

namespace engine {

// Appends one UTF-16 code unit to UTF-8 text.
void AppendUnit(std::string& text, char16_t ch);

class InputValidator {
 public:
  virtual ~InputValidator() = default;
  // text is UTF-8; pos a caret position in UTF-16 code units.
  virtual char16_t Validate(std::string& text, int& pos, char16_t ch) = 0;
};

class InputField : public Component {
 public:
  std::string text;
  int caretPosition = 0;
  std::shared_ptr<InputValidator> inputValidator;

  // One typed code unit: through the validator when there is one; otherwise appended at the end.
  void Type(char16_t ch);
};

}  // namespace engine
