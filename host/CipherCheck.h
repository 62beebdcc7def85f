#pragma once
// A wrong cipher key does not fail the decipher step itself: the XOR turns the text into other
// characters, and what fails later (a table cell, a script's syntax) would print them. Scripts and
// tables hold no control characters but tab, line feed and carriage return, while a key other than
// the packed one turns a good share of any text into them; so a deciphered text that holds one is
// reported as not deciphering, naming the file and where the key came from, and never shown.
#include <string>
#include <string_view>

class CipherCheck {
 public:
  // True when text holds no control character other than tab, line feed and carriage return.
  static bool ReadsAsText(std::string_view text);

  // "<what> does not decipher with the configured cipher key, from <where the key came from>: ..."
  static std::string WrongKeyMessage(const std::string& what);
};
