#pragma once
// Stand-in of the analytics SDK: an asynchronous check (and fix) of its dependencies whose
// continuation runs on a worker thread, and events recorded by name.
#include <functional>
#include <string>
#include <vector>

namespace sdk {

enum class DependencyStatus {
  Available = 0, UnavailableDisabled, UnavailableInvalid, UnavailableMissing,
  UnavailablePermission, UnavailableUpdaterequired, UnavailableUpdating, UnavailableOther
};

// The status's name as the SDK spells it ("Available", "UnavailableMissing", ...).
const char* DependencyStatusName(DependencyStatus status);
// The status of that name; false for an unknown name.
bool ParseDependencyStatus(const std::string& name, DependencyStatus& status);

class AnalyticsSdk {
 public:
  // Runs the continuation with the check's status on a worker thread.
  static void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation);
  static void LogEvent(const std::string& name);

  // --- settings and what the SDK saw ---
  static void SetDependencyStatus(DependencyStatus status);
  // Waits for every continuation started so far.
  static void WaitForChecks();
  static std::vector<std::string> Events();

  static void Reset();
};

}  // namespace sdk
