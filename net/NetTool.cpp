#include "net/NetTool.h"

#include <string>

#include "platform/engine/Debug.h"

namespace QelNet {
namespace {

constexpr std::string_view kPrefix = "QelNet - ";

void Write(engine::LogType type, std::string_view message) {
  std::string line;
  line.reserve(kPrefix.size() + message.size());
  line.append(kPrefix).append(message);
  engine::Debug::Write(type, line);
}

}  // namespace

void NetTool::Log(std::string_view message) { Write(engine::LogType::Log, message); }
void NetTool::LogWarning(std::string_view message) { Write(engine::LogType::Warning, message); }
void NetTool::LogError(std::string_view message) { Write(engine::LogType::Error, message); }

}  // namespace QelNet
