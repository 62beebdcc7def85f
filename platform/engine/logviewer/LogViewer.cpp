/*
 * Awake registers a log hook and a scene hook, which OnDestroy removes. The log hook fills the
 * shared pending queue, and Update calls OnFrame before TakeIn moves that queue into the records.
 */
#include "platform/engine/logviewer/LogViewer.h"

#include "platform/engine/ObjectRef.h"
#include "platform/engine/SceneManager.h"

namespace engine {

void LogViewer::Awake() {
  // The hook runs on the logging thread: it only queues (and logs nothing itself).
  {
    // The limit starts at 0, so it is set before the hook exists; otherwise the first entries
    // would be dropped.
    std::lock_guard lock(pending_->mutex);
    pending_->limit = maxRecords;
  }
  hookId_ = Debug::AddHook([pending = pending_](const LogEntry& entry) {
    std::lock_guard lock(pending->mutex);
    if (pending->records.size() >= pending->limit) {
      ++pending->dropped;
      return;
    }
    pending->records.push_back({entry.type, std::string(entry.condition), std::string(entry.stackTrace)});
  });
  sceneHookId_ = SceneManager::AddActiveSceneChanged([ref = ObjectRef<LogViewer>(this)](Scene, Scene) {
    LogViewer* self = ref.get();
    if (self != nullptr && self->clearOnNewSceneLoaded) self->Clear();
  });
}

void LogViewer::OnEnable() {
  // Even with nothing to clear, this tells the extension to start from an empty state.
  if (records_.empty()) Clear();
}

void LogViewer::Start() {
  if (savedShown) RequestOpen();
}

void LogViewer::OnDestroy() {
  Debug::RemoveHook(hookId_);
  SceneManager::RemoveActiveSceneChanged(sceneHookId_);
}

std::size_t LogViewer::droppedCount() const {
  std::lock_guard lock(pending_->mutex);
  return pending_->dropped;
}

void LogViewer::Clear() {
  OnRecordsCleared();
  records_.clear();
}

void LogViewer::RequestOpen() {
  if (CanOpen()) fullViewOpen_ = true;
}

void LogViewer::TakeIn() {
  std::vector<Record> batch;
  {
    std::lock_guard lock(pending_->mutex);
    // Swapping frees the lock before OnRecordAdded runs, so an extension that logs there does not
    // block on this mutex.
    batch.swap(pending_->records);
    pending_->limit = maxRecords;
  }
  for (auto& record : batch) {
    if (records_.size() >= maxRecords) Clear();
    const LogType type = record.type;
    records_.push_back(std::move(record));
    OnRecordAdded(type);
  }
}

void LogViewer::Update() {
  OnFrame();
  TakeIn();
}

}  // namespace engine
