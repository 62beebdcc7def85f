#include "app/StartupWatch.h"

#include "host/GameMain.h"
#include "host/LuaManager.h"
#include "platform/engine/Debug.h"

StartupWatch::StartupWatch() {
  hook_ = engine::Debug::AddHook([this](const engine::LogEntry& entry) {
    if (entry.type != engine::LogType::Exception || done_.load()) return;
    std::lock_guard lock(mutex_);
    if (failed_) return;
    failed_ = true;
    reason_ = std::string(entry.condition);
  });
}

StartupWatch::~StartupWatch() { engine::Debug::RemoveHook(hook_); }

bool StartupWatch::ScriptsRunning() {
  // The routine creates the machine and calls "InitAndRun" in one step, so a machine seen after
  // a frame means "InitAndRun" has been called; its failure is logged within the same frame.
  // In robot mode the robots start on the first frame instead, and no main machine is made.
  if (GameMain* main = GameMain::Instance(); main != nullptr && main->IsRobot) return true;
  LuaManager* manager = LuaManager::Instance();
  return manager != nullptr && manager->Env() != nullptr;
}

bool StartupWatch::Failed() {
  {
    std::lock_guard lock(mutex_);
    if (failed_) return true;
  }
  if (!done_.load() && ScriptsRunning()) done_.store(true);
  return false;
}

std::string StartupWatch::Reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}
