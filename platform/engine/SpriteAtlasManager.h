#pragma once
// Late-bound sprite atlases: when a sprite refers to an atlas by its tag and that atlas was not
// loaded with it, the engine asks its subscribers for the atlas; a subscriber answers through
// the callback it is handed. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Assets.h"

namespace engine {

class SpriteAtlasManager {
 public:
  using Callback = std::function<void(std::shared_ptr<SpriteAtlas>)>;
  using Handler = std::function<void(const std::string& tag, Callback callback)>;

  static int AddAtlasRequested(Handler handler);
  static void RemoveAtlasRequested(int id);
  static int SubscriberCount();

  // The engine's side: hands the request to every subscriber, in subscription order. Returns
  // false when nobody is subscribed (the request then goes unanswered).
  static bool RequestAtlas(const std::string& tag, Callback callback);
};

}  // namespace engine
