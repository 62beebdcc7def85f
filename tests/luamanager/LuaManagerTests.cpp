// The script bridge's start-up on fixture scripts in a temporary resource folder: binding order,
// the 0.1 s wait, the preloading screen, failures at each step, frame forwarding, the module
// loader's deciphering and name checks, AfterInitAllCode and LuaBehaviour.Injection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/ConfigManager.h"
#include "host/LuaBehaviour.h"
#include "host/LuaManager.h"
#include "net/Connection_GS.h"
#include "net/Connection_LS.h"
#include "net/NetTestSupport.h"
#include "platform/engine/GameObject.h"
#include "presentation/UIManager.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"
#include "resources/ResourceManager.h"

using engine::Engine;
using engine::GameObject;
using engine::RuntimePlatform;

namespace {

// LuaMain whose field reads are recorded in READS, in order.
const char* kRecordingMain = R"(
  CALLS = { Update = 0, LateUpdate = 0, InitAndRun = 0, Msg = {} , Focus = {} }
  READS = {}
  local f = {}
  function f.InitAndRun() CALLS.InitAndRun = CALLS.InitAndRun + 1 end
  function f.Update() CALLS.Update = CALLS.Update + 1 end
  function f.LateUpdate() CALLS.LateUpdate = CALLS.LateUpdate + 1 end
  function f.OnApplicationFocus(b) table.insert(CALLS.Focus, b) end
  function f.MsgToLua(data) table.insert(CALLS.Msg, data) end
  function f.StopConnectCallback() CALLS.Stop = true end
  function f.NameValidate(s) return s == "ok" end
  LuaMain = setmetatable({}, { __index = function(_, k) table.insert(READS, k) return f[k] end })
)";

// Each test gets its own temporary folder as resource root, a UIManager with an empty
// Canvas_Bottom, and a LuaManager that has not been started. A test first writes its modules,
// LuaMain above all, and then calls StartScripts; the machine does not exist before that.
class LuaManagerTest : public testsupport::EngineTest {
 protected:
  // The resource root must be set before anything is loaded, and the preloading template must be
  // on disk before InitAndRun shows it. OSXEditor is used because modules are read there as plain
  // text, so tests can write scripts without enciphering them.
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(dir.path() + "/persist");
    engine::DeviceProfile::SetPersistentDataPath(dir.path() + "/persist");
    engine::Resources::SetRoot(dir.path());
    SetPlatform(RuntimePlatform::OSXEditor);
    ResConfig::bUseEditorResDecodeTest = false;
    ResEncoder::SetKey("fixture-key");
    Write(LuaManager::kPreLoadingTemplate, R"({"name": "UI_PreLoading"})");

    GameObject* uiRoot = GameObject::Create("UIRoot");
    ui = uiRoot->AddComponent<UIManager>();
    ui->Canvas_Bottom = GameObject::Create("Canvas_Bottom", uiRoot);
    manager = GameObject::Create("LuaManager")->AddComponent<LuaManager>();
    // A frame of zero length gives the new components one pass through the engine without using up
    // any of the time that the tests measure.
    Engine::Tick(0.0);
  }

  // The ResConfig fields are static and outlive the fixture, so they are put back before the
  // engine goes down; otherwise a test that changed the switch or the platform would affect the
  // next one.
  void TearDown() override {
    ResConfig::bUseEditorResDecodeTest = false;
    ResConfig::resLoadType = eResLoadType::Resource;
    EngineTest::TearDown();
  }

  // The load type is set back to Resource with each change of platform, so that modules are still
  // looked up under the temporary root.
  void SetPlatform(RuntimePlatform platform) {
    engine::DeviceProfile::SetPlatform(platform);
    ResConfig::resLoadType = eResLoadType::Resource;
  }

  // The path must be relative: with an absolute path the / operator would drop the temporary
  // folder and write elsewhere. Missing parent folders are made, and writing the same path again
  // replaces the file for the next load.
  void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::path full = std::filesystem::path(dir.path()) / path;
    std::filesystem::create_directories(full.parent_path());
    testsupport::WriteAll(full.string(), bytes);
  }
  // The name goes into the file name unchanged, so the dots of "UI.Login.Panel" do not become
  // folders. Enciphering uses the key that is set at that moment, which SetUp has chosen.
  void WriteModule(const std::string& name, const std::string& text, bool encipher = false) {
    Write(std::string(LuaManager::kScriptFolder) + name + LuaManager::kScriptSuffix,
          encipher ? ResEncoder::EncodeTxt(text) : text);
  }

  // Counting the children is enough because the fixture leaves Canvas_Bottom empty and the tests
  // put nothing there themselves.
  int PreloadingScreens() const { return ui->Canvas_Bottom->childCount(); }

  // Starts the bridge and runs frames until the 0.1 s wait is over.
  void StartScripts() {
    // Three frames of 0.04 s make 0.12 s and pass the 0.1 s wait, while two would stop at 0.08 s.
    // Calling this again starts the scripts again on a new machine.
    manager->InitAndRun();
    for (int i = 0; i < 3; ++i) Engine::Tick(0.04);
  }

  // Needs a machine, so it may be called only once the start-up wait is over; before that Env() is
  // null.
  script::LuaTable Globals() { return manager->Env()->Global(); }
  template <class T>
  T LuaValue(const std::string& expression) {
    // The text is placed after an assignment, so it must be a single Lua expression; statements
    // have to be wrapped as (function() ... end)(). The global RESULT is overwritten by every
    // call.
    manager->Env()->DoString("RESULT = " + expression);
    return Globals().Get<T>("RESULT");
  }

  // The folder belongs to the fixture object, not to SetUp, so files survive a TearDown and SetUp
  // made by hand within one test.
  testsupport::TempDir dir;
  testsupport::LogCapture log;
  // Both pointers refer to components made through the engine and are not owned here. SetUp
  // assigns them anew, so copies taken before a repeated SetUp must not be used afterwards.
  UIManager* ui = nullptr;
  LuaManager* manager = nullptr;
};

TEST_F(LuaManagerTest, StartUpWaitsThenBindsInOrderAndStartsTheScripts) {
  WriteModule("LuaMain", kRecordingMain);
  EXPECT_EQ(LuaManager::Instance(), manager);

  // Checked first, because without a loadable template the screen counts below would fail for a
  // reason that has nothing to do with the bridge.
  ASSERT_TRUE(ResourceManager::LoadObject(LuaManager::kPreLoadingTemplate))
      << "the engine must read a \".template\" file as an object template";
  manager->InitAndRun();
  // The screen is there as soon as InitAndRun returns, before any frame has run.
  ASSERT_EQ(PreloadingScreens(), 1);
  EXPECT_EQ(ui->Canvas_Bottom->GetChild(0)->name(), "UI_PreLoading");

  // During the wait there is no machine and frame calls do nothing.
  Engine::Tick(0.04);
  // The wait stands at 0.08 s here, still short of 0.1 s; the third frame brings it to 0.12 s and
  // creates the machine.
  Engine::Tick(0.04);
  EXPECT_EQ(manager->Env(), nullptr);
  EXPECT_FALSE(manager->Restart());
  Engine::Tick(0.04);
  ASSERT_NE(manager->Env(), nullptr);

  manager->Env()->DoString("READ_LIST = table.concat(READS, ',')");
  // LuaMain is an empty table whose __index notes every key, so fields that do not exist, such as
  // FixedUpdate, OnDestroy and Restart, appear in the list too. InitAndRun comes last: the scripts
  // begin to run when all other functions have been looked up.
  EXPECT_EQ(Globals().Get<std::string>("READ_LIST"),
            "Update,LateUpdate,FixedUpdate,OnApplicationFocus,OnDestroy,Restart,MsgToLua,"
            "StopConnectCallback,NameValidate,InitAndRun");
  EXPECT_EQ(LuaValue<int>("CALLS.InitAndRun"), 1);

  // The connections deliver to MsgToLua; the game connection holds the stop callback.
  Connection_LS::Instance().MsgToLua({0x0a, 0x00, 0xff});
  Connection_GS::Instance().MsgToLua({0x01});
  // The length is given explicitly because the data holds a zero byte, at which a plain C string
  // would end. The message has to reach Lua with all three bytes.
  EXPECT_EQ(LuaValue<std::string>("CALLS.Msg[1]"), std::string("\x0a\x00\xff", 3));
  EXPECT_EQ(LuaValue<std::string>("CALLS.Msg[2]"), "\x01");
  ASSERT_TRUE(Connection_GS::Instance().LuaStopConnectCallback);
  Connection_GS::Instance().LuaStopConnectCallback();
  EXPECT_TRUE(LuaValue<bool>("CALLS.Stop"));
  ASSERT_TRUE(manager->luaNameValidate);
  EXPECT_TRUE(manager->luaNameValidate("ok"));

  // Frames are forwarded; FixedUpdate is missing and fixed steps still run without an error.
  int updates = LuaValue<int>("CALLS.Update");
  // The count is compared with one read just before, since the frames of the start-up may already
  // have called Update.
  Engine::Tick(0.05);
  EXPECT_EQ(LuaValue<int>("CALLS.Update"), updates + 1);
  EXPECT_GE(LuaValue<int>("CALLS.LateUpdate"), 1);
  Engine::BroadcastFocus(false);
  Engine::BroadcastFocus(true);
  EXPECT_EQ(LuaValue<std::string>("tostring(CALLS.Focus[1]) .. tostring(CALLS.Focus[2])"), "falsetrue");
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty());
  // The machine exists now, but the recording LuaMain has no Restart, so there is nothing to call
  // and the result is false.
  EXPECT_FALSE(manager->Restart());

  // The preloading screen goes 1 s after the scripts started.
  EXPECT_EQ(PreloadingScreens(), 1);
  // With the 0.05 s frame above this makes 0.55 s, so the screen must still be there; the next
  // half second makes 1.05 s and passes the limit.
  Engine::Tick(0.5);
  EXPECT_EQ(PreloadingScreens(), 1);
  Engine::Tick(0.5);
  // One more frame, without adding time, lets the removal show in the child count.
  Engine::Tick(0.0);
  EXPECT_EQ(PreloadingScreens(), 0);
}

// Each case breaks the start-up one step later than the case before. What had been bound by then
// stays bound, and the preloading screen is not taken away.
TEST_F(LuaManagerTest, StartUpFailuresStopAtTheirStepAndLeaveThePreloadingScreen) {
  struct Case {
    const char* what;
    const char* luaMain;  // null: no module file
    const char* logged;
    bool updateBound;
  };
  // The case without a module must stay first: all cases share one folder, and a LuaMain written
  // by an earlier case would still be found.
  const Case cases[] = {
      {"module missing", nullptr, "LuaMain", false},
      {"module does not compile", "LuaMain = {", "error loading module 'LuaMain'", false},
      {"module fails while it runs", "error('main exploded')", "main exploded", false},
      {"no global LuaMain", "Other = {}", "the global table LuaMain is missing", false},
      {"no InitAndRun", "LuaMain = { Update = function() UPDATED = true end }",
       "LuaMain has no function InitAndRun", true},
      {"InitAndRun fails", "LuaMain = { Update = function() UPDATED = true end, "
                           "InitAndRun = function() error('init exploded') end }",
       "init exploded", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the engine, the UI and the manager for every case. The pair runs in this order
    // because the framework has already called SetUp before the first case and will call TearDown
    // after the last.
    TearDown();
    SetUp();
    if (c.luaMain) WriteModule("LuaMain", c.luaMain);
    StartScripts();

    auto exceptions = log.OfType(engine::LogType::Exception);
    ASSERT_FALSE(exceptions.empty());
    // The log capture lives as long as the fixture, so the newest exception is the one compared
    // with this case.
    EXPECT_NE(exceptions.back().condition.find(c.logged), std::string::npos) << exceptions.back().condition;
    EXPECT_EQ(static_cast<bool>(manager->luaUpdate), c.updateBound);
    // Holds in the last two cases as well, where functions were bound, because their LuaMain
    // tables define no MsgToLua.
    EXPECT_FALSE(manager->luaMsgToLua);
    Engine::Tick(0.04);
    // A failed InitAndRun does not undo the binding of Update, so frames go on calling it.
    if (c.updateBound) EXPECT_TRUE(Globals().Get<bool>("UPDATED"));
    // Two seconds in all, twice the time after which a successful start-up removes the screen.
    for (int i = 0; i < 4; ++i) Engine::Tick(0.5);
    EXPECT_EQ(PreloadingScreens(), 1);
  }
}

// The error is observed twice: thrown to a direct caller of luaUpdate, and then inside a frame,
// where it must end in the log instead of escaping from Tick.
TEST_F(LuaManagerTest, LuaErrorInUpdateIsLoggedWithItsTraceback) {
  // Step() is called as a statement, not returned. A tail call would discard the frame of Update,
  // and Lua could no longer give the name Step in the traceback.
  WriteModule("LuaMain", R"(
    local function Step() error("update broke") end
    LuaMain = { InitAndRun = function() end, Update = function() Step() end }
  )");
  StartScripts();
  ASSERT_TRUE(manager->luaUpdate);
  try {
    manager->luaUpdate();
    ADD_FAILURE() << "no error";
  } catch (const script::LuaError& e) {
    EXPECT_NE(e.Message().find("update broke"), std::string::npos);
    EXPECT_NE(e.Traceback().find("Step"), std::string::npos) << e.Traceback();
    EXPECT_NE(e.Traceback().find("LuaMain"), std::string::npos) << e.Traceback();
  }
  Engine::Tick(0.02);
  auto exceptions = log.OfType(engine::LogType::Exception);
  ASSERT_FALSE(exceptions.empty());
  EXPECT_NE(exceptions.back().condition.find("update broke"), std::string::npos);
}

// The player platforms Android, IPhonePlayer and WindowsPlayer decipher without the switch.
// WindowsEditor deciphers only with the switch on, OSXEditor reads plain text even with it on, and
// LinuxPlayer reads plain text.
TEST_F(LuaManagerTest, ModulesAreDecipheredByPlatform) {
  // The non-ASCII characters make sure that deciphering returns the exact UTF-8 bytes.
  const std::string text = "return '模块 text'";
  struct Case {
    RuntimePlatform platform;
    bool editorSwitch;
    bool stored_enciphered;
  };
  const Case cases[] = {
      {RuntimePlatform::Android, false, true},
      {RuntimePlatform::IPhonePlayer, false, true},
      {RuntimePlatform::WindowsPlayer, false, true},
      {RuntimePlatform::WindowsEditor, false, false},
      {RuntimePlatform::WindowsEditor, true, true},
      {RuntimePlatform::OSXEditor, true, false},
      {RuntimePlatform::LinuxPlayer, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::RuntimePlatformName(c.platform) + std::string(c.editorSwitch ? " switch" : ""));
    SetPlatform(c.platform);
    ResConfig::bUseEditorResDecodeTest = c.editorSwitch;
    // Every pass overwrites the same file, so the form stored always fits the platform just set.
    WriteModule("UI.Login.Panel", text, c.stored_enciphered);
    std::string name = "UI.Login.Panel";
    EXPECT_EQ(LuaManager::LoadLuaScript(name), text);
    // The loader is handed a variable, and it must leave the name as it was.
    EXPECT_EQ(name, "UI.Login.Panel");
  }
}

TEST_F(LuaManagerTest, LoaderRefusesNamesLeavingTheScriptFolder) {
  Write("Assets/Secret.lua.txt", "return 'secret'");
  // Covers a climb out of the folder, a leading slash, and backslashes with and without "..".
  // Refusal is std::invalid_argument and a missing module is std::runtime_error; neither type
  // derives from the other, so a refused name cannot pass for one that was merely not found.
  for (std::string name : {"../Secret", "/Assets/Secret", "..\\Secret", "UI\\Panel"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(LuaManager::LoadLuaScript(name), std::invalid_argument);
  }
  std::string missing = "NoSuchModule";
  EXPECT_THROW(LuaManager::LoadLuaScript(missing), std::runtime_error);

  // Dots that are no ".." segment keep the module inside the folder.
  WriteModule("a..b", "return 'inside'");
  // The same check has to hold for require, where the refusal arrives as a Lua error that pcall
  // can catch. REFUSED becomes false if the module loads after all.
  WriteModule("LuaMain", R"(
    LuaMain = { InitAndRun = function()
      local ok, err = pcall(require, '../Secret')
      REFUSED = not ok and tostring(err)
      INSIDE = require('a..b')
    end }
  )");
  StartScripts();
  EXPECT_NE(Globals().Get<std::string>("REFUSED").find("refused"), std::string::npos);
  EXPECT_EQ(Globals().Get<std::string>("INSIDE"), "inside");
}

// Goes through the states in order: no machine is a logic_error, a machine without the
// CfgTextLanguage table is a runtime_error, a table without the function leaves luaGetTextLanguage
// empty without an error, and a complete table binds it.
TEST_F(LuaManagerTest, AfterInitAllCodeBindsTheDisplayTextFunction) {
  EXPECT_THROW(manager->AfterInitAllCode(), std::logic_error);
  WriteModule("LuaMain", "LuaMain = { InitAndRun = function() end }");
  StartScripts();
  EXPECT_THROW(manager->AfterInitAllCode(), std::runtime_error);

  manager->Env()->DoString("CfgTextLanguage = {}");
  manager->AfterInitAllCode();
  EXPECT_FALSE(manager->luaGetTextLanguage);

  manager->Env()->DoString(R"(
    function CfgTextLanguage.GetTextLanguageByHost(id) return "text of " .. id end
    function LuaMain.Restart() RESTARTED = true end
  )");
  // The call may be repeated; it looks the function up again and so finds what the scripts have
  // defined since the last call.
  manager->AfterInitAllCode();
  ASSERT_TRUE(manager->luaGetTextLanguage);
  EXPECT_EQ(manager->luaGetTextLanguage("T_1"), "text of T_1");

  // Scripts reach the same members through Host.LuaManager.
  manager->Env()->DoString(R"(
    local m = Host.LuaManager.Instance
    SEEN = m.luaGetTextLanguage("T_2")
    RESTART = m:Restart()
  )");
  EXPECT_EQ(Globals().Get<std::string>("SEEN"), "text of T_2");
  EXPECT_FALSE(Globals().Get<bool>("RESTART")) << "Restart was read at start-up, before it existed";
}

// Global tables are read as a script reads them: tables that the scripts load on first use
// through _G's __index are found by the start-up and by AfterInitAllCode.
TEST_F(LuaManagerTest, GlobalTablesLoadedLazilyThroughTheGlobalsMetatableAreFound) {
  WriteModule("Lazy", R"(
    return {
      LuaMain = { InitAndRun = function() STARTED = true end },
      CfgTextLanguage = { GetTextLanguageByHost = function(id) return "lazy " .. id end },
    }
  )");
  // LuaMain never becomes a real field of _G here, so a raw read of the globals would find
  // nothing. The first missing name loads the module Lazy, and later ones reuse the table kept in
  // the local.
  WriteModule("LuaMain", R"(
    local lazy
    setmetatable(_G, { __index = function(_, name)
      lazy = lazy or require('Lazy')
      return lazy[name]
    end })
  )");
  StartScripts();
  EXPECT_TRUE(Globals().Get<bool>("STARTED"));
  manager->AfterInitAllCode();
  ASSERT_TRUE(manager->luaGetTextLanguage);
  EXPECT_EQ(manager->luaGetTextLanguage("T_1"), "lazy T_1");
}

TEST_F(LuaManagerTest, InjectionHandsNamedLiveObjectsToTheTable) {
  WriteModule("LuaMain", "LuaMain = { InitAndRun = function() end }");
  StartScripts();
  auto* behaviour = GameObject::Create("Panel")->AddComponent<LuaBehaviour>();
  GameObject* title = GameObject::Create("Title");
  GameObject* gone = GameObject::Create("Gone");
  GameObject* first = GameObject::Create("First");
  GameObject* second = GameObject::Create("Second");
  using T = LuaBehaviour::eInjectionType;
  // One entry of each kind: usable, without a name, destroyed before the injection, the same name
  // twice, and a null object. Unusable entries are skipped without an error, and for "dup" the
  // later entry wins.
  behaviour->injectionList = {
      {T::Text, "title", title}, {T::GameObject, "", first}, {T::GameObject, "gone", gone},
      {T::GameObject, "dup", first}, {T::GameObject, "dup", second}, {T::GameObject, "none", nullptr}};
  // The list still holds the pointer to this object. The frame after Destroy makes sure that it is
  // gone when Injection meets it.
  engine::Object::Destroy(gone);
  Engine::Tick(0.0);

  manager->Env()->DoString(R"(
    PANEL = {}
    Host.LuaManager.Instance.gameObject:GetInstanceID()
  )");
  behaviour->Injection(Globals().GetTable("PANEL"));
  EXPECT_EQ(LuaValue<std::string>("PANEL.title.name"), "Title");
  EXPECT_EQ(LuaValue<std::string>("PANEL.dup.name"), "Second");
  EXPECT_TRUE(LuaValue<bool>("PANEL.gone == nil and PANEL.none == nil and PANEL[''] == nil"));
  EXPECT_TRUE(behaviour->LuaInst() == Globals().GetTable("PANEL"));

  behaviour->injectionList.clear();
  manager->Env()->DoString("EMPTY = {}");
  behaviour->Injection(Globals().GetTable("EMPTY"));
  // An empty list puts nothing into the table, yet the behaviour must still remember the table as
  // its instance.
  EXPECT_TRUE(behaviour->LuaInst() == Globals().GetTable("EMPTY"));

  // The scripts read the list and give it entries of their own.
  Globals().Set("BEHAVIOUR", behaviour);
  // Lua sees the list as a table counted from 1. Assigning a table with something other than an
  // InjectionInfo raises an error and leaves the earlier list in place, which the size of 1 below
  // confirms on the C++ side.
  manager->Env()->DoString(R"(
    local b, T = BEHAVIOUR, Host.LuaBehaviour.eInjectionType
    assert(#b.injectionList == 0)
    b.injectionList = { Host.LuaBehaviour.InjectionInfo(T.Text, 'label', Host.LuaManager.Instance.gameObject) }
    local entry = b.injectionList[1]
    assert(entry.name == 'label' and entry.type == T.Text and entry.obj.name == 'LuaManager')
    assert(not pcall(function() b.injectionList = { 'not an entry' } end))
    FROM_LUA = {}
    b:Injection(FROM_LUA)
  )");
  EXPECT_EQ(LuaValue<std::string>("FROM_LUA.label.name"), "LuaManager");
  ASSERT_EQ(behaviour->injectionList.size(), 1u);
  EXPECT_EQ(behaviour->injectionList[0].type, T::Text);
}

}  // namespace

namespace {

TEST_F(LuaManagerTest, HostClassesAreReachableFromTheScripts) {
  // MsgToLua is defined, although it does nothing, because one of the expressions requires the
  // game connection to have a receive function.
  WriteModule("LuaMain", "LuaMain = { InitAndRun = function() end, MsgToLua = function() end }");
  StartScripts();
  struct Case {
    const char* expression;  // evaluates to true
  };
  const Case cases[] = {
      {"Host.QelNet.eNetError.NE_TimeOut == 5 and Host.QelNet.eNetState.Working == 3"},
      {"Host.GameMain.eResLoadType.Auto == 3"},
      {"Host.UIManager.eCanvasLayer.SceneTransition == 4"},
      {"Host.UIManager.Instance.Canvas_Bottom.name == 'Canvas_Bottom'"},
      {"Host.LuaManager.Instance.gameObject.name == 'LuaManager'"},
      {"Host.ResEncoder.DecodeTxt(Host.ResEncoder.EncodeTxt('文本 x')) == '文本 x'"},
      {"Host.ResEncoder.maingame == 8"},
      {"(function() Host.FileHelper.WriteFileByBytes('b.bin', 'a\\0b'); "
       "return Host.FileHelper.ReadFileToBytes('b.bin') == 'a\\0b' end)()"},
      {"not pcall(Host.FileHelper.ReadFileToBytes, '../outside.bin')"},
      {"Host.Connection_GS.Instance.IsWorking == false and Host.Connection_GS.Instance.Port == 0"},
      {"Host.Connection_GS.Instance.LuaMsgToLua ~= nil"},
      {"Host.Connection_GS() ~= Host.Connection_GS.Instance"},
      {"Host.LuaManager.LoadLuaScript('LuaMain'):find('InitAndRun') ~= nil"},
      {"not pcall(Host.LuaManager.LoadLuaScript, '../LuaMain')"},
      // Env is the machine: its globals, and chunks run in it with their errors.
      {"Host.LuaManager.Instance.Env.Global.LuaMain == LuaMain"},
      {"(function() Host.LuaManager.Instance.Env:DoString('ENV_RAN = 1') return ENV_RAN == 1 end)()"},
      {"not pcall(function() Host.LuaManager.Instance.Env:DoString('error(\"boom\")') end)"},
      {"not pcall(function() Host.LuaManager.Instance.Env:DoString('return +') end)"},
      // A plain connection the scripts make, and message objects of the schema.
      {"Host.NetWork().IsDisconnect and Host.NetWork().Port == 0"},
      {"Host.PbMessage('pb_game.Server_HeartBeat').TypeName == 'pb_game.Server_HeartBeat'"},
      {"Host.PbMessage('pb_game.IntV2', '\\8\\3'):ToBytes() == '\\8\\3'"},
      {"not pcall(Host.PbMessage, 'pb_game.NoSuchMessage')"},
      {"not pcall(Host.PbMessage, 'pb_game.IntV2', '\\255')"},
      {"(function() Host.NetWork():SendRPC(Host.PbMessage('pb_game.Server_HeartBeat')) return true end)()"},
      // A missing text is an error for the splitters, the text utilities and the reader.
      {"not pcall(Host.Helper.GetLines, nil) and not pcall(Host.Helper.GetCells)"},
      {"#Host.Helper.GetLines('') == 1 and #Host.Helper.GetCells('a\tb') == 2"},
      {"(function() local r = Host.ConfigReader() for i = 1, 5 do "
       "if pcall(r['GetCellInfoCombine' .. i], r, nil) then return false end end "
       "return #r:GetCellInfoCombine1('') == 1 end)()"},
      {"not pcall(function() Host.ConfigReader():ReadConfig(nil) end)"},
      {"not pcall(function() Host.ConfigReader():ReadConfig_Editor(nil) end)"},
      // A row is the same table at every call until the reader's rows change.
      {"(function() local r = Host.ConfigReader() r:ReadConfig('Assets/Config/T.txt') "
       "local row = r:GetLine(1) local same = row == r:GetLine(1) and row ~= r:GetLine(0) "
       "r:ReadConfig('Assets/Config/T.txt') "
       "return same and r:GetLine(1) ~= row and r:GetLine(1)[2] == 'b' end)()"},
      // Display-text arguments by their text forms, booleans included.
      {"Host.ConfigManager.GetTextLanguage('T_ARGS', {true, 2, 'x'}) == 'true/2/x'"},
  };
  // Must exist before the loop, as the row case reads it twice. GetLine counts rows from 0 and
  // cells from 1, so GetLine(1)[2] is the "b" of the second line.
  Write("Assets/Config/T.txt", "h1\th2\na\tb\n");
  // The three places are filled from the Lua table in order, so {true, 2, 'x'} gives "true/2/x".
  // The dictionary is static, hence the erase at the end of the test.
  ConfigManager::textLanguageCfgDic["T_ARGS"].set_text("{0}/{1}/{2}");
  lua_State* L = manager->Env()->State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    int top = lua_gettop(L);
    EXPECT_TRUE(LuaValue<bool>(c.expression));
    // Each expression must leave the Lua stack at the height it found, also when a call fails
    // inside pcall; a binding that left values behind would let the stack grow with every call.
    EXPECT_EQ(lua_gettop(L), top);
  }

  // A script replaces the receive function of a connection; the bridge's own field stays.
  manager->Env()->DoString(R"(
    Host.Connection_LS.Instance.LuaMsgToLua = function(data) GOT = #data end
  )");
  // The replaced function receives the message as a Lua string, so its length is the 4 bytes sent.
  Connection_LS::Instance().MsgToLua({1, 2, 3, 4});
  EXPECT_EQ(Globals().Get<int>("GOT"), 4);
  ConfigManager::textLanguageCfgDic.erase("T_ARGS");
}

// A connection the scripts make sends both forms of SendRPC: a name with bytes, and a message
// object under its full name.
TEST_F(LuaManagerTest, ScriptsMakeAConnectionAndSendBothForms) {
  WriteModule("LuaMain", "LuaMain = { InitAndRun = function() end }");
  StartScripts();
  nettest::RecordingServer server;
  Globals().Set("PORT", static_cast<int>(server.Port()));
  manager->Env()->DoString("NET = Host.NetWork() NET:StartNetWork('127.0.0.1', PORT)");
  // Connecting does not finish within StartNetWork, so the script's own IsWorking is polled before
  // anything is sent.
  ASSERT_TRUE(nettest::Events::WaitUntil([&] { return LuaValue<bool>("NET.IsWorking"); }));
  // Lua's decimal escapes '\8\3' are the same bytes as "\x08\x03" in the expected list. The
  // heartbeat has no fields set and arrives with an empty body.
  manager->Env()->DoString(R"(
    NET:SendRPC('pb_game.IntV2', '\8\3')
    NET:SendRPC(Host.PbMessage('pb_game.IntV2', '\8\4'))
    NET:SendRPC(Host.PbMessage('pb_game.Server_HeartBeat'))
  )");
  // The loop below indexes the frames without a bound check of its own and relies on all three
  // having arrived.
  ASSERT_TRUE(nettest::Events::WaitUntil([&] { return server.FrameCount() == 3; }));
  const auto frames = server.Frames();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"pb_game.IntV2", "\x08\x03"}, {"pb_game.IntV2", "\x08\x04"}, {"pb_game.Server_HeartBeat", ""}};
  for (size_t i = 0; i < expected.size(); ++i) {
    // An assertion, not an expectation, because the lines after it dereference the envelope.
    ASSERT_TRUE(frames[i].envelope);
    EXPECT_EQ(frames[i].envelope->method, expected[i].first);
    EXPECT_EQ(std::string(frames[i].envelope->serializedRequest.begin(),
                          frames[i].envelope->serializedRequest.end()),
              expected[i].second);
  }
  // An object that is neither a name nor a message has to raise a Lua error.
  EXPECT_THROW(manager->Env()->DoString("NET:SendRPC(Host.LuaManager.Instance)"), script::LuaError);
  // Stops the connection, drops the script's reference and collects it while the local server
  // still exists.
  manager->Env()->DoString("NET:StopNetWork(0, '', false) NET = nil collectgarbage()");
}

// Logger writes any value in its text form, at the level of the function called.
TEST_F(LuaManagerTest, LoggerWritesTheTextFormOfAnyValue) {
  WriteModule("LuaMain", "LuaMain = { InitAndRun = function() end }");
  StartScripts();
  using engine::LogType;
  const struct {
    const char* call;
    LogType type;
    std::string text;  // "table: " is a prefix
  } cases[] = {
      {"Host.Logger.Log(12)", LogType::Log, "12"},
      {"Host.Logger.Log(1.5)", LogType::Log, "1.5"},
      {"Host.Logger.LogWarning(true)", LogType::Warning, "true"},
      {"Host.Logger.LogError(nil)", LogType::Error, "nil"},
      {"Host.Logger.Log()", LogType::Log, "nil"},
      {"Host.Logger.Log('文本')", LogType::Log, "文本"},
      {"Host.Logger.Log(setmetatable({}, {__tostring = function() return 'shown' end}))",
       LogType::Log, "shown"},
      {"Host.Logger.Log({})", LogType::Log, "table: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A new capture for each call, so that exactly one entry can be required.
    testsupport::LogCapture capture;
    manager->Env()->DoString(c.call);
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, c.type);
    // rfind with position 0 finds the text only at the very start. The prefix test is needed for
    // "table: ", which is followed by an address that differs from run to run.
    EXPECT_EQ(entries[0].condition.rfind(c.text, 0), 0u) << entries[0].condition;
  }
  // If __tostring itself fails, the error goes back to the script that called the logger.
  EXPECT_THROW(manager->Env()->DoString(
                   "Host.Logger.Log(setmetatable({}, {__tostring = function() error('bad') end}))"),
               script::LuaError);
}

}  // namespace

namespace {

TEST_F(LuaManagerTest, ASecondStartUpBindsANewMachineAndLeavesTheOldOneOpen) {
  // Both counters are globals of one machine, so their values show which machine ran the code.
  WriteModule("LuaMain", R"(
    STARTS = (STARTS or 0) + 1
    LuaMain = { InitAndRun = function() end, Restart = function() RESTARTS = (RESTARTS or 0) + 1 end }
  )");
  StartScripts();
  // The pointer is kept across the next start-up and must stay usable, since the old machine is
  // not closed.
  script::LuaMachine* first = manager->Env();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(manager->Restart());
  EXPECT_EQ(first->Global().Get<int>("RESTARTS"), 1);

  StartScripts();
  script::LuaMachine* second = manager->Env();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Global().Get<int>("STARTS"), 1) << "a fresh machine runs LuaMain afresh";
  EXPECT_TRUE(manager->Restart());
  EXPECT_EQ(second->Global().Get<int>("RESTARTS"), 1);
  // Restart now goes to the new machine alone: the old counter stays at the 1 it reached before
  // the second start-up.
  EXPECT_EQ(first->Global().Get<int>("RESTARTS"), 1);
  first->DoString("STILL_OPEN = true");
  EXPECT_TRUE(first->Global().Get<bool>("STILL_OPEN"));
}

}  // namespace
