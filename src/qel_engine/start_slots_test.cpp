// The library slot while the runner's main thread builds the library
// beside the UI thread's start.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "qel_engine/start_slots.h"

namespace qel_engine::start {
namespace {

ComponentLibrary named(const char* name) {
  ComponentLibrary library;
  library.ui_set_name = name;
  return library;
}

class StartSlotsTest : public ::testing::Test {
 protected:
  void TearDown() override { reset_for_testing(); }
};

// A reader that comes while the library is expected waits for its store and
// gets that list, not the one stored before nor none; once stored, reads
// answer at once again.
TEST_F(StartSlotsTest, AReaderWaitsForAnExpectedLibraryAndGetsWhatIsStored) {
  struct Case {
    const char* name;
    bool stored_before;
  };
  for (const Case c : {Case{"nothing stored before", false}, Case{"another list stored before", true}}) {
    SCOPED_TRACE(c.name);
    reset_for_testing();
    if (c.stored_before) store_libraries({named("before")});
    expect_libraries();
    std::atomic<bool> answered{false};
    std::optional<LibraryList> seen;
    std::thread reader([&] {
      seen = read_libraries();
      answered.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(answered.load()) << "the reader waits while the library is being built";
    store_libraries({named("qel/base")});
    reader.join();
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].ui_set_name, "qel/base");
    const std::optional<LibraryList> again = read_libraries();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)[0].ui_set_name, "qel/base");
  }
}

// Without an expectation a read answers at once, with nothing when nothing
// was stored; a reset drops an expectation, so no later reader waits for a
// store that will not come.
TEST_F(StartSlotsTest, ReadsAnswerAtOnceWhenNothingIsExpected) {
  reset_for_testing();
  EXPECT_FALSE(read_libraries().has_value());
  expect_libraries();
  reset_for_testing();
  EXPECT_FALSE(read_libraries().has_value());
}

}  // namespace
}  // namespace qel_engine::start
