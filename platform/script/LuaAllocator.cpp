#include "platform/script/LuaAllocator.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// Chunks are cut from regions of 2 MB, aligned to their size and mapped for transparent huge
// pages where the system allows it: a frame of thousands of robot machines touches a few blocks
// of every machine, and with small pages nearly every one of those touches also missed the TLB.
constexpr std::size_t kRegionBytes = 2 * 1024 * 1024;
static_assert(kRegionBytes % kChunkBytes == 0);

// The chunks taken so far; chunks are never given back.
std::mutex chunkLock;
std::size_t chunkCount = 0;

#ifndef QM_LUA_ALLOC_PLAIN
struct FreeBlock {
  FreeBlock* next;
};

// What is left of the current region (under chunkLock).
char* regionNext = nullptr;
char* regionEnd = nullptr;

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

// Free blocks move between threads in batches of kBatchBytes (at least 8 blocks). A thread keeps
// two lists of each class: the one it allocates from and frees to, and at most one full batch
// beside it. When the first fills up to a batch it becomes the spare, and the spare it replaces
// goes to the shared list of that class; a thread whose lists are empty takes a batch from there
// before it carves new blocks. Robots move between threads, and a robot's collector frees its
// blocks on the thread that runs it: without the shared lists the blocks a thread frees beyond
// what it allocates would stay with it while the others carve new chunks.
constexpr std::size_t kBatchBytes = 8 * 1024;

constexpr auto kBatchBlocks = [] {
  std::array<std::uint32_t, kClasses> blocks{};
  for (std::size_t c = 0; c < kClasses; ++c)
    blocks[c] = static_cast<std::uint32_t>(kBatchBytes / ClassSize(c) < 8 ? 8 : kBatchBytes / ClassSize(c));
  return blocks;
}();

struct Batch {
  FreeBlock* head;  // a list ending in null
  std::uint32_t blocks;
};

// The batches handed on by every thread, per class. Never destroyed: machines closed from
// static destructors still free into it.
struct Shared {
  std::mutex lock;
  std::vector<Batch> batches;
};
std::array<Shared, kClasses>& shared = *new std::array<Shared, kClasses>;

// One thread's lists, and the rest of its current chunk. Trivially destructible, so that
// machines closed late in the process (from static destructors) still find it.
struct Pool {
  std::array<FreeBlock*, kClasses> free{};
  std::array<std::uint32_t, kClasses> count{};  // blocks on `free`
  std::array<FreeBlock*, kClasses> spare{};     // a full batch, or null
  char* next = nullptr;
  char* end = nullptr;
};

thread_local constinit Pool pool;

// False when there is no memory to list the batch: the thread keeps it.
bool Share(std::size_t c, FreeBlock* head, std::uint32_t blocks) noexcept {
  std::lock_guard guard(shared[c].lock);
  try {
    shared[c].batches.push_back({head, blocks});
    return true;
  } catch (...) {
    return false;
  }
}

[[gnu::noinline]] void SetAside(std::size_t c) noexcept {
  if (pool.spare[c] != nullptr && !Share(c, pool.spare[c], kBatchBlocks[c])) return;  // `free` grows on
  pool.spare[c] = pool.free[c];
  pool.free[c] = nullptr;
  pool.count[c] = 0;
}

inline void Release(void* ptr, std::size_t c) noexcept {
  auto* block = static_cast<FreeBlock*>(ptr);
  block->next = pool.free[c];
  pool.free[c] = block;
  if (++pool.count[c] == kBatchBlocks[c]) SetAside(c);
}

void CutRest() noexcept {
  // The rest of the current chunk goes to the lists of the classes it fits.
  while (pool.end - pool.next >= 8) {
    const std::size_t rest = static_cast<std::size_t>(pool.end - pool.next);
    std::size_t fit = ClassOf(rest > LuaAllocator::kSmallLimit ? LuaAllocator::kSmallLimit : rest);
    if (ClassSize(fit) > rest) --fit;
    Release(pool.next, fit);
    pool.next += ClassSize(fit);
  }
  pool.next = pool.end = nullptr;
}

// A thread that ends hands every block it holds to the shared lists, the rest of its chunk
// included, so that nothing stays with a thread that is gone (the threads that make robot
// machines ahead end once the robots have started).
struct PoolOwner {
  ~PoolOwner() {
    CutRest();
    for (std::size_t c = 0; c < kClasses; ++c) {
      if (pool.spare[c] != nullptr && Share(c, pool.spare[c], kBatchBlocks[c])) pool.spare[c] = nullptr;
      if (pool.count[c] > 0 && Share(c, pool.free[c], pool.count[c])) {
        pool.free[c] = nullptr;
        pool.count[c] = 0;
      }
    }
  }
};

[[gnu::noinline]] bool Refill(std::size_t c) noexcept {
  thread_local PoolOwner owner;
  if (pool.spare[c] != nullptr) {
    pool.free[c] = pool.spare[c];
    pool.count[c] = kBatchBlocks[c];
    pool.spare[c] = nullptr;
    return true;
  }
  std::lock_guard guard(shared[c].lock);
  if (shared[c].batches.empty()) return false;
  pool.free[c] = shared[c].batches.back().head;
  pool.count[c] = shared[c].batches.back().blocks;
  shared[c].batches.pop_back();
  return true;
}

void* Carve(std::size_t c) noexcept {
  if (pool.free[c] != nullptr || Refill(c)) {
    FreeBlock* block = pool.free[c];
    pool.free[c] = block->next;
    --pool.count[c];
    return block;
  }
  const std::size_t size = ClassSize(c);
  if (static_cast<std::size_t>(pool.end - pool.next) < size) {
    CutRest();
    void* chunk = TakeChunk();
    if (chunk == nullptr) return nullptr;
    pool.next = static_cast<char*>(chunk);
    pool.end = pool.next + kChunkBytes;
  }
  void* block = pool.next;
  pool.next += size;
  return block;
}
#endif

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
