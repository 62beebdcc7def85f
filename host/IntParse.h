#pragma once
// The one strict parser of 32-bit whole numbers, shared by the server list, the game version
// file and the script helpers: decimal digits with an optional leading sign, white space
// (space, tab, line feed, vertical tab, form feed, carriage return) allowed before and after.
// Nothing else is accepted: no inner spaces, no second sign, no thousands separators, no
// fraction, no hexadecimal.
#include <cstdint>
#include <stdexcept>
#include <string_view>

class IntParse {
 public:
  // A text that is not such a number, or whose value lies outside the 32-bit range.
  class FormatError : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
  };

  // Throws FormatError.
  static std::int32_t ParseInt32(std::string_view text);
  // False (value untouched) where ParseInt32 would throw.
  static bool TryParseInt32(std::string_view text, std::int32_t& value);
};
