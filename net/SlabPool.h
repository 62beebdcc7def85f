#pragma once
// Side-by-side placement for the objects that a frame visits one after another: every
// connection's Update runs once a frame, and with thousands of connections a loop over objects
// scattered through the heap (each one between its connector, its queue and their buffers)
// misses a page and a cache line per object. Objects of one size come from 64 KiB slabs that hold
// nothing else, so such a loop reads consecutive memory.
//
// Any thread; one lock, taken only to place or free an object. A slab that empties is given back
// unless it is the last one of its size. Blocks above kLargestBlock, and every block under the
// address sanitizer (which follows blocks only through the heap), come from operator new.
#include <cstddef>

namespace QelNet {

class SlabPool {
 public:
  static constexpr std::size_t kSlabBytes = 64 * 1024;
  static constexpr std::size_t kLargestBlock = 2048;
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPlain = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kPlain = true;
#else
  static constexpr bool kPlain = false;
#endif
#else
  static constexpr bool kPlain = false;
#endif

  // A block of at least size bytes, aligned as operator new aligns; throws std::bad_alloc.
  static void* Allocate(std::size_t size);
  // Frees a block from Allocate of the same size.
  static void Deallocate(void* block, std::size_t size) noexcept;
};

}  // namespace QelNet
