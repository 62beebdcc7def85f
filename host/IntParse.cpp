#include "host/IntParse.h"

#include <string>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class Outcome { Ok, Malformed, Overflow };

Outcome Parse(std::string_view text, std::int32_t& value) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    negative = text[begin] == '-';
    ++begin;
  }
  if (begin == end) return Outcome::Malformed;
  // The magnitude, up to one past the largest: enough to tell -2147483648 from an overflow.
  std::int64_t magnitude = 0;
  bool overflow = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return Outcome::Malformed;
    if (!overflow) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > 2147483648LL) overflow = true;
    }
  }
  if (overflow || (!negative && magnitude > 2147483647LL)) return Outcome::Overflow;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Outcome::Ok;
}

}  // namespace

std::int32_t IntParse::ParseInt32(std::string_view text) {
  std::int32_t value = 0;
  switch (Parse(text, value)) {
    case Outcome::Ok: return value;
    case Outcome::Malformed:
      throw FormatError("Input string was not in a correct format: \"" + std::string(text) + "\"");
    case Outcome::Overflow:
      throw FormatError("Value was either too large or too small for an Int32: \"" +
                        std::string(text) + "\"");
  }
  return value;
}

bool IntParse::TryParseInt32(std::string_view text, std::int32_t& value) {
  std::int32_t parsed = 0;
  if (Parse(text, parsed) != Outcome::Ok) return false;
  value = parsed;
  return true;
}
