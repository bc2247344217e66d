/*
 * Exercises the per-thread empty record that empty_run_slot returns: its contents, its sharing
 * within a thread, its separation between threads, and the failure once a thread is ending. The
 * tests join their threads before reading what those wrote, so no locking is needed.
 */
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "qel_core/text/text_system.h"

namespace qel_core::text {
namespace {

SharedTextParams empty_now() {
  std::expected<SharedTextParams, std::string_view> got = empty_run_slot();
  EXPECT_TRUE(got.has_value());
  // On failure the caller gets null rather than a dereferenced error.
  return got ? *got : nullptr;
}

TEST(EmptyRunSlot, OneEmptyRecordPerThreadThatEachCallerShares) {
  const SharedTextParams first = empty_now();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->styled.text.empty());
  EXPECT_TRUE(first->styled.runs.empty());
  EXPECT_FALSE(first->styled.base_style.has_value()) << "every style unset: it inherits everything";
  EXPECT_TRUE(first->attachment_ids.empty());
  EXPECT_FALSE(first->selectable);
  const long held = first.use_count();
  const SharedTextParams second = empty_now();
  EXPECT_EQ(second, first);
  EXPECT_EQ(first.use_count(), held + 1) << "each caller takes its own reference";

  SharedTextParams other;
  std::weak_ptr<const TextParams> other_weak;
  std::thread([&] {
    other = empty_now();
    other_weak = other;
  }).join();
  EXPECT_NE(other, first) << "another thread makes its own";
  // Drops the last reference held here, so the weak pointer expires only if the ended thread's
  // slot let go too.
  other.reset();
  EXPECT_TRUE(other_weak.expired()) << "the thread's slot released it when the thread ended";
}

// A thread-local made before the slot is released after it: asked from its
// destructor, the slot fails instead of making a new record.
TEST(EmptyRunSlot, ACallWhileTheThreadReleasesItsSlotFails) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables, and the destructor writes here.
  static std::optional<std::expected<SharedTextParams, std::string_view>> late_answer;
  struct AsksLate {
    ~AsksLate() { late_answer = empty_run_slot(); }
  };
  std::thread([] {
    thread_local AsksLate asks;
    (void)asks;
    (void)empty_now();
  }).join();
  ASSERT_TRUE(late_answer.has_value());
  ASSERT_FALSE(late_answer->has_value());
  EXPECT_EQ(late_answer->error(), "the thread's empty text record is asked for while the thread ends");
}

}  // namespace
}  // namespace qel_core::text
