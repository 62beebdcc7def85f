#include "resources/ObjectPool.h"

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectTemplate.h"
#include "resources/ResourceManager.h"

namespace {

bool Exists(const engine::GameObject* go) { return go != nullptr && !go->IsDestroying(); }

ObjectPool::sGoInfo LocalPlacement(const engine::Transform& t) {
  return {t.localPosition(), t.localEulerAngles(), t.localScale()};
}

}  // namespace

void ObjectPool::Awake() { instance = this; }

engine::GameObject* ObjectPool::GetGo(const std::string& path) {
  if (isCountControl(path)) return nullptr;

  auto queue = pool.find(path);
  if (queue != pool.end() && !queue->second.empty()) {
    const Pooled head = queue->second.front();
    queue->second.pop_front();
    pooledIds_.erase(head.id);
    if (engine::GameObject* go = head.go.get(); Exists(go)) {
      go->SetActive(true);
      addCountControl(path);
      return go;
    }
  }

  auto objectTemplate = ResourceManager::LoadObject(path);
  if (!objectTemplate) {
    engine::Debug::LogError("找不到资源：" + path);
    return nullptr;
  }
  engine::GameObject* go = objectTemplate->Instantiate(nullptr);
  if (pool.find(path) == pool.end()) {
    goInfoDic[path] = LocalPlacement(go->transform());
    pool[path];
  }
  addCountControl(path);
  return go;
}

void ObjectPool::RecoveryGo(const std::string& path, engine::GameObject* go) {
  if (!Exists(go)) return;
  auto info = goInfoDic.find(path);
  if (info == goInfoDic.end()) {
    engine::Object::Destroy(go);
    return;
  }
  if (pooledIds_.count(go->GetInstanceID()) != 0) {
    engine::Debug::LogWarning("ObjectPool.RecoveryGo: " + go->name() + " is already in the pool");
    return;
  }
  go->SetActive(false);
  engine::Transform& t = go->transform();
  t.SetParent(&gameObject().transform(), true);
  t.SetLocalPosition(info->second.LocalPos);
  t.SetLocalEulerAngles(info->second.LocalAngle);
  t.SetLocalScale(info->second.LocalScale);
  pool[path].push_back({go, go->GetInstanceID()});
  pooledIds_.insert(go->GetInstanceID());
  removeCountControl(path);
}

void ObjectPool::SetCountControl(const std::string& path, std::int32_t maxCount) {
  countControlDic.try_emplace(path, sCountControl{0, maxCount});
}

void ObjectPool::ClearPool() {
  goInfoDic.clear();
  for (auto& [path, queue] : pool) {
    for (auto& pooled : queue) {
      if (engine::GameObject* go = pooled.go.get(); Exists(go)) engine::Object::Destroy(go);
    }
  }
  pool.clear();
  pooledIds_.clear();
  countControlDic.clear();
}

bool ObjectPool::isCountControl(const std::string& path) const {
  auto it = countControlDic.find(path);
  return it != countControlDic.end() && it->second.Count >= it->second.MaxCount;
}

void ObjectPool::addCountControl(const std::string& path) {
  if (auto it = countControlDic.find(path); it != countControlDic.end()) ++it->second.Count;
}

void ObjectPool::removeCountControl(const std::string& path) {
  if (auto it = countControlDic.find(path); it != countControlDic.end() && it->second.Count > 0) {
    --it->second.Count;
  }
}

const ObjectPool::sCountControl* ObjectPool::CountControl(const std::string& path) const {
  auto it = countControlDic.find(path);
  return it == countControlDic.end() ? nullptr : &it->second;
}

size_t ObjectPool::PooledCount(const std::string& path) const {
  auto it = pool.find(path);
  return it == pool.end() ? 0 : it->second.size();
}
