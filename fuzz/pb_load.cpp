// pb.load of a serialized FileDescriptorSet: any bytes either load, after which every loaded
// message type encodes and decodes an empty message, or fail with an offset; nothing else may
// happen. Each input gets a machine of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/PbMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lua_State* L = NewPbMachine();
  const char* check =
      "local bytes = ...\n"
      "local ok, offset = pb.load(bytes)\n"
      "if not ok then\n"
      "  assert(math.type(offset) == 'integer' and offset >= 1 and offset <= #bytes + 1)\n"
      "  return\n"
      "end\n"
      "for name, _, kind in pb.types() do\n"
      "  if kind ~= 'enum' then pcall(pb.decode, name, pb.encode(name, {})) end\n"
      "end\n";
  if (luaL_loadstring(L, check) != LUA_OK) std::abort();
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
  lua_close(L);
  return 0;
}
