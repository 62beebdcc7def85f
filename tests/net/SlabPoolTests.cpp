// Side-by-side placement of connection objects: blocks never overlap, freed ones are reused,
// and connections made one after another lie together however the heap is used between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/Connection_GS.h"
#include "net/SlabPool.h"

namespace nettest {
namespace {

using QelNet::SlabPool;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Blocks of each size, three slabs' worth: each is filled with its own byte, half are freed
// and taken again (the slabs' free lists), and every byte must still be its block's own.
TEST(SlabPool, BlocksKeepTheirBytesThroughFreesAndReuse) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{24}, std::size_t{208}, std::size_t{2048},
                                 std::size_t{4096}}) {
    SCOPED_TRACE(size);
    const std::size_t count = 3 * SlabPool::kSlabBytes / size + 7;
    std::vector<std::uint8_t*> blocks(count);
    const auto fill = [&](std::size_t i) {
      blocks[i] = static_cast<std::uint8_t*>(SlabPool::Allocate(size));
      ASSERT_EQ(Address(blocks[i]) % alignof(std::max_align_t), 0u);
      std::memset(blocks[i], static_cast<int>(i % 251), size);
    };
    for (std::size_t i = 0; i < count; ++i) fill(i);
    for (std::size_t i = 0; i < count; i += 2) SlabPool::Deallocate(blocks[i], size);
    for (std::size_t i = 0; i < count; i += 2) fill(i);
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<std::uint8_t> expected(size, static_cast<std::uint8_t>(i % 251));
      ASSERT_EQ(std::memcmp(blocks[i], expected.data(), size), 0) << "block " << i;
    }
    // Freed in an order that empties slabs in the middle of the list first.
    for (std::size_t i = count / 2; i < count; ++i) SlabPool::Deallocate(blocks[i], size);
    for (std::size_t i = 0; i < count / 2; ++i) SlabPool::Deallocate(blocks[i], size);
  }
}

TEST(SlabPool, ConnectionsMadeOneAfterAnotherLieTogether) {
  if (SlabPool::kPlain) GTEST_SKIP() << "every block comes from the heap under the address sanitizer";
  constexpr std::size_t kCount = 1000;
  std::vector<std::unique_ptr<Connection_GS>> connections;
  std::vector<std::string> between;
  for (std::size_t i = 0; i < kCount; ++i) {
    connections.push_back(std::make_unique<Connection_GS>());
    between.emplace_back(sizeof(Connection_GS) * 3, 'x');  // what a connection's start allocates
  }
  std::set<std::uintptr_t> slabs;
  for (const auto& c : connections) slabs.insert(Address(c.get()) / SlabPool::kSlabBytes);
  const std::size_t perSlab = SlabPool::kSlabBytes / sizeof(Connection_GS);
  EXPECT_LE(slabs.size(), kCount / perSlab + 2);
}

}  // namespace
}  // namespace nettest
