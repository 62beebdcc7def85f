#include "net/SlabPool.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace QelNet {
namespace {

constexpr bool kPlain = SlabPool::kPlain;
constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = SlabPool::kLargestBlock / kStep;

struct SizeClass;

// The head of a slab (at its start, which the slab's alignment lets a block find); its blocks
// follow.
struct alignas(64) Slab {
  SizeClass* sizeClass;
  std::size_t used;
  // Blocks handed out from the start of the slab's room so far; freed ones wait in `free`, each
  // holding the next.
  std::size_t carved;
  void* free;
  // In its class's list of slabs that have room.
  Slab* prev;
  Slab* next;

  std::uint8_t* Block(std::size_t index, std::size_t blockSize) {
    return reinterpret_cast<std::uint8_t*>(this + 1) + index * blockSize;
  }
};

struct SizeClass {
  std::size_t capacity = 0;  // blocks per slab, set with the class's first slab
  std::size_t slabs = 0;
  Slab* open = nullptr;  // slabs with room

  void Link(Slab* slab) {
    slab->prev = nullptr;
    slab->next = open;
    if (open) open->prev = slab;
    open = slab;
  }
  void Unlink(Slab* slab) {
    if (slab->prev) slab->prev->next = slab->next;
    else open = slab->next;
    if (slab->next) slab->next->prev = slab->prev;
  }
};

struct State {
  std::mutex lock;
  SizeClass classes[kClasses];
};

// Never destroyed: objects that live to the process end (the connection singletons) are freed
// after every static destructor, or never.
State& TheState() {
  static State* state = new State;
  return *state;
}

constexpr std::align_val_t kSlabAlign{SlabPool::kSlabBytes};

}  // namespace

void* SlabPool::Allocate(std::size_t size) {
  if (kPlain || size > kLargestBlock) return ::operator new(size);
  const std::size_t blockSize = size == 0 ? kStep : (size + kStep - 1) / kStep * kStep;
  State& state = TheState();
  const std::lock_guard lock(state.lock);
  SizeClass& sizeClass = state.classes[blockSize / kStep - 1];
  Slab* slab = sizeClass.open;
  if (!slab) {
    slab = static_cast<Slab*>(::operator new(kSlabBytes, kSlabAlign));
    sizeClass.capacity = (kSlabBytes - sizeof(Slab)) / blockSize;
    *slab = Slab{&sizeClass, 0, 0, nullptr, nullptr, nullptr};
    ++sizeClass.slabs;
    sizeClass.Link(slab);
  }
  void* block = slab->free;
  if (block) slab->free = *static_cast<void**>(block);
  else block = slab->Block(slab->carved++, blockSize);
  if (++slab->used == sizeClass.capacity) sizeClass.Unlink(slab);
  return block;
}

void SlabPool::Deallocate(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (kPlain || size > kLargestBlock) return ::operator delete(block);
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
  const std::lock_guard lock(TheState().lock);
  SizeClass& sizeClass = *slab->sizeClass;
  *static_cast<void**>(block) = slab->free;
  slab->free = block;
  if (slab->used-- == sizeClass.capacity) sizeClass.Link(slab);
  if (slab->used == 0 && sizeClass.slabs > 1) {
    sizeClass.Unlink(slab);
    --sizeClass.slabs;
    ::operator delete(slab, kSlabAlign);
  }
}

}  // namespace QelNet
