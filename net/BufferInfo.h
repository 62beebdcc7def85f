#pragma once
#include <cstdint>

namespace QelNet {

// The frame being read: id and length from its header, payload bytes read so far.
struct BufferInfo {
  std::uint32_t nBufferId = 0;
  std::int32_t nBufferSize = 0;
  std::int32_t nReadSize = 0;
};

}  // namespace QelNet
