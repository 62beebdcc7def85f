#pragma once
// Constants of the wire framing shared by the connector and its owners.
#include <cstdint>
#include <vector>

namespace QelNet {

// A byte array as it crosses the network library: payloads, frames and queued sends.
using ByteArray = std::vector<std::uint8_t>;

struct NetDefine {
  // Bytes of a frame header: frame id (uint32 LE) then payload length (int32 LE).
  static constexpr int HEAD_LENGTH = 8;
  // Exclusive upper bound of a payload length in both directions; also the size asked for the
  // socket's send and receive buffers.
  static constexpr int BUFFER_LENGTH = 0x80000;
};

}  // namespace QelNet
