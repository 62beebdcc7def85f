#pragma once
// Static text utilities offered to the scripts.
#include <string>
#include <string_view>
#include <vector>

class Helper {
 public:
  // Removes every carriage return, then cuts at every line feed; empty pieces stay (a text
  // without a line feed is one piece, the empty text one empty piece).
  static std::vector<std::string> GetLines(std::string_view s);
  // Cuts at every tab; empty pieces stay.
  static std::vector<std::string> GetCells(std::string_view s);

  // Cuts at every occurrence of separator, keeping empty pieces.
  static std::vector<std::string> Split(std::string_view s, char separator);
};
