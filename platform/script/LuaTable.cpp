#include "platform/script/LuaTable.h"

namespace script {

namespace {

int GetFieldBody(lua_State* L) {  // table, key -> value
  lua_gettable(L, 1);
  return 1;
}

int SetFieldBody(lua_State* L) {  // table, key, value
  lua_settable(L, 1);
  return 0;
}

}  // namespace

void LuaTable::PushField(lua_State* L, std::string_view key) const {
  lua_pushcfunction(L, GetFieldBody);
  Push(L);
  if (!lua_istable(L, -1) && !luaL_getmetafield(L, -1, "__index")) {
    lua_pop(L, 2);
    throw std::logic_error("indexing a Lua value that is not a table");
  } else if (!lua_istable(L, -1)) {
    lua_pop(L, 1);  // the metafield
  }
  lua_pushlstring(L, key.data(), key.size());
  detail::ProtectedCall(L, 2, 1);
}

void LuaTable::SetField(lua_State* L, std::string_view key) const {
  int value = lua_gettop(L);
  lua_pushcfunction(L, SetFieldBody);
  Push(L);
  lua_pushlstring(L, key.data(), key.size());
  lua_pushvalue(L, value);
  detail::ProtectedCall(L, 3, 0);
  lua_pop(L, 1);
}

}  // namespace script
