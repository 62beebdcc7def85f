#pragma once
#include <asio/io_context.hpp>

namespace QelNet {

// The one io_context of the process, served by a small pool of I/O threads (2 to 4) shared by
// every connector. Started on first use; at process exit the threads are stopped and joined,
// and the context itself is left alone, so no completion runs during static destruction.
class NetIoContext {
 public:
  static asio::io_context& Get();
  static int ThreadCount();
};

}  // namespace QelNet
