#include "ResTestSupport.h"

#include "resources/FileHelper.h"

namespace restest {
namespace {

class FileHelperTest : public ResFixture {};

const std::string kText = "Logs 日志 \xF0\x9F\x98\x80 end";

TEST_F(FileHelperTest, EncodingsWriteTheirMarkAndReadBackWithoutIt) {
  struct Case {
    TextEncoding encoding;
    std::string mark;
  };
  const Case cases[] = {
      {TextEncoding::UTF8, "\xEF\xBB\xBF"},
      {TextEncoding::UTF8NoBOM, ""},
      {TextEncoding::Unicode, "\xFF\xFE"},
      {TextEncoding::BigEndianUnicode, "\xFE\xFF"},
      {TextEncoding::UTF32, std::string("\xFF\xFE\x00\x00", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    FileHelper::WriteFileByString("text.txt", kText, c.encoding);
    const std::string raw = ReadAll(Persistent() / "text.txt");
    EXPECT_EQ(raw.substr(0, c.mark.size()), c.mark);
    EXPECT_EQ(FileHelper::ReadFileToString("text.txt", c.encoding), kText);
    // A mark selects its encoding whatever the caller names.
    if (!c.mark.empty()) EXPECT_EQ(FileHelper::ReadFileToString("text.txt", TextEncoding::ASCII), kText);
  }
  // Texts whose first characters look like a mark come back as written, in every encoding:
  // U+0000 in UTF-16LE gives FF FE 00 00, the UTF-32LE mark; U+FEFF first is a mark of its own
  // (UTF8NoBOM then writes a mark in front of it); U+0000 U+FEFF in UTF-16BE is the UTF-32BE mark.
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text :
       {std::string("\0", 1) + kText, std::string("\0\0a", 3), bom + kText, bom, bom + bom,
        std::string("\0", 1) + bom + "x", "\xEF\xBF\xBE" + kText, std::string()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.encoding));
      SCOPED_TRACE(testing::PrintToString(text));
      FileHelper::WriteFileByString("text.txt", text, c.encoding);
      EXPECT_EQ(FileHelper::ReadFileToString("text.txt", c.encoding), text);
      const std::string bytes = FileHelper::EncodeText(text, c.encoding, false);
      EXPECT_EQ(FileHelper::DecodeText(bytes, c.encoding), text);
    }
  }
  // Without a mark-like start, UTF8NoBOM and an unmarked conversion stay unmarked.
  FileHelper::WriteFileByString("plain.txt", kText, TextEncoding::UTF8NoBOM);
  EXPECT_EQ(ReadAll(Persistent() / "plain.txt"), kText);
  FileHelper::WriteFileByString("plain.txt", bom + "a", TextEncoding::UTF8NoBOM);
  EXPECT_EQ(ReadAll(Persistent() / "plain.txt"), bom + bom + "a");
  EXPECT_EQ(FileHelper::EncodeText("ab", TextEncoding::Unicode, false), std::string("a\0b\0", 4));
  FileHelper::WriteFileByString("ascii.txt", "héllo", TextEncoding::ASCII);
  EXPECT_EQ(ReadAll(Persistent() / "ascii.txt"), "h?llo");
}

TEST_F(FileHelperTest, CrashLoggerFormWritesUtf8WithMarkAndNeverThrows) {
  fs::create_directories(Persistent() / "sub");
  EXPECT_TRUE(FileHelper::WriteFileByString("sub/Logs-1.txt", kText));
  EXPECT_EQ(ReadAll(Persistent() / "sub/Logs-1.txt"), "\xEF\xBB\xBF" + kText);
  EXPECT_EQ(FileHelper::ReadFileToString("sub/Logs-1.txt", TextEncoding::UTF8), kText);
  EXPECT_FALSE(FileHelper::WriteFileByString("missing/Logs-1.txt", kText));
  EXPECT_FALSE(FileHelper::WriteFileByString("../Logs-1.txt", kText));
}

TEST_F(FileHelperTest, BytesDeleteAndHas) {
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF, 0};
  FileHelper::WriteFileByBytes("data.bin", bytes);
  EXPECT_EQ(FileHelper::ReadFileToBytes("data.bin"), bytes);
  FileHelper::WriteFileByBytes("data.bin", std::vector<std::uint8_t>{7});  // replaces
  EXPECT_EQ(FileHelper::ReadFileToBytes("data.bin"), std::vector<std::uint8_t>{7});
  EXPECT_TRUE(FileHelper::HasFile("data.bin"));
  EXPECT_TRUE(FileHelper::DeleteFile("data.bin"));
  EXPECT_FALSE(FileHelper::HasFile("data.bin"));
  EXPECT_FALSE(FileHelper::DeleteFile("data.bin"));

  fs::create_directories(Persistent() / "folder");
  EXPECT_FALSE(FileHelper::HasFile("folder"));
  EXPECT_FALSE(FileHelper::DeleteFile("folder"));
  EXPECT_TRUE(fs::is_directory(Persistent() / "folder"));
}

TEST_F(FileHelperTest, FileSystemFailuresAreErrorsToTheCaller) {
  EXPECT_THROW(FileHelper::ReadFileToBytes("missing.bin"), std::runtime_error);
  EXPECT_THROW(FileHelper::ReadFileToString("missing.txt", TextEncoding::UTF8), std::runtime_error);
  EXPECT_THROW(FileHelper::WriteFileByBytes("no/such/folder.bin", std::vector<std::uint8_t>{1}),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(Persistent() / "no"));
}

TEST_F(FileHelperTest, NamesThatLeaveTheFolderAreRefused) {
  WriteAll(dir_ / "outside.txt", "secret");
  const std::vector<std::string> names = {
      "../outside.txt", "sub/../../outside.txt", (dir_ / "outside.txt").string(), "",
      "./a.txt", "a//b.txt", std::string("a\0b", 3), "..\\outside.txt", "sub/",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_THROW(FileHelper::ReadFileToBytes(name), std::invalid_argument);
    EXPECT_THROW(FileHelper::WriteFileByString(name, "x", TextEncoding::UTF8), std::invalid_argument);
    EXPECT_THROW(FileHelper::DeleteFile(name), std::invalid_argument);
    EXPECT_THROW(FileHelper::HasFile(name), std::invalid_argument);
  }
  EXPECT_EQ(ReadAll(dir_ / "outside.txt"), "secret");
}

}  // namespace
}  // namespace restest
