#pragma once
#include <string_view>

namespace QelNet {

// The network library's log lines: "QelNet - " + message, straight to the engine log.
class NetTool {
 public:
  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
};

}  // namespace QelNet
