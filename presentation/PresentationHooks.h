#pragma once
// What the presentation components need from the layers above them (the script bridge and the
// game's settings), given as functions by the host at start-up. An empty function stands for
// "not there": no script machine, no text function bound yet, and so on.
#include <functional>
#include <string>
#include <string_view>

#include "platform/script/LuaTable.h"

struct PresentationHooks {
  using TextFunction = std::function<std::string(const std::string&)>;

  // A global table of the main script machine (null table when absent or no machine).
  std::function<script::LuaTable(std::string_view name)> globalTable;
  // The scripts' display-text function once they have bound it (empty before).
  std::function<TextFunction()> textFunction;
  // The current display language, an ELanguage value.
  std::function<int()> language;
  // A full garbage collection of what the scripts no longer hold.
  std::function<void()> collectGarbage;

  static PresentationHooks& Get() {
    static PresentationHooks hooks;
    return hooks;
  }
};
