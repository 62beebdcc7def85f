#pragma once
// The memory of every Lua machine. A Lua heap is mostly small blocks (strings, tables, closures,
// upvalues, small node and array parts), and Lua tells the size of every block it frees or
// resizes, so small blocks need no header of their own: blocks up to kSmallLimit bytes come from
// size classes (8-byte steps up to 128, 16 up to 256, 32 up to 512) carved from chunks that each
// thread keeps, and go back to that thread's free list of their class; what a thread holds above
// two batches of a class, and all it holds when it ends, goes to a list of that class that every
// thread takes from. Larger blocks come from malloc. Each machine keeps its own count of what it
// holds.
//
// Freed small blocks stay with the allocator for later machines (robot mode's heaps grow and
// shrink together); chunks are never given back. Built with the address or thread sanitizer,
// every block comes from malloc so that the sanitizer sees each one.
#include <lua.h>

#include <cstddef>

// Under the address and thread sanitizers every block comes from malloc: they follow each block
// (its bounds, and whose it is once freed) only through malloc and free. The build defines
// QM_LUA_ALLOC_PLAIN under the thread sanitizer, as its mark is taken away from code that uses
// the schema (schema/CMakeLists.txt).
#ifndef QM_LUA_ALLOC_PLAIN
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_LUA_ALLOC_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_LUA_ALLOC_PLAIN 1
#endif
#endif
#endif

namespace script {

class LuaAllocator {
 public:
  static constexpr std::size_t kSmallLimit = 512;

  // What one machine holds: bytes as handed out (small blocks counted at their class size) and
  // the number of blocks.
  struct Stats {
    std::size_t bytes = 0;
    std::size_t blocks = 0;
    std::size_t largeBytes = 0;  // of `bytes`, those in blocks above kSmallLimit (from malloc)
  };

  // A lua_Alloc; `ud` is the machine's Stats.
  static void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) noexcept;

  // Bytes of the chunks that small blocks are carved from, taken so far by every thread.
  static std::size_t ChunkBytes() noexcept;

  // The size a small request of `size` bytes takes (size itself above kSmallLimit).
  static std::size_t BlockSize(std::size_t size) noexcept;
};

}  // namespace script
