#pragma once
// A temporary folder that is both the built-in resource root and the working folder, with the
// engine log captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Resources.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"

namespace qmtest {

struct LoggedLine {
  engine::LogType type;
  std::string text;
  bool operator==(const LoggedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LoggedLine& line) {
  return os << engine::LogTypeName(line.type) << ": " << line.text;
}

class TablesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Debug::SetConsoleEnabled(false);
    hook_ = engine::Debug::AddHook([this](const engine::LogEntry& entry) {
      std::lock_guard lock(logMutex_);
      logged_.push_back({entry.type, std::string(entry.condition)});
    });
    previousCwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-tables-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    engine::DeviceProfile::Reset();
    engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
    engine::Resources::SetRoot(dir_.string());
    ResConfig::bUseEditorResDecodeTest = false;
    ResConfig::resLoadType = eResLoadType::Resource;
    ResEncoder::SetKey("tables-test-key-0123456789abc");
  }

  void TearDown() override {
    engine::Debug::RemoveHook(hook_);
    std::filesystem::current_path(previousCwd_);
    std::filesystem::remove_all(dir_);
    engine::DeviceProfile::Reset();
    engine::Resources::SetRoot("");
  }

  // Writes bytes to the file at path under the folder (sub-folders created).
  void Put(const std::string& path, const std::string& bytes) {
    const auto full = dir_ / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }

  std::vector<LoggedLine> TakeLog() {
    std::lock_guard lock(logMutex_);
    return std::exchange(logged_, {});
  }

  std::filesystem::path dir_;

 private:
  std::filesystem::path previousCwd_;
  int hook_ = 0;
  std::mutex logMutex_;
  std::vector<LoggedLine> logged_;
};

inline LoggedLine Warning(std::string text) { return {engine::LogType::Warning, std::move(text)}; }
inline LoggedLine Error(std::string text) { return {engine::LogType::Error, std::move(text)}; }

}  // namespace qmtest
