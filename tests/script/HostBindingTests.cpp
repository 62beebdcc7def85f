// Host classes seen from Lua: class tables, Instance, methods, properties, enumerations, byte
// arrays, exceptions turned into Lua errors, a balanced stack after every call, and the lock
// that machines running side by side take for their host calls.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/script/LuaBind.h"
#include "platform/script/LuaMachine.h"

using script::LuaError;
using script::LuaMachine;

namespace {

class Vessel {
 public:
  virtual ~Vessel() = default;
  int Capacity() const { return capacity; }
  int capacity = 3;
};

class Lantern : public Vessel {
 public:
  enum class eShade { Dim = 1, Bright = 2 };

  static Lantern* Instance() { return instance; }
  static inline Lantern* instance = nullptr;
  static int Twice(int v) { return 2 * v; }
  static inline int lit = 0;

  std::string Echo(const std::string& bytes) { return bytes; }
  void Fail(int code) { throw std::runtime_error("lantern failed with " + std::to_string(code)); }
  eShade GetShade() const { return shade; }
  void SetShade(eShade s) { shade = s; }
  int Sum(Lantern* other) { return capacity + (other ? other->capacity : 0); }

  eShade shade = eShade::Dim;
  std::string label = "north";
  std::function<int(int)> onLight;
};

// An engine object: the bindings watch its life.
struct Ember : engine::Object {
  int heat = 7;
};

// A free function bound as a method: the object comes first.
int Plus(Lantern& self, int add) { return self.capacity + add; }

std::shared_ptr<Lantern> MakeLantern(int capacity) {
  auto l = std::make_shared<Lantern>();
  l->capacity = capacity;
  return l;
}

void Bind() {
  static bool done = false;
  if (done) return;
  done = true;
  script::ClassBuilder<Vessel>("Vessel").Method<&Vessel::Capacity>("Capacity").Register();
  script::ClassBuilder<Lantern>("Lantern")
      .Base<Vessel>()
      .Instance<&Lantern::Instance>()
      .Static<&Lantern::Twice>("Twice")
      .StaticField<&Lantern::lit>("lit")
      .Method<&Lantern::Echo>("Echo")
      .Method<&Lantern::Fail>("Fail")
      .Method<&Lantern::Sum>("Sum")
      .Method<&Plus>("Plus")
      .Property<&Lantern::GetShade, &Lantern::SetShade>("shade")
      .Field<&Lantern::label>("label")
      .Field<&Lantern::capacity, true>("size")
      .Field<&Lantern::onLight>("onLight")
      .Enum("eShade", {{"Dim", 1}, {"Bright", 2}})
      .Constructor<&MakeLantern>()
      .Register();
  script::ClassBuilder<Ember>("Fire.Ember")
      .Field<&Ember::heat>("heat")
      .Register();
  script::RegisterEnum("Fire.eNetError", {{"NE_None", 0}, {"NE_TimeOut", 5}});
}

class HostBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bind();
    Lantern::instance = &lantern;
    Lantern::lit = 0;
  }
  void TearDown() override { Lantern::instance = nullptr; }

  // Runs `code` and checks the stack is where it was.
  void Run(const std::string& code) {
    lua_State* L = machine.State();
    int top = lua_gettop(L);
    machine.DoString(code);
    EXPECT_EQ(lua_gettop(L), top) << code;
  }
  template <class T>
  T Global(const char* name) {
    return machine.Global().Get<T>(name);
  }

  Lantern lantern;
  LuaMachine machine;
};

TEST_F(HostBindingTest, ClassTablesInstanceMethodsAndProperties) {
  Run(R"(
    local L = Host.Lantern
    A = L.Twice(21)
    B = L.Instance:Echo("x\0y")
    C = L.Instance:Capacity()          -- base class method
    D = L.Instance:Plus(4)
    E = L.Instance.shade
    L.Instance.shade = L.eShade.Bright
    L.Instance.label = "south"
    L.lit = 9
    F = L.lit
    G = L.Instance == L.Instance
    H = Host.Fire.eNetError.NE_TimeOut
    I = L.Instance:Sum(L.Instance)
    J = Host.NoSuchClass == nil and Host.Fire.NoSuch == nil
    K = L.Instance.size
  )");
  EXPECT_EQ(Global<int>("A"), 42);
  EXPECT_EQ(Global<std::string>("B"), std::string("x\0y", 3));
  EXPECT_EQ(Global<int>("C"), 3);
  EXPECT_EQ(Global<int>("D"), 7);
  EXPECT_EQ(Global<int>("E"), 1);
  EXPECT_EQ(lantern.shade, Lantern::eShade::Bright);
  EXPECT_EQ(lantern.label, "south");
  EXPECT_EQ(Lantern::lit, 9);
  EXPECT_EQ(Global<int>("F"), 9);
  EXPECT_TRUE(Global<bool>("G"));
  EXPECT_EQ(Global<int>("H"), 5);
  EXPECT_EQ(Global<int>("I"), 6);
  EXPECT_TRUE(Global<bool>("J"));
  EXPECT_EQ(Global<int>("K"), 3);

  Lantern::instance = nullptr;
  Run("N = Host.Lantern.Instance == nil");
  EXPECT_TRUE(Global<bool>("N"));
}

TEST_F(HostBindingTest, FailuresBecomeLuaErrorsWithTheStackBalanced) {
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"Host.Lantern.Instance:Fail(7)", "lantern failed with 7"},
      {"Host.Lantern.Twice('x')", "bad argument #1 (integer expected, got string)"},
      {"Host.Lantern.Instance:Echo(5)", "bad argument #2 (string expected, got number)"},
      {"local f = Host.Lantern.Instance.Echo; f({}, 'a')", "Host.Lantern expected, got table"},
      {"Host.Lantern.Instance:Sum(Host.Lantern)", "Host.Lantern expected, got table"},
      {"Host.Lantern.Instance.size = 4", "cannot be set"},
      {"Host.Lantern.Instance.nothing = 4", "has no member 'nothing'"},
      {"Host.Lantern.Nope = 1", "has no static member 'Nope'"},
  };
  lua_State* L = machine.State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    int top = lua_gettop(L);
    try {
      machine.DoString(c.code);
      ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("chunk"), std::string::npos) << "position of the call: " << e.Message();
    }
    EXPECT_EQ(lua_gettop(L), top);
  }
  // pcall from Lua sees the same error as a plain value and goes on.
  Run("OK, ERR = pcall(function() Host.Lantern.Instance:Fail(1) end)");
  EXPECT_FALSE(Global<bool>("OK"));
}

TEST_F(HostBindingTest, CallbacksCrossBothWays) {
  Run(R"(
    Host.Lantern.Instance.onLight = function(v) return v * 10 end
    local cb = Host.Lantern.Instance.onLight
    R = cb(4)
  )");
  ASSERT_TRUE(lantern.onLight);
  EXPECT_EQ(lantern.onLight(5), 50);
  EXPECT_EQ(Global<int>("R"), 40);

  lantern.onLight = [](int v) { return v + 1; };
  Run("S = Host.Lantern.Instance.onLight(1)");
  EXPECT_EQ(Global<int>("S"), 2);

  lantern.onLight = [](int) -> int { throw std::runtime_error("callback broke"); };
  EXPECT_THROW(machine.DoString("Host.Lantern.Instance.onLight(1)"), LuaError);

  Run("Host.Lantern.Instance.onLight = nil");
  EXPECT_FALSE(lantern.onLight);
}

TEST_F(HostBindingTest, LuaOwnedAndWatchedObjects) {
  Run(R"(
    local made = Host.Lantern(11)
    M = made:Capacity()
    made = nil
    collectgarbage()
  )");
  EXPECT_EQ(Global<int>("M"), 11);

  auto ember = std::make_unique<Ember>();
  script::PushValue(machine.State(), ember.get());
  lua_setglobal(machine.State(), "EMBER");
  Run("HEAT = EMBER.heat");
  EXPECT_EQ(Global<int>("HEAT"), 7);
  ember.reset();  // the engine frees the object
  try {
    machine.DoString("return EMBER.heat");
    ADD_FAILURE() << "destroyed object used";
  } catch (const LuaError& e) {
    EXPECT_NE(e.Message().find("destroyed"), std::string::npos) << e.Message();
  }
}

}  // namespace

namespace {

// Whether a thread other than the caller finds the host-call lock taken.
bool HostCallLockHeldElsewhere() {
  bool held = false;
  std::thread([&] {
    auto& mutex = script::HostCallLock::Mutex();
    if (mutex.try_lock()) {
      mutex.unlock();
    } else {
      held = true;
    }
  }).join();
  return held;
}

struct LockProbe {
  static LockProbe* Instance() {
    static LockProbe probe;
    return &probe;
  }
  static bool StaticHeld() { return HostCallLockHeldElsewhere(); }
  bool Held() { return HostCallLockHeldElsewhere(); }
  void Fail() { throw std::runtime_error("probe failed"); }
};
struct FreeProbe : LockProbe {
  static FreeProbe* Instance() {
    static FreeProbe probe;
    return &probe;
  }
};

void BindProbes() {
  static bool done = false;
  if (done) return;
  done = true;
  script::ClassBuilder<LockProbe>("LockProbe")
      .Instance<&LockProbe::Instance>()
      .Static<&LockProbe::StaticHeld>("StaticHeld")
      .Method<&LockProbe::Held>("Held")
      .Method<&LockProbe::Fail>("Fail")
      .Property<&LockProbe::Held>("held")
      .Register();
  script::ClassBuilder<FreeProbe>("FreeProbe")
      .Concurrent()
      .Instance<&FreeProbe::Instance>()
      .Static<&LockProbe::StaticHeld>("StaticHeld")
      .Method<&LockProbe::Held>("Held")
      .Register();
}

// A machine that locks its host calls reaches every class not marked concurrent (methods,
// properties, statics, host callbacks, module loaders) under the lock, and an error raised
// there releases it.
TEST_F(HostBindingTest, MachinesThatLockHostCallsTakeTheLockOutsideConcurrentClasses) {
  BindProbes();
  lantern.onLight = [](int) { return HostCallLockHeldElsewhere() ? 1 : 0; };
  const char* probe = R"(
    local P, F = Host.LockProbe, Host.FreeProbe
    METHOD = P.Instance:Held()
    PROPERTY = P.Instance.held
    STATIC = P.StaticHeld()
    CALLBACK = Host.Lantern.Instance.onLight(0) == 1
    FAILED = not pcall(P.Instance.Fail, P.Instance)
    AFTER_ERROR = P.Instance:Held()
    FREE_METHOD = F.Instance:Held()
    FREE_STATIC = F.StaticHeld()
  )";
  Run(probe);
  for (const char* name : {"METHOD", "PROPERTY", "STATIC", "CALLBACK", "AFTER_ERROR"})
    EXPECT_FALSE(Global<bool>(name)) << name << " in a machine that does not lock";

  // Module loaders read the host's resources: they run under the lock too.
  bool loaderHeld = false;
  machine.AddLoader([&](std::string&) -> std::optional<std::string> {
    loaderHeld = HostCallLockHeldElsewhere();
    return "return 1";
  });
  machine.LockHostCalls();
  Run(probe);
  Run("require('probe')");
  EXPECT_TRUE(loaderHeld);
  for (const char* name : {"METHOD", "PROPERTY", "STATIC", "CALLBACK", "FAILED", "AFTER_ERROR"})
    EXPECT_TRUE(Global<bool>(name)) << name;
  EXPECT_FALSE(Global<bool>("FREE_METHOD"));
  EXPECT_FALSE(Global<bool>("FREE_STATIC"));
  EXPECT_FALSE(HostCallLockHeldElsewhere());
}

}  // namespace
