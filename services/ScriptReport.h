#pragma once
// How the platform service adapters reach the scripts: the global script table and its function
// are looked up afresh at every report, through the main machine; anything missing (no machine
// yet, no such table, a field that is not a function) reads as null and the report is skipped.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/script/LuaTable.h"

namespace services {

script::LuaTable GlobalScriptTable(std::string_view name);

template <class F>
script::LuaFunction<F> ScriptFunction(const script::LuaTable& table, std::string_view name) {
  if (!table) return {};
  try {
    return table.GetFunction<F>(name);
  } catch (const std::exception&) {
    return {};
  }
}

// The text with every non-empty secret in it replaced by "***" (for script errors that may
// quote what the script was given).
std::string Redacted(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace services
