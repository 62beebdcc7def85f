#include "ResTestSupport.h"

#include "support/ZipArchive.h"

#include "platform/engine/AssetBundleManifest.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/SpriteAtlasManager.h"
#include "resources/AtlasLoader.h"
#include "resources/ResourceManager.h"

namespace restest {
namespace {

using engine::AssetBundle;
using engine::LogType;

const std::vector<std::pair<std::string, std::string>> kAssets = {
    {"Assets/LuaScript/main.lua.txt", "return '主程序'"},
    {"Assets/Common/shared.txt", "shared text"},
    {"Assets/UI/Main.prefab", R"({"name":"Main","children":[{"name":"Child"}]})"},
    {"Assets/Art/Battle/gold.coin.png", R"({"width":32,"height":16})"},
    {"Assets/Art/Battle/shield.png", R"({"width":8,"height":8})"},
    {"Assets/Art/Battle.spriteatlas", R"({"tag":"Battle","packables":["Assets/Art/Battle"]})"},
};
const char* kConfig = R"({"bundles":[
  {"name":"lua.ab","assets":["Assets/LuaScript"]},
  {"name":"common.ab","assets":["Assets/Common"]},
  {"name":"ui.ab","assets":["Assets/UI"],"dependencies":["common.ab"]},
  {"name":"atlas.ab","assets":["Assets/Art/Battle.spriteatlas"]}
]})";

class BundleLoaderTest : public ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    Pack(kAssets, kConfig);
    LoadPackedTable(Shipped());
    BundleLoader::Init();
  }
  void TearDown() override {
    engine::Engine::Reset();
    ResFixture::TearDown();
  }
};

// A one-entry zip archive whose entry holds 1000 bytes and claims claimedSize in both headers.
std::string ArchiveClaiming(std::uint32_t claimedSize) {
  std::string bytes = qmtest::OneEntryZip("Assets/big.txt", std::string(1000, 'x'));
  auto patch = [&](const char* signature, size_t at) {
    const size_t header = bytes.find(signature);
    EXPECT_NE(header, std::string::npos);
    for (int i = 0; i < 4; ++i) bytes[header + at + i] = static_cast<char>(claimedSize >> (8 * i));
  };
  patch("PK\x03\x04", 22);  // local header: uncompressed size
  patch("PK\x01\x02", 24);  // central directory: uncompressed size
  return bytes;
}

// An entry is refused before anything is read when it claims more than the limit, and read in
// steps otherwise, so a claim the data does not bear out fails without its memory.
TEST_F(BundleLoaderTest, EntrySizeLimit) {
  const fs::path path = dir_ / "claims.ab";
  const std::uint64_t saved = AssetBundle::maxEntryBytes;
  struct Case {
    const char* name;
    std::uint32_t claimed;
    std::uint64_t limit;  // 0: the process-wide one
    bool read;
  };
  const Case cases[] = {
      {"honest entry", 1000, 0, true},
      {"honest entry at an explicit limit", 1000, 1000, true},
      {"honest entry past an explicit limit", 1000, 999, false},
      {"2 GB claimed, over the limit", 0x80000000u, 0, false},
      {"2 GB claimed under a larger limit", 0x80000000u, 4ull << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(path, ArchiveClaiming(c.claimed));
    auto bundle = AssetBundle::LoadFromFile(path.string());
    ASSERT_TRUE(bundle);
    std::string out;
    EXPECT_EQ(bundle->ReadEntry("Assets/big.txt", out, c.limit), c.read);
    EXPECT_EQ(out.size(), c.read ? 1000u : 0u);
    bundle->Unload(true);
  }
  AssetBundle::maxEntryBytes = 999;
  WriteAll(path, ArchiveClaiming(1000));
  auto bundle = AssetBundle::LoadFromFile(path.string());
  EXPECT_FALSE(bundle->LoadAsset<engine::TextAsset>("Assets/big.txt"));
  bundle->Unload(true);
  AssetBundle::maxEntryBytes = saved;
}

TEST_F(BundleLoaderTest, InitReadsTheMapsAndTheManifest) {
  ASSERT_TRUE(BundleLoader::manifest);
  EXPECT_EQ(BundleLoader::manifest->GetAllDependencies("ui.ab"), std::vector<std::string>{"common.ab"});
  EXPECT_EQ(BundleLoader::abNameDic.at("Assets/UI/Main.prefab"), "ui.ab");
  EXPECT_EQ(BundleLoader::abNameDic.at("Assets/LuaScript/main.lua.txt"), "lua.ab");
  EXPECT_EQ(BundleLoader::spriteAtlasDic.at("Assets/Art/Battle/gold.coin.png"),
            "Assets/Art/Battle.spriteatlas");
  EXPECT_EQ(BundleLoader::spriteAtlasDic.at("Battle.spriteatlas"), "Assets/Art/Battle.spriteatlas");
  // The map bundles and the manifest bundle were opened without any dependency.
  EXPECT_EQ(BundleLoader::loadedBundleDic.size(), 3u);
}

TEST_F(BundleLoaderTest, DependenciesAreOpenedWithTheAsset) {
  EXPECT_EQ(BundleLoader::loadedBundleDic.count("common.ab"), 0u);
  auto prefab = BundleLoader::Load<engine::ObjectTemplate>("Assets/UI/Main.prefab", "");
  ASSERT_TRUE(prefab);
  EXPECT_EQ(prefab->root()["children"][0]["name"], "Child");
  ASSERT_EQ(BundleLoader::loadedBundleDic.count("common.ab"), 1u);
  EXPECT_TRUE(BundleLoader::loadedBundleDic.at("common.ab"));
  // The asset comes out of its own bundle, whatever else is open.
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", "ui.ab"));
  EXPECT_TRUE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", ""));
}

TEST_F(BundleLoaderTest, FlippedByteFailsTheCrcCheckWithTheMarkedError) {
  const fs::path file = Shipped() / "common.ab";
  std::string bytes = ReadAll(file);
  bytes[bytes.size() / 2] ^= 0x01;
  WriteAll(file, bytes);
  LogCapture log;
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", ""));
  EXPECT_FALSE(BundleLoader::loadedBundleDic.at("common.ab"));
  int marked = 0;
  for (const auto& e : log.entries()) {
    if (e.text.find("CRC Mismatch") == std::string::npos) continue;
    EXPECT_EQ(e.type, LogType::Error);
    EXPECT_EQ(e.flags & engine::LogFlag_BundleCheck, engine::LogFlag_BundleCheck);
    ++marked;
  }
  EXPECT_EQ(marked, 1);
}

TEST_F(BundleLoaderTest, BundlesOpenAtTheirOffsetOnly) {
  const std::string path = (Shipped() / "lua.ab").string();
  const std::uint32_t crc = BundleVersion::GetBundleCRC("lua.ab");
  ASSERT_NE(crc, 0u);
  LogCapture log;
  auto at8 = AssetBundle::LoadFromFile(path, crc, 8);
  ASSERT_TRUE(at8);
  EXPECT_TRUE(at8->LoadAsset<engine::TextAsset>("Assets/LuaScript/main.lua.txt"));
  at8->Unload(true);
  EXPECT_FALSE(AssetBundle::LoadFromFile(path, 0, 0));    // the copy in front hides the archive
  EXPECT_FALSE(AssetBundle::LoadFromFile(path, crc, 0));  // and changes the checked bytes
  EXPECT_EQ(log.CountContaining("CRC Mismatch"), 1);
  EXPECT_FALSE(AssetBundle::LoadFromFile(path, 0, 1u << 20));  // past the end
  EXPECT_FALSE(AssetBundle::LoadFromFile(Shipped().string(), 0, 0));  // a folder is no bundle

  // A second offset copy: the bundle no longer opens at 8.
  const fs::path twice = dir_ / "twice";
  WriteAll(twice / "lua.ab", ReadAll(path));
  ResEncoder::EncodeBundle(twice);
  EXPECT_FALSE(AssetBundle::LoadFromFile((twice / "lua.ab").string(), 0, 8));
}

TEST_F(BundleLoaderTest, EditorWithoutTheSwitchOpensAtOffsetZeroAndOtherPlatformsNotAtAll) {
  // An editor build of the bundles has no copy in front (the CRCs stay those of the archives).
  for (const char* name : {"lua.ab", "abnameinfo.ab", "spriteatlasinfo.ab", "AssetBundles"}) {
    WriteAll(Shipped() / name, ReadAll(Shipped() / name).substr(8));
  }
  engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::WindowsEditor);
  ResConfig::bUseEditorResDecodeTest = false;
  BundleLoader::Init();
  EXPECT_TRUE(BundleLoader::Load<engine::TextAsset>("Assets/LuaScript/main.lua.txt", ""));

  ResConfig::bUseEditorResDecodeTest = true;
  BundleLoader::Init();
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/LuaScript/main.lua.txt", ""));

  engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
  BundleLoader::Init();
  EXPECT_TRUE(BundleLoader::abNameDic.empty());
  EXPECT_TRUE(BundleLoader::loadedBundleDic.count("abnameinfo.ab"));
  EXPECT_FALSE(BundleLoader::loadedBundleDic.at("abnameinfo.ab"));
  ResConfig::bUseEditorResDecodeTest = false;
}

TEST_F(BundleLoaderTest, FailedOpenIsRememberedUntilTheNextInit) {
  const fs::path file = Shipped() / "lua.ab";
  const fs::path aside = dir_ / "lua.ab.aside";
  fs::rename(file, aside);
  const std::string script = "Assets/LuaScript/main.lua.txt";
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>(script, ""));
  fs::rename(aside, file);
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>(script, ""));
  BundleLoader::Init();
  EXPECT_TRUE(BundleLoader::Load<engine::TextAsset>(script, ""));
}

TEST_F(BundleLoaderTest, InitUnloadsEveryBundleWithItsAssets) {
  auto text = BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", "");
  ASSERT_TRUE(engine::IsAlive(text));
  BundleLoader::Init();
  EXPECT_TRUE(text->IsDestroyed());
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 3u);  // the maps and the manifest again
}

TEST_F(BundleLoaderTest, DownloadedBundlesOpenFromThePersistentFolder) {
  // A row that is not shipped is read from persistent + "/AssetBundles".
  auto row = *BundleVersion::bundleVersionDic.Find("common.ab");
  row.bLoadFromShippedData = false;
  BundleVersion::bundleVersionDic.Set("common.ab", row);
  BundleLoader::Init();
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", ""));
  fs::create_directories(Persistent() / "AssetBundles");
  fs::copy_file(Shipped() / "common.ab", Persistent() / "AssetBundles" / "common.ab");
  BundleLoader::Init();
  auto text = BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", "");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "shared text");
}

TEST_F(BundleLoaderTest, AtlasRouteServesSpritesByFileName) {
  auto coin = BundleLoader::Load<engine::Sprite>("Assets/Art/Battle/gold.coin.png", "");
  ASSERT_TRUE(coin);
  EXPECT_EQ(coin->name(), "gold.coin");
  EXPECT_EQ(coin->atlasTag, "Battle");
  EXPECT_EQ(coin->rect.width, 32);
  // Only to a sprite load, and a path in the atlas map never reaches the asset map.
  EXPECT_FALSE(BundleLoader::Load<engine::Texture>("Assets/Art/Battle/gold.coin.png", ""));
  BundleLoader::abNameDic["Assets/Art/Battle/gold.coin.png"] = "atlas.ab";
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/Art/Battle/gold.coin.png", ""));

  // A last segment without a dot names the sprite whole.
  BundleLoader::spriteAtlasDic["Assets/Art/Battle/shield"] = "Assets/Art/Battle.spriteatlas";
  auto shield = BundleLoader::Load<engine::Sprite>("Assets/Art/Battle/shield", "");
  ASSERT_TRUE(shield);
  EXPECT_EQ(shield->name(), "shield");

  // A listed sprite whose atlas is missing gives nothing.
  BundleLoader::spriteAtlasDic["Assets/Common/shared.txt"] = "Assets/Art/Missing.spriteatlas";
  EXPECT_FALSE(BundleLoader::Load<engine::Asset>("Assets/Common/shared.txt", ""));
}

TEST_F(BundleLoaderTest, ExplicitBundleNameWinsAndUnknownPathsGiveNothing) {
  BundleLoader::abNameDic["Assets/Common/shared.txt"] = "ui.ab";
  EXPECT_TRUE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", "common.ab"));
  EXPECT_FALSE(BundleLoader::Load<engine::TextAsset>("Assets/Common/shared.txt", ""));
  EXPECT_FALSE(BundleLoader::Load<engine::Asset>("Assets/Nowhere.txt", ""));
  EXPECT_FALSE(BundleLoader::LoadAsync("Assets/Common/shared.txt", "", engine::AssetKind::Text));
}

TEST_F(BundleLoaderTest, BundleNamesThatLeaveTheirFolderAreRefused) {
  const fs::path outside = dir_ / "evil.ab";
  fs::copy_file(Shipped() / "common.ab", outside);
  for (const std::string& name : std::vector<std::string>{"../evil.ab", "sub/evil.ab", (dir_ / "evil.ab").string(),
                                 std::string("evil\0.ab", 8), std::string("..\\evil.ab")}) {
    SCOPED_TRACE(name);
    BundleVersion::bundleVersionDic.Set(name, {{}, 0, true, 0});
    LogCapture log;
    EXPECT_FALSE(BundleLoader::LoadBundle(name));
    EXPECT_EQ(log.CountContaining("refused bundle name"), 1);
  }
}

TEST_F(BundleLoaderTest, EmptyVersionTableLeavesEmptyMaps) {
  BundleVersion::bundleVersionDic.clear();
  BundleLoader::Init();
  EXPECT_TRUE(BundleLoader::abNameDic.empty());
  EXPECT_TRUE(BundleLoader::spriteAtlasDic.empty());
  EXPECT_FALSE(BundleLoader::manifest);
  EXPECT_FALSE(BundleLoader::Load<engine::Asset>("Assets/UI/Main.prefab", ""));
}

TEST_F(BundleLoaderTest, AtlasRequestIsAnsweredExactlyOnce) {
  ResConfig::resLoadType = eResLoadType::Auto;
  auto* holder = engine::GameObject::Create("AtlasLoader");
  auto* loader = holder->AddComponent<AtlasLoader>();
  ASSERT_TRUE(loader->isSubscribed());
  using P = engine::RuntimePlatform;
  struct Case {
    const char* tag;
    P platform;
    bool found;
  };
  // Without an atlas path (no entry, or a platform that reads no bundles) the resource manager
  // is asked for the empty path, which finds nothing and logs nothing.
  LogCapture log;
  for (const Case c : {Case{"Battle", P::Android, true}, Case{"Nothing", P::Android, false},
                       Case{"Battle", P::WindowsEditor, false}}) {
    SCOPED_TRACE(c.tag);
    engine::DeviceProfile::SetPlatform(c.platform);
    int calls = 0;
    std::shared_ptr<engine::SpriteAtlas> answer;
    EXPECT_TRUE(engine::SpriteAtlasManager::RequestAtlas(
        c.tag, [&](std::shared_ptr<engine::SpriteAtlas> atlas) {
          ++calls;
          answer = std::move(atlas);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer != nullptr, c.found);
    if (answer) EXPECT_EQ(answer->tag(), "Battle");
  }
  engine::DeviceProfile::SetPlatform(P::Android);
  EXPECT_EQ(log.Count(engine::LogType::Warning) + log.Count(engine::LogType::Error), 0);
  // Disabled, the component is no longer asked.
  loader->SetEnabled(false);
  EXPECT_FALSE(loader->isSubscribed());
  EXPECT_EQ(engine::SpriteAtlasManager::SubscriberCount(), 0);
  loader->SetEnabled(true);
  EXPECT_EQ(engine::SpriteAtlasManager::SubscriberCount(), 1);
}

TEST(NameMapTest, FormatRules) {
  struct Case {
    const char* name;
    std::string text;
    BundleLoader::NameMap expected;
  };
  const Case cases[] = {
      {"LF", "Key\tValue\na\t1\nb\t2\n", {{"a", "1"}, {"b", "2"}}},
      {"CRLF and CR", "Key\tValue\r\na\t1\r\nb\t2\rc\t3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"header skipped whatever it holds", "x\t9\na\t1", {{"a", "1"}}},
      {"short lines skipped", "h\nlonely\n\na\t1\n\n", {{"a", "1"}}},
      {"extra fields ignored", "h\na\t1\tmore\tfields\n", {{"a", "1"}}},
      {"empty value kept", "h\na\t\n", {{"a", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BundleLoader::ParseNameMap(c.text, "test"), c.expected);
  }
  EXPECT_THROW(BundleLoader::ParseNameMap("h\na\t1\na\t2\n", "test"), std::runtime_error);
}

TEST(VersionTableTest, ReadingRules) {
  const std::string hash(32, 'a');
  const std::string text = "header\r\n" + std::string("AssetBundles\t") + hash +
                           "\t4294967295\t True \t120\r\n" + "short.ab\t" + hash + "\t1\tTrue\r\n" +
                           "ui.ab\t" + hash + "\t7\tfalse\t5\textra\r\n";
  const auto table = BundleVersion::GetVersionInfo(text);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.rows()[0].first, "AssetBundles");
  EXPECT_EQ(table.rows()[0].second.CRC, 4294967295u);
  EXPECT_TRUE(table.rows()[0].second.bLoadFromShippedData);
  EXPECT_EQ(table.rows()[0].second.Size, 120);
  EXPECT_EQ(table.rows()[1].second.Hash.ToString(), hash);
  EXPECT_EQ(table.rows()[1].second.Size, 5);
  // The written form reads back to the same table, without an extra row.
  const auto again = BundleVersion::GetVersionInfo(BundleVersion::FormatVersionInfo(table, "\r\n"));
  EXPECT_EQ(again.rows(), table.rows());

  for (const std::string& bad : std::vector<std::string>{"h\na\t" + hash + "\tx\tTrue\t1\n", "h\na\t" + hash + "\t1\tyes\t1\n",
                                "h\na\t" + hash + "\t1\tTrue\t1.5\n",
                                "h\na\t" + hash + "\t1\tTrue\t1\na\t" + hash + "\t2\tTrue\t1\n",
                                // sizes outside 0 to the bundle limit
                                "h\na\t" + hash + "\t1\tTrue\t-5\n",
                                "h\na\t" + hash + "\t1\tTrue\t536870913\n",
                                "h\na\t" + hash + "\t1\tTrue\t9223372036854775807\n"}) {
    EXPECT_THROW(BundleVersion::GetVersionInfo(bad), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace restest
