// Entry points of the stand-alone Lua C module pb.so: require "pb" starts with no types until
// pb.load; require "pb.buffer" (and the other submodules) finds its opener in the same file.
#include <lua.hpp>

#include "platform/script/pb/PbInternal.h"
#include "platform/script/pb/PbModule.h"

#define QM_PB_EXPORT extern "C" __attribute__((visibility("default")))

QM_PB_EXPORT int luaopen_pb(lua_State* L) { return script::PbModule::OpenEmpty(L); }
QM_PB_EXPORT int luaopen_pb_io(lua_State* L) { return script::pbimpl::OpenIo(L); }
QM_PB_EXPORT int luaopen_pb_conv(lua_State* L) { return script::pbimpl::OpenConv(L); }
QM_PB_EXPORT int luaopen_pb_buffer(lua_State* L) { return script::pbimpl::OpenBuffer(L); }
QM_PB_EXPORT int luaopen_pb_slice(lua_State* L) { return script::pbimpl::OpenSlice(L); }
QM_PB_EXPORT int luaopen_pb_unsafe(lua_State* L) { return script::pbimpl::OpenUnsafe(L); }
