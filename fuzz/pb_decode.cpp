// "pb" decode of pb_game messages, as a script decodes what the server sends: the first byte
// picks the message type, the rest is the payload. Decoding either gives a table, which encodes
// and decodes again, or raises a Lua error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/PbMachine.h"

namespace {

lua_State* Machine() {
  static lua_State* L = [] {
    lua_State* s = NewPbMachine();
    const char* setup =
        "local names = {}\n"
        "for name, _, kind in pb.types() do if kind ~= 'enum' then names[#names + 1] = name end end\n"
        "table.sort(names)\n"
        "function fuzz_decode(pick, bytes)\n"
        "  local name = names[pick % #names + 1]\n"
        "  local ok, msg = pcall(pb.decode, name, bytes)\n"
        "  if ok then\n"
        "    local again = pb.encode(name, msg)\n"
        "    pb.decode(name, again)\n"
        "  end\n"
        "end\n";
    if (luaL_dostring(s, setup) != LUA_OK) std::abort();
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lua_State* L = Machine();
  lua_getglobal(L, "fuzz_decode");
  lua_pushinteger(L, data[0]);
  lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
  // What decodes must encode and decode again: an error there is a fault of the module.
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) std::abort();
  lua_settop(L, 0);
  return 0;
}
