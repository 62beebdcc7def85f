/*
 * Keeps chunks by name behind one lock, handing out shared pointers to constant strings so that
 * callers can read them after the lock is released.
 */
#include "platform/script/CompiledModules.h"

namespace script {

std::shared_ptr<const std::string> CompiledModules::Find(std::string_view name) const {
  std::lock_guard guard(lock_);
  auto it = chunks_.find(name);
  return it != chunks_.end() ? it->second : nullptr;
}

void CompiledModules::Store(std::string_view name, std::string chunk) {
  // The shared string is built before the lock is taken, so its allocation does not hold up other
  // threads.
  auto stored = std::make_shared<const std::string>(std::move(chunk));
  std::lock_guard guard(lock_);
  chunks_.emplace(std::string(name), std::move(stored));
}

std::size_t CompiledModules::Size() const {
  std::lock_guard guard(lock_);
  return chunks_.size();
}

std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> CompiledModules::All() const {
  std::lock_guard guard(lock_);
  return {chunks_.begin(), chunks_.end()};
}

}  // namespace script
