/*
 * Awake and OnApplicationPause take the same fork: an initialised SDK gets its activation at once,
 * otherwise Initialize starts it and the callback sends the activation. `initializing_` spans the
 * time from the call to its callback, so a return from pause in between starts no second
 * initialisation. Instance finds the object from Start on, not yet in Awake.
 */
#include "services/FacebookScript.h"

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/AppEventsSdk.h"

namespace {

engine::ObjectRef<FacebookScript> g_instance;

}  // namespace

FacebookScript* FacebookScript::Instance() { return g_instance.get(); }

void FacebookScript::Awake() {
  engine::Debug::Log("FacebookScript Awake");
  if (sdk::AppEventsSdk::IsInitialized()) {
    sdk::AppEventsSdk::ActivateApp();
  } else {
    Initialize(true);
  }
}

void FacebookScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
}

void FacebookScript::OnApplicationPause(bool paused) {
  if (paused) return;
  if (sdk::AppEventsSdk::IsInitialized()) {
    sdk::AppEventsSdk::ActivateApp();
  } else {
    Initialize(false);
  }
}

void FacebookScript::Initialize(bool first) {
  if (initializing_) return;
  initializing_ = true;
  engine::ObjectRef<FacebookScript> self(this);
  sdk::AppEventsSdk::Init([self, first] {
    // Tested before any member is touched, as the answer may come after the object is gone.
    if (!self) return;
    // Cleared before the outcome is tested, so that after a failure the next return from pause can
    // try again.
    self->initializing_ = false;
    // An activation is reported only by an initialised SDK.
    if (!sdk::AppEventsSdk::IsInitialized()) {
      if (first) engine::Debug::Log("FacebookScript init 失败");
      return;
    }
    sdk::AppEventsSdk::ActivateApp();
    if (!first) return;
    sdk::AppEventsSdk::SetAutoLogAppEventsEnabled(true);
    engine::Debug::Log("userID:" + sdk::AppEventsSdk::AppId() + "apiVersion:" + sdk::AppEventsSdk::GraphApiVersion());
    engine::Debug::Log("FacebookScript init 成功");
  });
}

void FacebookScript::LogEvent(const std::string& eventName, const std::map<std::string, std::string>& eventValues) {
  engine::Debug::Log("eventName:" + eventName);
  sdk::AppEventsSdk::LogAppEvent(eventName, std::nullopt, eventValues);
}
