#pragma once
// A list of callbacks with ids, safe to change and call from any thread: callers take a
// snapshot and call it outside the lock, so a callback may add or remove subscribers.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

template <typename Signature>
class SubscriberList {
 public:
  using Callback = std::function<Signature>;
  struct Slot {
    int id;
    Callback callback;
  };
  using Slots = std::vector<Slot>;

  int Add(Callback callback) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Slots>(*slots_);
    int id = nextId_++;
    next->push_back({id, std::move(callback)});
    slots_ = std::move(next);
    return id;
  }

  void Remove(int id) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Slots>();
    for (const auto& slot : *slots_)
      if (slot.id != id) next->push_back(slot);
    slots_ = std::move(next);
  }

  bool Contains(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& slot : *slots_)
      if (slot.id == id) return true;
    return false;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    slots_ = std::make_shared<Slots>();
  }

  std::shared_ptr<const Slots> Snapshot() const {
    std::lock_guard lock(mutex_);
    return slots_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Slots> slots_ = std::make_shared<Slots>();
  int nextId_ = 1;
};

}  // namespace engine
