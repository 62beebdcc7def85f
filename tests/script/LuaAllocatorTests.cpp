// The machines' allocator: blocks keep their bytes through every kind of resize, each machine's
// count returns to nothing, and a machine made on it behaves as the auxiliary library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/script/LuaAllocator.h"
#include "platform/script/LuaMachine.h"

using script::LuaAllocator;
using script::LuaMachine;

TEST(LuaAllocator, ResizesKeepTheBytesAndTheCountsReturnToNothing) {
  // From size to size: within a class, across classes, between small and large blocks.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1, 8},     {8, 9},      {24, 20},    {120, 130}, {130, 129}, {256, 257}, {511, 512},
      {512, 513}, {513, 512},  {40, 4000},  {4000, 40}, {700, 9000}, {9000, 700}, {300, 1}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    LuaAllocator::Stats stats;
    auto* block = static_cast<unsigned char*>(LuaAllocator::Allocate(&stats, nullptr, LUA_TSTRING, from));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(stats.blocks, 1u);
    EXPECT_EQ(stats.bytes, LuaAllocator::BlockSize(from));
    EXPECT_GE(stats.bytes, from);
    for (std::size_t i = 0; i < from; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* moved = static_cast<unsigned char*>(LuaAllocator::Allocate(&stats, block, from, to));
    ASSERT_NE(moved, nullptr);
    for (std::size_t i = 0; i < std::min(from, to); ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    std::memset(moved, 0xAB, to);  // the whole new size is usable
    EXPECT_EQ(stats.bytes, LuaAllocator::BlockSize(to));
    EXPECT_EQ(stats.largeBytes, to > LuaAllocator::kSmallLimit ? to : 0);
    EXPECT_EQ(LuaAllocator::Allocate(&stats, moved, to, 0), nullptr);
    EXPECT_EQ(stats.blocks, 0u);
    EXPECT_EQ(stats.bytes, 0u);
    EXPECT_EQ(stats.largeBytes, 0u);
  }
}

TEST(LuaAllocator, FreedBlocksServeLaterOnesOfTheirClass) {
  LuaAllocator::Stats stats;
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) blocks.push_back(LuaAllocator::Allocate(&stats, nullptr, 0, 40));
  // Distinct, 8-byte aligned, not overlapping.
  std::vector<void*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sorted[i]) % 8, 0u);
    if (i > 0) ASSERT_GE(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]), 40);
  }
  for (void* b : blocks) LuaAllocator::Allocate(&stats, b, 40, 0);
  EXPECT_EQ(stats.bytes, 0u);
  // The next blocks of that class reuse the freed ones.
  void* again = LuaAllocator::Allocate(&stats, nullptr, 0, 33);
#ifndef QM_LUA_ALLOC_PLAIN
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
#endif
  LuaAllocator::Allocate(&stats, again, 33, 0);
}

namespace {

void AllocateBlocks(LuaAllocator::Stats& stats, std::vector<void*>& into, int count, std::size_t size) {
  for (int i = 0; i < count; ++i) into.push_back(LuaAllocator::Allocate(&stats, nullptr, 0, size));
}

void FreeBlocks(LuaAllocator::Stats& stats, std::vector<void*>& blocks, std::size_t size) {
  for (void* b : blocks) LuaAllocator::Allocate(&stats, b, size, 0);
  blocks.clear();
}

}  // namespace

// Robots move between threads, so a robot's blocks are often freed on another thread than the
// one that allocated them; and the threads that make machines ahead end once robots have started.
// Neither may leave free blocks with one thread while another carves new chunks.
#ifndef QM_LUA_ALLOC_PLAIN
TEST(LuaAllocator, BlocksFreedOnAThreadThatFreesMoreThanItAllocatesServeTheOthers) {
  constexpr int kBlocks = 20000;  // 2.5 MB of 128-byte blocks, more than a region
  LuaAllocator::Stats stats;
  std::vector<void*> blocks;
  AllocateBlocks(stats, blocks, kBlocks, 128);
  const std::size_t taken = LuaAllocator::ChunkBytes();
  // One thread that lives on frees them, this one allocates them again, three times over.
  std::atomic<int> handed{0};
  std::thread freer([&] {
    for (int round = 1; round <= 3; ++round) {
      handed.wait(2 * round - 2);
      FreeBlocks(stats, blocks, 128);
      handed = 2 * round;
      handed.notify_one();
    }
  });
  for (int round = 1; round <= 3; ++round) {
    handed = 2 * round - 1;
    handed.notify_one();
    handed.wait(2 * round - 1);
    AllocateBlocks(stats, blocks, kBlocks, 128);
  }
  freer.join();
  EXPECT_LE(LuaAllocator::ChunkBytes(), taken + 128 * 1024);
  FreeBlocks(stats, blocks, 128);
  EXPECT_EQ(stats.bytes, 0u);
}

TEST(LuaAllocator, AThreadThatEndsLeavesItsMemoryToTheNextOnes) {
  // Each thread takes fewer blocks than it would ever hand on while it runs.
  LuaAllocator::Stats stats;
  const std::size_t taken = LuaAllocator::ChunkBytes();
  for (int i = 0; i < 50; ++i) {
    std::thread([&] {
      std::vector<void*> blocks;
      AllocateBlocks(stats, blocks, 20, 200);
      FreeBlocks(stats, blocks, 200);
    }).join();
  }
  EXPECT_LE(LuaAllocator::ChunkBytes(), taken + 2 * 64 * 1024);
  EXPECT_EQ(stats.bytes, 0u);
}
#endif

TEST(LuaAllocator, AMachineCountsItsHeapAndWarnsAsTheAuxiliaryLibrary) {
  LuaMachine m;
  // The machine's count is Lua's own plus the rounding of small blocks to their class.
  auto expectCounted = [&] {
    EXPECT_GE(m.HeapStats().bytes, m.MemoryBytes());
    EXPECT_LT(m.HeapStats().bytes, m.MemoryBytes() + m.MemoryBytes() / 8);
  };
  expectCounted();
  const std::size_t before = m.HeapStats().bytes;
  m.DoString("BIG = {} for i = 1, 10000 do BIG[i] = tostring(i) .. 'x' end");
  EXPECT_GT(m.HeapStats().bytes, before + 10000 * 24);
  expectCounted();
  m.DoString("BIG = nil collectgarbage() collectgarbage()");
  expectCounted();

  // Warnings start off; "@on" turns them on, a message in parts ends with one line feed.
  testing::internal::CaptureStderr();
  m.DoString("warn('not shown') warn('@on') warn('one ', 'two') warn('@off') warn('hidden')");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lua warning: one two\n");
}
