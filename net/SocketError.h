#pragma once
#include <string>
#include <system_error>

namespace QelNet {

// Socket error codes as the scripts see them: the numbering in which would-block is 10035.
// The operating system's error numbers are mapped onto it by one table.
class SocketError {
 public:
  static constexpr int WouldBlock = 10035;
  // Code for an error number that has no counterpart in the numbering.
  static constexpr int Unknown = -1;

  // The code for an OS error number (errno); 0 stays 0.
  static int FromErrno(int osError);
  // The code for an error from the socket layer (the standard library's or asio's system
  // category, asio's resolver category); any other error maps to Unknown.
  static int FromError(const std::error_code& error);

  // Short message of an error, as the socket layer words it.
  static std::string Message(const std::error_code& error);
  // Full description: kind, code in the numbering above and message.
  static std::string FullText(const std::error_code& error);
};

}  // namespace QelNet
