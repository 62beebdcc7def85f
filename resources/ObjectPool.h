#pragma once
// Keeps inactive instances of object templates per resource path for reuse, and can cap how
// many instances of a path are handed out at once. Main thread only.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/Vector3.h"

class ObjectPool : public engine::Component {
 public:
  using Vector3 = engine::Vector3;
  struct sGoInfo {
    Vector3 LocalPos;
    Vector3 LocalAngle;
    Vector3 LocalScale{1, 1, 1};
    bool operator==(const sGoInfo&) const = default;
  };
  struct sCountControl {
    std::int32_t Count = 0;
    std::int32_t MaxCount = 0;
  };

  // The pool component that woke last; null once it is gone.
  static ObjectPool* Instance() { return instance.get(); }

  ObjectPool() = default;
  ~ObjectPool() override = default;

  // An active instance of the template at path: a pooled one, or a new one at the scene root.
  // Null at the path's limit (silently) or when the template is missing (logged as an error).
  engine::GameObject* GetGo(const std::string& path);
  // Returns an instance: pooled inactive under the pool's node (moved there keeping its world
  // placement, then given the local placement recorded from the path's first instance), or
  // destroyed when the path has no recorded placement. An object already waiting in the pool is
  // not queued again.
  void RecoveryGo(const std::string& path, engine::GameObject* go);
  // Sets a limit for the path; the first limit stays until ClearPool.
  void SetCountControl(const std::string& path, std::int32_t maxCount);
  // Destroys every pooled object and forgets placements, queues and limits.
  void ClearPool();

  bool isCountControl(const std::string& path) const;
  void addCountControl(const std::string& path);
  void removeCountControl(const std::string& path);

  const sCountControl* CountControl(const std::string& path) const;
  size_t PooledCount(const std::string& path) const;

 protected:
  void Awake() override;

 private:
  static inline engine::ObjectRef<ObjectPool> instance;

  std::unordered_map<std::string, sGoInfo> goInfoDic;
  struct Pooled {
    engine::ObjectRef<engine::GameObject> go;
    int id;
  };
  std::unordered_map<std::string, std::deque<Pooled>> pool;
  std::unordered_map<std::string, sCountControl> countControlDic;
  std::unordered_set<int> pooledIds_;  // instance ids of the objects waiting in a queue
};
