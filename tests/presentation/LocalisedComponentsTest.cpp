// The localised text, image and sprite components on templates: the sprite picked per language,
// texts with and without the scripts' text function, and the authoring lists.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/SpriteRenderer.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/UIComponentTypes.h"
#include "presentation/PresentationHooks.h"
#include "presentation/PresentationTestSupport.h"
#include "presentation/UIImageLanguage.h"

using engine::GameObject;
using engine::Sprite;

namespace {

// Instantiates one screen template under different languages and text functions and checks which
// sprites and texts its components end up with. SetUp fills a map of sprites and installs a loader
// that serves that map by path, plus a language hook that reads the fixture's own member. A test
// therefore sets the language or the text hook first and calls Screen() afterwards. TearDown puts
// the hooks and the loader back, because both are shared by the process and capture this fixture.
class LocalisedTest : public testsupport::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // Every sprite has its own width, so a checked width also tells which sprite was applied: A is
    // 10 by 5, B is 20 by 10.
    for (const auto& [name, w] : std::vector<std::pair<std::string, float>>{{"A", 10}, {"B", 20}, {"C", 30}, {"Authored", 40}}) {
      auto sprite = std::make_shared<Sprite>("Assets/UI/" + name + ".png", name);
      sprite->rect = {0, 0, w, w / 2};
      sprites[name] = sprite;
    }
    engine::UIComponentTypes::SetSpriteLoader([this](std::string_view path) {
      // The prefix takes 10 characters and the suffix 4, so the 15 characters of Assets/UI/A.png
      // leave 1, the name A. A path shorter than 10 characters would make substr throw.
      std::string name(path.substr(10, path.size() - 14));  // "Assets/UI/" name ".png"
      // The count check keeps operator[] from adding an empty entry for an unknown name.
      return sprites.count(name) ? sprites[name] : nullptr;
    });
    // Reads the member at the time of the call, so a test can change the language after SetUp.
    PresentationHooks::Get().language = [this] { return language; };
  }
  void TearDown() override {
    PresentationHooks::Get() = PresentationHooks();
    engine::UIComponentTypes::SetSpriteLoader(nullptr);
    PresentationTest::TearDown();
  }

  // Parses and instantiates afresh on each call, so every screen meets the language and text
  // function in force at that moment. Title lists its language component after the text and Rich
  // lists it before, which covers both component orders.
  GameObject* Screen() {
    auto tmpl = engine::ObjectTemplate::FromJson("Assets/UI/Screen.template", nlohmann::json::parse(R"({
      "name": "Screen", "components": [{"type": "RectTransform"}],
      "children": [
        {"name": "Title", "components": [{"type": "Text", "properties": {"text": "authored"}},
                                         {"type": "TextLanguage", "properties": {"LanguageId": "title"}}]},
        {"name": "Rich", "components": [{"type": "TextLanguageRich"},
                                        {"type": "RichText", "properties": {"text": "authored"}}]},
        {"name": "Image", "components": [
          {"type": "RectTransform", "properties": {"sizeDelta": [1, 1]}},
          {"type": "Image", "properties": {"sprite": "Assets/UI/Authored.png"}},
          {"type": "UIImageLanguage", "properties": {"infoList": [
            {"languageType": 2, "sprite": "Assets/UI/A.png"}, {"languageType": 3, "sprite": "Assets/UI/B.png"},
            {"languageType": 3, "sprite": "Assets/UI/C.png"}]}}]},
        {"name": "World", "components": [
          {"type": "SpriteRenderer", "properties": {"sprite": "Assets/UI/Authored.png", "size": [5, 5]}},
          {"type": "SpriteLanguage", "properties": {"infoList": [{"languageType": 2, "sprite": "Assets/UI/A.png"}]}}]}
      ]})"));
    return tmpl->Instantiate();
  }
  // The path must lead to an object with a Text or a RichText, since neither lookup is checked for
  // null.
  static std::string TextOf(GameObject* screen, const char* path) {
    GameObject* o = engine::FindByPath(*screen, path);
    if (auto* t = o->GetComponent<engine::Text>()) return t->text;
    return o->GetComponent<engine::RichText>()->text;
  }

  int language = 0;
  std::map<std::string, std::shared_ptr<Sprite>> sprites;
};

TEST_F(LocalisedTest, TheFirstEntryOfTheCurrentLanguageWins) {
  struct Case {
    int language;
    const char* image;   // sprite the image shows
    float imageWidth;    // and the image's width afterwards
    const char* world;   // sprite the renderer shows
  };
  // The authored image is 1 wide although the Authored sprite is 40 wide. Width 1 in the last row
  // thus shows that the image is resized only when a sprite is swapped in.
  const Case cases[] = {
      {3, "B", 20, "Authored"},         // Japanese: the first of two entries
      {2, "A", 10, "A"},                // English
      {9, "Authored", 1, "Authored"},   // Portugal: no entry, both keep what was authored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    language = c.language;
    GameObject* screen = Screen();
    GameObject* image = engine::FindByPath(*screen, "Image");
    EXPECT_EQ(image->GetComponent<engine::Image>()->sprite, sprites[c.image]);
    EXPECT_EQ(engine::RectTransform::Of(*image)->size().x, c.imageWidth);
    auto* renderer = engine::FindByPath(*screen, "World")->GetComponent<engine::SpriteRenderer>();
    EXPECT_EQ(renderer->sprite, sprites[c.world]);
    // Unlike the image, the renderer keeps its 5 by 5 size even when language 2 gives it sprite A.
    EXPECT_EQ(renderer->size, (engine::Vector2{5, 5}));
    // Applied once: a later language change leaves this screen as it is.
    language = 2;
    EXPECT_EQ(image->GetComponent<engine::Image>()->sprite, sprites[c.image]);
  }
}

TEST_F(LocalisedTest, TextsComeFromTheScriptFunctionOnceItIsBound) {
  GameObject* before = Screen();  // nothing bound yet
  EXPECT_EQ(TextOf(before, "Title"), "authored");
  EXPECT_EQ(TextOf(before, "Rich"), "authored");

  std::vector<std::string> asked;
  // The hook hands back the text function instead of being it, so a lookup takes two calls. The
  // inner function notes each id in the order it is asked.
  PresentationHooks::Get().textFunction = [&]() -> PresentationHooks::TextFunction {
    return [&](const std::string& id) {
      asked.push_back(id);
      return "text of [" + id + "]";
    };
  };
  GameObject* after = Screen();
  EXPECT_EQ(TextOf(after, "Title"), "text of [title]");
  EXPECT_EQ(TextOf(after, "Rich"), "text of []");  // an empty id is passed on
  // Title comes before Rich in the template, and exactly two entries mean each component asked
  // once.
  EXPECT_EQ(asked, (std::vector<std::string>{"title", ""}));
  EXPECT_EQ(TextOf(before, "Title"), "authored");
}

TEST_F(LocalisedTest, AuthoringListsOfferTheLanguagesNotYetListed) {
  GameObject* screen = Screen();
  auto* images = engine::FindByPath(*screen, "Image")->GetComponent<UIImageLanguage>();
  // Replaces the template's entries with two that have no sprite; the list below leaves out both
  // languages all the same.
  images->infoList = {{pb_game::English, nullptr}, {pb_game::Korean, nullptr}};
  EXPECT_EQ(images->GetEnableList(), (std::vector<std::string>{"Choose", "ChineseSimplified", "ChineseTraditional",
                                                               "Japanese", "German", "French", "Arabic", "Spain"}));
  struct Case {
    int idx;
    int language;
  };
  // Positions count through the list above, with Choose at 0: position 3 is Japanese and gives 3,
  // position 4 is German and gives 5 because the languages already listed are skipped. Position 8
  // is one past the end, and like -1 and Choose it gives 0, which is also the value of
  // ChineseSimplified at position 1.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{3, 3}, Case{4, 5}, Case{7, 8}, Case{8, 0}, Case{-1, 0}}) {
    EXPECT_EQ(images->GetEnableLangType(c.idx), c.language) << "position " << c.idx;
  }
}

}  // namespace
