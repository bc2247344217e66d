// The clipboard example through the whole program: run headless, it writes
// a text, reads it back and logs both answers, and the page shows the text
// it read. What the write left on the clipboard is the text itself, as
// UTF-16 with its NUL (the clipboard's capture of the write).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

TEST(ClipboardRunTest, TheExampleWritesATextAndReadsItBack) {
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  fs::create_directories(scratch.path() / "clipboard");
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/clipboard", scratch.path().string());
  env["QEL_OS_CLIPBOARD_DIR"] = (scratch.path() / "clipboard").string();
  const RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: clipboard: hasImage") != std::string::npos;
  });
  ASSERT_TRUE(run.ended_by_until) << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: clipboard: write written",
                                          "INFO js: clipboard: read Hello from the clipboard",
                                          "INFO js: clipboard: hasImage false"}));
  EXPECT_EQ(run.output.find("is not supported on this platform"), std::string::npos) << run.output;

  std::ifstream saved(scratch.path() / "clipboard" / "1" / "13", std::ios::binary);
  ASSERT_TRUE(saved) << "the write left no CF_UNICODETEXT";
  const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  EXPECT_EQ(text, std::u16string(u"Hello from the clipboard") + u'\0');
}

}  // namespace
}  // namespace runner
