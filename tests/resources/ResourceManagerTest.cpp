#include "ResTestSupport.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "resources/ResourceManager.h"

namespace restest {
namespace {

using P = engine::RuntimePlatform;

class ResourceManagerTest : public ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    Pack({{"Assets/LuaScript/main.lua.txt", "return '主程序'"},
          {"Assets/Common/shared.txt", "from the bundle"},
          {"Assets/UI/Main.prefab", R"({"name":"Main","children":[{"name":"Child","active":false}]})"},
          {"Assets/Art/Battle/gold.coin.png", R"({"width":32,"height":16})"},
          {"Assets/Art/Battle.spriteatlas", R"({"tag":"Battle","packables":["Assets/Art/Battle"]})"}},
         R"({"bundles":[{"name":"main.ab","assets":["Assets/LuaScript","Assets/Common","Assets/UI",
             "Assets/Art/Battle.spriteatlas"]}]})");
    LoadPackedTable(Shipped());
    BundleLoader::Init();
    // The built-in resources: one path shared with the bundles, the rest only here.
    WriteAll(Data() / "Assets/Common/shared.txt", "built in");
    WriteAll(Data() / "Assets/Config/Only.txt", "only built in");
    WriteAll(Data() / "Assets/Icons/icon.png", R"({"width":4,"height":2})");
    WriteAll(Data() / "Assets/Mat/Glow.mat", R"({"shader":"UI/Glow","properties":{"power":2}})");
    WriteAll(Data() / "Assets/Sound/Click.wav", R"({"length":0.25,"frequency":44100,"channels":1})");
  }
  void TearDown() override {
    engine::Engine::Reset();
    ResFixture::TearDown();
  }
  static std::string TextOf(const std::shared_ptr<engine::TextAsset>& asset) {
    return asset ? std::string(asset->text()) : std::string("<none>");
  }
};

TEST_F(ResourceManagerTest, RoutesByLoadType) {
  struct Case {
    P platform;
    eResLoadType route;
    const char* shared;  // "Assets/Common/shared.txt": in both places
    const char* only;    // "Assets/Config/Only.txt": built-in only
  };
  const Case cases[] = {
      // Players always load by Auto, whatever was stored.
      {P::Android, eResLoadType::Resource, "from the bundle", "only built in"},
      {P::IPhonePlayer, eResLoadType::Bundle, "from the bundle", "only built in"},
      {P::WindowsEditor, eResLoadType::Resource, "built in", "only built in"},
      {P::WindowsEditor, eResLoadType::Bundle, "from the bundle", "<none>"},
      {P::OSXEditor, eResLoadType::Auto, "built in", "only built in"},  // no bundles open there
      {P::WindowsEditor, static_cast<eResLoadType>(7), "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(engine::RuntimePlatformName(c.platform)) + " " +
                 std::to_string(static_cast<int>(c.route)));
    engine::DeviceProfile::SetPlatform(c.platform);
    ResConfig::bUseEditorResDecodeTest = true;  // the editor opens the packed bundles at 8
    ResConfig::resLoadType = c.route;
    BundleLoader::Init();
    // Raw text: the shared asset is plain, so no deciphering is involved.
    EXPECT_EQ(TextOf(ResourceManager::Load<engine::TextAsset>("Assets/Common/shared.txt")), c.shared);
    EXPECT_EQ(TextOf(ResourceManager::Load<engine::TextAsset>("Assets/Config/Only.txt")), c.only);
  }
  ResConfig::bUseEditorResDecodeTest = false;
}

TEST_F(ResourceManagerTest, TextAssetsAreDecipheredWhereTheRuleSays) {
  const std::string path = "Assets/LuaScript/main.lua.txt";
  auto stored = BundleLoader::Load<engine::TextAsset>(path, "");
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->text(), "return '主程序'");  // enciphered in the bundle

  auto android = ResourceManager::LoadTextAsset(path);
  EXPECT_EQ(TextOf(android), "return '主程序'");
  EXPECT_EQ(android->name(), "main.lua");

  engine::DeviceProfile::SetPlatform(P::WindowsEditor);
  ResConfig::resLoadType = eResLoadType::Bundle;
  ResConfig::bUseEditorResDecodeTest = true;
  BundleLoader::Init();
  EXPECT_EQ(TextOf(ResourceManager::LoadTextAsset(path)), "return '主程序'");

  // Switch off: the text as stored (an editor build of the same bundle, without the copy).
  for (const char* name : {"main.ab", "abnameinfo.ab", "spriteatlasinfo.ab", "AssetBundles"}) {
    WriteAll(Shipped() / name, ReadAll(Shipped() / name).substr(8));
  }
  ResConfig::bUseEditorResDecodeTest = false;
  BundleLoader::Init();
  EXPECT_EQ(TextOf(ResourceManager::LoadTextAsset(path)), std::string(stored->text()));
}

TEST_F(ResourceManagerTest, MissingTextAssetGivesNothingAndNoFailure) {
  LogCapture log;
  for (P p : {P::Android, P::WindowsEditor}) {
    engine::DeviceProfile::SetPlatform(p);
    ResConfig::bUseEditorResDecodeTest = true;
    EXPECT_FALSE(ResourceManager::LoadTextAsset("Assets/LuaScript/missing.lua.txt"));
  }
  ResConfig::bUseEditorResDecodeTest = false;
  EXPECT_EQ(log.Count(engine::LogType::Error), 0);
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0);
}

TEST_F(ResourceManagerTest, TypedLoadersTakeEachKind) {
  auto prefab = ResourceManager::LoadObject("Assets/UI/Main.prefab");
  ASSERT_TRUE(prefab);
  engine::GameObject* made = prefab->Instantiate();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name(), "Main");
  ASSERT_EQ(made->childCount(), 1);
  EXPECT_FALSE(made->GetChild(0)->activeSelf());

  auto coin = ResourceManager::LoadSprite("Assets/Art/Battle/gold.coin.png");
  ASSERT_TRUE(coin);
  EXPECT_EQ(coin->name(), "gold.coin");
  auto atlas = ResourceManager::LoadSpriteAtlas("Assets/Art/Battle.spriteatlas");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->SpriteNames(), std::vector<std::string>{"gold.coin"});

  auto texture = ResourceManager::LoadTexture("Assets/Icons/icon.png");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width, 4);
  auto icon = ResourceManager::LoadSprite("Assets/Icons/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rect.height, 2);
  auto material = ResourceManager::LoadMaterial("Assets/Mat/Glow.mat");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->shader, "UI/Glow");
  auto clip = ResourceManager::LoadAudioClip("Assets/Sound/Click.wav");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frequency, 44100);
  // A path of another kind gives nothing.
  EXPECT_FALSE(ResourceManager::LoadAudioClip("Assets/Mat/Glow.mat"));
  EXPECT_FALSE(ResourceManager::LoadObject("Assets/Common/shared.txt"));
}

TEST_F(ResourceManagerTest, AsyncFamily) {
  auto autoOp = ResourceManager::LoadAsync("Assets/Config/Only.txt", engine::AssetKind::Text);
  ASSERT_TRUE(autoOp);
  EXPECT_FALSE(autoOp->operation);  // the bundle route has no asynchronous form
  EXPECT_FALSE(autoOp->res);

  engine::DeviceProfile::SetPlatform(P::WindowsEditor);
  ResConfig::resLoadType = eResLoadType::Resource;
  auto op = ResourceManager::LoadAsync("Assets/Config/Only.txt", engine::AssetKind::Text);
  ASSERT_TRUE(op && op->operation);
  EXPECT_TRUE(op->operation->isDone());
  EXPECT_TRUE(op->operation->asset());
  EXPECT_FALSE(op->res);
  ResConfig::resLoadType = static_cast<eResLoadType>(0);
  EXPECT_FALSE(ResourceManager::LoadAsync("Assets/Config/Only.txt", engine::AssetKind::Text));
}

TEST_F(ResourceManagerTest, BuiltInPathsMayNotLeaveTheResourceFolder) {
  WriteAll(dir_ / "secret.txt", "outside");
  LogCapture log;
  EXPECT_FALSE(ResourceManager::LoadTextAsset("../secret.txt"));
  EXPECT_FALSE(ResourceManager::LoadTextAsset((dir_ / "secret.txt").string()));
  EXPECT_FALSE(ResourceManager::LoadTextAsset("Assets"));  // a folder is no asset
  EXPECT_EQ(log.CountContaining("refused asset path"), 2);
}

}  // namespace
}  // namespace restest
