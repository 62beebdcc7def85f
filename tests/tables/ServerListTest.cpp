#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TablesFixture.h"
#include "host/ConfigManager.h"
#include "host/IPConfig.h"
#include "host/IntParse.h"

using qmtest::LoggedLine;
using qmtest::Warning;

namespace {

struct Entry {
  std::string name, ip;
  int portMin, portMax;
  std::string hot, cdn;
  bool use;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.name << "|" << e.ip << "|" << e.portMin << "|" << e.portMax << "|" << e.hot
            << "|" << e.cdn << "|" << e.use;
}

std::vector<Entry> Entries(IPConfig& config) {
  std::vector<Entry> out;
  for (int i = 0; i < config.Count(); ++i) {
    const auto& d = config.GetIP(i);
    out.push_back({d.name, d.ip, d.portMin, d.portMax, d.hotupgrade, d.hotupgradeCDN,
                   d.isUseHotUpgrade});
  }
  return out;
}

const std::string kHeader = "Id\tName\tIp\tPortMin\tPortMax\tHotUpgrade\tHotUpgradeCDN\tIsUseHotUpgrade\n";

class ServerListTest : public qmtest::TablesFixture {};

// Raw server-list texts: the entries, the rows kept, the warnings, and what a bad number does.
TEST_F(ServerListTest, RawTablesToEntries) {
  const std::string path = ConfigManager::kServerListPath;
  const Entry previous{"old", "10.0.0.1", 1, 2, "h", "c", true};
  struct Case {
    std::string name;
    std::optional<std::string> text;
    bool throws;
    std::vector<Entry> entries;
    std::vector<int> rowIds;  // ids kept in serverListCfgArr
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"header alone", kHeader, false, {}, {}, {}},
      {"full rows",
       kHeader + "0\tLocal\t127.0.0.1\t9000\t9010\thttp://hot\thttp://cdn\tTRUE\n"
                 " 2 \t正式服\tgame.example\t+80\t80\thttp://hot2\t\tTRUE\n",
       false,
       {{"Local", "127.0.0.1", 9000, 9010, "http://hot", "http://cdn", true},
        {"正式服", "game.example", 80, 80, "http://hot2", "", true}},
       {0, 2},
       {}},
      {"switch only for TRUE exactly",
       kHeader + "1\ta\tip\t1\t2\th\tc\ttrue\n2\tb\tip\t1\t2\th\tc\t TRUE\n"
                 "3\tc\tip\t1\t2\th\tc\n4\td\tip\t1\t2\th\tc\tTRUE\textra\tcells\n",
       false,
       {{"a", "ip", 1, 2, "h", "c", false}, {"b", "ip", 1, 2, "h", "c", false},
        {"c", "ip", 1, 2, "h", "c", false}, {"d", "ip", 1, 2, "h", "c", true}},
       {1, 2, 3, 4},
       {}},
      {"short row: missing texts are empty",
       kHeader + "5\tonly\tip\t7\t8\n", false, {{"only", "ip", 7, 8, "", "", false}}, {5}, {}},
      {"empty line between rows",
       kHeader + "1\ta\tip\t1\t2\th\tc\tTRUE\n\n2\tb\tip\t3\t4\th\tc\tTRUE\n", false,
       {{"a", "ip", 1, 2, "h", "c", true}, {"b", "ip", 3, 4, "h", "c", true}}, {1, 2},
       {"配置表读取 第 3 行 数据为空：" + path}},
      {"missing table keeps the entries", std::nullopt, false, {previous}, {99},
       {"配置表读取 失败：" + path}},
      {"empty table keeps the entries", "", false, {previous}, {99},
       {"配置表读取 内容为空：" + path}},
      {"empty PortMin stops the load",
       kHeader + "1\ta\tip\t1\t2\th\tc\tTRUE\n2\tb\tip\t\t4\th\tc\tTRUE\n3\tc\tip\t1\t2\n", true,
       {previous}, {1}, {}},
      {"missing PortMax cell stops the load", kHeader + "1\ta\tip\t1\n", true, {previous}, {}, {}},
      {"Id outside 32 bits", kHeader + "2147483648\ta\tip\t1\t2\n", true, {previous}, {}, {}},
      {"port text", kHeader + "1\ta\tip\t80a\t90\n", true, {previous}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / path);
    if (c.text) Put(path, *c.text);
    IPConfig config;
    config.Add(previous.name, previous.ip, previous.portMin, previous.portMax, previous.hot,
               previous.cdn, previous.use);
    pb_game::CfgServerList oldRow;
    oldRow.set_id(99);
    ConfigManager::serverListCfgArr = {oldRow};
    TakeLog();
    if (c.throws)
      EXPECT_THROW(ConfigManager::LoadServerListCfg(config), IntParse::FormatError);
    else
      EXPECT_NO_THROW(ConfigManager::LoadServerListCfg(config));
    EXPECT_EQ(Entries(config), c.entries);
    std::vector<int> ids;
    for (const auto& row : ConfigManager::serverListCfgArr) ids.push_back(row.id());
    EXPECT_EQ(ids, c.rowIds);
    std::vector<LoggedLine> expected;
    for (const auto& w : c.warnings) expected.push_back(Warning(w));
    EXPECT_EQ(TakeLog(), expected);
  }
}

// Inside the editor the server list is read from its file under the working folder.
TEST_F(ServerListTest, EditorReadsTheFile) {
  engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::WindowsEditor);
  engine::Resources::SetRoot((dir_ / "no-resources").string());
  Put(ConfigManager::kServerListPath, kHeader + "1\tfile\tip\t5\t6\th\tc\tTRUE\n");
  IPConfig config;
  ConfigManager::LoadServerListCfg(config);
  EXPECT_EQ(Entries(config), (std::vector<Entry>{{"file", "ip", 5, 6, "h", "c", true}}));
}

TEST(IPConfigTest, Lookups) {
  IPConfig config;
  EXPECT_EQ(config.GetDescription_AllIp(), std::vector<std::string>{});
  EXPECT_THROW(config.GetIP(0), std::out_of_range);

  config.Add("dev", "127.0.0.1", 9000, 9001, "http://a", "", false);
  config.Add("Dev", "10.0.0.2", 80, 80, "http://b", "http://b-cdn", true);
  config.Add("dev", "10.0.0.3", 81, 82, "http://c", "", false);
  EXPECT_EQ(config.Count(), 3);
  EXPECT_EQ(config.GetDescription_AllIp(),
            (std::vector<std::string>{"dev (127.0.0.1:9000)", "Dev (10.0.0.2:80)",
                                      "dev (10.0.0.3:81)"}));
  EXPECT_EQ(config.GetIP("dev"), &config.GetIP(0));  // the first of two equal names
  EXPECT_EQ(config.GetIP("Dev"), &config.GetIP(1));  // names compare case-sensitively
  EXPECT_EQ(config.GetIP("DEV"), nullptr);
  EXPECT_THROW(config.GetIP(-1), std::out_of_range);
  EXPECT_THROW(config.GetIP(3), std::out_of_range);

  // The list hands out its own entries.
  config.GetIP(1).ip = "changed";
  EXPECT_EQ(config.GetDescription_AllIp()[1], "Dev (changed:80)");

  pb_game::CfgServerList row;
  row.set_name("row");
  row.set_ip("h");
  row.set_portmin(1);
  row.set_portmax(2);
  row.set_isusehotupgrade(true);
  config.Clear();
  config.AddList({row, row});
  EXPECT_EQ(config.Count(), 2);
  EXPECT_TRUE(config.GetIP(1).isUseHotUpgrade);
}

TEST(IPConfigTest, PortRangeValidation) {
  struct Case {
    int portMin, portMax;
    bool valid;
  };
  const std::vector<Case> cases = {
      {1, 65535, true}, {80, 80, true},     {9000, 9010, true}, {0, 10, false},
      {10, 5, false},   {1, 65536, false},  {-5, 10, false},    {70000, 70001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.portMin) + ".." + std::to_string(c.portMax));
    IPConfig::IPDetail detail("srv", "1.2.3.4", c.portMin, c.portMax, "", "", false);
    const std::string error = detail.PortRangeError();
    EXPECT_EQ(error.empty(), c.valid) << error;
    if (!c.valid) {
      EXPECT_NE(error.find("srv"), std::string::npos);
      EXPECT_NE(error.find(std::to_string(c.portMin) + ".." + std::to_string(c.portMax)),
                std::string::npos);
    }
  }
}

TEST(IntParseTest, StrictThirtyTwoBitNumbers) {
  struct Good {
    std::string text;
    std::int32_t value;
  };
  const std::vector<Good> good = {
      {"12", 12},       {" -7 ", -7},           {"+5", 5},
      {"\t42\r\n", 42}, {"\v\f0\n", 0},         {"-0", 0},
      {"007", 7},       {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    EXPECT_EQ(IntParse::ParseInt32(g.text), g.value);
    std::int32_t value = 99;
    EXPECT_TRUE(IntParse::TryParseInt32(g.text, value));
    EXPECT_EQ(value, g.value);
  }
  const std::vector<std::string> bad = {
      "", " ", "+", "-", "2147483648", "-2147483649", "99999999999999999999", "1 2", "--1",
      "+-1", "- 1", "1.0", "0x10", "1e3", "1,000", "１２", "\xEF\xBB\xBF" "12", "12a"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(IntParse::ParseInt32(text), IntParse::FormatError);
    std::int32_t value = 99;
    EXPECT_FALSE(IntParse::TryParseInt32(text, value));
    EXPECT_EQ(value, 99);
  }
}

}  // namespace
