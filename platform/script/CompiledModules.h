#pragma once
// Modules compiled once and loaded by many machines. The first machine that requires a module
// compiles its text as usual and keeps the compiled chunk here; every later machine that shares
// this cache loads that chunk instead of asking the module loaders and compiling the text again.
// The chunks are the host's own dumps (debug information kept, so tracebacks and
// debug.getinfo read as for the text); nothing from outside is ever loaded as a compiled chunk.
// Safe to share between threads.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace script {

class CompiledModules {
 public:
  // The compiled chunk of module `name`, or null when no machine has compiled it yet.
  std::shared_ptr<const std::string> Find(std::string_view name) const;
  // Keeps the compiled chunk of module `name` (the first one stored wins).
  void Store(std::string_view name, std::string chunk);
  std::size_t Size() const;
  // Every module compiled so far, by name.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> All() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> chunks_;
};

}  // namespace script
