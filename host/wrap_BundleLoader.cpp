// The bundle loader as scripts see it (Host.BundleLoader); open bundles are opaque handles
// (Host.Engine.AssetBundle).
#include "platform/engine/AssetBundle.h"
#include "platform/script/LuaBind.h"
#include "resources/BundleLoader.h"

namespace {

bool Contains(engine::AssetBundle& self, std::string_view path) { return self.Contains(path); }

// The atlas map as a fresh table (sprite path to atlas path).
int SpriteAtlasDic(lua_State* L) {
  lua_createtable(L, 0, static_cast<int>(BundleLoader::spriteAtlasDic.size()));
  for (const auto& [sprite, atlas] : BundleLoader::spriteAtlasDic) {
    lua_pushlstring(L, sprite.data(), sprite.size());
    lua_pushlstring(L, atlas.data(), atlas.size());
    lua_rawset(L, -3);
  }
  return 1;
}

}  // namespace

void Wrap_BundleLoader() {
  script::ClassBuilder<engine::AssetBundle>("Engine.AssetBundle")
      .Method<&Contains>("Contains")
      .Register();
  script::ClassBuilder<BundleLoader>("BundleLoader")
      .Static<&BundleLoader::Init>("Init")
      .Static<&BundleLoader::LoadBundle>("LoadBundle")
      .RawStaticGetter("SpriteAtlasDic", &SpriteAtlasDic)
      .Register();
}
