// The machines' allocator: blocks keep their bytes through every kind of resize, each machine's
// count returns to nothing, and a machine made on it behaves as the auxiliary library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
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
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
#endif
  LuaAllocator::Allocate(&stats, again, 33, 0);
}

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
