#include "host/ConfigReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TablesFixture.h"
#include "host/Helper.h"
#include "resources/FileHelper.h"

using qmtest::LoggedLine;
using qmtest::Warning;
using Rows = std::vector<std::vector<std::string>>;

namespace {

class ConfigReaderTest : public qmtest::TablesFixture {};

constexpr const char* kPath = "Assets/RawResources/Config/Table.txt";

// Raw table texts through both readers: the rows kept, the result and the warnings.
TEST_F(ConfigReaderTest, RawTextsToRowsAndWarnings) {
  const std::string path = kPath;
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no table at all
    bool ok;
    Rows rows;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"carriage returns and an empty line", "a\tb\r\n\r\nc\n", true, {{"a", "b"}, {"c"}},
       {"配置表读取 第 2 行 数据为空：" + path}},
      {"tabs only give empty cells", "\t\n\t\t", true, {{"", ""}, {"", "", ""}}, {}},
      {"line feeds only", "\n\n\n", true, {},
       {"配置表读取 第 1 行 数据为空：" + path, "配置表读取 第 2 行 数据为空：" + path,
        "配置表读取 第 3 行 数据为空：" + path}},
      {"a lone carriage return", "\r", true, {}, {}},
      {"no final line feed", "h1\th2\nv1", true, {{"h1", "h2"}, {"v1"}}, {}},
      {"spaces and quotes are kept", " x \t\"y,z\"\t", true, {{" x ", "\"y,z\"", ""}}, {}},
      {"byte-order mark and Chinese", "\xEF\xBB\xBF名字\t值\n一\t二", true,
       {{"名字", "值"}, {"一", "二"}}, {}},
      {"empty text", "", false, {}, {"配置表读取 内容为空：" + path}},
      {"missing table", std::nullopt, false, {}, {"配置表读取 失败：" + path}},
  };
  for (bool editor : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (editor ? " (editor reader)" : " (asset reader)"));
      std::filesystem::remove(dir_ / path);
      if (c.text) Put(path, *c.text);
      TakeLog();
      ConfigReader reader;
      reader.lineCells = {{"stale"}};
      if (editor && !c.text) {
        EXPECT_THROW(reader.ReadConfig_Editor(path), std::filesystem::filesystem_error);
        EXPECT_EQ(TakeLog(), std::vector<LoggedLine>{});
        continue;
      }
      const bool ok = editor ? reader.ReadConfig_Editor(path) : reader.ReadConfig(path);
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(reader.lineCells, c.rows);
      EXPECT_EQ(reader.LineCount(), static_cast<int>(c.rows.size()));
      EXPECT_EQ(reader.configPath, path);
      std::vector<LoggedLine> expected;
      for (const auto& w : c.warnings) expected.push_back(Warning(w));
      EXPECT_EQ(TakeLog(), expected);
    }
  }
}

// Where texts are deciphered, the reader sees the plain table; elsewhere the stored one.
TEST_F(ConfigReaderTest, DeciphersWhereThePlatformDoes) {
  const std::string plain = "Id\tText\n1\t你好，世界\n";
  const std::string stored = ResEncoder::EncodeTxt(plain);
  ASSERT_NE(stored, plain);
  Put(kPath, stored);
  const Rows plainRows = {{"Id", "Text"}, {"1", "你好，世界"}};

  struct Case {
    engine::RuntimePlatform platform;
    bool editorSwitch;
    bool editorReader;
    bool deciphered;
  };
  const std::vector<Case> cases = {
      {engine::RuntimePlatform::Android, false, false, true},
      {engine::RuntimePlatform::IPhonePlayer, false, false, true},
      {engine::RuntimePlatform::WindowsPlayer, false, false, true},
      {engine::RuntimePlatform::LinuxPlayer, false, false, false},
      {engine::RuntimePlatform::WindowsEditor, false, true, false},
      {engine::RuntimePlatform::WindowsEditor, true, true, true},
      // The file reader follows the switch alone, whatever the platform.
      {engine::RuntimePlatform::LinuxPlayer, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(engine::RuntimePlatformName(c.platform)) +
                 (c.editorSwitch ? " switch on" : " switch off") +
                 (c.editorReader ? " file reader" : " asset reader"));
    engine::DeviceProfile::SetPlatform(c.platform);
    ResConfig::bUseEditorResDecodeTest = c.editorSwitch;
    ConfigReader reader;
    ASSERT_TRUE(c.editorReader ? reader.ReadConfig_Editor(kPath) : reader.ReadConfig(kPath));
    if (c.deciphered)
      EXPECT_EQ(reader.lineCells, plainRows);
    else
      EXPECT_NE(reader.lineCells, plainRows);
  }
}

TEST_F(ConfigReaderTest, EditorReaderHonoursTheByteOrderMark) {
  Put(kPath, FileHelper::EncodeText("名\t值\n1\t2", TextEncoding::Unicode, true));
  ConfigReader reader;
  ASSERT_TRUE(reader.ReadConfig_Editor(kPath));
  EXPECT_EQ(reader.lineCells, (Rows{{"名", "值"}, {"1", "2"}}));
}

TEST_F(ConfigReaderTest, EditorReaderStaysInTheWorkingFolder) {
  Put("inside.txt", "a\tb");
  std::filesystem::create_directories(dir_ / "sub");
  std::filesystem::current_path(dir_ / "sub");
  ConfigReader reader;
  for (const std::string& path : std::vector<std::string>{"../inside.txt", (dir_ / "inside.txt").string()}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(reader.ReadConfig_Editor(path), std::filesystem::filesystem_error);
  }
}

TEST_F(ConfigReaderTest, RowsAndCells) {
  Put(kPath, "h0\th1\th2\nv0\tv1\n");
  ConfigReader reader;
  ASSERT_TRUE(reader.ReadConfig(kPath));
  TakeLog();

  std::vector<std::string>* line = reader.GetLine(1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(*line, (std::vector<std::string>{"v0", "v1"}));
  EXPECT_EQ(reader.GetLine(1), line);  // the reader's own array, every time
  (*line)[0] = "changed";
  EXPECT_EQ(reader.GetCell(1, 0), "changed");

  EXPECT_EQ(reader.GetCell(0, 2), "h2");
  EXPECT_EQ(reader.GetCell(1, 2), "");  // cell index equal to the cell count
  EXPECT_EQ(TakeLog(), std::vector<LoggedLine>{});

  EXPECT_EQ(reader.GetLine(2), nullptr);
  EXPECT_EQ(reader.GetCell(5, 0), "");
  EXPECT_EQ(TakeLog(), (std::vector<LoggedLine>{
                           Warning("配置表读取 获取Line内容 lineIdx错误：path=" + std::string(kPath) +
                                   " lineIdx=2"),
                           Warning("配置表读取 获取Line内容 lineIdx错误：path=" + std::string(kPath) +
                                   " lineIdx=5")}));

  EXPECT_THROW(reader.GetLine(-1), std::out_of_range);
  EXPECT_THROW(reader.GetCell(-1, 0), std::out_of_range);
  EXPECT_THROW(reader.GetCell(0, -1), std::out_of_range);
  EXPECT_EQ(TakeLog(), std::vector<LoggedLine>{});

  reader.Clear();
  EXPECT_EQ(reader.LineCount(), 0);
  EXPECT_EQ(reader.configPath, kPath);

  // A failed read leaves no rows, and the warning names the new path.
  ASSERT_FALSE(reader.ReadConfig("Assets/Missing.txt"));
  EXPECT_EQ(reader.LineCount(), 0);
  TakeLog();
  EXPECT_EQ(reader.GetLine(0), nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<LoggedLine>{
                           Warning("配置表读取 获取Line内容 lineIdx错误：path=Assets/Missing.txt "
                                   "lineIdx=0")}));
}

TEST(CellSplitters, FlatLists) {
  struct Case {
    std::string cell;
    std::vector<std::string> combine1;
    std::vector<std::string> combine5;
  };
  const std::vector<Case> cases = {
      {"", {""}, {""}},
      {"1,2,3", {"1", "2", "3"}, {"1,2,3"}},
      {"a;b;c", {"a;b;c"}, {"a", "b", "c"}},
      {"\"1,2\"", {"1", "2"}, {"1,2"}},
      {",;,", {"", ";", ""}, {",", ","}},
      {" x , y ", {" x ", " y "}, {" x , y "}},
      {"\"\"", {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(ConfigReader::GetCellInfoCombine1(c.cell), c.combine1);
    EXPECT_EQ(ConfigReader::GetCellInfoCombine5(c.cell), c.combine5);
  }
}

TEST(CellSplitters, Groups) {
  struct Case {
    std::string cell;
    Rows combine2;
    Rows combine3;
    Rows combine4;
  };
  const std::vector<Case> cases = {
      {"", {}, {}, {}},
      {"1,,2;;3", {{"1", "", "2"}, {"3"}}, {{"1", "", "2;;3"}}, {{"1,,2", "", "3"}}},
      {"1,2;3,4", {{"1", "2"}, {"3", "4"}}, {{"1", "2;3", "4"}}, {{"1,2", "3,4"}}},
      {"[1,2][3,4]", {{"[1", "2][3", "4]"}}, {{"1", "2"}, {"3", "4"}}, {{"[1,2][3,4]"}}},
      {"[1,2],[3,4]", {{"[1", "2]", "[3", "4]"}}, {{"1", "2"}, {"", "3", "4"}},
       {{"[1,2],[3,4]"}}},
      {"(1;2)(3;4)", {{"(1"}, {"2)(3"}, {"4)"}}, {{"(1;2)(3;4)"}}, {{"1", "2"}, {"3", "4"}}},
      {"\"[a,b]\"", {{"[a", "b]"}}, {{"a", "b"}}, {{"[a,b]"}}},
      {";", {}, {{";"}}, {{"", ""}}},
      {"]", {{"]"}}, {}, {{"]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(ConfigReader::GetCellInfoCombine2(c.cell), c.combine2);
    EXPECT_EQ(ConfigReader::GetCellInfoCombine3(c.cell), c.combine3);
    EXPECT_EQ(ConfigReader::GetCellInfoCombine4(c.cell), c.combine4);
  }
}

TEST(HelperText, LinesAndCells) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"", {""}, {""}},
      {"a\r\nb\n", {"a", "b", ""}, {"a\r\nb\n"}},
      {"\n\n", {"", "", ""}, {"\n\n"}},
      {"x\ry", {"xy"}, {"x\ry"}},
      {"\ta\t\tb\t", {"\ta\t\tb\t"}, {"", "a", "", "b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Helper::GetLines(c.text), c.lines);
    EXPECT_EQ(Helper::GetCells(c.text), c.cells);
  }
}

}  // namespace
