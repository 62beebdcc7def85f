#pragma once
// A Lua error that reached the host: the error value as text and the Lua traceback at the point
// where it was raised.
#include <stdexcept>
#include <string>

namespace script {

class LuaError : public std::runtime_error {
 public:
  LuaError(std::string message, std::string traceback);

  const std::string& Message() const { return message_; }
  const std::string& Traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace script
