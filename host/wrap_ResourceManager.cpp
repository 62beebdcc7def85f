// The resource manager as scripts see it (Host.ResourceManager).
#include "platform/script/LuaBind.h"
#include "resources/ResourceManager.h"

void Wrap_ResourceManager() {
  script::ClassBuilder<ResourceManager>("ResourceManager")
      .Static<&ResourceManager::LoadObject>("LoadObject")
      .Static<&ResourceManager::LoadTextAsset>("LoadTextAsset")
      .Static<&ResourceManager::LoadSprite>("LoadSprite")
      .Static<&ResourceManager::LoadTexture>("LoadTexture")
      .Static<&ResourceManager::LoadSpriteAtlas>("LoadSpriteAtlas")
      .Static<&ResourceManager::LoadMaterial>("LoadMaterial")
      .Static<&ResourceManager::LoadAudioClip>("LoadAudioClip")
      .Register();
}
