#pragma once
// The runtime's notice of failures that no code caught. Subscribers are called on the thread of
// the failure. A failure that ends the process (std::terminate) is reported with isTerminating
// set, once the terminate handler is installed, before the process aborts.
#include <exception>
#include <functional>
#include <string>

namespace engine {

struct UnhandledFailureInfo {
  std::string sender;   // text form of what reported the failure
  std::string message;  // the failure's message
  std::string text;     // full text: kind, message and stack trace
  bool isTerminating = false;
};

class UnhandledFailure {
 public:
  using Handler = std::function<void(const UnhandledFailureInfo&)>;

  static int Subscribe(Handler handler);
  static void Unsubscribe(int id);
  static void Raise(const UnhandledFailureInfo& info);
  // Builds the notice from a stored exception (stack trace of the calling thread) and raises it.
  static void Report(const std::exception_ptr& failure, std::string sender, bool isTerminating);

  // Installs the std::terminate handler that reports the failure, then aborts. Once per process;
  // later calls do nothing.
  static void InstallTerminateHandler();
};

}  // namespace engine
