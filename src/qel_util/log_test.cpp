/*
 * Checks which records reach a logger and what they carry. Records pass two filters in turn, the
 * global maximum level and then the logger's own enabled. An argument that counts its formattings
 * shows that a refused record is never formatted. The installed logger is process-wide state, so
 * the fixture clears it around each test.
 */
#include "qel_util/log.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

// Counts how often it is formatted.
struct Expensive {
  // A pointer, because the formatter gets the value as const and still has to count.
  int* formats;
};

}  // namespace

template <>
struct fmt::formatter<Expensive> : fmt::formatter<int> {
  auto format(const Expensive& e, fmt::format_context& ctx) const {
    ++*e.formats;
    // Prints 42 whatever the value, so "value {}" comes out as "value 42".
    return fmt::formatter<int>::format(42, ctx);
  }
};

namespace qel_util::log {
namespace {

// Owns its strings: a Record's message is a view of emit's buffer, which is gone once the call
// returns.
struct Captured {
  Level level;
  std::string target;
  std::string message;
  std::string file;
  unsigned line;
};

// Takes records up to its own level and refuses one target.
class RecordingLogger : public Logger {
 public:
  explicit RecordingLogger(Level own_max = Level::Trace) : own_max_(own_max) {}
  bool enabled(Level level, std::string_view target) const override {
    // Severity falls as the number grows, so own_max_ Info (3) takes Warn (2) and refuses Debug
    // (4).
    return level <= own_max_ && target != "qel_core::noisy";
  }
  void log(const Record& r) override {
    records.push_back({r.level, std::string(r.target), std::string(r.message), r.location.file_name(), r.location.line()});
  }
  std::vector<Captured> records;

 private:
  Level own_max_;
};

// Without the reset before a test, a logger left installed would make set_logger return false. The
// reset after it drops the pointer to a logger that lived in the test's body.
class LogTest : public testing::Test {
 protected:
  void SetUp() override { reset_for_testing(); }
  void TearDown() override { reset_for_testing(); }
};

TEST_F(LogTest, RecordsGoNowhereBeforeALoggerIsSet) {
  EXPECT_EQ(logger(), nullptr);
  EXPECT_FALSE(would_log(Level::Error, "qel_util::log"));
  int formats = 0;
  // The macro tests would_log before it evaluates its arguments, so the Expensive is not even
  // built.
  QEL_ERROR("qel_util::log", "{}", Expensive{&formats});
  EXPECT_EQ(formats, 0);
}

TEST_F(LogTest, OnlyTheFirstLoggerIsInstalled) {
  RecordingLogger first, second;
  EXPECT_TRUE(set_logger(&first, Level::Info));
  EXPECT_FALSE(set_logger(&second, Level::Trace));
  EXPECT_EQ(logger(), &first);
  EXPECT_EQ(max_level(), Level::Info);  // the second call changed nothing
  QEL_INFO("qel_util::log", "to the first");
  EXPECT_EQ(first.records.size(), 1u);
  EXPECT_TRUE(second.records.empty());
}

TEST_F(LogTest, MaxLevelAndLoggerFilterDecide) {
  RecordingLogger rec(Level::Debug);
  ASSERT_TRUE(set_logger(&rec, Level::Info));
  EXPECT_TRUE(would_log(Level::Error, "a"));
  EXPECT_TRUE(would_log(Level::Info, "a"));
  EXPECT_FALSE(would_log(Level::Debug, "a"));  // above the global maximum
  EXPECT_FALSE(would_log(Level::Info, "qel_core::noisy"));  // refused by the logger
  QEL_DEBUG("a", "dropped");
  QEL_TRACE("a", "dropped");
  QEL_WARN("qel_core::noisy", "dropped");
  QEL_ERROR("a", "kept {}", 1);
  QEL_WARN("b", "kept {}", 2);
  QEL_INFO("c", "kept {}", 3);
  ASSERT_EQ(rec.records.size(), 3u);
  EXPECT_EQ(rec.records[0].level, Level::Error);
  EXPECT_EQ(rec.records[0].message, "kept 1");
  EXPECT_EQ(rec.records[1].level, Level::Warn);
  EXPECT_EQ(rec.records[1].target, "b");
  EXPECT_EQ(rec.records[2].message, "kept 3");
}

// Off is 0 and Error is 1, so even an error exceeds the maximum and the logger is not asked.
TEST_F(LogTest, MaxLevelOffPassesNothing) {
  RecordingLogger rec;
  ASSERT_TRUE(set_logger(&rec, Level::Off));
  EXPECT_FALSE(would_log(Level::Error, "a"));
  QEL_ERROR("a", "dropped");
  EXPECT_TRUE(rec.records.empty());
}

TEST_F(LogTest, MessagesAreFormattedOnlyWhenTaken) {
  RecordingLogger rec(Level::Info);
  // The global maximum lets everything through here, which leaves each refusal below to the
  // logger's enabled.
  ASSERT_TRUE(set_logger(&rec, Level::Trace));
  int formats = 0;
  QEL_DEBUG("qel_util::log", "value {}", Expensive{&formats});  // the logger refuses Debug
  QEL_INFO("qel_core::noisy", "value {}", Expensive{&formats});
  EXPECT_EQ(formats, 0);
  // The macro takes source_location::current() where it is expanded, so the record must name the
  // caller's line, the one after this, and not a line of log.h.
  const unsigned line = __LINE__ + 1;
  QEL_INFO("qel_util::log", "value {}", Expensive{&formats});
  EXPECT_EQ(formats, 1);
  ASSERT_EQ(rec.records.size(), 1u);
  EXPECT_EQ(rec.records[0].message, "value 42");
  EXPECT_EQ(rec.records[0].target, "qel_util::log");
  EXPECT_EQ(rec.records[0].line, line);
  EXPECT_TRUE(rec.records[0].file.ends_with("log_test.cpp")) << rec.records[0].file;
}

// Needs no fixture, as level_name reads no shared state.
TEST(LogLevel, NamesAreFixed) {
  const std::vector<std::pair<Level, std::string_view>> cases = {
      {Level::Off, "OFF"},     {Level::Error, "ERROR"}, {Level::Warn, "WARN"},
      {Level::Info, "INFO"},   {Level::Debug, "DEBUG"}, {Level::Trace, "TRACE"},
  };
  for (auto [level, name] : cases) EXPECT_EQ(level_name(level), name);
}

}  // namespace
}  // namespace qel_util::log
