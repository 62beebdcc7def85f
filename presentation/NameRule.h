#pragma once
// The word characters of player-chosen names: a letter of any script, a non-spacing mark, a
// decimal digit or a connector punctuation mark (such as the underscore), judged one UTF-16 code
// unit at a time, so that either half of a surrogate pair is not one.
#include <string_view>

namespace NameRule {

bool IsWordUnit(char16_t unit);
// One or more word units, optionally followed by a single line feed at the very end; the empty
// text passes too. Text that is not valid UTF-8 fails.
bool Matches(std::string_view utf8);

}  // namespace NameRule
