// Logger as scripts see it (Host.Logger): the three forwards to the engine log. A script may log
// any value: it is written in its text form, as tostring gives it (nil, numbers, booleans and
// tables included).
#include "host/Logger.h"
#include "platform/script/LuaBind.h"

namespace {

template <void (*Write)(std::string_view)>
int LogTextForm(lua_State* L) {
  // Taken before any host frame is entered: a failing __tostring raises a Lua error here.
  lua_settop(L, 1);  // a missing argument is nil
  size_t len = 0;
  const char* text = luaL_tolstring(L, 1, &len);
  const std::string_view message(text, len);
  return script::detail::Guarded(L, [message] {
    Write(message);
    return 0;
  });
}

}  // namespace

void Wrap_Logger() {
  script::ClassBuilder<Logger>("Logger")
      // The log takes entries from any thread.
      .Concurrent()
      .RawStatic("Log", &LogTextForm<&Logger::Log>)
      .RawStatic("LogWarning", &LogTextForm<&Logger::LogWarning>)
      .RawStatic("LogError", &LogTextForm<&Logger::LogError>)
      .Register();
}
