// The machine: module loading limited to the host's loaders, text-only chunks, typed function
// calls with tracebacks, and the release of dropped references.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "platform/script/LuaMachine.h"

using script::LuaError;
using script::LuaFunction;
using script::LuaMachine;
using script::LuaTable;

namespace {

// A loader over an in-memory set of modules that records what it was asked for.
struct MemoryModules {
  // Looked up at each call, so entries added after AddLoader are found too; the shared-modules
  // test adds "Dumped" that way once its first machine exists.
  std::map<std::string, std::string> modules;
  // Gets one entry per loader call, in order, also for names that are not in the map, so an empty
  // list proves that no request came this far.
  std::vector<std::string> asked;

  // The returned function holds this object's address, so the object must stay alive and in place
  // for as long as a machine may still call require.
  LuaMachine::ModuleLoader Loader() {
    return [this](std::string& name) -> std::optional<std::string> {
      asked.push_back(name);
      auto it = modules.find(name);
      if (it == modules.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The dump passes through the global BYTES, which stays set afterwards: the test of refused binary
// chunks loads from it again inside the script.
std::string BytecodeOf(LuaMachine& m) {
  m.DoString("BYTES = string.dump(function() return 42 end)");
  return m.Global().Get<std::string>("BYTES");
}

}  // namespace

TEST(LuaMachine, RequireReachesOnlyLoadedBuiltinAndHostModules) {
  LuaMachine m;
  MemoryModules mods;
  // The sum is worked out by the module itself, so reading 42 shows that the text was compiled and
  // run.
  mods.modules["Game.Util"] = "return { answer = 41 + 1 }";
  m.AddLoader(mods.Loader());
  m.AddBuiltin("native", [](lua_State* L) {
    lua_pushliteral(L, "built in");
    return 1;
  });

  // Stock Lua has four searchers; the two for Lua files and C libraries, and the all-in-one one,
  // would reach the disk. A failing assert here leaves DoString as an error.
  m.DoString(R"(
    assert(#package.searchers == 2, "only preload and the host searcher")
    R1 = require('Game.Util').answer
    R2 = require('native')
    R3 = require('string') == string
    local ok, err = pcall(require, 'socket')
    R4 = tostring(err)
  )");
  LuaTable g = m.Global();
  EXPECT_EQ(g.Get<int>("R1"), 42);
  EXPECT_EQ(g.Get<std::string>("R2"), "built in");
  EXPECT_TRUE(g.Get<bool>("R3"));
  std::string err = g.Get<std::string>("R4");
  // Lua's message lists what every searcher tried, so a file or C searcher would show up in it
  // through the paths it looked at.
  EXPECT_NE(err.find("module 'socket' not found"), std::string::npos) << err;
  EXPECT_EQ(err.find(".so"), std::string::npos) << "no C searcher: " << err;
  EXPECT_EQ(err.find(".lua'"), std::string::npos) << "no file searcher: " << err;
  // The dotted name reaches the loader verbatim.
  ASSERT_FALSE(mods.asked.empty());
  // Only the first entry is compared, because the later require of 'socket' may add one of its
  // own.
  EXPECT_EQ(mods.asked.front(), "Game.Util");
}

TEST(LuaMachine, ModuleFailuresMakeRequireFail) {
  struct Case {
    const char* what;
    const char* text;  // null: the loader throws
    const char* expected;
  };
  const Case cases[] = {
      {"compile error", "return {", "error loading module 'M'"},
      {"run-time error", "error('boom in module')", "boom in module"},
      {"loader throws", nullptr, "asset missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaMachine m;
    m.AddLoader([&](std::string&) -> std::optional<std::string> {
      // A C++ exception from the loader has to arrive as an ordinary Lua error that keeps its
      // text, since the test finds "asset missing" in the LuaError.
      if (c.text == nullptr) throw std::runtime_error("asset missing");
      return std::string(c.text);
    });
    // Taken before the failing call, because each of the three ways to fail must leave the stack
    // at the height it had.
    int top = lua_gettop(m.State());
    try {
      m.DoString("require('M')");
      ADD_FAILURE() << "require succeeded";
    } catch (const LuaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    EXPECT_EQ(lua_gettop(m.State()), top);
  }
}

TEST(LuaMachine, RefusesUnsafeModuleNamesBeforeAnyLoader) {
  // A name is judged by its segments: "UI/.." has one that is exactly "..", while "UI/..x" below
  // has none. The length 8 counts the zero byte inside "Lua\0Main"; without it the string would
  // end after "Lua".
  const std::string refused[] = {"..", "../LuaMain", "UI/../../x", "UI/..", "/etc/passwd",
                                 "Game\\Main", std::string("Lua\0Main", 8)};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    LuaMachine m;
    MemoryModules mods;
    // The module exists under the refused name, so the failure cannot come from its being missing.
    mods.modules[name] = "return 1";
    m.AddLoader(mods.Loader());
    lua_State* L = m.State();
    lua_getglobal(L, "require");
    // Pushed with its length so that the embedded zero reaches require; the C interface also
    // spares quoting the backslash in script text.
    lua_pushlstring(L, name.data(), name.size());
    ASSERT_NE(lua_pcall(L, 1, 1, 0), LUA_OK);
    // Copied before the pop, since Lua's pointer is only good while the message is on the stack.
    std::string err = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_TRUE(mods.asked.empty());
  }
  // Dots that are not a ".." segment stay inside the script folder, and such modules load.
  for (const std::string name : {"UI.Login.LoginPanel", "a..b", "..a", "UI/b..", "...", "UI/..x"}) {
    SCOPED_TRACE(name);
    LuaMachine m;
    MemoryModules mods;
    mods.modules[name] = "return 'loaded'";
    m.AddLoader(mods.Loader());
    // Handed over as a global, so the name needs no quoting inside the script.
    m.Global().Set("NAME", name);
    m.DoString("RESULT = require(NAME)");
    EXPECT_EQ(m.Global().Get<std::string>("RESULT"), "loaded");
  }
}

TEST(LuaMachine, BinaryChunksAreRefusedEverywhere) {
  LuaMachine m;
  std::string bytecode = BytecodeOf(m);
  // Lua's precompiled chunks begin with the escape byte; this makes sure that the cases below
  // really hand over bytecode and not text.
  ASSERT_EQ(bytecode.front(), '\x1b');

  EXPECT_THROW(m.DoString(bytecode, "dumped"), LuaError);

  m.AddLoader([&](std::string&) -> std::optional<std::string> { return bytecode; });
  EXPECT_THROW(m.DoString("require('Dumped')"), LuaError);

  // load returns nil and a message where DoString throws, so both results are kept. The second
  // call asks for binary mode by name and must still get nothing.
  m.DoString(R"(
    local f, err = load(BYTES)
    LOADED = f ~= nil
    LOAD_ERR = err
    local g = load(BYTES, "x", "b")
    LOADED_B = g ~= nil
  )");
  EXPECT_FALSE(m.Global().Get<bool>("LOADED"));
  EXPECT_FALSE(m.Global().Get<bool>("LOADED_B"));
  EXPECT_NE(m.Global().Get<std::string>("LOAD_ERR").find("binary chunk"), std::string::npos);
}

TEST(LuaMachine, SharedModulesAreCompiledOnceAndBehaveAsTheirText) {
  auto compiled = std::make_shared<script::CompiledModules>();
  MemoryModules mods;
  mods.modules["Game.Util"] =
      "local M = {}\n"
      "function M.Fail()\n"
      "  error('util failed')\n"
      "end\n"
      "M.source = debug.getinfo(1, 'S').source\n"
      "RAN = (RAN or 0) + 1\n"
      "return M\n";
  mods.modules["Broken"] = "return {";
  // Every machine gets the same loader and the same compiled set, so the modules' text and the
  // record of requests are common while globals stay apart.
  auto make = [&] {
    auto m = std::make_unique<LuaMachine>();
    m->AddLoader(mods.Loader());
    m->UseCompiledModules(compiled);
    return m;
  };
  auto first = make();
  std::string bytecode = BytecodeOf(*first);
  mods.modules["Dumped"] = bytecode;
  auto second = make();
  // Got ready ahead: the compiled modules are loaded, and none of them runs until required.
  auto third = make();
  third->LoadCompiledModules();
  EXPECT_FALSE(third->Global().Get<bool>("RAN"));

  // The order counts: the first machine has to ask the loader for Game.Util and compile it, and
  // the other two then find it in the shared set.
  for (LuaMachine* m : {first.get(), second.get(), third.get()}) {
    // select(2, ...) drops pcall's status and keeps the error message.
    m->DoString(R"(
      U = require('Game.Util')
      local ok, err = pcall(U.Fail)
      FAIL = err
      BROKEN = select(2, pcall(require, 'Broken'))
      DUMPED = select(2, pcall(require, 'Dumped'))
    )");
    LuaTable g = m->Global();
    // The leading "@" is Lua's mark for a chunk named after a file, so messages show the bare name
    // and not a quoted piece of source.
    EXPECT_EQ(g.GetTable("U").Get<std::string>("source"), "@Game.Util");
    EXPECT_EQ(g.Get<int>("RAN"), 1);
    EXPECT_EQ(g.Get<std::string>("FAIL"), "Game.Util:3: util failed");
    EXPECT_NE(g.Get<std::string>("BROKEN").find("error loading module 'Broken'"), std::string::npos);
    // Bytecode that a loader hands over stays refused: only the host's own dumps load compiled.
    EXPECT_NE(g.Get<std::string>("DUMPED").find("binary chunk"), std::string::npos)
        << g.Get<std::string>("DUMPED");
  }
  // The later machines did not ask for the module that compiled; the failing ones they asked again.
  EXPECT_EQ(std::count(mods.asked.begin(), mods.asked.end(), "Game.Util"), 1);
  // A module that fails to compile is not kept, so each of the three machines asks for it again;
  // for the same reason the set ends with one entry, Game.Util.
  EXPECT_EQ(std::count(mods.asked.begin(), mods.asked.end(), "Broken"), 3);
  EXPECT_EQ(compiled->Size(), 1u);
  // Each machine ran the module's body for itself.
  first->DoString("U.mark = 1");
  // Had the machines shared the module's table, the mark set through the first would be seen here.
  second->DoString("MARK = U.mark == nil");
  EXPECT_TRUE(second->Global().Get<bool>("MARK"));
}

TEST(LuaMachine, TypedFunctionsAndTracebacks) {
  LuaMachine m;
  m.DoString(R"(
    T = {}
    function T.Add(a, b) return a + b end
    function T.Echo(s) return s end
    local function deep() error("update failed") end
    function T.Update() deep() end
    T.NotAFunction = 5
  )", "LuaMain");
  LuaTable t = m.GetGlobalTable("T");
  ASSERT_TRUE(t);
  lua_State* L = m.State();
  // Taken once the table handle exists, so any difference later comes from the calls themselves.
  int top = lua_gettop(L);

  EXPECT_EQ(t.GetFunction<int(int, int)>("Add")(40, 2), 42);
  // Four bytes, with a zero in the middle and one that is not valid UTF-8: strings must cross both
  // ways by length and unchanged.
  std::string bytes("a\0b\xff", 4);
  EXPECT_EQ(t.GetFunction<std::string(std::string)>("Echo")(bytes), bytes);
  EXPECT_FALSE(t.GetFunction<void()>("Missing"));
  EXPECT_FALSE(m.GetGlobalTable("Missing"));
  // A missing field gives an empty handle that throws only when called, while a field of another
  // type throws already at the lookup.
  EXPECT_THROW(t.GetFunction<void()>("NotAFunction"), std::invalid_argument);
  EXPECT_THROW(t.GetFunction<void()>("Missing")(), std::logic_error);

  auto update = t.GetFunction<void()>("Update");
  try {
    update();
    ADD_FAILURE() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(e.Message().find("update failed"), std::string::npos);
    EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
    // Neither call on the way to error is a tail call, so the frame of the local function is still
    // there when the traceback is made.
    EXPECT_NE(e.Traceback().find("deep"), std::string::npos) << e.Traceback();
    EXPECT_NE(std::string(e.what()).find("LuaMain"), std::string::npos) << e.what();
  }
  EXPECT_EQ(lua_gettop(L), top);
  // A result of the wrong type is reported, the stack stays balanced.
  EXPECT_THROW(t.GetFunction<int(std::string)>("Echo")("x"), std::invalid_argument);
  EXPECT_EQ(lua_gettop(L), top);
}

TEST(LuaMachine, DroppedReferencesAreReleasedByTheFrameStep) {
  LuaMachine m;
  m.DoString("function F() return 1 end");
  lua_State* L = m.State();
  // How many registry slots hold the function F.
  auto heldInRegistry = [&] {
    lua_getglobal(L, "F");
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
      if (lua_rawequal(L, -1, -3)) ++n;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return n;
  };
  {
    auto f = m.Global().GetFunction<int()>("F");
    auto copy = f;
    m.Tick();  // releases the globals table read above
    EXPECT_EQ(copy(), 1);
    // The copy shares the slot of the original, so two live handles still count as one.
    EXPECT_EQ(heldInRegistry(), 1);
    EXPECT_EQ(m.PendingReleases(), 0u);
  }
  // One entry for the two handles: the slot is queued when the last of them goes, not once per
  // copy.
  EXPECT_EQ(m.PendingReleases(), 1u);
  EXPECT_EQ(heldInRegistry(), 1) << "released only by the frame step";
  m.Tick();
  EXPECT_EQ(m.PendingReleases(), 0u);
  EXPECT_EQ(heldInRegistry(), 0);

  // A handle dropped on another thread is only queued; the frame step releases it.
  {
    auto f = m.Global().GetFunction<int()>("F");
    // Clears the dropped globals table from the queue, so that the single pending release counted
    // below is the function's.
    m.Tick();
    // The handle is moved into the thread's function, which makes the other thread drop the last
    // reference; join ends that before the queue is read.
    std::thread([g = std::move(f)]() mutable { g = {}; }).join();
  }
  EXPECT_EQ(m.PendingReleases(), 1u);
  EXPECT_EQ(heldInRegistry(), 1);
  m.Tick();
  EXPECT_EQ(heldInRegistry(), 0);

  // A reference that outlives its machine is inert.
  LuaFunction<int()> orphan;
  {
    LuaMachine other;
    other.DoString("function G() return 2 end");
    // The machine is destroyed at the end of this block while the handle lives on; calling it then
    // throws the same error type as an empty handle.
    orphan = other.Global().GetFunction<int()>("G");
  }
  EXPECT_THROW(orphan(), std::logic_error);
}
