#include "qel_core/text/thread_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace qel_core::text {
namespace {

struct NamedEngine final : FontRegistrar {
  std::expected<std::string, std::string> read_family_name(std::span<const std::uint8_t>) override { return "Family"; }
  std::expected<void, std::string> register_fonts(std::span<const std::uint8_t>) override { return {}; }
};

// Each case runs on a thread of its own, whose slot starts empty.
void on_fresh_thread(auto body) { std::thread(body).join(); }

// The first store into a thread's slot counts 0; each store after it
// replaces what was there (none too), counts one more and drops the
// engine it replaced. The slot answers what was stored last.
TEST(ThreadTextEngine, EachReplacementCountsAndDropsTheEngineItReplaced) {
  on_fresh_thread([] {
    EXPECT_EQ(thread_text_engine(), nullptr) << "nothing stored yet";
    auto first = std::make_shared<NamedEngine>();
    std::weak_ptr<NamedEngine> first_weak = first;
    EXPECT_EQ(store_thread_slot(first), 0u);
    EXPECT_EQ(thread_text_engine(), first);
    first.reset();
    EXPECT_FALSE(first_weak.expired()) << "the slot holds its engine";

    auto second = std::make_shared<NamedEngine>();
    EXPECT_EQ(store_thread_slot(second), 1u);
    EXPECT_TRUE(first_weak.expired()) << "the replaced engine is dropped";
    EXPECT_EQ(thread_text_engine(), second);

    EXPECT_EQ(store_thread_slot(nullptr), 2u) << "storing none replaces the engine too";
    EXPECT_EQ(thread_text_engine(), nullptr);
    EXPECT_EQ(store_thread_slot(second), 3u);
  });
}

// Threads do not share a slot, and a thread's slot lets its engine go when
// the thread ends.
TEST(ThreadTextEngine, EachThreadHasItsOwnSlot) {
  auto engine = std::make_shared<NamedEngine>();
  std::weak_ptr<NamedEngine> weak = engine;
  on_fresh_thread([engine = std::move(engine)]() mutable {
    EXPECT_EQ(store_thread_slot(std::move(engine)), 0u);
    on_fresh_thread([] { EXPECT_EQ(thread_text_engine(), nullptr) << "another thread sees none"; });
    EXPECT_NE(thread_text_engine(), nullptr);
  });
  EXPECT_TRUE(weak.expired()) << "the ended thread's slot released its engine";
}

// A thread-local made before the slot is released after it: using the
// slot from its destructor stops the thread instead of making a new slot.
TEST(ThreadTextEngineDeathTest, UsingTheSlotWhileTheThreadEndsStopsIt) {
  struct AsksLate {
    ~AsksLate() { (void)thread_text_engine(); }
  };
  EXPECT_DEATH(on_fresh_thread([] {
                 thread_local AsksLate asks;
                 (void)asks;
                 (void)store_thread_slot(std::make_shared<NamedEngine>());
               }),
               "the thread's text engine slot is used while the thread ends");
}

}  // namespace
}  // namespace qel_core::text
