#include "platform/script/LuaError.h"

namespace script {

namespace {
std::string Compose(const std::string& message, const std::string& traceback) {
  if (traceback.empty()) return message;
  return message + "\n" + traceback;
}
}  // namespace

LuaError::LuaError(std::string message, std::string traceback)
    : std::runtime_error(Compose(message, traceback)),
      message_(std::move(message)),
      traceback_(std::move(traceback)) {}

}  // namespace script
