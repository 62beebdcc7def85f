#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TablesFixture.h"
#include "host/ConfigManager.h"
#include "host/GameMain.h"

using qmtest::Error;
using qmtest::LoggedLine;

namespace {

void SetText(const std::string& id, const std::string& text) {
  pb_game::CfgTextLanguage row;
  row.set_id(id);
  row.set_text(text);
  ConfigManager::textLanguageCfgDic[id] = row;
}

TEST(GetTextLanguage, Formatting) {
  ConfigManager::textLanguageCfgDic.clear();
  struct Case {
    std::string name;
    std::string text;  // the entry's text; empty id means no entry
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "你好", {}, "你好"},
      {"filled in order", "Hi {0}, you have {1} mails", {"Ann", "3"}, "Hi Ann, you have 3 mails"},
      {"repeated and reordered", "{1}{0}{1}", {"a", "b"}, "bab"},
      {"escapes after filling", "{0}\\n{1}\\t!", {"x", "y"}, "x\ny\t!"},
      {"no args: placeholders stay, escapes replaced", "{0}\\n{1}", {}, "{0}\n{1}"},
      {"no args: braces untouched", "}{", {}, "}{"},
      {"doubled braces", "{{0}} {0} }}", {"v"}, "{0} v }"},
      {"alignment pads characters", "[{0,4}][{0,-4}]", {"名字"}, "[  名字][名字  ]"},
      {"format part has no effect on text", "{0:D3}", {"7"}, "7"},
      {"spaces after index", "{0 }", {"s"}, "s"},
      {"Chinese args", "欢迎{0}来到{1}", {"玩家", "游戏"}, "欢迎玩家来到游戏"},
      {"an escaped backslash-n pair", "a\\\\nb", {}, "a\\\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText("id", c.text);
    EXPECT_EQ(ConfigManager::GetTextLanguage("id", c.args), c.expected);
  }

  const std::vector<std::string> malformed = {"{1}", "{a}", "{0", "}", "{", "{-1}", "{0,}",
                                              "x}y", "{0:{}"};
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text);
    SetText("bad", text);
    EXPECT_THROW(ConfigManager::GetTextLanguage("bad", {"only"}), std::invalid_argument);
  }

  // Padding is bounded per text, however many items ask for it.
  SetText("wide", "{0,65536}");
  EXPECT_EQ(ConfigManager::GetTextLanguage("wide", {""}).size(), 65536u);
  SetText("wide", "{0,65537}");
  EXPECT_THROW(ConfigManager::GetTextLanguage("wide", {""}), std::invalid_argument);
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "{0,1000000}";
  SetText("wide", many);
  EXPECT_THROW(ConfigManager::GetTextLanguage("wide", {"x"}), std::invalid_argument);

  // An id without an entry comes back untouched, even with args and escapes.
  EXPECT_EQ(ConfigManager::GetTextLanguage("missing {0}\\n", {"x"}), "missing {0}\\n");
  ConfigManager::textLanguageCfgDic.clear();
}

class TextLanguageLoadTest : public qmtest::TablesFixture {
 protected:
  void TearDown() override {
    GameMain::language = pb_game::ChineseSimplified;
    ConfigManager::textLanguageCfgDic.clear();
    TablesFixture::TearDown();
  }
};

TEST_F(TextLanguageLoadTest, TakesTheCurrentLanguageColumn) {
  Put(ConfigManager::kTextLanguagePath,
      "Id\tzh\ttw\ten\n"
      "hello\t你好\t妳好\tHello\n"
      "bye\t再见\t再見\n");
  GameMain::language = pb_game::English;
  SetText("stale", "gone");
  ConfigManager::LoadTextLanguageCfg();
  EXPECT_EQ(ConfigManager::textLanguageCfgDic.size(), 2u);
  EXPECT_EQ(ConfigManager::GetTextLanguage("hello", {}), "Hello");
  EXPECT_EQ(ConfigManager::GetTextLanguage("bye", {}), "");  // a missing cell reads as empty
  EXPECT_EQ(ConfigManager::GetTextLanguage("stale", {}), "stale");
}

TEST_F(TextLanguageLoadTest, RepeatedIdStopsTheLoad) {
  Put(ConfigManager::kTextLanguagePath, "Id\tzh\na\t一\nb\t二\na\t三\nc\t四\n");
  TakeLog();
  EXPECT_THROW(ConfigManager::LoadTextLanguageCfg(), std::invalid_argument);
  EXPECT_EQ(TakeLog(), std::vector<LoggedLine>{Error("多语言文本有相同ID字段 ID: a")});
  EXPECT_EQ(ConfigManager::textLanguageCfgDic.size(), 2u);
  EXPECT_EQ(ConfigManager::GetTextLanguage("a", {}), "一");
  EXPECT_EQ(ConfigManager::GetTextLanguage("c", {}), "c");
}

TEST_F(TextLanguageLoadTest, FailedReadKeepsTheTable) {
  SetText("kept", "still here");
  ConfigManager::LoadTextLanguageCfg();
  EXPECT_EQ(ConfigManager::GetTextLanguage("kept", {}), "still here");
}

}  // namespace
