// ConfigReader as scripts see it (Host.ConfigReader): readers the scripts create and own.
#include "host/ConfigReader.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"

namespace {

std::shared_ptr<ConfigReader> MakeReader() { return std::make_shared<ConfigReader>(); }

// The row as a sequence of its cells, or nil past the end (after the reader's warning).
int GetLine(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    ConfigReader& self = script::Stack<ConfigReader&>::Get(L, 1);
    std::vector<std::string>* row = self.GetLine(script::Stack<int>::Get(L, 2));
    if (row == nullptr) {
      lua_pushnil(L);
    } else {
      script::Stack<std::vector<std::string>>::Push(L, *row);
    }
    return 1;
  });
}

std::vector<std::string> Combine1(ConfigReader&, std::string_view s) { return ConfigReader::GetCellInfoCombine1(s); }
std::vector<std::vector<std::string>> Combine2(ConfigReader&, std::string_view s) { return ConfigReader::GetCellInfoCombine2(s); }
std::vector<std::vector<std::string>> Combine3(ConfigReader&, std::string_view s) { return ConfigReader::GetCellInfoCombine3(s); }
std::vector<std::vector<std::string>> Combine4(ConfigReader&, std::string_view s) { return ConfigReader::GetCellInfoCombine4(s); }
std::vector<std::string> Combine5(ConfigReader&, std::string_view s) { return ConfigReader::GetCellInfoCombine5(s); }

}  // namespace

void Wrap_ConfigReader() {
  script::ClassBuilder<ConfigReader>("ConfigReader")
      .Constructor<&MakeReader>()
      .Field<&ConfigReader::configPath>("configPath")
      .Method<&ConfigReader::ReadConfig>("ReadConfig")
      .Method<&ConfigReader::ReadConfig_Editor>("ReadConfig_Editor")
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
