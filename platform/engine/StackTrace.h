#pragma once
// Stack trace texts for log entries and failure reports.
#include <exception>
#include <string>

namespace engine {

class StackTrace {
 public:
  // The calling thread's stack, one frame a line (no line end after the last), skipping the innermost skip frames (this
  // function included). Safe to call from any thread; logs nothing.
  static std::string Capture(int skip = 1, int maxFrames = 48);
  // Type name and message of a stored exception ("std::runtime_error", its what()).
  static std::string ExceptionTypeName(const std::exception_ptr& failure);
  static std::string ExceptionMessage(const std::exception_ptr& failure);
  // Readable form of a mangled type name.
  static std::string Demangle(const char* mangledName);
};

}  // namespace engine
