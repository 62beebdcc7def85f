// ConfigReader as scripts see it (Host.ConfigReader): readers the scripts create and own.
#include "host/ConfigReader.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"

namespace {

std::shared_ptr<ConfigReader> MakeReader() { return std::make_shared<ConfigReader>(); }

// Where each reader keeps the tables it handed out for its rows: a table with weak keys, reader
// object -> {generation, [row index] = row table}, so that a row is the same table at every call
// until the reader's rows change.
const char kRowTables = 0;

// Pushes the row table of `reader` (at index 1) for row lineIdx, making it on first use.
void PushRowTable(lua_State* L, const ConfigReader& reader, int lineIdx,
                  const std::vector<std::string>& row) {
  const int top = lua_gettop(L);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kRowTables) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kRowTables);
  }
  const int cache = lua_gettop(L);
  const auto generation = static_cast<lua_Integer>(reader.Generation());
  lua_pushvalue(L, 1);
  bool fresh = lua_rawget(L, cache) != LUA_TTABLE;
  if (!fresh) {
    lua_rawgeti(L, -1, 0);
    fresh = !lua_isinteger(L, -1) || lua_tointeger(L, -1) != generation;
    lua_pop(L, 1);
  }
  if (fresh) {  // first row of this reader, or its rows changed: start its entry afresh
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushinteger(L, generation);
    lua_rawseti(L, -2, 0);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
  }
  const int entry = lua_gettop(L);
  // Rows are kept under their index + 1 (slot 0 holds the generation).
  const lua_Integer slot = static_cast<lua_Integer>(lineIdx) + 1;
  if (lua_rawgeti(L, entry, slot) != LUA_TTABLE) {
    lua_pop(L, 1);
    script::Stack<std::vector<std::string>>::Push(L, row);
    lua_pushvalue(L, -1);
    lua_rawseti(L, entry, slot);
  }
  lua_replace(L, top + 1);
  lua_settop(L, top + 1);
}

// The row as a sequence of its cells, or nil past the end (after the reader's warning).
int GetLine(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    ConfigReader& self = script::Stack<ConfigReader&>::Get(L, 1);
    const int lineIdx = script::Stack<int>::Get(L, 2);
    std::vector<std::string>* row = self.GetLine(lineIdx);
    if (row == nullptr) {
      lua_pushnil(L);
    } else {
      PushRowTable(L, self, lineIdx, *row);
    }
    return 1;
  });
}

bool ReadConfig(ConfigReader& self, script::RequiredString path) {
  return self.ReadConfig(std::string(path.value));
}
bool ReadConfig_Editor(ConfigReader& self, script::RequiredString path) {
  return self.ReadConfig_Editor(std::string(path.value));
}
std::vector<std::string> Combine1(ConfigReader&, script::RequiredString s) { return ConfigReader::GetCellInfoCombine1(s.value); }
std::vector<std::vector<std::string>> Combine2(ConfigReader&, script::RequiredString s) { return ConfigReader::GetCellInfoCombine2(s.value); }
std::vector<std::vector<std::string>> Combine3(ConfigReader&, script::RequiredString s) { return ConfigReader::GetCellInfoCombine3(s.value); }
std::vector<std::vector<std::string>> Combine4(ConfigReader&, script::RequiredString s) { return ConfigReader::GetCellInfoCombine4(s.value); }
std::vector<std::string> Combine5(ConfigReader&, script::RequiredString s) { return ConfigReader::GetCellInfoCombine5(s.value); }

}  // namespace

void Wrap_ConfigReader() {
  script::ClassBuilder<ConfigReader>("ConfigReader")
      .Constructor<&MakeReader>()
      .Field<&ConfigReader::configPath>("configPath")
      .Method<&ReadConfig>("ReadConfig")
      .Method<&ReadConfig_Editor>("ReadConfig_Editor")
      .Raw("GetLine", &GetLine)
      .Method<&ConfigReader::GetCell>("GetCell")
      .Property<&ConfigReader::LineCount>("LineCount")
      .Method<&ConfigReader::Clear>("Clear")
      .Method<&Combine1>("GetCellInfoCombine1")
      .Method<&Combine2>("GetCellInfoCombine2")
      .Method<&Combine3>("GetCellInfoCombine3")
      .Method<&Combine4>("GetCellInfoCombine4")
      .Method<&Combine5>("GetCellInfoCombine5")
      .Register();
}
