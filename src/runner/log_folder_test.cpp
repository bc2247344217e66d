// The runner's log file in the app's data folder, which the app may be
// granted to write: the script's console lines reach logs/app.log there,
// and a link put in place of the logs folder leads them nowhere: nothing
// is written, renamed or removed in the folder the link names. A log file
// that cannot be written is said once on the terminal.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/app.h"
#include "qel_engine/logging.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::string_view kLoggingPage = R"(
import { mount } from "qel";
import { element, prop } from "qel:rt";
console.log("log-folder: a line for the log");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  return page;
});
)";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The app's log folder under a scenario's home: `logs` in its data folder.
fs::path log_folder(const Scenario& scenario) {
  return roaming_data(scenario.scratch_dir()) / "dev.qel.scenario" / qel_engine::app::kLogFolder;
}

const Step kPageShown{.name = "the page",
                      .pixels = {{"the page", 10, 10, {0xff, 0xff, 0xff}}},
                      .logged = {"INFO js: log-folder: a line for the log"}};

TEST(LogFolderTest, TheScriptsLinesReachTheLogInTheDataFolderAndNeverThroughALinkInItsPlace) {
  TestApp app(kLoggingPage, "Log folder");
  ASSERT_TRUE(app.compiled());
  {
    Scenario scenario(app.dir());
    ASSERT_TRUE(scenario.run({kPageShown}));
    EXPECT_NE(read_text(log_folder(scenario) / "app.log").find("log-folder: a line for the log"), std::string::npos)
        << scenario.result().output;
  }

  Scenario scenario(app.dir());
  // Where the link leads: a full log that a rotation would move, and the
  // oldest one it would remove.
  const fs::path outside = scenario.scratch_dir() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "app.log") << std::string(1000, 'x');
  fs::resize_file(outside / "app.log", 5'242'880);
  std::ofstream(outside / "app.3.log") << "theirs\n";
  fs::create_directories(log_folder(scenario).parent_path());
  fs::create_directory_symlink(outside, log_folder(scenario));
  ASSERT_TRUE(scenario.run({kPageShown}));
  EXPECT_EQ(fs::file_size(outside / "app.log"), 5'242'880u);
  EXPECT_EQ(read_text(outside / "app.log").find("log-folder"), std::string::npos) << "no line written outside";
  EXPECT_EQ(read_text(outside / "app.3.log"), "theirs\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2) << "nothing renamed or added";
  EXPECT_TRUE(fs::is_symlink(log_folder(scenario)));
}

// The app runs on when its log file cannot be written, and its terminal
// says so once, with the file and the reason, rather than the lines going
// nowhere unannounced.
TEST(LogFolderTest, ALogFileThatCannotBeWrittenIsSaidOnceOnTheTerminal) {
  TestApp app(kLoggingPage, "Log folder");
  ASSERT_TRUE(app.compiled());
  struct Case {
    const char* what;
    // Puts something in the way of the log file in the logs folder's place.
    void (*block)(const fs::path& logs);
    std::string reason;
  };
  const Case cases[] = {
      {"a file where the logs folder goes", [](const fs::path& logs) { std::ofstream(logs) << "x"; },
       std::system_category().message(ENOTDIR)},
      {"a folder where app.log goes", [](const fs::path& logs) { fs::create_directories(logs / "app.log"); },
       std::system_category().message(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario scenario(app.dir());
    const fs::path logs = log_folder(scenario);
    fs::create_directories(logs.parent_path());
    c.block(logs);
    ASSERT_TRUE(scenario.run({kPageShown}));
    const std::string said = "WARN qel_engine::logging: " + fmt::format(fmt::runtime(qel_engine::logging::kLogFileUnwritable),
                                                                        (logs / "app.log").string(), c.reason);
    const std::string output = scenario.result().output;
    const std::size_t at = output.find(said);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(said, at + 1), std::string::npos) << "said once\n" << output;
  }
}

}  // namespace
}  // namespace runner
