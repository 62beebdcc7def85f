#pragma once
#include <asio/io_context.hpp>

namespace QelNet {

// The one io_context of the process, run by one I/O thread shared by every connector, robot
// connections included; every completion runs there. Started on first use; at process exit the
// thread is stopped and joined, and the context itself is left alone, so no completion runs
// during static destruction.
//
// One thread, because every payload goes on to the main thread anyway: reading and framing
// cost less than delivering, so a second I/O thread adds no throughput, and each thread that
// sleeps between messages costs a wake-up per message on both ends of the connection.
class NetIoContext {
 public:
  static asio::io_context& Get();
};

}  // namespace QelNet
