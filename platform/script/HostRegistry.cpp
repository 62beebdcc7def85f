/*
 * Serves script access to host classes through metatables whose handlers look names up in a
 * process-wide list of class descriptions. Reading a name from Host or a namespace builds the
 * class or namespace table and stores it in its parent with a raw set, so later reads bypass the
 * handler. Reads, writes and calls on class tables and object boxes then walk the class chain to a
 * MemberInfo and return or run its C function. That step goes through HostCallLock when the
 * machine asks for it and the declaring class is not concurrent. Class tables and boxes hold raw
 * pointers to the descriptions, so their addresses must stay fixed.
 */
#include "platform/script/HostRegistry.h"

#include "platform/script/LuaRef.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace script {

namespace {

// Registry keys (their addresses are the keys).
char kObjectMeta = 0;
char kClassMeta = 0;
char kClassSlot = 0;  // field of a class table that holds its ClassInfo
// The table under this key maps a C function's address to the closure that wraps it;
// PushMemberFunction creates it when first needed.
char kLockedFunctions = 0;  // a machine's HostCallLock closures, by the function they call

// Binary search, so the list must already be in SortMembers order; in an unsorted one a name that
// is present could be missed. The result points into the vector and does not outlive a change to
// it.
const MemberInfo* FindIn(const std::vector<MemberInfo>& list, std::string_view name) {
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const MemberInfo& m, std::string_view n) { return m.name < n; });
  return it != list.end() && it->name == name ? &*it : nullptr;
}

// Must order by the same comparison of names that FindIn searches with.
void SortMembers(std::vector<MemberInfo>& list) {
  std::sort(list.begin(), list.end(),
            [](const MemberInfo& a, const MemberInfo& b) { return a.name < b.name; });
}

// Returns the box only if the value's metatable is the very table kept under kObjectMeta, so
// userdata of other libraries gives null instead of being cast to a box. Raises no error, and
// leaves the stack as it found it.
detail::ObjectBox* TestBox(lua_State* L, int index) {
  void* data = lua_touserdata(L, index);
  if (data == nullptr || !lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectMeta);
  bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<detail::ObjectBox*>(data) : nullptr;
}

std::string TypeText(lua_State* L, int index) {
  if (detail::ObjectBox* box = TestBox(L, index)) return "Host." + box->cls->path;
  return luaL_typename(L, index);
}

// Finds a member along the class chain; `owner`, when given, gets the class that declares it.
const MemberInfo* FindChain(const ClassInfo* cls, std::string_view name, bool statics,
                            const ClassInfo** owner = nullptr) {
  // Starts at the most derived class, so a member declared there hides one of the same name in a
  // base.
  for (; cls != nullptr; cls = cls->Base()) {
    if (const MemberInfo* m = statics ? cls->FindStatic(name) : cls->FindMember(name)) {
      if (owner != nullptr) *owner = cls;
      return m;
    }
  }
  return nullptr;
}

// The class that declares the member decides, not the class of the object: a member inherited from
// a base that is not concurrent still takes the lock when called on an object of a concurrent
// derived class.
bool Locked(lua_State* L, const ClassInfo* owner) {
  return !owner->concurrent && HostCallLock::Wanted(L);
}

// Upvalue 1 is the real member function. The arguments are already on the stack as that function
// expects them, so they pass through untouched.
int LockedFunction(lua_State* L) {
  return HostCallLock::Call(L, lua_tocfunction(L, lua_upvalueindex(1)));
}

// Pushes a member function as the machine of L is to call it: through HostCallLock when its
// calls take the lock (one closure per function and machine, kept in the registry).
void PushMemberFunction(lua_State* L, const ClassInfo* owner, lua_CFunction fn) {
  if (!Locked(L, owner)) {
    lua_pushcfunction(L, fn);
    return;
  }
  // A C function has no Lua identity of its own to index by, so its address serves as a light
  // userdata key.
  const void* key = reinterpret_cast<const void*>(fn);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLockedFunctions) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 16);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLockedFunctions);
  }
  // Reusing the closure spares an allocation on each method lookup and keeps obj.f == obj.f true,
  // since Lua compares C closures with upvalues by identity.
  if (lua_rawgetp(L, -1, key) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    lua_pushcfunction(L, fn);
    lua_pushcclosure(L, LockedFunction, 1);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, key);
  }
  // Drops the closure table from under the function, so the net effect is one pushed value, as on
  // the path without the lock.
  lua_remove(L, -2);
}

// Calls a getter, setter or constructor on the stack as it stands.
int CallMember(lua_State* L, const ClassInfo* owner, lua_CFunction fn) {
  return Locked(L, owner) ? HostCallLock::Call(L, fn) : fn(L);
}

// A method is handed back uncalled and Lua then calls it with the object as first argument; a
// property's getter runs right here. An unknown name returns no results, which the script reads as
// nil, whereas writing one raises an error in ObjectNewIndex.
int ObjectIndex(lua_State* L) {
  detail::ObjectBox* box = TestBox(L, 1);
  size_t len = 0;
  const char* key = lua_tolstring(L, 2, &len);
  if (box == nullptr || key == nullptr || lua_type(L, 2) != LUA_TSTRING) return 0;
  const ClassInfo* owner = nullptr;
  const MemberInfo* m = FindChain(box->cls, std::string_view(key, len), false, &owner);
  if (m == nullptr) return 0;
  if (m->function != nullptr) {
    PushMemberFunction(L, owner, m->function);
    return 1;
  }
  // Drops the key, leaving the getter self alone at index 1.
  lua_settop(L, 1);
  return CallMember(L, owner, m->getter);
}

// Arithmetic on host objects: the operand's class supplies a member function named after the
// metamethod ("__add", ...), called with both operands.
template <const char* kName>
int ObjectArith(lua_State* L) {
  // The left operand's class is asked first, then the right one's. For 2 * v the number has no
  // box, so v's class supplies "__mul", and the function still receives (2, v) in the written
  // order. It must therefore accept its own object on either side.
  for (int i = 1; i <= 2; ++i) {
    if (detail::ObjectBox* box = TestBox(L, i)) {
      const ClassInfo* owner = nullptr;
      const MemberInfo* m = FindChain(box->cls, kName, false, &owner);
      if (m != nullptr && m->function != nullptr) {
        lua_settop(L, 2);
        return CallMember(L, owner, m->function);
      }
    }
  }
  // kName + 2 skips the two underscores, so "__add" is reported as "add".
  return luaL_error(L, "attempt to perform arithmetic (%s) on %s and %s", kName + 2,
                    TypeText(L, 1).c_str(), TypeText(L, 2).c_str());
}
// These are named arrays because a template argument of type const char* cannot be a string
// literal.
constexpr char kAdd[] = "__add";
constexpr char kSub[] = "__sub";
constexpr char kMul[] = "__mul";
constexpr char kDiv[] = "__div";

int ObjectNewIndex(lua_State* L) {
  detail::ObjectBox* box = TestBox(L, 1);
  size_t len = 0;
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (box == nullptr || key == nullptr) return luaL_error(L, "cannot set this field of a host object");
  const ClassInfo* owner = nullptr;
  const MemberInfo* m = FindChain(box->cls, std::string_view(key, len), false, &owner);
  if (m == nullptr) return luaL_error(L, "Host.%s has no member '%s'", box->cls->path.c_str(), key);
  if (m->setter == nullptr) {
    return luaL_error(L, "member '%s' of Host.%s cannot be set", key, box->cls->path.c_str());
  }
  // Turns (object, key, value) into (object, value), the layout a setter expects.
  lua_remove(L, 2);
  lua_settop(L, 2);
  return CallMember(L, owner, m->setter);
}

// Runs the destructor by hand because Lua frees the userdata's memory without knowing of the
// shared pointers inside it.
int ObjectGc(lua_State* L) {
  detail::ObjectBox* box = TestBox(L, 1);
  if (box == nullptr) return 0;
  // The box may hold the last reference to a host object, which then goes here.
  std::unique_lock<std::recursive_mutex> hold;
  // Taken before the destructor and held until return, so a host object that dies with its box is
  // destroyed under the same lock as calls into its class.
  if (Locked(L, box->cls)) hold = std::unique_lock(HostCallLock::Mutex());
  box->~ObjectBox();
  return 0;
}

// PushObject makes a new box each time, so one host object may be carried by several userdata;
// comparing the object pointers makes those equal in scripts. As table keys they remain distinct,
// because Lua does not consult __eq there.
int ObjectEq(lua_State* L) {
  detail::ObjectBox* a = TestBox(L, 1);
  detail::ObjectBox* b = TestBox(L, 2);
  lua_pushboolean(L, a != nullptr && b != nullptr && a->object == b->object);
  return 1;
}

int ObjectToString(lua_State* L) {
  detail::ObjectBox* box = TestBox(L, 1);
  if (box == nullptr) return 0;
  lua_pushfstring(L, "Host.%s: %p", box->cls->path.c_str(), box->object);
  return 1;
}

void PushClassTable(lua_State* L, const ClassInfo* cls);

// Reads the slot raw: a normal read on a table without it would enter the __index handler, which
// calls this function again. A table that lacks the slot gives null.
const ClassInfo* ClassOfTable(lua_State* L, int index) {
  if (!lua_istable(L, index)) return nullptr;
  lua_rawgetp(L, index, &kClassSlot);
  auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return cls;
}

int ClassIndex(lua_State* L) {
  const ClassInfo* cls = ClassOfTable(L, 1);
  size_t len = 0;
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (cls == nullptr || key == nullptr) return 0;
  const ClassInfo* owner = nullptr;
  const MemberInfo* m = FindChain(cls, std::string_view(key, len), true, &owner);
  if (m == nullptr) {
    // A class nested in this one (`Host.UIManager.sUIInfo`), kept in the table once found.
    const ClassInfo* nested = HostRegistry::Instance().Find(cls->path + "." + std::string(key, len));
    if (nested == nullptr) return 0;
    PushClassTable(L, nested);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
  }
  if (m->function != nullptr) {
    PushMemberFunction(L, owner, m->function);
    return 1;
  }
  // Static getters take no arguments, so both the table and the key go.
  lua_settop(L, 0);
  return CallMember(L, owner, m->getter);
}

int ClassNewIndex(lua_State* L) {
  const ClassInfo* cls = ClassOfTable(L, 1);
  size_t len = 0;
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (cls == nullptr || key == nullptr) return luaL_error(L, "cannot set this field of a host class");
  const ClassInfo* owner = nullptr;
  const MemberInfo* m = FindChain(cls, std::string_view(key, len), true, &owner);
  if (m == nullptr) return luaL_error(L, "Host.%s has no static member '%s'", cls->path.c_str(), key);
  if (m->setter == nullptr) {
    return luaL_error(L, "static member '%s' of Host.%s cannot be set", key, cls->path.c_str());
  }
  // The value ends up at index 1, and cutting the stack to one then removes table and key
  // together.
  lua_rotate(L, 1, -2);  // value, table, key
  lua_settop(L, 1);
  return CallMember(L, owner, m->setter);
}

int ClassCall(lua_State* L) {
  const ClassInfo* cls = ClassOfTable(L, 1);
  if (cls == nullptr || cls->construct == nullptr) {
    return luaL_error(L, "Host.%s cannot be constructed", cls ? cls->path.c_str() : "?");
  }
  // Lua passes the called table as first argument; without it the constructor's own arguments
  // start at index 1. A constructor is not looked up along the base chain, so a derived class
  // needs its own.
  lua_remove(L, 1);
  return CallMember(L, cls, cls->construct);
}

int ClassToString(lua_State* L) {
  const ClassInfo* cls = ClassOfTable(L, 1);
  lua_pushfstring(L, "Host.%s", cls ? cls->path.c_str() : "?");
  return 1;
}

// Leaves the metatable on the stack whether it was found or just made; callers attach it or pop
// it.
void PushSharedMeta(lua_State* L, const void* key, const luaL_Reg* fns) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 6);
  luaL_setfuncs(L, fns, 0);
  lua_pushliteral(L, "host");
  // Makes getmetatable return "host" in scripts and setmetatable fail, so handlers such as __gc
  // cannot be fetched or swapped that way. lua_getmetatable in the C API ignores this field, so
  // TestBox still sees the real table.
  lua_setfield(L, -2, "__metatable");
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// The metatable of every class table of a machine, made with the machine (HostRegistry::Install).
void PushClassMeta(lua_State* L) {
  static const luaL_Reg kFns[] = {{"__index", ClassIndex},
                                  {"__newindex", ClassNewIndex},
                                  {"__call", ClassCall},
                                  {"__tostring", ClassToString},
                                  {nullptr, nullptr}};
  PushSharedMeta(L, &kClassMeta, kFns);
}

// The metatable of every host object of a machine, made with the machine.
void PushObjectMeta(lua_State* L) {
  static const luaL_Reg kFns[] = {{"__index", ObjectIndex},
                                  {"__newindex", ObjectNewIndex},
                                  {"__gc", ObjectGc},
                                  {"__eq", ObjectEq},
                                  {"__tostring", ObjectToString},
                                  {"__add", ObjectArith<kAdd>},
                                  {"__sub", ObjectArith<kSub>},
                                  {"__mul", ObjectArith<kMul>},
                                  {"__div", ObjectArith<kDiv>},
                                  {nullptr, nullptr}};
  PushSharedMeta(L, &kObjectMeta, kFns);
}

void PushClassTable(lua_State* L, const ClassInfo* cls) {
  // Room for the enumerations, the constants and the one kClassSlot entry: 2 enumerations and 3
  // constants reserve 6.
  lua_createtable(L, 0, static_cast<int>(cls->enums.size() + cls->constants.size() + 1));
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  // The key is an address, so it cannot collide with the name of an enumeration or constant, which
  // are strings.
  lua_rawsetp(L, -2, &kClassSlot);
  for (const EnumInfo& e : cls->enums) {
    lua_createtable(L, 0, static_cast<int>(e.values.size()));
    for (const auto& [name, value] : e.values) {
      lua_pushinteger(L, value);
      lua_setfield(L, -2, name.c_str());
    }
    lua_setfield(L, -2, e.name.c_str());
  }
  // Enumerations and constants are plain fields, so reading them does not reach ClassIndex.
  for (const auto& [name, value] : cls->constants) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name.c_str());
  }
  PushClassMeta(L);
  lua_setmetatable(L, -2);
}

// __index of `Host` and of its namespace tables; upvalue 1 is the namespace path ("" for Host).
int NamespaceIndex(lua_State* L) {
  size_t len = 0;
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (key == nullptr) return 0;
  size_t plen = 0;
  const char* prefix = lua_tolstring(L, lua_upvalueindex(1), &plen);
  std::string path(prefix, plen);
  // For Host the prefix is empty and key "GameMain" gives "GameMain"; under "QelNet", key
  // "eNetError" gives "QelNet.eNetError".
  if (!path.empty()) path += '.';
  path.append(key, len);
  const HostRegistry& registry = HostRegistry::Instance();
  // Classes are tried before namespaces because a path can be both: registering
  // "UIManager.sUIInfo" also records "UIManager" as a namespace. The class table must win there,
  // and ClassIndex then finds the nested class.
  if (const ClassInfo* cls = registry.Find(path)) {
    PushClassTable(L, cls);
  } else if (registry.IsNamespace(path)) {
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushlstring(L, path.data(), path.size());
    lua_pushcclosure(L, NamespaceIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  } else {
    return 0;
  }
  // Stores the new table in its parent under the key, leaving a copy on top as the result. A name
  // that is not found is not stored, so it is looked up again next time.
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);
  return 1;
}

}  // namespace

const MemberInfo* ClassInfo::FindStatic(std::string_view name) const { return FindIn(statics, name); }

// Recursive, because a host function that holds the lock may run script code that calls another
// locked function on the same thread.
std::recursive_mutex& HostCallLock::Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool HostCallLock::Wanted(lua_State* L) noexcept {
  const detail::MachineCore* core = detail::CoreOf(L);
  return core != nullptr && core->lockHostCalls;
}

int HostCallLock::Call(lua_State* L, lua_CFunction fn) {
  int status = LUA_OK;
  {
    std::lock_guard hold(Mutex());
    lua_pushcfunction(L, fn);
    // Puts the function below its arguments, as lua_pcall requires. After the call the whole stack
    // holds just the results, or just the error value, which is why lua_gettop gives the result
    // count.
    lua_insert(L, 1);
    status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  }
  // Raised only now: a Lua error leaves this frame without running its destructors.
  if (status != LUA_OK) return lua_error(L);
  return lua_gettop(L);
}
const MemberInfo* ClassInfo::FindMember(std::string_view name) const { return FindIn(members, name); }

HostRegistry& HostRegistry::Instance() {
  static HostRegistry registry;
  return registry;
}

ClassInfo* HostRegistry::Add(ClassInfo info) {
  SortMembers(info.statics);
  SortMembers(info.members);
  // Records each proper prefix that ends before a dot: "A.B.C" adds "A" and then "A.B", but not
  // the full path.
  for (size_t dot = info.path.find('.'); dot != std::string::npos; dot = info.path.find('.', dot + 1)) {
    std::string ns = info.path.substr(0, dot);
    if (std::find(namespaces_.begin(), namespaces_.end(), ns) == namespaces_.end()) {
      namespaces_.push_back(std::move(ns));
    }
  }
  // A replacement is moved into the existing object, so pointers to the description held by class
  // tables, boxes and derived classes stay valid, though pointers to its old members do not. New
  // entries sit behind unique_ptr, so growth of the vector does not move them either.
  for (auto& existing : classes_) {
    if (existing->path == info.path) {
      *existing = std::move(info);
      return existing.get();
    }
  }
  classes_.push_back(std::make_unique<ClassInfo>(std::move(info)));
  return classes_.back().get();
}

const ClassInfo* HostRegistry::Find(std::string_view path) const {
  for (const auto& cls : classes_) {
    if (cls->path == path) return cls.get();
  }
  return nullptr;
}

// Descriptions registered without a type are passed over; if several share one type, the earliest
// registered is returned.
const ClassInfo* HostRegistry::Find(const std::type_info& type) const {
  for (const auto& cls : classes_) {
    if (cls->type != nullptr && *cls->type == type) return cls.get();
  }
  return nullptr;
}

bool HostRegistry::IsNamespace(std::string_view path) const {
  return std::find(namespaces_.begin(), namespaces_.end(), path) != namespaces_.end();
}

void HostRegistry::Install(lua_State* L) {
  lua_createtable(L, 0, 0);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "");
  lua_pushcclosure(L, NamespaceIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "Host");
  // Made now rather than at the first class or object the scripts reach, so that a machine
  // made ahead of its use (robot mode) has them ready.
  PushClassMeta(L);
  PushObjectMeta(L);
  // Pops the two metatables, which stay alive through the registry.
  lua_pop(L, 2);
}

namespace detail {

void PushObject(lua_State* L, void* object, const ClassInfo* cls, std::shared_ptr<void> owner,
                std::shared_ptr<const engine::LifeToken> life) {
  if (object == nullptr || cls == nullptr) {
    lua_pushnil(L);
    return;
  }
  // The box is constructed and filled before it gets its metatable, so a collection triggered in
  // between cannot run ObjectGc on a half-made box.
  auto* box = new (lua_newuserdatauv(L, sizeof(ObjectBox), 0)) ObjectBox();
  box->object = object;
  box->cls = cls;
  box->owner = std::move(owner);
  box->life = std::move(life);
  PushObjectMeta(L);
  lua_setmetatable(L, -2);
}

// Throws C++ exceptions rather than Lua errors, so callers need to run inside Guarded or catch
// them before control returns to Lua. With allowNil, a missing argument counts as nil.
void* ToObject(lua_State* L, int index, const ClassInfo* want, bool allowNil) {
  if (allowNil && lua_isnoneornil(L, index)) return nullptr;
  ObjectBox* box = TestBox(L, index);
  std::string wanted = want ? "Host." + want->path : "host object";
  if (box == nullptr) {
    throw std::invalid_argument("bad argument #" + std::to_string(index) + " (" + wanted +
                                " expected, got " + TypeText(L, index) + ")");
  }
  // Checked before the pointer is converted, so toBase is not applied to an object already marked
  // as destroyed.
  if (box->life && !box->life->alive) {
    throw std::invalid_argument("bad argument #" + std::to_string(index) + " (Host." +
                                box->cls->path + " has been destroyed)");
  }
  void* p = box->object;
  // Converts the pointer one base at a time, since a base part may lie at another address than the
  // whole object. Classes are matched by the address of their description, and a class without
  // toBase ends the walk and is reported as a mismatch.
  for (const ClassInfo* c = box->cls; c != nullptr; c = c->Base()) {
    if (c == want) return p;
    if (c->toBase == nullptr) break;
    p = c->toBase(p);
  }
  throw std::invalid_argument("bad argument #" + std::to_string(index) + " (" + wanted +
                              " expected, got Host." + box->cls->path + ")");
}

// A box without a life token counts as live, since nothing records its object's destruction.
bool IsLiveObject(lua_State* L, int index) {
  ObjectBox* box = TestBox(L, index);
  return box != nullptr && (!box->life || box->life->alive);
}

std::shared_ptr<void> OwnerOf(lua_State* L, int index) {
  ObjectBox* box = TestBox(L, index);
  return box != nullptr ? box->owner : nullptr;
}

}  // namespace detail

}  // namespace script
