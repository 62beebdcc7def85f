#pragma once
// A loaded scene as code sees it: a handle and a name. The roots themselves are kept by the
// scene manager.
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
 public:
  Scene() = default;
  Scene(int handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  int handle() const { return handle_; }
  const std::string& name() const { return name_; }
  bool IsValid() const { return handle_ != 0; }
  bool isLoaded() const;
  // Roots not being destroyed, in order.
  std::vector<GameObject*> GetRootGameObjects() const;
  int rootCount() const { return static_cast<int>(GetRootGameObjects().size()); }

  friend bool operator==(const Scene& a, const Scene& b) { return a.handle_ == b.handle_; }

 private:
  int handle_ = 0;
  std::string name_;
};

}  // namespace engine
