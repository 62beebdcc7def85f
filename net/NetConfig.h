#pragma once
// Settings of the network library that the application host owns and writes at start-up.
#include <cstdint>

namespace QelNet {

struct NetConfig {
  // Payload bytes that one connection's receive queue may hold before its connector stops
  // reading (TCP flow control then holds the server back); reading resumes once the main
  // thread has delivered the queue down to half of it. A frame that passes the limit is still
  // queued whole, so a queue holds less than this plus one frame (under 512 KiB). Read when a
  // connection attempt starts.
  static inline std::uint64_t maxReceiveQueueBytes = 4ull << 20;
};

}  // namespace QelNet
