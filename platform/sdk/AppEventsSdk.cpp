/*
 * Keeps the settings, the initialised flag and the recorded events in one static state that the
 * methods use without a lock. Init counts the call and posts a task to the main thread, or parks
 * it while initialisation is held; the task runs Complete, which decides the outcome and then
 * calls the handler. The handler receives no result, so a caller learns of a failure from
 * IsInitialized.
 */
#include "platform/sdk/AppEventsSdk.h"

#include "platform/sdk/SdkTimers.h"

namespace sdk {

namespace {

struct State {
  bool initialized = false;
  std::string appId, clientToken;
  std::optional<bool> outcome;
  bool hold = false;
  std::vector<std::function<void()>> held;
  int initializations = 0;
  int activations = 0;
  bool autoLog = false;
  std::vector<AppEventsSdk::Event> events;
};

State& S() {
  static State state;
  return state;
}

void Complete(std::function<void()> done) {
  auto& s = S();
  // A forced outcome wins over the settings, which are read when the task runs, so settings made
  // after Init but before the next frame still count. An app id with an empty token gives false.
  s.initialized = s.outcome.value_or(!s.appId.empty() && !s.clientToken.empty());
  if (done) done();
}

}  // namespace

bool AppEventsSdk::IsInitialized() { return S().initialized; }

void AppEventsSdk::Init(std::function<void()> onInitComplete) {
  auto& s = S();
  ++s.initializations;
  auto task = [done = std::move(onInitComplete)] { Complete(done); };
  if (s.hold) {
    s.held.push_back(std::move(task));
    return;
  }
  DeliverOnMainThread(std::move(task));
}

void AppEventsSdk::ActivateApp() { ++S().activations; }
void AppEventsSdk::SetAutoLogAppEventsEnabled(bool enabled) { S().autoLog = enabled; }
std::string AppEventsSdk::AppId() { return S().appId; }
std::string AppEventsSdk::GraphApiVersion() { return kGraphApiVersion; }

void AppEventsSdk::LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                               const std::map<std::string, std::string>& parameters) {
  S().events.push_back({name, valueToSum, parameters});
}

void AppEventsSdk::SetSettings(const std::string& appId, const std::string& clientToken) {
  S().appId = appId;
  S().clientToken = clientToken;
}
void AppEventsSdk::SetInitOutcome(std::optional<bool> succeeds) { S().outcome = succeeds; }
void AppEventsSdk::HoldInitialization(bool hold) { S().hold = hold; }
// Leaves the hold flag as it is: a later Init is parked again until HoldInitialization(false).
void AppEventsSdk::ReleaseInitialization() {
  auto held = std::move(S().held);
  S().held.clear();
  for (auto& task : held) DeliverOnMainThread(std::move(task));
}

int AppEventsSdk::Initializations() { return S().initializations; }
int AppEventsSdk::Activations() { return S().activations; }
bool AppEventsSdk::AutoLogAppEvents() { return S().autoLog; }
std::vector<AppEventsSdk::Event> AppEventsSdk::Events() { return S().events; }

void AppEventsSdk::Reset() { S() = State(); }

}  // namespace sdk
