#include "host/Helper.h"

std::vector<std::string> Helper::Split(std::string_view s, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(s.substr(start));
      return pieces;
    }
    pieces.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> Helper::GetLines(std::string_view s) {
  std::string text;
  text.reserve(s.size());
  for (char c : s)
    if (c != '\r') text.push_back(c);
  return Split(text, '\n');
}

std::vector<std::string> Helper::GetCells(std::string_view s) { return Split(s, '\t'); }
