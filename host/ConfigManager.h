#pragma once
// Loads the host's own tables: the server list into GameMain's IPConfig, and the language text
// table that the edit-time preview reads through GetTextLanguage. Also a scene component that
// records itself as Instance when it wakes (nothing in the host uses that instance).
// Main thread only.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Component.h"
#include "schema/pb_game.pb.h"

class GameMain;
class IPConfig;

class ConfigManager : public engine::Component {
 public:
  static constexpr const char* kServerListPath = "Assets/RawResources/Config/ServerList.txt";
  static constexpr const char* kTextLanguagePath = "Assets/RawResources/Config/TextLanguage.txt";

  ~ConfigManager() override;
  static ConfigManager* Instance() { return instance; }

  // The rows of the last server-list load.
  static inline std::vector<pb_game::CfgServerList> serverListCfgArr;
  // The language text table, by text id.
  static inline std::unordered_map<std::string, pb_game::CfgTextLanguage> textLanguageCfgDic;

  // Reads the server list (the editor's file reader inside the editor, the text asset elsewhere)
  // and replaces gameMain.IpCfg's entries with its rows. A table that cannot be read changes
  // nothing. An Id, PortMin or PortMax that is not a 32-bit whole number throws
  // IntParse::FormatError; the rows before it stay in serverListCfgArr and IpCfg is untouched.
  static void LoadServerListCfg(GameMain& gameMain);
  static void LoadServerListCfg(IPConfig& ipCfg);

  // Reads the language text table for GameMain's current language. A repeated id is logged as
  // an error and throws std::invalid_argument; the rows before it stay.
  static void LoadTextLanguageCfg();

  // The text of Id: with args, its {0}, {1}, ... placeholders filled ({{ and }} are literal
  // braces; a malformed placeholder or one past args throws std::invalid_argument); then every
  // backslash-n becomes a line feed and every backslash-t a tab. An unknown Id is returned as it
  // is.
  static std::string GetTextLanguage(const std::string& Id, const std::vector<std::string>& args);

 protected:
  void Awake() override;

 private:
  static inline ConfigManager* instance = nullptr;
};
