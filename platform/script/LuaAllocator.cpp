#include "platform/script/LuaAllocator.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Under the address and thread sanitizers every block comes from malloc: they follow each block
// (its bounds, and whose it is once freed) only through malloc and free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_LUA_ALLOC_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_LUA_ALLOC_PLAIN 1
#endif
#endif

namespace script {

namespace {

constexpr std::size_t kClasses = 32;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Class of a small size (1..kSmallLimit): 8-byte steps to 128, 16 to 256, 32 to 512.
constexpr std::size_t ClassOf(std::size_t size) {
  if (size <= 128) return (size + 7) / 8 - 1;
  if (size <= 256) return 16 + (size - 129) / 16;
  return 24 + (size - 257) / 32;
}

constexpr std::size_t ClassSize(std::size_t c) {
  if (c < 16) return (c + 1) * 8;
  if (c < 24) return 128 + (c - 15) * 16;
  return 256 + (c - 23) * 32;
}

static_assert(ClassOf(LuaAllocator::kSmallLimit) == kClasses - 1);
static_assert(ClassSize(kClasses - 1) == LuaAllocator::kSmallLimit);
static_assert(ClassSize(ClassOf(129)) == 144 && ClassSize(ClassOf(257)) == 288);

struct FreeBlock {
  FreeBlock* next;
};

// Chunks are cut from regions of 2 MB, aligned to their size and mapped for transparent huge
// pages where the system allows it: a frame of thousands of robot machines touches a few blocks
// of every machine, and with small pages nearly every one of those touches also missed the TLB.
constexpr std::size_t kRegionBytes = 2 * 1024 * 1024;
static_assert(kRegionBytes % kChunkBytes == 0);

// What is left of the current region, and the chunks taken so far; chunks are never given back.
std::mutex chunkLock;
char* regionNext = nullptr;
char* regionEnd = nullptr;
std::size_t chunkCount = 0;

// A new region, or null when the system has no memory for one.
char* MapRegion() noexcept {
  // Twice the size, so that an aligned region lies inside; the rest is given back at once.
  void* mapped = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kRegionBytes - 1) & ~(kRegionBytes - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t tail = aligned + kRegionBytes;
  if (tail < start + 2 * kRegionBytes) munmap(reinterpret_cast<void*>(tail), start + 2 * kRegionBytes - tail);
  auto* region = reinterpret_cast<char*>(aligned);
  // Without huge pages (switched off, or an older kernel) the region works with small ones.
  (void)madvise(region, kRegionBytes, MADV_HUGEPAGE);
  return region;
}

void* TakeChunk() noexcept {
  std::lock_guard guard(chunkLock);
  if (regionNext == regionEnd) {
    char* region = MapRegion();
    if (region == nullptr) return nullptr;
    regionNext = region;
    regionEnd = region + kRegionBytes;
  }
  void* chunk = regionNext;
  regionNext += kChunkBytes;
  ++chunkCount;
  return chunk;
}

// One thread's free lists and the rest of its current chunk. Trivially destructible, so that
// machines closed late in the process (from static destructors) still find it.
struct Pool {
  std::array<FreeBlock*, kClasses> free{};
  char* next = nullptr;
  char* end = nullptr;
};

thread_local constinit Pool pool;

void* Carve(std::size_t c) noexcept {
  if (FreeBlock* block = pool.free[c]) {
    pool.free[c] = block->next;
    return block;
  }
  const std::size_t size = ClassSize(c);
  if (static_cast<std::size_t>(pool.end - pool.next) < size) {
    // The rest of the old chunk goes to the free lists of the classes it fits.
    while (pool.end - pool.next >= 8) {
      const std::size_t rest = static_cast<std::size_t>(pool.end - pool.next);
      std::size_t fit = ClassOf(rest > LuaAllocator::kSmallLimit ? LuaAllocator::kSmallLimit : rest);
      if (ClassSize(fit) > rest) --fit;
      auto* block = reinterpret_cast<FreeBlock*>(pool.next);
      block->next = pool.free[fit];
      pool.free[fit] = block;
      pool.next += ClassSize(fit);
    }
    void* chunk = TakeChunk();
    if (chunk == nullptr) return nullptr;
    pool.next = static_cast<char*>(chunk);
    pool.end = pool.next + kChunkBytes;
  }
  void* block = pool.next;
  pool.next += size;
  return block;
}

void Release(void* ptr, std::size_t c) noexcept {
  auto* block = static_cast<FreeBlock*>(ptr);
  block->next = pool.free[c];
  pool.free[c] = block;
}

}  // namespace

std::size_t LuaAllocator::ChunkBytes() noexcept {
  std::lock_guard guard(chunkLock);
  return chunkCount * kChunkBytes;
}

std::size_t LuaAllocator::BlockSize(std::size_t size) noexcept {
#ifdef QM_LUA_ALLOC_PLAIN
  return size;
#else
  return size == 0 || size > kSmallLimit ? size : ClassSize(ClassOf(size));
#endif
}

void* LuaAllocator::Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) noexcept {
  auto* stats = static_cast<Stats*>(ud);
  // Without a block, osize tells the kind of object Lua makes, not a size.
  if (ptr == nullptr) osize = 0;
#ifdef QM_LUA_ALLOC_PLAIN
  void* result = nullptr;
  if (nsize == 0) {
    std::free(ptr);
  } else {
    result = std::realloc(ptr, nsize);
    // Lua counts on a block that shrinks staying where it is when the allocator cannot move it.
    if (result == nullptr && nsize > osize) return nullptr;
    if (result == nullptr) result = ptr;
  }
#else
  const bool oldSmall = osize != 0 && osize <= kSmallLimit;
  const bool newSmall = nsize != 0 && nsize <= kSmallLimit;
  void* result = nullptr;
  if (nsize == 0) {
    if (oldSmall) Release(ptr, ClassOf(osize)); else std::free(ptr);
  } else if (oldSmall && newSmall && ClassOf(osize) == ClassOf(nsize)) {
    result = ptr;
  } else if (!oldSmall && !newSmall) {
    result = std::realloc(ptr, nsize);
    if (result == nullptr && nsize > osize) return nullptr;
    if (result == nullptr) result = ptr;
  } else {
    result = newSmall ? Carve(ClassOf(nsize)) : std::malloc(nsize);
    if (result == nullptr && nsize > osize) return nullptr;
    if (result == nullptr) {
      // A block that shrinks keeps its place when no new one can be had: it is large enough,
      // and it is freed later under its new, smaller size.
      result = ptr;
    } else if (ptr != nullptr) {
      std::memcpy(result, ptr, osize < nsize ? osize : nsize);
      if (oldSmall) Release(ptr, ClassOf(osize)); else std::free(ptr);
    }
  }
#endif
  if (ptr != nullptr) {
    stats->bytes -= BlockSize(osize);
    if (osize > kSmallLimit) stats->largeBytes -= osize;
    --stats->blocks;
  }
  if (result != nullptr) {
    stats->bytes += BlockSize(nsize);
    if (nsize > kSmallLimit) stats->largeBytes += nsize;
    ++stats->blocks;
  }
  return result;
}

}  // namespace script
