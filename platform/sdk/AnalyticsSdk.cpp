/*
 * Answers dependency checks with a settable status and records logged event names, all in one
 * mutex-guarded state. Each check runs its continuation on a thread of its own, which is kept
 * until WaitForChecks, Reset or program exit joins it.
 */
#include "platform/sdk/AnalyticsSdk.h"

#include <mutex>
#include <thread>

namespace sdk {

namespace {

// Indexed by the enumeration's value in both directions, so the order must match its enumerators.
constexpr const char* kNames[] = {"Available", "UnavailableDisabled", "UnavailableInvalid",
                                  "UnavailableMissing", "UnavailablePermission",
                                  "UnavailableUpdaterequired", "UnavailableUpdating",
                                  "UnavailableOther"};

struct State {
  std::mutex lock;
  DependencyStatus status = DependencyStatus::Available;
  std::vector<std::thread> checks;
  std::vector<std::string> events;
  // Destroying a std::thread that is still joinable terminates the program.
  ~State() {
    for (auto& t : checks)
      if (t.joinable()) t.join();
  }
};

State& S() {
  static State state;
  return state;
}

}  // namespace

const char* DependencyStatusName(DependencyStatus status) { return kNames[static_cast<int>(status)]; }

// Matches the exact spelling; on failure the output is left untouched.
bool ParseDependencyStatus(const std::string& name, DependencyStatus& status) {
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    if (name == kNames[i]) {
      status = static_cast<DependencyStatus>(i);
      return true;
    }
  }
  return false;
}

void AnalyticsSdk::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  auto& s = S();
  std::lock_guard lock(s.lock);
  // Fixed at the call, so a later SetDependencyStatus does not change this answer.
  const DependencyStatus status = s.status;
  s.checks.emplace_back([continuation = std::move(continuation), status] { continuation(status); });
}

void AnalyticsSdk::LogEvent(const std::string& name) {
  std::lock_guard lock(S().lock);
  S().events.push_back(name);
}

void AnalyticsSdk::SetDependencyStatus(DependencyStatus status) {
  std::lock_guard lock(S().lock);
  S().status = status;
}

void AnalyticsSdk::WaitForChecks() {
  std::vector<std::thread> checks;
  {
    std::lock_guard lock(S().lock);
    // Joining happens outside the lock, because a continuation that calls LogEvent needs it to
    // finish.
    checks.swap(S().checks);
  }
  for (auto& t : checks) t.join();
}

std::vector<std::string> AnalyticsSdk::Events() {
  std::lock_guard lock(S().lock);
  return S().events;
}

void AnalyticsSdk::Reset() {
  // Must precede the lock, which it takes itself; events logged by running continuations are then
  // cleared too.
  WaitForChecks();
  std::lock_guard lock(S().lock);
  S().status = DependencyStatus::Available;
  S().events.clear();
}

}  // namespace sdk
