#pragma once
// The descriptions of the host classes that scripts reach as `Host.<Class>`, held once per
// process, and what a machine needs of them: the lazily built `Host` table, the boxes that carry
// host objects into Lua and the checks that take them out again.
//
// In Lua: `Host.GameMain` is the class table (static members, `Instance`, nested enumerations as
// tables of numbers); `Host.QelNet.eNetError` walks a namespace; objects are full userdata whose
// methods are called with `:` and whose properties are read and written as fields. Class tables
// and object metatables of a machine are built on first use.
#include <lua.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/script/HostCallLock.h"

namespace script {

struct ClassInfo;

// A member of a class: a function, or a property with a getter and perhaps a setter. Instance
// members get the object at index 1 (getter: self; setter: self, value); static members get no
// object (getter: nothing; setter: value).
struct MemberInfo {
  std::string name;
  lua_CFunction function = nullptr;
  lua_CFunction getter = nullptr;
  lua_CFunction setter = nullptr;
};

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, lua_Integer>> values;
};

struct ClassInfo {
  std::string path;  // "GameMain", "QelNet.eNetError"
  const std::type_info* type = nullptr;
  // Base class (resolved on first use) and the pointer conversion to it.
  const ClassInfo* (*base)() = nullptr;
  void* (*toBase)(void*) = nullptr;
  // Constructor called by `Host.<Class>(...)`; returns 1 with the new object pushed.
  lua_CFunction construct = nullptr;
  std::vector<MemberInfo> statics;  // sorted by name
  std::vector<MemberInfo> members;  // sorted by name
  std::vector<EnumInfo> enums;
  std::vector<std::pair<std::string, lua_Integer>> constants;  // a class that is an enumeration
  // Its members and statics may be called from several threads at once, each thread on objects
  // of its own (see HostCallLock).
  bool concurrent = false;

  const ClassInfo* Base() const { return base ? base() : nullptr; }
  const MemberInfo* FindStatic(std::string_view name) const;
  const MemberInfo* FindMember(std::string_view name) const;
};

// The registry of every class description. Filled once per process before the first machine
// takes `Host` (registration is not meant to race with machines using it).
class HostRegistry {
 public:
  static HostRegistry& Instance();

  // Adds a class (its members are sorted here); a second class with the same path replaces the
  // first. Returns the stored description, which stays valid for the process lifetime.
  ClassInfo* Add(ClassInfo info);
  const ClassInfo* Find(std::string_view path) const;
  const ClassInfo* Find(const std::type_info& type) const;
  bool IsNamespace(std::string_view path) const;

  // Installs the global `Host` table into a machine.
  static void Install(lua_State* L);

 private:
  HostRegistry() = default;
  std::vector<std::unique_ptr<ClassInfo>> classes_;
  std::vector<std::string> namespaces_;
};

// Where the C++ description of a type is kept once registered.
template <class T>
struct ClassId {
  static inline const ClassInfo* info = nullptr;
};

namespace detail {

// The userdata that carries a host object.
struct ObjectBox {
  void* object = nullptr;  // pointer of type `cls->type`
  const ClassInfo* cls = nullptr;
  std::shared_ptr<void> owner;                     // set when Lua owns the object
  std::shared_ptr<const engine::LifeToken> life;  // set for engine objects
};

// Pushes an object of class `cls` (nil for null). `owner`, when given, keeps it alive as long as
// Lua holds it; `life`, for engine objects, lets a freed object be refused where it is used.
void PushObject(lua_State* L, void* object, const ClassInfo* cls,
                std::shared_ptr<void> owner = nullptr,
                std::shared_ptr<const engine::LifeToken> life = nullptr);

// The object at `index` as a pointer of class `want` (or null for nil when `allowNil`); throws
// std::invalid_argument naming the argument when it is not such an object or has been destroyed.
void* ToObject(lua_State* L, int index, const ClassInfo* want, bool allowNil);

// True for a host object at `index` that has not been destroyed.
bool IsLiveObject(lua_State* L, int index);

// What keeps the object at `index` alive when Lua owns it (null for host-owned objects).
std::shared_ptr<void> OwnerOf(lua_State* L, int index);

// Runs `body` and turns a C++ exception into a Lua error (raised after the exception object is
// gone, since Lua errors unwind with longjmp).
template <class F>
int Guarded(lua_State* L, F&& body) noexcept {
  {
    try {
      return body();
    } catch (const std::exception& e) {
      luaL_where(L, 1);
      lua_pushstring(L, e.what());
      lua_concat(L, 2);
    } catch (...) {
      luaL_where(L, 1);
      lua_pushliteral(L, "unknown host exception");
      lua_concat(L, 2);
    }
  }
  return lua_error(L);
}

}  // namespace detail

}  // namespace script
