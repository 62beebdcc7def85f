// Loaded assets as scripts see them (Host.Engine.Asset and its kinds).
#include "platform/engine/Assets.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/script/LuaBind.h"

namespace {

using namespace engine;

const std::string& AssetName(Asset& self) { return self.name(); }
std::string_view TextOf(TextAsset& self) { return self.text(); }
const std::string& BytesOf(TextAsset& self) { return self.bytes(); }
GameObject* InstantiateTemplate(ObjectTemplate& self, GameObject* parent) {
  return self.Instantiate(parent);
}

template <class T>
void Kind(const char* path) {
  script::ClassBuilder<T>(path).template Base<Asset>().Register();
}

}  // namespace

void Wrap_Assets() {
  script::ClassBuilder<Asset>("Engine.Asset").Property<&AssetName>("name").Register();
  script::ClassBuilder<TextAsset>("Engine.TextAsset")
      .Base<Asset>()
      .Property<&TextOf>("text")
      .Property<&BytesOf>("bytes")
      .Register();
  script::ClassBuilder<ObjectTemplate>("Engine.ObjectTemplate")
      .Base<Asset>()
      .Method<&InstantiateTemplate>("Instantiate")
      .Register();
  Kind<Texture>("Engine.Texture");
  Kind<Sprite>("Engine.Sprite");
  Kind<SpriteAtlas>("Engine.SpriteAtlas");
  Kind<Material>("Engine.Material");
}
