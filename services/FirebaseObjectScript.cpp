/*
 * Start publishes the object for Instance, keeps it across scene loads and begins the dependency
 * check, whose answer is logged but not stored, so TrackEvent hands its name to the SDK without
 * waiting for it.
 */
#include "services/FirebaseObjectScript.h"

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/AnalyticsSdk.h"

namespace {

engine::ObjectRef<FirebaseObjectScript> g_instance;

}  // namespace

FirebaseObjectScript* FirebaseObjectScript::Instance() { return g_instance.get(); }

void FirebaseObjectScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
  engine::Debug::Log("FirebaseObjectScript Start");
  // The lambda captures nothing, so it does not depend on this object still existing when the
  // answer comes.
  sdk::AnalyticsSdk::CheckAndFixDependenciesAsync([](sdk::DependencyStatus status) {
    if (status == sdk::DependencyStatus::Available) {
      engine::Debug::Log("FirebaseObjectScript Success");
      return;
    }
    engine::Debug::Log("FirebaseObjectScript Fail");
    engine::Debug::LogError(std::string("Could not resolve all Firebase dependencies: ") +
                            sdk::DependencyStatusName(status));
  });
}

void FirebaseObjectScript::TrackEvent(const std::string& eventName) { sdk::AnalyticsSdk::LogEvent(eventName); }
