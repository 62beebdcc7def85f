/*
 * Looks up texts and sprites by language through PresentationHooks, and lists the languages a
 * sprite list still lacks. The hooks are read on every call, so one bound later takes effect at
 * the next call. EnableList and EnableLangType must skip used languages in the same order, since a
 * position in one is decoded by the other.
 */
#include "presentation/LanguageSelection.h"

#include <algorithm>

#include "presentation/PresentationHooks.h"

namespace {

// The authoring lists offer ChineseSimplified (0) to Spain (8).
constexpr int kLastOffered = 8;

bool Used(const std::vector<LanguageSpriteInfo>& list, int language) {
  return std::any_of(list.begin(), list.end(),
                     [language](const LanguageSpriteInfo& e) { return static_cast<int>(e.languageType) == language; });
}

}  // namespace

namespace LanguageSelection {

void ApplyText(const std::string& id, std::string& text) {
  auto& hooks = PresentationHooks::Get();
  PresentationHooks::TextFunction fn = hooks.textFunction ? hooks.textFunction() : nullptr;
  if (fn) text = fn(id);
}

const LanguageSpriteInfo* Find(const std::vector<LanguageSpriteInfo>& list) {
  auto& hooks = PresentationHooks::Get();
  if (list.empty() || !hooks.language) return nullptr;
  int language = hooks.language();
  for (const LanguageSpriteInfo& entry : list)
    if (static_cast<int>(entry.languageType) == language) return &entry;
  return nullptr;
}

std::vector<std::string> EnableList(const std::vector<LanguageSpriteInfo>& list) {
  std::vector<std::string> names{"Choose"};
  for (int i = 0; i <= kLastOffered; ++i)
    if (!Used(list, i)) names.push_back(pb_game::ELanguage_Name(static_cast<pb_game::ELanguage>(i)));
  return names;
}

int EnableLangType(const std::vector<LanguageSpriteInfo>& list, int idx) {
  int position = 0;
  // With languages 0 and 2 used, the list reads Choose, 1, 3, 4 and so on, so idx 2 counts 1, then
  // 3, and returns 3.
  for (int i = 0; i <= kLastOffered; ++i) {
    if (Used(list, i)) continue;
    if (++position == idx) return i;
  }
  return 0;
}

}  // namespace LanguageSelection
