#include "services/SignInReport.h"

#include "platform/engine/Debug.h"
#include "services/ScriptReport.h"

namespace services {

void SignInReport::Report(const char* adapter, const std::string& first, const std::string& second) {
  luaGame = GlobalScriptTable("LuaMain");
  luaLogin3rdUserInfo = ScriptFunction<void(const std::string&, const std::string&)>(luaGame, "Login3rdUserInfo");
  if (!luaLogin3rdUserInfo) return;
  try {
    luaLogin3rdUserInfo(first, second);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string(adapter) + ": LuaMain.Login3rdUserInfo failed: " +
                            Redacted(e.what(), {first, second}));
  }
}

}  // namespace services
