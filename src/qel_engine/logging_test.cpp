/*
 * Pins down the logging module from outside: directive parsing, the level rule, timestamps,
 * appending and rotating "app.log", the logger that ties these together, and the panic hook. The
 * sections build on one another: parsed directives feed LevelRule, and Logger uses the rule to
 * gate both the file and a sink callback. File tests run in a fresh directory per test and read
 * the results back from disk. The write_line tests pass the time in as an argument, so pauses are
 * tested without sleeping. Tests that need a second thread use futures or promises to fix the
 * order of events.
 */
#include "qel_engine/logging.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <future>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_engine/logging_test_support.h"
#include "qel_util/thread.h"

namespace qel_engine::logging {
namespace {

using qel_util::log::Level;
using qel_util::log::Record;
using testing::matches;
using testing::TempDirTest;
using ::testing::UnorderedElementsAreArray;
using namespace std::chrono_literals;

// The source location is taken inside this helper, so records built here carry this line as their
// origin, not the test's. No test here checks the location.
Record record(Level level, std::string_view target, std::string_view message) {
  return Record{level, target, message, std::source_location::current()};
}

// ---------------------------------------------------------------------------
// Directives

struct DirectiveCase {
  std::string_view text;
  // Compared without regard to order, but the number of entries must agree, so a replaced
  // directive that lingered beside its successor would fail the case.
  std::vector<LogDirective> directives;
  // Unset both when the text has no "/" and when nothing follows it, as in "warn/".
  std::optional<std::string> message_filter;
};

TEST(ParseDirectives, ReadsItemsLevelsAndTheMessageFilter) {
  const DirectiveCase cases[] = {
      // No directive at all: errors only.
      {"", {{std::nullopt, Level::Error}}, std::nullopt},
      {" , ,", {{std::nullopt, Level::Error}}, std::nullopt},
      {"/timeout", {{std::nullopt, Level::Error}}, "timeout"},
      {"warn", {{std::nullopt, Level::Warn}}, std::nullopt},
      {"off", {{std::nullopt, Level::Off}}, std::nullopt},
      {"qel_core=debug,warn", {{"qel_core", Level::Debug}, {std::nullopt, Level::Warn}}, std::nullopt},
      // A bare target gets every level.
      {"qel_core", {{"qel_core", Level::Trace}}, std::nullopt},
      // Level names in any case; target names as written.
      {"Qel_Core=DeBuG,ERROR", {{"Qel_Core", Level::Debug}, {std::nullopt, Level::Error}}, std::nullopt},
      // The last directive of a target counts.
      {"a=info,b=trace,a=off", {{"b", Level::Trace}, {"a", Level::Off}}, std::nullopt},
      {"info,error", {{std::nullopt, Level::Error}}, std::nullopt},
      // White space around items is ignored.
      {" a = warn , b ", {{"a", Level::Warn}, {"b", Level::Trace}}, std::nullopt},
      // The first "/" ends the list; the rest is the filter, verbatim.
      {"js=info/a/b c", {{"js", Level::Info}}, "a/b c"},
      {"warn/", {{std::nullopt, Level::Warn}}, std::nullopt},
  };
  for (const DirectiveCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    qel_util::Result<DirectiveFilter> parsed = parse_directives(c.text);
    // Stops the test here on failure, because the lines below read the parsed value.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_THAT(parsed->directives, UnorderedElementsAreArray(c.directives));
    EXPECT_EQ(parsed->message_filter, c.message_filter);
  }
}

// The message quotes the faulty item alone: "warn,a=loud" blames 'a=loud' and not the valid "warn"
// before it, and "x=loud/timeout" is quoted without its filter. The texts are compared in full, so
// a change of wording in the parser must be repeated here and in the logger's fallback test.
TEST(ParseDirectives, DescribesTheFirstFaultyItem) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a=b=c", "'a=b=c' has more than one '='"},
      {"=info", "'=info' names no target before '='"},
      {"qel_core=", "'qel_core=' names no level after '='"},
      {"warn,a=loud", "'loud' in 'a=loud' is not a level (off, error, warn, info, debug, trace)"},
      {"x=loud/timeout", "'loud' in 'x=loud' is not a level (off, error, warn, info, debug, trace)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(std::string(text));
    qel_util::Result<DirectiveFilter> parsed = parse_directives(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, message);
  }
}

// ---------------------------------------------------------------------------
// The level rule

LevelRule rule_from(std::string_view text) {
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
  // with EXPECT_TRUE and an empty directive list stands in, letting the function still return a
  // rule.
  qel_util::Result<DirectiveFilter> parsed = parse_directives(text);
  EXPECT_TRUE(parsed.has_value());
  return LevelRule::from_directives(parsed ? parsed->directives : std::vector<LogDirective>{});
}

struct LevelCase {
  Level level;
  std::string_view target;
  bool passes;
};

// The scoped trace adds the level and target to a failure message; without it a failed EXPECT_EQ
// would show just two booleans and this shared line.
void expect_levels(const LevelRule& rule, std::initializer_list<LevelCase> cases) {
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", qel_util::log::level_name(c.level), c.target));
    EXPECT_EQ(rule.enabled(c.level, c.target), c.passes);
  }
}

// The default rule treats "js" as a whole name: "jsx" at Info is refused. That differs from a rule
// made from directives, where "qel=info" also covers "qel_core". The maximum level is Info because
// one target reaches it, even though others stop at Warn.
TEST(LevelRule, DefaultRulePassesErrorsWarningsAndScriptInfo) {
  LevelRule rule = LevelRule::default_rule(false);
  expect_levels(rule, {{Level::Error, "qel_core::reactive", true},
                       {Level::Warn, "qel_core::reactive", true},
                       {Level::Warn, "js", true},
                       {Level::Info, "js", true},
                       {Level::Info, "qel_core::reactive", false},
                       {Level::Info, "jsx", false},
                       {Level::Debug, "js", false},
                       {Level::Trace, "js", false}});
  EXPECT_EQ(rule.max_level(), Level::Info);
}

// Development widens Info to the other targets but opens nothing below it, so the maximum level is
// the same Info as in the plain default rule.
TEST(LevelRule, DefaultRuleInDevelopmentPassesInfoEverywhere) {
  LevelRule rule = LevelRule::default_rule(true);
  expect_levels(rule, {{Level::Info, "qel_core::reactive", true},
                       {Level::Info, "js", true},
                       {Level::Warn, "qel_js::host", true},
                       {Level::Debug, "qel_core::reactive", false},
                       {Level::Trace, "js", false}});
  EXPECT_EQ(rule.max_level(), Level::Info);
}

// Length decides, not position. In "qel_core::reactive=error,qel_core=trace" the shorter directive
// comes last, yet Debug for "qel_core::reactive" is refused by the longer one. A directive without
// a target matches everything with length zero, so it decides when no named one fits:
// "qel_js::host" gets Warn from "qel_core=debug,warn".
TEST(LevelRule, LongestMatchingDirectiveDecides) {
  expect_levels(rule_from("qel_core=debug,warn"), {{Level::Debug, "qel_core::reactive", true},
                                                   {Level::Trace, "qel_core::reactive", false},
                                                   {Level::Info, "qel_js::host", false},
                                                   {Level::Warn, "qel_js::host", true}});
  expect_levels(rule_from("qel_core::reactive=error,qel_core=trace"),
                {{Level::Debug, "qel_core::reactive", false},
                 {Level::Error, "qel_core::reactive", true},
                 {Level::Trace, "qel_core::url", true},
                 // No directive matches: nothing passes, not even errors.
                 {Level::Error, "qel_js", false}});
  // A name matches as a plain prefix of the target.
  expect_levels(rule_from("qel=info"), {{Level::Info, "qel_core", true}, {Level::Info, "js", false}});
  // "off" does match "js", but it lets no level through. A text with just a message filter behaves
  // like the empty text and passes errors.
  expect_levels(rule_from("off"), {{Level::Error, "js", false}});
  expect_levels(rule_from("/timeout"), {{Level::Error, "js", true}, {Level::Warn, "js", false}});
}

// The result is an upper bound over all targets: "qel_core=debug,warn" gives Debug although other
// targets stop at Warn. A caller that wants the answer for one target has to ask enabled().
TEST(LevelRule, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(rule_from("qel_core=debug,warn").max_level(), Level::Debug);
  EXPECT_EQ(rule_from("qel_core").max_level(), Level::Trace);
  EXPECT_EQ(rule_from("").max_level(), Level::Error);
  EXPECT_EQ(rule_from("off").max_level(), Level::Off);
}

// ---------------------------------------------------------------------------
// Timestamps

TEST(FormatTimestamp, PrintsUtcWithTruncatedMilliseconds) {
  using std::chrono::milliseconds;
  // Pairs one millisecond apart sit on both sides of the calendar edges: 68'169'599'999 ms is the
  // last millisecond of 28 February 1972 and the next one opens the leap day. Year 10000 needs 25
  // characters instead of 24, so the buffer capacity must leave room for a fifth digit of the
  // year.
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      // Before 1970: the start of 1970.
      {-1, "1970-01-01T00:00:00.000Z"},
      {-86'400'000LL * 400, "1970-01-01T00:00:00.000Z"},
      {68'169'599'999, "1972-02-28T23:59:59.999Z"},
      {68'169'600'000, "1972-02-29T00:00:00.000Z"},
      {951'868'799'999, "2000-02-29T23:59:59.999Z"},
      {1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
      // 2100 is not a leap year.
      {4'107'542'399'999, "2100-02-28T23:59:59.999Z"},
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& [ms, text] : cases) {
    char buffer[kTimestampCapacity];
    // The text is taken by the returned length, so the test does not depend on a terminating null
    // in the buffer.
    size_t n = format_timestamp_to(std::chrono::sys_time<milliseconds>(milliseconds(ms)), buffer);
    EXPECT_EQ(std::string_view(buffer, n), text) << ms;
  }
}

// 1'999'999 ns is 1.999999 ms and prints as .001, so the fraction is cut and not rounded. One
// nanosecond before 1970 prints as the start of 1970, like the negative milliseconds above.
// Building a time_point from nanoseconds compiles only where system_clock counts that finely, as
// in libstdc++.
TEST(FormatTimestamp, TruncatesTheSystemClock) {
  using std::chrono::system_clock;
  EXPECT_EQ(format_timestamp(system_clock::time_point(std::chrono::nanoseconds(1'999'999))),
            "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(format_timestamp(system_clock::time_point(std::chrono::nanoseconds(-1))), "1970-01-01T00:00:00.000Z");
}

// ---------------------------------------------------------------------------
// Writing lines

class WriteLineTest : public TempDirTest {
 protected:
  std::filesystem::path path(std::string_view name) const { return dir_ / name; }
  // An "app.log" of `size` bytes.
  void make_log(uint64_t size) {
    // resize_file needs an existing file, so an empty one is created first. Growing it this way
    // avoids building `size` bytes in memory; the added bytes read as zeros.
    write(path("app.log"), "");
    std::filesystem::resize_file(path("app.log"), size);
  }
  // The moment the tests treat as now. Later moments are written as t0 plus an offset, so a
  // thirty-second pause costs no waiting and its edge can be hit exactly.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
};

// Missing parent folders are created along with the log folder. The size counts both lines, 4 + 4
// = 8 bytes, and the handle stays open between them.
TEST_F(WriteLineTest, CreatesTheDirectoryAndAppends) {
  LogFile file(dir_ / "a" / "b" / "logs");
  write_line(file, "one\n", t0);
  write_line(file, "two\n", t0);
  EXPECT_EQ(read(dir_ / "a" / "b" / "logs" / "app.log"), "one\ntwo\n");
  EXPECT_TRUE(file.handle.valid());
  EXPECT_EQ(file.size, 8u);
  EXPECT_FALSE(file.retry_after.has_value());
}

// The size starts from what is on disk: 8 bytes of "earlier\n" plus 4 of "now\n" make 12. Starting
// from zero would let a file left by an earlier run outgrow the limit.
TEST_F(WriteLineTest, CountsWhatTheFileHeldWhenOpened) {
  write(path("app.log"), "earlier\n");
  LogFile file(dir_);
  write_line(file, "now\n", t0);
  EXPECT_EQ(read(path("app.log")), "earlier\nnow\n");
  EXPECT_EQ(file.size, 12u);
}

// The file is 10 bytes short of the limit and the line has 20, so rotation comes before the write.
// The line goes whole into the new file, the old one keeps its length, and the counter restarts at
// 20.
TEST_F(WriteLineTest, RotatesWhenTheLineWouldPassTheLimit) {
  make_log(kRotateSize - 10);
  LogFile file(dir_);
  std::string line(19, 'x');
  line.push_back('\n');
  write_line(file, line, t0);
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize - 10);
  EXPECT_EQ(read(path("app.log")), line);
  EXPECT_EQ(file.size, 20u);
}

// The limit itself is allowed: kRotateSize - 10 plus a 10-byte line is exactly kRotateSize and
// stays. Rotation starts with the first byte beyond that.
TEST_F(WriteLineTest, LineThatReachesTheLimitExactlyStaysInTheFile) {
  make_log(kRotateSize - 10);
  LogFile file(dir_);
  write_line(file, "123456789\n", t0);
  EXPECT_FALSE(std::filesystem::exists(path("app.1.log")));
  EXPECT_EQ(std::filesystem::file_size(path("app.log")), kRotateSize);
  // One byte more does not fit.
  write_line(file, "\n", t0);
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize);
  EXPECT_EQ(read(path("app.log")), "\n");
}

// A line that could fit in no file is still written whole, and an empty file is not rotated for
// it, which would only leave an empty "app.1.log". The next line finds the file over the limit and
// rotates it as usual.
TEST_F(WriteLineTest, EmptyFileTakesALineLongerThanTheLimit) {
  LogFile file(dir_);
  std::string line(kRotateSize + 100, 'y');
  write_line(file, line, t0);
  EXPECT_FALSE(std::filesystem::exists(path("app.1.log")));
  EXPECT_EQ(std::filesystem::file_size(path("app.log")), line.size());
  write_line(file, "next\n", t0);
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), line.size());
  EXPECT_EQ(read(path("app.log")), "next\n");
}

// The one-byte contents show where each old file ended up: "1" moves to "app.2.log", "2" to
// "app.3.log", and "3" is gone. Three old files is the most that is kept.
TEST_F(WriteLineTest, RotationShiftsEveryOldFileAndDropsTheOldest) {
  make_log(kRotateSize);
  write(path("app.1.log"), "1");
  write(path("app.2.log"), "2");
  write(path("app.3.log"), "3");
  LogFile file(dir_);
  write_line(file, "new\n", t0);
  EXPECT_EQ(read(path("app.log")), "new\n");
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize);
  EXPECT_EQ(read(path("app.2.log")), "1");
  EXPECT_EQ(read(path("app.3.log")), "2");
  EXPECT_FALSE(std::filesystem::exists(path("app.4.log")));
}

// Gaps in the numbered files are no error: "app.2.log" and "app.3.log" are missing, and the
// rotation still moves "app.1.log" up and the full file into its place.
TEST_F(WriteLineTest, RotationWithoutASecondFileStillShiftsTheOthers) {
  make_log(kRotateSize);
  write(path("app.1.log"), "1");
  LogFile file(dir_);
  write_line(file, "new\n", t0);
  EXPECT_EQ(read(path("app.log")), "new\n");
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize);
  EXPECT_EQ(read(path("app.2.log")), "1");
  EXPECT_FALSE(std::filesystem::exists(path("app.3.log")));
}

// Here the file starts empty and fills through write_line itself, so the size must be kept up to
// date after each write and not just read when the file is opened.
TEST_F(WriteLineTest, RotationOfAFileGrownByThisProcess) {
  LogFile file(dir_);
  std::string line(kRotateSize / 4, 'z');
  // Four quarters reach the limit exactly, which needs a kRotateSize that divides by 4. The single
  // byte after them then forces the rotation.
  for (int i = 0; i < 4; ++i) write_line(file, line, t0);
  EXPECT_FALSE(std::filesystem::exists(path("app.1.log")));
  write_line(file, "x", t0);
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize);
  EXPECT_EQ(read(path("app.log")), "x");
}

TEST_F(WriteLineTest, FailureToOpenPausesForThirtySeconds) {
  // The directory cannot be created while a file stands in its way.
  write(path("blocker"), "");
  LogFile file(dir_ / "blocker" / "logs");
  write_line(file, "lost\n", t0);
  EXPECT_FALSE(file.handle.valid());
  ASSERT_TRUE(file.retry_after.has_value());
  EXPECT_EQ(*file.retry_after, t0 + kRetryDelay);

  // With the obstacle gone an open would now succeed, so the missing folder after the next call
  // shows that the pause kept the writer from trying at all.
  std::filesystem::remove(path("blocker"));
  write_line(file, "paused\n", t0 + 29s);
  EXPECT_FALSE(std::filesystem::exists(path("blocker")));

  // The end of the pause is inclusive: a call at exactly t0 + 30s tries again. The two earlier
  // lines were dropped, not queued, so the file holds "back" alone, and the success clears
  // retry_after.
  write_line(file, "back\n", t0 + 30s);
  EXPECT_EQ(read(dir_ / "blocker" / "logs" / "app.log"), "back\n");
  EXPECT_FALSE(file.retry_after.has_value());
}

TEST_F(WriteLineTest, FailureToWriteClosesTheFileAndPauses) {
  // Every write past this process's file size limit fails (EFBIG).
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Passing the limit also raises SIGXFSZ, whose default action ends the process. Ignoring it lets
  // the write return an error instead.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = before;
  // Lowering the soft limit and leaving the hard one alone lets the process raise it again below
  // without extra rights.
  tiny.rlim_cur = 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  LogFile file(dir_);
  write_line(file, "lost\n", t0);
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The signal handler and the limit are put back before the checks, so that whatever the test
  // program itself writes to a file is not cut off at two bytes.
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(file.handle.valid());
  EXPECT_EQ(file.retry_after, t0 + kRetryDelay);
  EXPECT_EQ(file.size, 0u);

  // The limit lets two bytes through, so the file may hold the start of the lost line. Removing it
  // makes the last check see the new line alone.
  std::filesystem::remove(path("app.log"));
  write_line(file, "back\n", t0 + kRetryDelay);
  EXPECT_EQ(read(path("app.log")), "back\n");
}

// A link put in place of "app.log" (to a file elsewhere) is never written
// through: the line is not written, the writer pauses, and the file the
// link names keeps what it held.
TEST_F(WriteLineTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  write(path("elsewhere"), "mine\n");
  // The target is an ordinary writable file, so an open that followed the link would succeed and
  // the extra line would show up in it.
  std::filesystem::create_symlink(path("elsewhere"), path("app.log"));
  LogFile file(dir_);
  write_line(file, "injected\n", t0);
  EXPECT_FALSE(file.handle.valid());
  EXPECT_EQ(file.retry_after, t0 + kRetryDelay);
  EXPECT_EQ(read(path("elsewhere")), "mine\n");
}

// A named pipe put in place of "app.log" is not waited on (an open for
// writing would wait for a reader) and takes no line: the writer pauses as
// for any file it cannot open.
TEST_F(WriteLineTest, APipeInPlaceOfTheFileIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(path("app.log").c_str(), 0600), 0);
  LogFile file(dir_);
  // The write runs on its own thread because an open that waits for a reader would otherwise hang
  // the test with no chance to report it.
  std::future<void> written = std::async(std::launch::async, [&] { write_line(file, "line\n", t0); });
  if (written.wait_for(5s) != std::future_status::ready) {
    // A reader lets the waiting open through, so the test ends.
    const int reader = ::open(path("app.log").c_str(), O_RDONLY | O_NONBLOCK);
    // The future from std::async waits for its task when destroyed, so the blocked writer has to
    // be released and finished before the failure returns from the test.
    written.wait();
    if (reader >= 0) ::close(reader);
    FAIL() << "the writer waited on the pipe";
  }
  EXPECT_FALSE(file.handle.valid());
  EXPECT_EQ(file.retry_after, t0 + kRetryDelay);
}

// A link put in place of the log folder (to a folder elsewhere) is never
// followed: no line is written there, and no rotation renames or removes
// the files it holds.
TEST_F(WriteLineTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
  std::filesystem::create_directories(path("elsewhere"));
  write(path("elsewhere") / "app.log", "");
  // A full file makes the line call for a rotation. Following the link would therefore rename this
  // file and drop "app.3.log", and the checks below look for those changes.
  std::filesystem::resize_file(path("elsewhere") / "app.log", kRotateSize);
  write(path("elsewhere") / "app.3.log", "theirs\n");
  std::filesystem::create_directory_symlink(path("elsewhere"), path("logs"));
  LogFile file(path("logs"));
  write_line(file, "injected\n", t0);
  EXPECT_FALSE(file.handle.valid());
  EXPECT_EQ(file.retry_after, t0 + kRetryDelay);
  EXPECT_EQ(std::filesystem::file_size(path("elsewhere") / "app.log"), kRotateSize);
  EXPECT_EQ(read(path("elsewhere") / "app.3.log"), "theirs\n");
  EXPECT_FALSE(std::filesystem::exists(path("elsewhere") / "app.1.log"));
}

// The rotation must fail before it renames anything: "app.log" keeps its full length and no
// "app.1.log" appears. The failure starts the same pause as a failed open, and a call 10 s later
// does nothing even though the obstacle is gone by then.
TEST_F(WriteLineTest, FailureToRotatePausesAndKeepsTheFiles) {
  make_log(kRotateSize);
  // "app.3.log" cannot be deleted as a file.
  std::filesystem::create_directory(path("app.3.log"));
  LogFile file(dir_);
  write_line(file, "lost\n", t0);
  EXPECT_FALSE(file.handle.valid());
  EXPECT_EQ(file.retry_after, t0 + kRetryDelay);
  EXPECT_EQ(std::filesystem::file_size(path("app.log")), kRotateSize);
  EXPECT_FALSE(std::filesystem::exists(path("app.1.log")));

  std::filesystem::remove(path("app.3.log"));
  write_line(file, "paused\n", t0 + 10s);
  EXPECT_FALSE(std::filesystem::exists(path("app.1.log")));
  // Past the pause the rotation is tried again from the start and now completes, so the old
  // contents move to "app.1.log" and lose nothing.
  write_line(file, "back\n", t0 + 31s);
  EXPECT_EQ(read(path("app.log")), "back\n");
  EXPECT_EQ(std::filesystem::file_size(path("app.1.log")), kRotateSize);
}

// ---------------------------------------------------------------------------
// The logger

class LoggerTest : public TempDirTest {
 protected:
  // A logger into dir_ whose sink keeps every record's message.
  Logger make(std::optional<std::string> directives, bool dev = false) {
    // The sink captures the fixture, so a logger must not outlive it; the tests keep theirs as
    // locals. Returning the new Logger directly builds it in the caller's variable, with no copy
    // or move.
    return Logger(LogConfig{dir_, [this](const Record& r) {
                              // Logger calls the sink outside its file lock, so threads that log
                              // at once may be in here together and the vector needs a lock of its
                              // own.
                              std::lock_guard lock(sunk_mutex_);
                              sunk_.emplace_back(r.message);
                            },
                            dev, std::move(directives)});
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // A missing file reads as empty text and gives no lines. getline drops the line feeds, so a
    // missing final one goes unnoticed here and WritesTheLineFormat checks the last byte itself.
    std::istringstream in(read(dir_ / "app.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::mutex sunk_mutex_;
  std::vector<std::string> sunk_;
};

// Level names are padded to five characters, so targets line up. The braces in the message must
// come out unchanged, which shows that it is not used as a format string.
TEST_F(LoggerTest, WritesTheLineFormat) {
  Logger logger = make("trace");
  const std::pair<Level, std::string_view> cases[] = {{Level::Error, "ERROR"},
                                                      {Level::Warn, "WARN "},
                                                      {Level::Info, "INFO "},
                                                      {Level::Debug, "DEBUG"},
                                                      {Level::Trace, "TRACE"}};
  for (const auto& [level, name] : cases) logger.log(record(level, "qel_core::url", "parsed {x}"));
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    // Braces are doubled for fmt and escaped for the regular expression: the literal becomes \{x\}
    // after formatting, which matches a plain {x}.
    EXPECT_TRUE(matches(got[i], fmt::format("{} {} qel_core::url: parsed \\{{x\\}}", testing::kTimestampPattern,
                                            cases[i].second)))
        << got[i];
  }
  EXPECT_EQ(read(dir_ / "app.log").back(), '\n');
  EXPECT_EQ(sunk_.size(), std::size(cases));
  EXPECT_EQ(logger.file_path(), dir_ / "app.log");
}

// File and sink get the same records in the same order. The two spaces in " INFO  js" are the
// padding of the four-letter name and the separator.
TEST_F(LoggerTest, DefaultRuleWritesScriptInfoAndWarningsOnly) {
  Logger logger = make(std::nullopt);
  logger.log(record(Level::Info, "js", "from the script"));
  logger.log(record(Level::Info, "qel_core::reactive", "dropped"));
  logger.log(record(Level::Warn, "qel_core::reactive", "careful"));
  logger.log(record(Level::Debug, "js", "dropped"));
  EXPECT_THAT(sunk_, ::testing::ElementsAre("from the script", "careful"));
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0], ::testing::EndsWith(" INFO  js: from the script"));
  EXPECT_THAT(got[1], ::testing::EndsWith(" WARN  qel_core::reactive: careful"));
  EXPECT_EQ(logger.max_level(), Level::Info);
}

TEST_F(LoggerTest, DevelopmentWritesInfoOfEveryTarget) {
  Logger logger = make(std::nullopt, true);
  logger.log(record(Level::Info, "qel_core::reactive", "kept"));
  logger.log(record(Level::Debug, "qel_core::reactive", "dropped"));
  EXPECT_THAT(sunk_, ::testing::ElementsAre("kept"));
  EXPECT_EQ(lines().size(), 1u);
}

// Level and message must both pass. "Timeout" fails because the filter is case-sensitive, and
// "read timeout" fails because a text with just a filter admits errors alone.
TEST_F(LoggerTest, MessageFilterDropsRecordsFromFileAndSink) {
  Logger logger = make("/timeout");
  logger.log(record(Level::Error, "qel_engine::net", "connect timeout after 5 s"));
  logger.log(record(Level::Error, "qel_engine::net", "connection refused"));
  logger.log(record(Level::Error, "qel_engine::net", "Timeout"));
  logger.log(record(Level::Warn, "qel_engine::net", "read timeout"));
  EXPECT_THAT(sunk_, ::testing::ElementsAre("connect timeout after 5 s"));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_THAT(lines()[0], ::testing::EndsWith("ERROR qel_engine::net: connect timeout after 5 s"));
  // enabled() ignores the message filter.
  EXPECT_TRUE(logger.enabled(Level::Error, "x"));
  EXPECT_FALSE(logger.enabled(Level::Warn, "x"));
}

// One faulty item discards the whole text: the valid "qel_core=debug" and the "timeout" filter are
// ignored too. The parser's message stays available through filter_error().
TEST_F(LoggerTest, FaultyDirectivesFallBackToTheDefaultRule) {
  Logger logger = make("qel_core=debug,js=loud/timeout");
  ASSERT_TRUE(logger.filter_error().has_value());
  EXPECT_EQ(*logger.filter_error(), "'loud' in 'js=loud' is not a level (off, error, warn, info, debug, trace)");
  EXPECT_TRUE(logger.levels().is_default());
  EXPECT_FALSE(logger.message_filter().has_value());
  EXPECT_FALSE(logger.enabled(Level::Debug, "qel_core::url"));
  EXPECT_TRUE(logger.enabled(Level::Info, "js"));
  EXPECT_EQ(logger.max_level(), Level::Info);
}

TEST_F(LoggerTest, SinkRunsOutsideTheFileLock) {
  // The sink has to reach the logger it belongs to, so it captures this empty optional by
  // reference. That works because the sink first runs in log(), after emplace has finished.
  std::optional<Logger> logger;
  // Starts as false, so the test also fails if the sink is never called.
  bool lock_was_free = false;
  logger.emplace(LogConfig{dir_,
                           [&](const Record&) {
                             // Another thread takes the file lock; were it held
                             // here, it would not get it.
                             auto taken = std::async(std::launch::async,
                                                     [&] { auto lock = logger->lock_file_for_testing(); });
                             lock_was_free = taken.wait_for(5s) == std::future_status::ready;
                           },
                           false, std::nullopt});
  logger->log(record(Level::Error, "x", "m"));
  EXPECT_TRUE(lock_was_free);
}

// Threads share one logger. The count of 4 * 200 = 800 catches lost or extra lines, and the
// pattern asks for exactly 100 letters after the thread number, so a line cut short or joined to
// another fails.
TEST_F(LoggerTest, ThreadsWriteWholeLines) {
  Logger logger = make("trace");
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      // Thread 2, for example, writes "thread 2 " followed by a hundred times "c".
      std::string message = fmt::format("thread {} {}", t, std::string(100, 'a' + t));
      for (int i = 0; i < kLines; ++i) logger.log(record(Level::Info, "t", message));
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), size_t{kThreads * kLines});
  for (const std::string& line : got) {
    ASSERT_TRUE(matches(line, fmt::format("{} INFO  t: thread ([0-3]) (a|b|c|d){{100}}", testing::kTimestampPattern)))
        << line;
  }
}

TEST_F(LoggerTest, WithoutADirectoryRecordsReachOnlyTheSink) {
  std::filesystem::path before = std::filesystem::current_path();
  // Moving into the empty temporary directory makes a stray file with a relative name visible: it
  // would land in dir_, which must still be empty at the end.
  std::filesystem::current_path(dir_);
  std::vector<std::string> sunk;
  Logger logger(LogConfig{std::nullopt, [&](const Record& r) { sunk.emplace_back(r.message); }, false, std::nullopt});
  logger.log(record(Level::Error, "x", "to the sink"));
  int previous_calls = 0;
  // The hook is built and called in one go. With no file to write to it must still call the
  // previous hook, and the panic does not show up in the sink.
  make_panic_hook(logger, [&](const qel_util::panic::PanicInfo&) { ++previous_calls; })(
      qel_util::panic::PanicInfo{"invalid key", "a.cpp", 1, 2, {}});
  // The working directory belongs to the whole process, so it is restored before the fixture
  // removes the directory it points to.
  std::filesystem::current_path(before);

  EXPECT_THAT(sunk, ::testing::ElementsAre("to the sink"));
  EXPECT_EQ(previous_calls, 1);
  EXPECT_FALSE(logger.file_enabled());
  EXPECT_FALSE(logger.file_path().has_value());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// ---------------------------------------------------------------------------
// The panic record

class PanicHookTest : public LoggerTest {
 protected:
  qel_util::panic::Hook hook(Logger& logger) {
    return make_panic_hook(logger, [this](const qel_util::panic::PanicInfo& info) {
      previous_messages_.emplace_back(info.message);
      previous_had_trace_.push_back(!info.backtrace.empty());
    });
  }
  std::vector<std::string> previous_messages_;
  std::vector<bool> previous_had_trace_;
};

// A panic is written even under "off", where ordinary errors are dropped, and it does not go to
// the sink. The test passes no backtrace, yet the pattern wants at least one line of it: the hook
// takes one itself. The previous hook still sees the empty one.
TEST_F(PanicHookTest, RecordsAPanicOfTheMainThreadWhatEverTheDirectives) {
  // The expected name 'main' depends on the test running on the main thread, so that is checked
  // first.
  ASSERT_TRUE(qel_util::thread::is_main_thread());
  Logger logger = make("off");
  hook(logger)(qel_util::panic::PanicInfo{"invalid key", "src/qel_core/slab.cpp", 41, 7, {}});
  std::string text = read(dir_ / "app.log");
  EXPECT_TRUE(matches(text, fmt::format("{} ERROR panic: thread 'main' panicked at src/qel_core/slab.cpp:41:7:\n"
                                        "invalid key\nstack backtrace:\n([^\n]+\n)+",
                                        testing::kTimestampPattern)))
      << text;
  // The previous hook gets the panic as it was.
  EXPECT_THAT(previous_messages_, ::testing::ElementsAre("invalid key"));
  EXPECT_THAT(previous_had_trace_, ::testing::ElementsAre(false));
  EXPECT_TRUE(sunk_.empty());
}

// A given backtrace is used as it is, apart from surplus line feeds at its end: "frame two\n\n" is
// written with one. The name is set inside the new thread, which leaves the main thread's name
// alone, and the second thread shows the text for a thread without one.
TEST_F(PanicHookTest, KeepsAGivenTraceAndNamesTheThread) {
  Logger logger = make(std::nullopt);
  std::thread([&] {
    qel_util::thread::set_current_name("qel-engine");
    hook(logger)(qel_util::panic::PanicInfo{"boom", "a.cpp", 3, 9, "frame one\nframe two\n\n"});
  }).join();
  // Joined like the thread before it, so the two records stand in the file in a known order.
  std::thread([&] { hook(logger)(qel_util::panic::PanicInfo{"bang", "b.cpp", 1, 1, "f\n"}); }).join();
  std::string text = read(dir_ / "app.log");
  EXPECT_TRUE(matches(text, fmt::format("{0} ERROR panic: thread 'qel-engine' panicked at a.cpp:3:9:\nboom\n"
                                        "stack backtrace:\nframe one\nframe two\n"
                                        "{0} ERROR panic: thread '<unnamed>' panicked at b.cpp:1:1:\nbang\n"
                                        "stack backtrace:\nf\n",
                                        testing::kTimestampPattern)))
      << text;
}

// A panic may strike while another thread is stuck with the file lock, so the hook tries a limited
// number of times and then gives up on the record. The previous hook must run in either case.
TEST_F(PanicHookTest, SkipsTheRecordWhileAnotherThreadHoldsTheFile) {
  Logger logger = make(std::nullopt);
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    auto lock = logger.lock_file_for_testing();
    locked.set_value();
    release.get_future().wait();
  });
  // Waits until the holder really has the lock; otherwise the hook could get in first and write
  // its record.
  locked.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  hook(logger)(qel_util::panic::PanicInfo{"stuck", "a.cpp", 1, 1, {}});
  auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  holder.join();

  // The lower bound shows that the hook used up its tries before it gave up.
  EXPECT_GE(waited, Logger::kPanicLockTries * Logger::kPanicLockSleep);
  EXPECT_THAT(previous_messages_, ::testing::ElementsAre("stuck"));
  // The logger opens its file at the first write, so a skipped record leaves no file behind, not
  // even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app.log"));

  // Once the lock is free again, records are written.
  hook(logger)(qel_util::panic::PanicInfo{"later", "a.cpp", 2, 2, {}});
  EXPECT_THAT(read(dir_ / "app.log"), ::testing::HasSubstr("panicked at a.cpp:2:2:\nlater\n"));
}

// Text is taken from a std::exception, a std::string or a C string. Other payloads, such as the
// int 42, and a null exception_ptr share one fixed text, so the function can be called without
// checking for null first.
TEST(ExceptionPayload, TextsAndOtherPayloads) {
  EXPECT_EQ(exception_payload(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
  EXPECT_EQ(exception_payload(std::make_exception_ptr(std::string("a text"))), "a text");
  EXPECT_EQ(exception_payload(std::make_exception_ptr(static_cast<const char*>("a literal"))), "a literal");
  EXPECT_EQ(exception_payload(std::make_exception_ptr(42)), "Box<dyn Any>");
  EXPECT_EQ(exception_payload(nullptr), "Box<dyn Any>");
}

}  // namespace
}  // namespace qel_engine::logging
