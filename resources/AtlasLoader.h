#pragma once
// Answers the engine's requests for late-bound sprite atlases from the atlas map, while the
// component is enabled.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SpriteAtlasManager.h"

class AtlasLoader : public engine::Component {
 public:
  AtlasLoader() = default;
  AtlasLoader(const AtlasLoader& other) : engine::Component(other) {}
  ~AtlasLoader() override;

  // Calls callback once with the atlas for the tag, or with null.
  void RequestAtlas(const std::string& tag, const engine::SpriteAtlasManager::Callback& callback);
  bool isSubscribed() const { return subscription_ != 0; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Unsubscribe();
  int subscription_ = 0;
};
