#include "platform/script/LuaRef.h"

#include <stdexcept>

namespace script {

namespace detail {

MachineCore* CoreOf(lua_State* L) {
  return *static_cast<MachineCore**>(lua_getextraspace(L));
}

}  // namespace detail

namespace {
std::shared_ptr<detail::MachineCore> SharedCoreOf(lua_State* L) {
  detail::MachineCore* core = detail::CoreOf(L);
  return core == nullptr ? nullptr : core->shared_from_this();
}
}  // namespace

LuaRef::Holder::~Holder() {
  std::lock_guard<std::mutex> guard(core->lock);
  if (core->L == nullptr) return;
  core->dropped.push_back(ref);
  core->anyDropped.store(true, std::memory_order_release);
}

LuaRef LuaRef::FromStack(lua_State* L, int index) {
  LuaRef result;
  if (lua_isnoneornil(L, index)) return result;
  auto core = SharedCoreOf(L);
  if (!core) throw std::logic_error("Lua state is not owned by a script machine");
  lua_pushvalue(L, index);
  auto holder = std::make_shared<Holder>();
  holder->core = std::move(core);
  holder->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  result.holder_ = std::move(holder);
  return result;
}

void LuaRef::Push(lua_State* L) const {
  if (!holder_) {
    lua_pushnil(L);
    return;
  }
  if (detail::CoreOf(L) != holder_->core.get()) {
    throw std::logic_error("Lua reference used with another machine");
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
}

lua_State* LuaRef::State() const {
  if (!holder_) throw std::logic_error("null Lua reference");
  lua_State* L = holder_->core->L;
  if (L == nullptr) throw std::logic_error("the Lua machine of this reference is closed");
  return L;
}

int LuaRef::Type() const {
  if (!holder_ || holder_->core->L == nullptr) return LUA_TNIL;
  lua_State* L = holder_->core->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
  int type = lua_type(L, -1);
  lua_pop(L, 1);
  return type;
}

bool LuaRef::operator==(const LuaRef& other) const {
  if (holder_ == other.holder_) return true;
  if (!holder_ || !other.holder_ || holder_->core != other.holder_->core) return false;
  lua_State* L = holder_->core->L;
  if (L == nullptr) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
  lua_rawgeti(L, LUA_REGISTRYINDEX, other.holder_->ref);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

}  // namespace script
