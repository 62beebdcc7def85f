#include <unicode/ustring.h>

#include <random>
#include <set>

#include "ResTestSupport.h"

namespace restest {
namespace {

std::u16string ToU16(std::string_view utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len,
                utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<size_t>(len));
  return out;
}

class CipherTest : public ResFixture {};

TEST_F(CipherTest, TextRoundTripsInBothFormsAndTheFormsAgree) {
  const std::vector<std::string> texts = {
      "",
      "print('hello world') -- ASCII only",
      "配置表：英雄、军队与装备",                    // CJK
      "emoji \xF0\x9F\x98\x80 and clef \xF0\x9D\x84\x9E",  // surrogate pairs
      std::string("a\0b\0c", 5),                   // NUL inside
      std::string(100, 'z') + "尾",                // key restarts many times
      [] {  // every character form at every offset from the eight-byte path
        std::string t;
        for (int i = 0; i < 40; ++i) t += std::string(i % 11, 'q') + "é汉\xF0\x9F\x98\x80";
        return t;
      }(),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::string enc = ResEncoder::EncodeTxt(text);
    EXPECT_EQ(ResEncoder::DecodeTxt(enc), text);
    EXPECT_EQ(ResEncoder::DecodeTxt(text), enc);
    // The UTF-8 form is the UTF-16 transform of the same text.
    const std::u16string u16 = ToU16(text);
    EXPECT_EQ(ToU16(enc), ResEncoder::EncodeTxt(u16));
    EXPECT_EQ(ResEncoder::DecodeTxt(ResEncoder::EncodeTxt(u16)), u16);
    EXPECT_EQ(ResEncoder::EncodeTxt(u16).size(), u16.size());
  }
}

// Ill-formed UTF-8 reads as one U+FFFD per bad byte, so the transform of a text holding it is
// the transform of the same text with the replacements written out. Runs of every kind of bad
// sequence, of growing length, sit at every position of ASCII text long enough for the
// eight-byte path to run on both sides of them.
TEST_F(CipherTest, IllFormedBytesBecomeOneReplacementEachAtAnyLengthAndPosition) {
  struct Bad {
    const char* name;
    std::string bytes;
    int replacements;
  };
  const Bad kinds[] = {
      {"continuation byte", "\x80", 1},
      {"byte never in UTF-8", "\xFF", 1},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 5},
      {"overlong slash", "\xC0\xAF", 2},
      {"overlong three-byte", "\xE0\x80\xAF", 3},
      {"surrogate", "\xED\xA0\x80", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"lead then ASCII", "\xE4" "a", 1},  // the ASCII byte after it stays itself
      {"truncated three-byte", "\xE4\xB8", 2},
      {"truncated four-byte", "\xF0\x9F\x98", 3},
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const Bad& bad : kinds) {
    for (size_t run : {1, 2, 3, 7, 40}) {
      for (size_t prefix : {0, 1, 5, 8, 13, 29, 64}) {
        for (size_t suffix : {0, 1, 9, 100}) {
          std::string text(prefix, 'p');
          std::string clean = text;
          for (size_t r = 0; r < run; ++r) {
            text += bad.bytes;
            for (int k = 0; k < bad.replacements; ++k) clean += fffd;
            if (bad.bytes.back() == 'a') clean += 'a';
          }
          // A truncated sequence at the very end has nothing after it; elsewhere ASCII follows.
          text += std::string(suffix, 's');
          clean += std::string(suffix, 's');
          SCOPED_TRACE(std::string(bad.name) + " x" + std::to_string(run) + " after " +
                       std::to_string(prefix) + " before " + std::to_string(suffix));
          const std::string enc = ResEncoder::EncodeTxt(text);
          ASSERT_EQ(enc, ResEncoder::EncodeTxt(clean));
          ASSERT_EQ(ResEncoder::DecodeTxt(enc), clean);
        }
      }
    }
  }
}

TEST_F(CipherTest, ManyBadBytesBeforeLongAsciiText) {
  // Each bad byte triples in the output; the text after them must still fit.
  for (size_t bad : {1, 6, 100, 5000}) {
    SCOPED_TRACE(bad);
    const std::string text = std::string(bad, '\x80') + std::string(4000, 'a') + "\xFE";
    std::string clean;
    for (size_t i = 0; i < bad; ++i) clean += "\xEF\xBF\xBD";
    clean += std::string(4000, 'a') + "\xEF\xBF\xBD";
    const std::string enc = ResEncoder::EncodeTxt(text);
    EXPECT_EQ(enc.size(), clean.size());
    EXPECT_EQ(ResEncoder::DecodeTxt(enc), clean);
  }
}

// The UTF-8 text transform spelt out one character at a time: read the bytes as UTF-16 units
// (well-formed sequences by the table of the Unicode standard, anything else one U+FFFD per
// byte), XOR unit i with key character i mod length, write the units back as UTF-8.
std::string ReferenceTransform(std::string_view in, std::string_view key) {
  std::u16string units;
  size_t i = 0;
  const auto at = [&](size_t j) { return j < in.size() ? static_cast<unsigned char>(in[j]) : 0x100u; };
  const auto cont = [&](size_t j, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return at(j) >= lo && at(j) <= hi;
  };
  while (i < in.size()) {
    const unsigned b = at(i);
    int len = 0;
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) len = 2;
    else if (b == 0xE0 && cont(i + 1, 0xA0) && cont(i + 2)) len = 3;
    else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && cont(i + 1) && cont(i + 2)) len = 3;
    else if (b == 0xED && cont(i + 1, 0x80, 0x9F) && cont(i + 2)) len = 3;
    else if (b == 0xF0 && cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3)) len = 4;
    else if (b >= 0xF1 && b <= 0xF3 && cont(i + 1) && cont(i + 2) && cont(i + 3)) len = 4;
    else if (b == 0xF4 && cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3)) len = 4;
    if (len == 0) {
      units += u'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (at(i + k) & 0x3F);
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += static_cast<size_t>(len);
  }
  for (size_t u = 0; u < units.size(); ++u) {
    units[u] = static_cast<char16_t>(units[u] ^ static_cast<unsigned char>(key[u % key.size()]));
  }
  std::string out;
  for (size_t u = 0; u < units.size(); ++u) {
    char32_t cp = units[u];
    if (cp >= 0xD800 && cp < 0xDC00) {  // halves stay halves, so a low half always follows
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++u] - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Keys of the lengths that matter to the 32-byte blocks (one, just under, at and just over 16
// and 32, and longer than two blocks), with and without bit 6 (the bit that crosses into the
// byte before a character's last), NUL and DEL included.
const std::vector<std::string>& CipherKeys() {
  static const std::vector<std::string> keys = {
      kTestKey, "A", std::string(1, '\0'), "\x7F", "@@@@@@@@@@@@@@@", "0123456789abcdef",
      "~}|{zyxwvutsrqpo?", std::string("\x01\x40\x3F\x7F\x00\x41", 6),
      std::string(30, 'A') + "\x7F", std::string(31, '@') + "a", std::string(32, 'q') + "\x40",
      std::string(64, 'w') + "!",
  };
  return keys;
}

void ExpectSameAsReference(const std::string& text) {
  const std::string expected = ReferenceTransform(text, ResEncoder::main);
  ASSERT_EQ(ResEncoder::EncodeTxt(text), expected);
  ASSERT_EQ(ResEncoder::DecodeTxt(text), expected);
}

// Every character form and every ill-formed sequence, alone, at each offset from 0 to 40 in
// fillers of ASCII, of CJK and of two-byte characters, so that it meets every position in a
// block and straddles every block edge.
TEST_F(CipherTest, Utf8TransformMatchesTheCharacterLoopForEachFormAtEveryOffset) {
  const std::vector<std::string> pieces = {
      "a", std::string(1, '\0'), "\x7F", "\xC2\x80", "\xDF\xBF", "\xC3\xA9", "\xE0\xA0\x80",
      "\xE0\xBF\xBF", "\xE1\x80\x80", "\xEC\xBF\xBF", "\xED\x80\x80", "\xED\x9F\xBF",
      "\xEE\x80\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xE6\xB1\x89", "\xF0\x90\x80\x80",
      "\xF0\x9F\x98\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF",
      // ill-formed
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xC2" "a", "\xE0\x80\x80", "\xE0\x9F\xBF",
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xE6\xB1", "\xE6" "a\xB1", "\xE6\xB1" "a",
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8",
      "\xFE", "\xFF", "\xF0\x9F\x98", "\xC2\xC2\x80", "\xE6\xE6\xB1\x89",
  };
  const std::vector<std::string> fillers = {"x", "\xE6\xB1\x89", "\xC3\xA9"};
  for (const std::string& key : CipherKeys()) {
    ResEncoder::SetKey(key);
    for (const std::string& piece : pieces) {
      for (const std::string& filler : fillers) {
        for (size_t offset = 0; offset <= 40; ++offset) {
          std::string text;
          while (text.size() < offset) text += filler;
          text.resize(offset, 'y');  // a multi-byte filler may end cut short: ill-formed too
          text += piece;
          for (int r = 0; r < 20; ++r) text += filler;
          SCOPED_TRACE(::testing::Message() << "key length " << key.size() << ", piece "
                                            << ::testing::PrintToString(piece) << ", offset "
                                            << offset << ", filler "
                                            << ::testing::PrintToString(filler));
          ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(text));
          // and with the piece at the very end
          ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(text.substr(0, offset + piece.size())));
        }
      }
    }
  }
}

// Seeded random texts mixing every form: runs of ASCII, two-, three- and four-byte characters
// and ill-formed bytes, each text also taken from every starting byte of its first 17.
TEST_F(CipherTest, Utf8TransformMatchesTheCharacterLoopOnRandomMixedText) {
  std::mt19937 random(20261226);
  const auto pick = [&](unsigned lo, unsigned hi) {
    return static_cast<char>(std::uniform_int_distribution<unsigned>(lo, hi)(random));
  };
  const auto cont = [&] { return pick(0x80, 0xBF); };
  const auto piece = [&](int kind) -> std::string {
    switch (kind) {
      case 0: return std::string(1, pick(0x00, 0x7F));
      case 1: return {pick(0xC2, 0xDF), cont()};
      case 2: {
        const char lead = pick(0xE0, 0xEF);
        const unsigned char l = static_cast<unsigned char>(lead);
        const char second = l == 0xE0 ? pick(0xA0, 0xBF) : l == 0xED ? pick(0x80, 0x9F) : cont();
        return {lead, second, cont()};
      }
      case 3: {
        const char lead = pick(0xF0, 0xF4);
        const unsigned char l = static_cast<unsigned char>(lead);
        const char second = l == 0xF0 ? pick(0x90, 0xBF) : l == 0xF4 ? pick(0x80, 0x8F) : cont();
        return {lead, second, cont(), cont()};
      }
      default: return std::string(1, pick(0x80, 0xFF));  // any high byte: often ill-formed
    }
  };
  for (const std::string& key : CipherKeys()) {
    ResEncoder::SetKey(key);
    for (int t = 0; t < 400; ++t) {
      // Each text leans towards one kind, so that long runs of it occur.
      const int main = static_cast<int>(random() % 5);
      const size_t length = random() % 300;
      std::string text;
      while (text.size() < length) {
        const int kind = random() % 3 == 0 ? static_cast<int>(random() % 5) : main;
        const size_t run = 1 + random() % 12;
        for (size_t r = 0; r < run; ++r) text += piece(kind);
      }
      for (size_t start = 0; start <= std::min<size_t>(16, text.size()); ++start) {
        SCOPED_TRACE(::testing::Message() << "key length " << key.size() << ", text " << t
                                          << " from byte " << start);
        const std::string part = text.substr(start);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(part));
        // Deciphering what was enciphered gives the text with its ill-formed bytes replaced.
        ASSERT_EQ(ResEncoder::DecodeTxt(ResEncoder::EncodeTxt(part)),
                  ReferenceTransform(ReferenceTransform(part, key), key));
      }
    }
  }
}

TEST_F(CipherTest, KeyRestartsAfterItsLastCharacter) {
  const std::u16string plain(60, u'x');
  const std::u16string enc = ResEncoder::EncodeTxt(plain);
  ASSERT_EQ(std::string(kTestKey).size(), 29u);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(enc[i], static_cast<char16_t>(u'x' ^ kTestKey[i % 29])) << i;
  }
  EXPECT_EQ(enc[0], enc[29]);
  EXPECT_EQ(enc[0], enc[58]);
  EXPECT_EQ(enc[1], enc[30]);
}

TEST_F(CipherTest, EncipheredUnitsStayInTheirBlockAndHalvesStayHalves) {
  const std::u16string plain = ToU16("汉字かなカナ한글\xF0\x9F\x98\x80\xF0\xA0\x80\x80");
  const std::u16string enc = ResEncoder::EncodeTxt(plain);
  ASSERT_EQ(enc.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(enc[i] & ~0x7F, plain[i] & ~0x7F) << i;
    EXPECT_EQ(enc[i] >= 0xD800 && enc[i] < 0xDC00, plain[i] >= 0xD800 && plain[i] < 0xDC00);
  }
}

TEST_F(CipherTest, CharacterEqualToItsKeyCharacterBecomesNulAndSurvivesUtf8) {
  const std::string key = kTestKey;
  const std::string enc = ResEncoder::EncodeTxt(key + "!");
  ASSERT_EQ(enc.size(), key.size() + 1);
  EXPECT_EQ(enc.substr(0, key.size()), std::string(key.size(), '\0'));
  // Stored as UTF-8 and read back as counted text, the NULs come back as the key.
  const fs::path file = dir_ / "enc.txt";
  WriteAll(file, enc);
  EXPECT_EQ(ResEncoder::DecodeTxt(ReadAll(file)), key + "!");
}

TEST_F(CipherTest, BytesRoundTripAndEmptyInputs) {
  std::vector<std::uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const auto enc = ResEncoder::EncodeBytes(bytes);
  ASSERT_EQ(enc.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(enc[i], static_cast<std::uint8_t>(bytes[i] ^ kTestKey[i % 29])) << i;
  }
  EXPECT_EQ(ResEncoder::DecodeBytes(enc), bytes);
  EXPECT_EQ(ResEncoder::DecodeBytes(bytes), enc);
  EXPECT_TRUE(ResEncoder::EncodeBytes({}).empty());
  EXPECT_TRUE(ResEncoder::EncodeTxt(std::string_view()).empty());
  EXPECT_TRUE(ResEncoder::EncodeTxt(std::u16string_view()).empty());
}

TEST_F(CipherTest, KeyMustBeNonEmptyAscii) {
  EXPECT_THROW(ResEncoder::SetKey(""), std::invalid_argument);
  EXPECT_THROW(ResEncoder::SetKey("clé"), std::invalid_argument);
  EXPECT_EQ(ResEncoder::main, kTestKey);  // a refused key leaves the installed one
  ResEncoder::SetKey("k");
  EXPECT_EQ(ResEncoder::mainB, "k");
}

TEST_F(CipherTest, EncodeBundleTreatsTopLevelBundlesAndTheManifestOnly) {
  const fs::path dir = dir_ / "bundles";
  const std::map<std::string, std::string> files = {
      {"a.ab", "AAAAAAAAaaaa-first"},
      {"b.ab", "BBBBBBBBbbbb-second"},
      {"AssetBundles", "MMMMMMMMmanifest"},
      {"AssetBundles.manifest", "text companion"},
      {"sub/c.ab", "CCCCCCCCcccc-third"},
      // The bundle build matches "*.ab" in any letter case, and "*" may match nothing.
      {"UPPER.AB", "UUUUUUUUuuuu-upper"},
      {".ab", "DDDDDDDDdddd-dot"},
      {"x.abc", "XXXXXXXXxxxx-longer suffix"},
      {"xab", "YYYYYYYYyyyy-no dot"},
  };
  const std::set<std::string> treated = {"a.ab", "b.ab", "AssetBundles", "UPPER.AB", ".ab"};
  for (const auto& [name, content] : files) WriteAll(dir / name, content);
  ResEncoder::EncodeBundle(dir);
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadAll(dir / name), treated.count(name) ? content.substr(0, 8) + content : content)
        << name;
  }
  // Nothing of the temporary files is left behind: the files above plus "sub".
  size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++count;
  EXPECT_EQ(count, files.size());

  // A second run puts a second copy in front.
  ResEncoder::EncodeBundle(dir);
  const std::string a = files.at("a.ab");
  EXPECT_EQ(ReadAll(dir / "a.ab"), a.substr(0, 8) + a.substr(0, 8) + a);
}

TEST_F(CipherTest, EncodeBundleStopsBeforeAShortFileAndOnAMissingFolder) {
  const fs::path dir = dir_ / "bundles";
  WriteAll(dir / "a.ab", "AAAAAAAAaaaa");
  WriteAll(dir / "b.ab", "short");
  WriteAll(dir / "c.ab", "CCCCCCCCcccc");
  EXPECT_THROW(ResEncoder::EncodeBundle(dir), std::runtime_error);
  EXPECT_EQ(ReadAll(dir / "a.ab"), "AAAAAAAAAAAAAAAAaaaa");
  EXPECT_EQ(ReadAll(dir / "b.ab"), "short");
  EXPECT_EQ(ReadAll(dir / "c.ab"), "CCCCCCCCcccc");
  EXPECT_THROW(ResEncoder::EncodeBundle(dir_ / "nowhere"), std::runtime_error);
}

TEST_F(CipherTest, OffsetSettingChangesTheCopyLength) {
  const fs::path dir = dir_ / "bundles";
  WriteAll(dir / "a.ab", "0123456789abcdef");
  ResEncoder::maingame = 4;
  ResEncoder::EncodeBundle(dir);
  EXPECT_EQ(ReadAll(dir / "a.ab"), "01230123456789abcdef");
}

// Where texts are deciphered and at which offset bundles open, per platform and editor switch.
TEST(ResourceRuleTest, PlatformTable) {
  using P = engine::RuntimePlatform;
  struct Row {
    P platform;
    bool editorSwitch;
    bool decipher;
    std::optional<std::uint64_t> offset;
  };
  const Row rows[] = {
      {P::Android, false, true, 8},        {P::Android, true, true, 8},
      {P::IPhonePlayer, false, true, 8},   {P::WindowsPlayer, false, true, 8},
      {P::WindowsEditor, true, true, 8},   {P::WindowsEditor, false, false, 0},
      {P::OSXEditor, true, false, std::nullopt}, {P::LinuxPlayer, false, false, std::nullopt},
      {P::OSXPlayer, true, false, std::nullopt},
  };
  ResEncoder::maingame = 8;
  for (const auto& row : rows) {
    SCOPED_TRACE(engine::RuntimePlatformName(row.platform) + std::string(row.editorSwitch ? " on" : " off"));
    ResConfig::bUseEditorResDecodeTest = row.editorSwitch;
    EXPECT_EQ(ResConfig::DecipherTexts(row.platform), row.decipher);
    EXPECT_EQ(ResConfig::BundleOffset(row.platform), row.offset);
  }
  ResConfig::bUseEditorResDecodeTest = false;
}

TEST(ResourceRuleTest, LoadRouteIsForcedToAutoOutsideTheEditors) {
  using P = engine::RuntimePlatform;
  for (P p : {P::Android, P::IPhonePlayer, P::WindowsPlayer, P::LinuxPlayer}) {
    engine::DeviceProfile::SetPlatform(p);
    ResConfig::resLoadType = eResLoadType::Resource;
    EXPECT_EQ(ResConfig::ResLoadType(), eResLoadType::Auto);
    EXPECT_EQ(ResConfig::resLoadType, eResLoadType::Auto);  // the read stores it
  }
  for (P p : {P::WindowsEditor, P::OSXEditor}) {
    engine::DeviceProfile::SetPlatform(p);
    ResConfig::resLoadType = eResLoadType::Bundle;
    EXPECT_EQ(ResConfig::ResLoadType(), eResLoadType::Bundle);
  }
  engine::DeviceProfile::Reset();
}

}  // namespace
}  // namespace restest
