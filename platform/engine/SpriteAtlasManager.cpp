#include "platform/engine/SpriteAtlasManager.h"

#include <utility>
#include <vector>

namespace engine {
namespace {

struct Slot {
  int id;
  SpriteAtlasManager::Handler handler;
};
std::vector<Slot> g_slots;
int g_nextId = 1;

}  // namespace

int SpriteAtlasManager::AddAtlasRequested(Handler handler) {
  const int id = g_nextId++;
  g_slots.push_back({id, std::move(handler)});
  return id;
}

void SpriteAtlasManager::RemoveAtlasRequested(int id) {
  std::erase_if(g_slots, [id](const Slot& s) { return s.id == id; });
}

int SpriteAtlasManager::SubscriberCount() { return static_cast<int>(g_slots.size()); }

bool SpriteAtlasManager::RequestAtlas(const std::string& tag, Callback callback) {
  if (g_slots.empty()) return false;
  // A handler may subscribe or unsubscribe while it runs: walk a copy.
  const std::vector<Slot> slots = g_slots;
  for (const auto& slot : slots) slot.handler(tag, callback);
  return true;
}

}  // namespace engine
