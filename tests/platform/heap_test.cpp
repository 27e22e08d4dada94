// SPDX-License-Identifier: MIT
// The budgeted heap: what a block takes comes back when it is released, a
// request beyond what is left is refused, and no request is so large that
// its bookkeeping wraps around.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { saved_budget_ = heap_budget(); }
  void TearDown() override { heap_set_budget(saved_budget_); }

 private:
  size_t saved_budget_ = 0;
};

TEST_F(Heap, ABlockTakesItsSizeAndGivesItBack) {
  heap_set_budget(heap_budget() - heap_left() + 1000);
  void* block = heap_alloc(600);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 600);
  EXPECT_EQ(heap_left(), 400u);
  EXPECT_EQ(heap_alloc(401), nullptr);
  EXPECT_EQ(heap_left(), 400u) << "a refused request takes nothing";
  {
    HeapBuffer rest = HeapBuffer::allocate(400);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest.size(), 400u);
    EXPECT_EQ(heap_left(), 0u);
  }
  EXPECT_EQ(heap_left(), 400u);
  heap_free(block);
  EXPECT_EQ(heap_left(), 1000u);
  // A budget below what is taken leaves nothing, not a wrapped-around lot.
  block = heap_alloc(600);
  ASSERT_NE(block, nullptr);
  heap_set_budget(heap_budget() - 500);
  EXPECT_EQ(heap_left(), 0u);
  heap_free(block);
}

TEST_F(Heap, ARequestTooLargeForAnyMemoryIsRefusedEvenWithoutALimit) {
  heap_set_budget(SIZE_MAX);
  for (size_t bytes : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 8}) {
    void* block = heap_alloc(bytes);
    EXPECT_EQ(block, nullptr) << bytes;
    heap_free(block);
  }
  EXPECT_FALSE(HeapBuffer::allocate(SIZE_MAX - 8));
}

}  // namespace
