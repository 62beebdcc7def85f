// Entry point of the stand-alone Lua C module pb.so: require "pb" starts with no types until
// pb.load.
#include <lua.hpp>

#include "platform/script/pb/PbModule.h"

extern "C" __attribute__((visibility("default"))) int luaopen_pb(lua_State* L) {
  return script::PbModule::OpenEmpty(L);
}
