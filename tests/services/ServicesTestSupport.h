#pragma once
// The platform service tests: a clean engine and clean SDK stand-ins per test, the main Lua
// machine (LuaManager with Host bound) in which each test defines the script functions the
// adapters call, and a scan of the test's whole log for every secret the tests hand around.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/sdk/SdkTimers.h"
#include "services/ServiceBindings.h"

namespace servicestest {

// Secrets used by the tests: none of them may appear in any log entry.
inline constexpr const char* kReceipt = "receipt-Zq81-{\"Payload\":\"c0ffee\"}";
inline constexpr const char* kTransaction = "GPA.3391-4417-0921-55301";
inline constexpr const char* kIdToken = "eyJhbGciOiJSUzI1NiJ9.tok3n-body.s1gnature";
inline constexpr const char* kEmail = "player.one@example.org";
inline constexpr const char* kAdAppKey = "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z";
inline constexpr const char* kDevKey = "Dk7sample22charsKeyAb9";
inline constexpr const char* kClientToken = "5f3c9a0d7e1b4c2a8f6e0d9b3a7c1e5f";
inline constexpr const char* kConversionData = "{\"af_status\":\"Non-organic\",\"campaign\":\"spring-7731\"}";
inline constexpr const char* kDeepLinkData = "{\"deep_link_value\":\"quillmarsh://gift/9912\"}";

inline const std::vector<std::string>& Secrets() {
  static const std::vector<std::string> all{kReceipt, kTransaction, kIdToken, kEmail, kAdAppKey,
                                            kDevKey, kClientToken, kConversionData, kDeepLinkData};
  return all;
}

class ServicesTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sdk::ResetAllStandIns();
    ServiceBindings::Register();
    manager = engine::GameObject::Create("LuaManager")->AddComponent<LuaManager>();
    manager->luaEnv = LuaManager::CreateMachine();
    Lua("GOT = {}  function Got() local t = table.concat(GOT, ',') GOT = {} return t end");
  }

  void TearDown() override {
    for (const auto& entry : log.Entries()) {
      for (const auto& secret : Secrets()) {
        EXPECT_EQ(entry.condition.find(secret), std::string::npos) << "logged a secret: " << entry.condition;
        EXPECT_EQ(entry.stackTrace.find(secret), std::string::npos) << "logged a secret in: " << entry.condition;
      }
    }
    sdk::ResetAllStandIns();
    EngineTest::TearDown();
  }

  void Lua(const std::string& chunk) { manager->Env()->DoString(chunk); }
  template <class T>
  T Eval(const std::string& expression) {
    Lua("RESULT = " + expression);
    return manager->Env()->Global().Get<T>("RESULT");
  }
  // What the script functions recorded since the last call, comma separated.
  std::string Got() { return Eval<std::string>("Got()"); }

  void Frame(double dt = 0.02) { engine::Engine::Tick(dt); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& e : log.Entries()) lines.push_back(e.condition);
    return lines;
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }

  testsupport::LogCapture log;
  LuaManager* manager = nullptr;
};

}  // namespace servicestest
