// SPDX-License-Identifier: MIT
// The accounting allocator behind every heap block the system takes. Each
// block carries its size in a small header so that releasing it gives the
// bytes back to the budget; heap_left() is what the budget still allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace {

// Large enough that windows never need the swap file; tests set a small one.
constexpr size_t kDefaultBudget = size_t{256} << 20;

struct alignas(std::max_align_t) BlockHeader {
  size_t bytes;
};

std::mutex heap_mutex;
size_t budget = kDefaultBudget;
size_t taken = 0;

}  // namespace

bool heap_take(size_t bytes) {
  std::lock_guard lock(heap_mutex);
  if (bytes > budget || taken > budget - bytes) return false;
  taken += bytes;
  return true;
}

void heap_give(size_t bytes) {
  std::lock_guard lock(heap_mutex);
  taken -= bytes;
}

void* heap_alloc(size_t bytes) {
  // No block is so large that its header would wrap the size around.
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  if (!heap_take(bytes)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (header == nullptr) {
    heap_give(bytes);
    return nullptr;
  }
  header->bytes = bytes;
  return header + 1;
}

void heap_free(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  heap_give(header->bytes);
  std::free(header);
}

size_t heap_left() {
  std::lock_guard lock(heap_mutex);
  return taken >= budget ? 0 : budget - taken;
}

void heap_set_budget(size_t bytes) {
  std::lock_guard lock(heap_mutex);
  budget = bytes;
}

size_t heap_budget() {
  std::lock_guard lock(heap_mutex);
  return budget;
}

HeapBuffer HeapBuffer::allocate(size_t bytes) {
  HeapBuffer buffer;
  buffer.data_.reset(static_cast<uint8_t*>(heap_alloc(bytes)));
  if (buffer.data_) buffer.size_ = bytes;
  return buffer;
}
