#pragma once
// The in-game log viewer: it captures the engine log on any thread into a locked queue, which
// its per-frame step drains on the main thread into its records, and it draws a full view of
// them when asked to open (nothing is drawn here: the view is a state). A game extends it
// through four calls: every frame (first thing in its step), on clearing its records (first
// thing), after adding a record (with its type), and when asked to open (which may refuse).
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Debug.h"

namespace engine {

class LogViewer : public Component {
 public:
  struct Record {
    LogType type = LogType::Log;
    std::string condition;
    std::string stackTrace;
  };

  // Records kept at most; one more clears them all (the viewer's memory limit).
  std::size_t maxRecords = 1000;
  bool clearOnNewSceneLoaded = false;
  // The full view's state as saved from the last run: shown at start when set.
  bool savedShown = false;

  const std::deque<Record>& records() const { return records_; }
  // Entries logged but not yet taken in; those past maxRecords were dropped (and counted).
  std::size_t droppedCount() const;
  bool isFullViewOpen() const { return fullViewOpen_; }

  // The clear control.
  void Clear();
  // The open gesture: opens the full view unless the extension refuses.
  void RequestOpen();
  void CloseFullView() { fullViewOpen_ = false; }

 protected:
  virtual void OnFrame() {}
  virtual void OnRecordsCleared() {}
  virtual void OnRecordAdded(LogType /*type*/) {}
  virtual bool CanOpen() { return true; }

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void TakeIn();

  // Shared with the log hook, which may still be running on another thread while the viewer goes.
  struct Pending {
    std::mutex mutex;
    std::vector<Record> records;
    std::size_t dropped = 0;
    std::size_t limit = 0;
  };

  std::deque<Record> records_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  int hookId_ = 0;
  int sceneHookId_ = 0;
  bool fullViewOpen_ = false;
};

}  // namespace engine
