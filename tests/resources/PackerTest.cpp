#include <openssl/evp.h>
#include <zlib.h>

#include "ResTestSupport.h"

#include "resources/ResourceManager.h"

namespace restest {
namespace {

class PackerTest : public ResFixture {};

std::string Sha256Head(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  engine::Hash128 hash;
  std::copy(digest, digest + 16, hash.bytes.begin());
  return hash.ToString();
}

// The version table describes the files as written: hash of the whole file, CRC of the archive
// behind the offset copy, the file size and the shipped flag; "versioninfo.ab" has no copy.
TEST_F(PackerTest, VersionTableDescribesTheWrittenFiles) {
  // Packed at build time by qm_pack_bundles.
  const fs::path out = QM_FIXTURE_BUNDLES;
  LoadPackedTable(out);
  const auto& table = BundleVersion::bundleVersionDic;
  std::vector<std::string> names;
  for (const auto& [name, row] : table.rows()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"lua.ab", "config.ab", "abnameinfo.ab",
                                              "spriteatlasinfo.ab", "AssetBundles"}));
  for (const auto& [name, row] : table.rows()) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadAll(out / name);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), bytes.substr(8, 8));
    EXPECT_EQ(row.Hash.ToString(), Sha256Head(bytes));
    EXPECT_EQ(row.Size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(row.CRC, crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 8),
                             static_cast<uInt>(bytes.size() - 8)));
    EXPECT_EQ(row.bLoadFromShippedData, name != "config.ab");
  }
  EXPECT_EQ(ReadAll(out / "versioninfo.ab").substr(0, 4), std::string("PK\x03\x04"));

  // Scripts and text tables are stored enciphered and come back deciphered.
  fs::copy(out, Shipped(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  fs::create_directories(Persistent() / "AssetBundles");
  fs::copy_file(out / "config.ab", Persistent() / "AssetBundles/config.ab");
  BundleLoader::Init();
  auto stored = BundleLoader::Load<engine::TextAsset>("Assets/RawResources/Config/Tips.txt", "");
  ASSERT_TRUE(stored);
  EXPECT_EQ(ResEncoder::DecodeTxt(stored->text()), "Id\tText\n1\t你好\n");
  auto script = ResourceManager::LoadTextAsset("Assets/LuaScript/fixture.lua.txt");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->text(), "return \"fixture 固定\"\n");
}

TEST_F(PackerTest, FaultyDescriptionsAreRefused) {
  const fs::path src = dir_ / "src";
  WriteAll(src / "Assets/a.txt", "a");
  WriteAll(src / "Assets/b.txt", "b");
  WriteAll(src / "Bad/line\nbreak.txt", "c");
  WriteAll(dir_ / "key.txt", kTestKey);
  struct Case {
    const char* what;
    const char* config;
  };
  const Case cases[] = {
      {"name leaves the folder", R"({"bundles":[{"name":"../a.ab","assets":["Assets/a.txt"]}]})"},
      {"name with a folder", R"({"bundles":[{"name":"x/a.ab","assets":["Assets/a.txt"]}]})"},
      {"reserved name", R"({"bundles":[{"name":"versioninfo.ab","assets":["Assets/a.txt"]}]})"},
      {"asset in two bundles", R"({"bundles":[{"name":"a.ab","assets":["Assets/a.txt"]},
                                             {"name":"b.ab","assets":["Assets"]}]})"},
      {"unknown dependency", R"({"bundles":[{"name":"a.ab","assets":["Assets/a.txt"],
                                            "dependencies":["nope.ab"]}]})"},
      {"asset outside", R"({"bundles":[{"name":"a.ab","assets":["../key.txt"]}]})"},
      {"missing asset", R"({"bundles":[{"name":"a.ab","assets":["Assets/none.txt"]}]})"},
      {"not JSON", "{bundles"},
      {"bundle name with a tab", R"({"bundles":[{"name":"a\tb.ab","assets":["Assets/a.txt"]}]})"},
      {"bundle name with a carriage return", R"({"bundles":[{"name":"a\r.ab","assets":["Assets/a.txt"]}]})"},
      {"asset file name with a line feed", R"({"bundles":[{"name":"a.ab","assets":["Bad"]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir_ / "out";
    WriteAll(dir_ / "pack.json", c.config);
    EXPECT_FALSE(RunPacker(src, dir_ / "pack.json", out, dir_ / "key.txt"));
    EXPECT_FALSE(fs::exists(out / "versioninfo.ab"));
  }
}

// Packing again into the same folder removes the bundles of the earlier version that the new one
// no longer has, and leaves files that no version table named.
TEST_F(PackerTest, RepackingRemovesBundlesTheNewVersionLacks) {
  const fs::path out = dir_ / "out";
  WriteAll(out / "notes.txt", "not a bundle");
  Pack({{"Assets/a.txt", "a"}, {"Assets/b.txt", "b"}},
       R"({"bundles":[{"name":"a.ab","assets":["Assets/a.txt"]},{"name":"b.ab","assets":["Assets/b.txt"]}]})", out);
  ASSERT_TRUE(fs::exists(out / "b.ab"));
  Pack({}, R"({"bundles":[{"name":"a.ab","assets":["Assets/a.txt"]}]})", out);
  EXPECT_TRUE(fs::exists(out / "a.ab"));
  EXPECT_FALSE(fs::exists(out / "b.ab"));
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  LoadPackedTable(out);
  EXPECT_FALSE(BundleVersion::bundleVersionDic.Contains("b.ab"));
}

}  // namespace
}  // namespace restest
