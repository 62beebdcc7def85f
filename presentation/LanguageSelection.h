#pragma once
// What the localised components share: the display text of an id through the scripts' text
// function, the sprite entry for the current language, and the authoring lists of the languages
// an entry list does not use yet.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "schema/pb_game.pb.h"

// One entry of a per-language sprite list (UIImageLanguage, SpriteLanguage).
struct LanguageSpriteInfo {
  LanguageSpriteInfo() = default;
  LanguageSpriteInfo(pb_game::ELanguage type, std::shared_ptr<engine::Sprite> s)
      : languageType(type), sprite(std::move(s)) {}
  pb_game::ELanguage languageType = pb_game::ChineseSimplified;
  std::shared_ptr<engine::Sprite> sprite;
};

namespace LanguageSelection {

// Puts the display text of id into text; leaves it as authored while the scripts' text function
// is not bound.
void ApplyText(const std::string& id, std::string& text);
// The first entry for the current display language, or null (also without a known language).
const LanguageSpriteInfo* Find(const std::vector<LanguageSpriteInfo>& list);
// "Choose" followed by the names of the languages 0 to 8 that no entry uses, in ascending order.
std::vector<std::string> EnableList(const std::vector<LanguageSpriteInfo>& list);
// The language number at position idx of EnableList; 0 when idx reaches none ("Choose" included).
int EnableLangType(const std::vector<LanguageSpriteInfo>& list, int idx);

}  // namespace LanguageSelection

// The per-language sprite list of UIImageLanguage and SpriteLanguage, with its authoring lists.
class LanguageSpriteList : public engine::Component {
 public:
  std::vector<LanguageSpriteInfo> infoList;

  // "Choose" and the languages not yet in infoList, and back from a position to a language.
  std::vector<std::string> GetEnableList() const { return LanguageSelection::EnableList(infoList); }
  int GetEnableLangType(int idx) const { return LanguageSelection::EnableLangType(infoList, idx); }
};
