#include "host/ConfigManager.h"

#include <stdexcept>
#include <string_view>

#include "host/CipherCheck.h"
#include "host/ConfigReader.h"
#include "host/GameMain.h"
#include "host/IPConfig.h"
#include "host/IntParse.h"
#include "host/Logger.h"
#include "platform/engine/DeviceProfile.h"
#include "resources/ResConfig.h"

namespace {

// Inside the engine's editor tables are read straight from their files.
bool ReadTable(ConfigReader& reader, const std::string& path) {
  return engine::DeviceProfile::IsEditor() ? reader.ReadConfig_Editor(path)
                                           : reader.ReadConfig(path);
}

[[noreturn]] void BadFormat(std::string_view text) {
  throw std::invalid_argument("Input string was not in a correct format: \"" + std::string(text) +
                              "\"");
}

// Most padding, in characters, that the alignments of one text may add together: a table of
// "{0,1000000}" items must not take gigabytes.
constexpr size_t kMaxPadding = 65536;

// Composite formatting of {index[,alignment][:format]} items over texts; the format part is
// accepted and has no effect on a text.
std::string FormatIndexed(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  size_t padding = 0;
  size_t i = 0;
  auto number = [&](size_t& at, bool allowSign, long long& value) {
    bool negative = false;
    if (allowSign && at < text.size() && text[at] == '-') {
      negative = true;
      ++at;
    }
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      if (value > 1000000) BadFormat(text);
      ++at;
    }
    if (at == start) BadFormat(text);
    if (negative) value = -value;
  };
  auto skipSpaces = [&](size_t& at) {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      BadFormat(text);
    }
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    size_t at = i + 1;
    long long index = 0;
    number(at, false, index);
    skipSpaces(at);
    long long alignment = 0;
    if (at < text.size() && text[at] == ',') {
      ++at;
      skipSpaces(at);
      number(at, true, alignment);
      skipSpaces(at);
    }
    if (at < text.size() && text[at] == ':') {
      while (at < text.size() && text[at] != '}') {
        if (text[at] == '{') BadFormat(text);
        ++at;
      }
    }
    if (at >= text.size() || text[at] != '}') BadFormat(text);
    if (index >= static_cast<long long>(args.size()))
      throw std::invalid_argument("Index (zero based) must be greater than or equal to zero and "
                                  "less than the size of the argument list: \"" +
                                  std::string(text) + "\"");
    const std::string& value = args[static_cast<size_t>(index)];
    const size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
    // Padding counts characters, not bytes.
    size_t characters = 0;
    for (char b : value)
      if ((static_cast<unsigned char>(b) & 0xC0) != 0x80) ++characters;
    const size_t padLength = characters < width ? width - characters : 0;
    padding += padLength;
    if (padding > kMaxPadding) {
      throw std::invalid_argument("The alignments ask for more than " + std::to_string(kMaxPadding) +
                                  " characters of padding: \"" + std::string(text.substr(0, 200)) +
                                  (text.size() > 200 ? "...\"" : "\""));
    }
    const std::string pad(padLength, ' ');
    if (alignment > 0) out += pad;
    out += value;
    if (alignment < 0) out += pad;
    i = at + 1;
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

}  // namespace

ConfigManager::~ConfigManager() {
  if (instance == this) instance = nullptr;
}

void ConfigManager::Awake() { instance = this; }

void ConfigManager::LoadServerListCfg(GameMain& gameMain) { LoadServerListCfg(*gameMain.IpCfg); }

void ConfigManager::LoadServerListCfg(IPConfig& ipCfg) {
  ConfigReader reader;
  if (!ReadTable(reader, kServerListPath)) return;
  serverListCfgArr.clear();
  // A deciphered table that is not text, or whose numbers do not read, is nearly always a wrong
  // key; its text is then garbage (and the game's own), so it is not shown.
  const bool deciphered = ResConfig::DecipherTexts();
  const std::string wrongKey =
      CipherCheck::WrongKeyMessage(std::string("the server list table ") + kServerListPath);
  if (deciphered) {
    for (const auto& line : reader.lineCells) {
      for (const auto& cell : line) {
        if (!CipherCheck::ReadsAsText(cell)) throw IntParse::FormatError(wrongKey);
      }
    }
  }
  auto number = [&](int r, int c) {
    try {
      return IntParse::ParseInt32(reader.GetCell(r, c));
    } catch (const IntParse::FormatError&) {
      if (!deciphered) throw;
      throw IntParse::FormatError(wrongKey);
    }
  };
  for (int r = 1; r < reader.LineCount(); ++r) {
    pb_game::CfgServerList row;
    row.set_id(number(r, 0));
    row.set_name(reader.GetCell(r, 1));
    row.set_ip(reader.GetCell(r, 2));
    row.set_portmin(number(r, 3));
    row.set_portmax(number(r, 4));
    row.set_hotupgrade(reader.GetCell(r, 5));
    row.set_hotupgradecdn(reader.GetCell(r, 6));
    row.set_isusehotupgrade(reader.GetCell(r, 7) == "TRUE");
    serverListCfgArr.push_back(std::move(row));
  }
  ipCfg.Clear();
  ipCfg.AddList(serverListCfgArr);
}

void ConfigManager::LoadTextLanguageCfg() {
  ConfigReader reader;
  if (!ReadTable(reader, kTextLanguagePath)) return;
  textLanguageCfgDic.clear();
  const int column = static_cast<int>(GameMain::Language()) + 1;
  for (int r = 1; r < reader.LineCount(); ++r) {
    pb_game::CfgTextLanguage row;
    row.set_id(reader.GetCell(r, 0));
    row.set_text(reader.GetCell(r, column));
    if (textLanguageCfgDic.count(row.id()) != 0) {
      Logger::LogError("多语言文本有相同ID字段 ID: " + row.id());
      throw std::invalid_argument("An item with the same key has already been added. Key: " +
                                  row.id());
    }
    std::string id = row.id();
    textLanguageCfgDic.emplace(std::move(id), std::move(row));
  }
}

std::string ConfigManager::GetTextLanguage(const std::string& Id,
                                           const std::vector<std::string>& args) {
  auto it = textLanguageCfgDic.find(Id);
  if (it == textLanguageCfgDic.end()) return Id;
  std::string text = args.empty() ? it->second.text() : FormatIndexed(it->second.text(), args);
  ReplaceAll(text, "\\n", "\n");
  ReplaceAll(text, "\\t", "\t");
  return text;
}
