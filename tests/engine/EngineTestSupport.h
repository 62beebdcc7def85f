#pragma once
// Shared pieces of the engine and host tests: a clean engine per test, a log capture and a
// temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Engine.h"
#include "support/TempDir.h"

namespace testsupport {

struct CapturedLog {
  engine::LogType type;
  std::string condition;
  std::string stackTrace;
  std::uint32_t flags;
};

// Records every entry of the engine log while it lives (thread safe).
class LogCapture {
 public:
  LogCapture() {
    id_ = engine::Debug::AddHook([this](const engine::LogEntry& e) {
      std::lock_guard lock(mutex_);
      entries_.push_back({e.type, std::string(e.condition), std::string(e.stackTrace), e.flags});
    });
  }
  ~LogCapture() { engine::Debug::RemoveHook(id_); }
  std::vector<CapturedLog> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<CapturedLog> OfType(engine::LogType type) const {
    std::vector<CapturedLog> found;
    for (auto& e : Entries())
      if (e.type == type) found.push_back(e);
    return found;
  }

 private:
  int id_ = 0;
  mutable std::mutex mutex_;
  std::vector<CapturedLog> entries_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every test starts and ends with a clean engine and a quiet console.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Debug::SetConsoleEnabled(false);
    engine::Engine::Reset();
    engine::DeviceProfile::Reset();
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::DeviceProfile::Reset();
  }
};

}  // namespace testsupport
