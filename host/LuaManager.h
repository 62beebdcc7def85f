#pragma once
// The owner of the main Lua machine. The scene "InitData" starts it once: it shows the preloading
// screen, creates the machine with the script loader and the built-in "pb" module, runs the main
// module LuaMain, binds the entry functions of the global table LuaMain, hands the receive and
// stop functions to the two server connections and starts the scripts. Afterwards it forwards its
// frame, late-frame, fixed-step, focus and destroy calls to the scripts. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/NetDefine.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/Routine.h"
#include "platform/script/LuaMachine.h"

class LuaManager : public engine::Component {
 public:
  // Display-text function: text id to text.
  using SAction = std::function<std::string(const std::string&)>;
  using InputValidatorDelegate = std::function<bool(const std::string&)>;
  using MsgFunction = std::function<void(const QelNet::ByteArray&)>;

  static constexpr const char* kScriptFolder = "Assets/LuaScript/";
  static constexpr const char* kScriptSuffix = ".lua.txt";
  static constexpr const char* kPreLoadingTemplate =
      "Assets/RawResources/UI/Templates/UI_PreLoading.template";

  // The manager recorded when it woke; null before and once it is freed.
  static LuaManager* Instance() { return instance.get(); }

  // The machine; null until the start-up routine has created it.
  script::LuaMachine* Env() const { return luaEnv.get(); }

  // Starts the start-up routine on this component.
  void InitAndRun();
  // Binds CfgTextLanguage.GetTextLanguageByHost into luaGetTextLanguage (afresh at every call).
  // Throws before the machine exists or without the global table CfgTextLanguage.
  void AfterInitAllCode();
  // Calls the scripts' "Restart" when bound.
  bool Restart();

  // The module loader: the text asset "Assets/LuaScript/" + moduleName + ".lua.txt", deciphered
  // where texts are. Throws for a refused name or a missing asset. Leaves the name unchanged.
  static std::string LoadLuaScript(std::string& moduleName);
  // A machine as the host sets every one up: the module loader, the built-in "pb" and the Host
  // bindings (robot mode makes its machines here too). `loader`, when given, serves the modules
  // in place of LoadLuaScript; `compiled`, when given, shares each module compiled once with the
  // other machines made with it (robot mode: every robot runs the same modules).
  using ScriptLoader = std::function<std::string(std::string&)>;
  static std::unique_ptr<script::LuaMachine> CreateMachine(
      ScriptLoader loader = {}, std::shared_ptr<script::CompiledModules> compiled = {});

  // Bound script functions; each is null while the script table lacks it.
  std::unique_ptr<script::LuaMachine> luaEnv;
  script::LuaTable luaMain;
  script::LuaFunction<void()> luaUpdate;
  script::LuaFunction<void()> luaLateUpdate;
  script::LuaFunction<void()> luaFixedUpdate;
  script::LuaFunction<void(bool)> luaOnApplicationFocus;
  script::LuaFunction<void()> luaOnDestroy;
  script::LuaFunction<void()> luaRestart;
  MsgFunction luaMsgToLua;
  std::function<void()> luaStopConnectCallback;
  InputValidatorDelegate luaNameValidate;
  script::LuaTable luaCfgTextLanguage;
  SAction luaGetTextLanguage;

 protected:
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnDestroy() override;

 private:
  static inline engine::ObjectRef<LuaManager> instance;

  engine::Routine StartUp();

  // Machines replaced by a later start-up: left open, as scripts and connections may still
  // reach them.
  std::vector<std::unique_ptr<script::LuaMachine>> replacedEnvs_;
};
