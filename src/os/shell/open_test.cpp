/*
 * Checks open_path and reveal_path against real files and a shell script that stands in for
 * xdg-open. The script logs its first argument and picks its exit code by words in it, so each
 * target decides how its handler ends. Comparing the log then shows whether a handler was started
 * and what it was given. The headless test uses the same files and expects the log to stay empty.
 */
#include <chrono>
#include <thread>

#include "os/shell/shell.h"
#include "os/shell/shell_test_support.h"

namespace os::shell {
namespace {

using namespace test_support;

// A handler program on PATH that logs its argument and ends by it.
constexpr char kFakeHandler[] = R"(#!/bin/sh
printf '%s\n' "$1" >> "$QEL_TEST_HANDLER_LOG"
case "$1" in
  *no-handler*) exit 3 ;;
  *action-fails*) exit 4 ;;
  *gone*) exit 2 ;;
  *slow*) exec 2>&-; sleep 3; exit 4 ;;
esac
exit 0
)";

class OpenTest : public ShellFixture {
 protected:
  void SetUp() override {
    // Resets the backend to automatic, so each test picks its own afterwards.
    ShellFixture::SetUp();
    bin_ = temp_.path() / "bin";
    log_ = temp_.path() / "handler.log";
    write_program(bin_ / "xdg-open", kFakeHandler);
    // Puts the script ahead of any installed xdg-open; the system folders stay for the sleep it
    // runs.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    env_.set("QEL_TEST_HANDLER_LOG", log_.string());
    write_text(temp_.path() / "docs" / "f.txt", "f");
    // A link to a target that is never made. Opening follows the link and finds nothing, while
    // revealing looks at the link itself and succeeds.
    fs::create_directory_symlink(temp_.path() / "nowhere", temp_.path() / "docs" / "dangling");
  }
  // What the handler was given, a line a start.
  std::string handled() { return fs::exists(log_) ? read_text(log_) : ""; }

  fs::path bin_, log_;
};

TEST_F(OpenTest, TheDesktopsHandlerAnswersByItsExitCode) {
  testing::set_backend(testing::Backend::desktop);
  // Long enough for any quick handler on a busy machine; the slow one
  // outlasts it.
  testing::set_handler_wait_ms(1500);
  const std::string file = (temp_.path() / "docs" / "f.txt").string();
  struct Case {
    std::string target;
    uint32_t code;        // 0: success
    bool handler_runs;
  };
  // The slow handler would exit with 4 after three seconds, which maps to ERROR_NO_ASSOCIATION.
  // Its expected success thus shows that the wait of 1500 ms ended first. Rows with handler_runs
  // false fail the check of the local path, before any program starts.
  const Case cases[] = {
      {file, 0, true},
      {"https://example.org/page", 0, true},
      {"https://example.org/no-handler", ERROR_NO_ASSOCIATION, true},
      {"mailto:action-fails@example.org", ERROR_NO_ASSOCIATION, true},
      {"https://example.org/gone", ERROR_FILE_NOT_FOUND, true},
      // Still running when the wait ends: it took the target.
      {"https://example.org/slow", 0, true},
      {(temp_.path() / "docs" / "missing.txt").string(), ERROR_FILE_NOT_FOUND, false},
      {(temp_.path() / "docs" / "dangling").string(), ERROR_FILE_NOT_FOUND, false},
      {file + "/below", ERROR_PATH_NOT_FOUND, false},
      {"", ERROR_FILE_NOT_FOUND, false},
  };
  for (const Case& c : cases) {
    // The script appends to its log, so a line left from the row before would fail the comparison
    // below.
    fs::remove(log_);
    auto opened = open_path(c.target);
    if (c.code == 0) {
      EXPECT_TRUE(opened.has_value()) << c.target;
    } else {
      // Stops the test here, because error() may not be read from a result that holds a value.
      ASSERT_FALSE(opened.has_value()) << c.target;
      EXPECT_EQ(opened.error().hr, hresult_from_win32(c.code)) << c.target;
    }
    // Also shows that the target reaches the handler unchanged, and that it is started just once.
    EXPECT_EQ(handled(), c.handler_runs ? c.target + "\n" : "") << c.target;
  }
}

TEST_F(OpenTest, RevealingOpensTheItemsFolder) {
  testing::set_backend(testing::Backend::desktop);
  const fs::path docs = temp_.path() / "docs";
  struct Case {
    std::string path;
    std::string folder;  // what the handler opens; empty: it is not started
    uint32_t code;
  };
  // The slash at the end of the second path is dropped before the parent is taken, so the handler
  // gets the folder above docs and not docs itself.
  const Case cases[] = {
      {(docs / "f.txt").string(), docs.string(), 0},
      {docs.string() + "/", temp_.path().string(), 0},
      // A link is an item of its own, wherever it leads.
      {(docs / "dangling").string(), docs.string(), 0},
      {(docs / "missing.txt").string(), "", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // As above, the log must hold this row's start alone.
    fs::remove(log_);
    auto shown = reveal_path(c.path);
    if (c.code == 0) {
      EXPECT_TRUE(shown.has_value()) << c.path;
    } else {
      ASSERT_FALSE(shown.has_value()) << c.path;
      EXPECT_EQ(shown.error().hr, hresult_from_win32(c.code)) << c.path;
    }
    EXPECT_EQ(handled(), c.folder.empty() ? "" : c.folder + "\n") << c.path;
  }
}

TEST_F(OpenTest, WithoutAHandlerProgramThereIsNoAssociation) {
  testing::set_backend(testing::Backend::desktop);
  // Names a folder that does not exist, so the handler cannot be found. The target is a URL, which
  // skips the check for a local file and leaves the missing program as the one cause of failure.
  env_.set("PATH", (temp_.path() / "empty").string());
  auto opened = open_path("https://example.org/");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().hr, hresult_from_win32(ERROR_NO_ASSOCIATION));
}

TEST_F(OpenTest, HeadlessRecordsWithoutStartingAnythingAndFaultsAnswerTheirCode) {
  testing::set_backend(testing::Backend::headless);
  const std::string file = (temp_.path() / "docs" / "f.txt").string();
  EXPECT_TRUE(open_path(file).has_value());
  EXPECT_TRUE(reveal_path(file).has_value());
  auto missing = open_path(file + ".missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().hr, hresult_from_win32(ERROR_FILE_NOT_FOUND)) << "the file system is real headless too";
  // A headless URL would otherwise succeed, so the error below can only come from the armed fault.
  // The code has no failure bit and is turned into an HRESULT on the way.
  os::testing::fail_next(kFaultOpenPath, 1, ERROR_NO_ASSOCIATION);
  auto refused = open_path("https://example.org/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().hr, hresult_from_win32(ERROR_NO_ASSOCIATION));
  // The script is on PATH here too, so an empty log proves that headless calls started nothing.
  EXPECT_EQ(handled(), "");
  using testing::CallKind;
  // A call is recorded before its faults and checks, so the missing file and the refused URL are
  // listed with the two that succeeded, in call order.
  EXPECT_EQ(testing::shell_calls(), (std::vector<testing::ShellCall>{{CallKind::open, file},
                                                                     {CallKind::reveal, file},
                                                                     {CallKind::open, file + ".missing"},
                                                                     {CallKind::open, "https://example.org/"}}));
}

}  // namespace
}  // namespace os::shell
