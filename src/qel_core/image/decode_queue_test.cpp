/*
 * Checks the decode thread count at both ends of its range: two processors still give one thread,
 * and five already reach the limit of four.
 */
#include "qel_core/image/decode_queue.h"

#include <gtest/gtest.h>

namespace qel_core::image {
namespace {

TEST(DecodeThreads, OneForEachProcessorButOneFromOneToFour) {
  struct Case {
    uint32_t processors;
    unsigned threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {8, 4}, {64, 4}};
  for (const Case& c : cases) EXPECT_EQ(decode_thread_count(c.processors), c.threads) << c.processors;
}

}  // namespace
}  // namespace qel_core::image
