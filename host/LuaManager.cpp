#include "host/LuaManager.h"

#include "host/CipherCheck.h"
#include "resources/ResConfig.h"

#include <stdexcept>

#include "host/HostBindings.h"
#include "net/Connection_GS.h"
#include "net/Connection_LS.h"
#include "platform/engine/Debug.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/script/PbGameModule.h"
#include "platform/script/pb/PbModule.h"
#include "presentation/LogViewerOverlay.h"
#include "presentation/UIManager.h"
#include "resources/BundleLoader.h"
#include "resources/ResourceManager.h"

namespace {

// A bound script function as a host callback (empty when the script lacks the function).
template <class Sig>
std::function<Sig> AsCallback(const script::LuaFunction<Sig>& fn) {
  if (!fn) return {};
  return fn;
}

}  // namespace

void LuaManager::Awake() {
  instance = this;
  // The overlay's script console (when the client is built with it) runs in the main machine.
  LogViewerOverlay::consoleRunner = [](const std::string& text) {
    LuaManager* manager = LuaManager::Instance();
    if (manager == nullptr || manager->Env() == nullptr) throw std::runtime_error("the Lua machine is not running");
    manager->Env()->DoString(text, "chunk");
  };
}

void LuaManager::InitAndRun() { StartCoroutine(StartUp()); }

engine::Routine LuaManager::StartUp() {
  BundleLoader::Init();
  // The preloading screen only covers the start; without its template or the bottom canvas the
  // scripts still start.
  engine::ObjectRef<engine::GameObject> preloading;
  UIManager* ui = UIManager::Instance();
  if (auto preloadingTemplate = ResourceManager::LoadObject(kPreLoadingTemplate); !preloadingTemplate) {
    engine::Debug::LogWarning(std::string("LuaManager: no preloading screen at ") + kPreLoadingTemplate);
  } else if (ui == nullptr || !ui->Canvas_Bottom) {
    engine::Debug::LogWarning("LuaManager: no bottom canvas for the preloading screen");
  } else {
    preloading = preloadingTemplate->Instantiate(ui->Canvas_Bottom.get());
  }
  co_await engine::WaitForSeconds(0.1);

  if (luaEnv) replacedEnvs_.push_back(std::move(luaEnv));
  luaEnv = CreateMachine();
  luaEnv->DoString("require('LuaMain')", "chunk");

  luaMain = luaEnv->GetGlobalTable("LuaMain");
  if (!luaMain) throw std::runtime_error("LuaManager: the global table LuaMain is missing");
  luaUpdate = luaMain.GetFunction<void()>("Update");
  luaLateUpdate = luaMain.GetFunction<void()>("LateUpdate");
  luaFixedUpdate = luaMain.GetFunction<void()>("FixedUpdate");
  luaOnApplicationFocus = luaMain.GetFunction<void(bool)>("OnApplicationFocus");
  luaOnDestroy = luaMain.GetFunction<void()>("OnDestroy");
  luaRestart = luaMain.GetFunction<void()>("Restart");
  luaMsgToLua = AsCallback(luaMain.GetFunction<void(const QelNet::ByteArray&)>("MsgToLua"));

  Connection_LS::Instance().LuaMsgToLua = luaMsgToLua;
  Connection_GS::Instance().LuaMsgToLua = luaMsgToLua;
  luaStopConnectCallback = AsCallback(luaMain.GetFunction<void()>("StopConnectCallback"));
  Connection_GS::Instance().LuaStopConnectCallback = luaStopConnectCallback;
  luaNameValidate = AsCallback(luaMain.GetFunction<bool(const std::string&)>("NameValidate"));

  auto initAndRun = luaMain.GetFunction<void()>("InitAndRun");
  if (!initAndRun) throw std::runtime_error("LuaManager: LuaMain has no function InitAndRun");
  initAndRun();

  co_await engine::WaitForSeconds(1.0);
  if (preloading) engine::Object::Destroy(preloading.get());
}

std::unique_ptr<script::LuaMachine> LuaManager::CreateMachine(ScriptLoader loader,
                                                             std::shared_ptr<script::CompiledModules> compiled) {
  HostBindings::Register();
  auto machine = std::make_unique<script::LuaMachine>();
  if (compiled) machine->UseCompiledModules(std::move(compiled));
  if (!loader) loader = &LoadLuaScript;
  machine->AddLoader([loader = std::move(loader)](std::string& name) -> std::optional<std::string> {
    return loader(name);
  });
  machine->AddBuiltin("pb", script::OpenPbModule);
  for (const script::PbModule::Submodule& m : script::PbModule::Submodules()) machine->AddBuiltin(m.name, m.open);
  return machine;
}

std::string LuaManager::LoadLuaScript(std::string& moduleName) {
  script::CheckModuleName(moduleName);
  std::string path = kScriptFolder + moduleName + kScriptSuffix;
  auto asset = ResourceManager::LoadTextAsset(path);
  if (!asset) throw std::runtime_error("LuaManager: no script module at " + path);
  if (ResConfig::DecipherTexts() && !CipherCheck::ReadsAsText(asset->bytes()))
    throw std::runtime_error(CipherCheck::WrongKeyMessage("the script " + path));
  return asset->bytes();
}

void LuaManager::AfterInitAllCode() {
  if (!luaEnv) throw std::logic_error("LuaManager.AfterInitAllCode: the script machine does not exist yet");
  luaCfgTextLanguage = luaEnv->GetGlobalTable("CfgTextLanguage");
  if (!luaCfgTextLanguage) {
    throw std::runtime_error("LuaManager.AfterInitAllCode: the global table CfgTextLanguage is missing");
  }
  luaGetTextLanguage = AsCallback(
      luaCfgTextLanguage.GetFunction<std::string(const std::string&)>("GetTextLanguageByHost"));
}

bool LuaManager::Restart() {
  if (!luaRestart) return false;
  luaRestart();
  return true;
}

void LuaManager::Update() {
  if (!luaEnv) return;
  luaEnv->Tick();
  if (luaUpdate) luaUpdate();
}

void LuaManager::LateUpdate() {
  if (luaLateUpdate) luaLateUpdate();
}

void LuaManager::FixedUpdate() {
  if (luaFixedUpdate) luaFixedUpdate();
}

void LuaManager::OnApplicationFocus(bool hasFocus) {
  if (luaOnApplicationFocus) luaOnApplicationFocus(hasFocus);
}

void LuaManager::OnDestroy() {
  if (luaOnDestroy) luaOnDestroy();
}
