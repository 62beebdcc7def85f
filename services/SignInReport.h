#pragma once
// The report both sign-in adapters make: LuaMain.Login3rdUserInfo(first, second), looked up at
// every report and skipped when missing. The texts (tokens, e-mail addresses, ids) go only to
// the script function, never to the log.
#include <string>

#include "platform/script/LuaTable.h"

namespace services {

struct SignInReport {
  script::LuaTable luaGame;
  script::LuaFunction<void(const std::string&, const std::string&)> luaLogin3rdUserInfo;

  void Report(const char* adapter, const std::string& first, const std::string& second);
};

}  // namespace services
