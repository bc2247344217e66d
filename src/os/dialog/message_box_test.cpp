/*
 * Shows one box and checks its answer and the three places that record it.
 */
#include "os/dialog/message_box.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace os::dialog {
namespace {

TEST(MessageBox, HeadlessAnswersOkAndLeavesARecordAndACaptureLine) {
  reset_for_testing();
  const auto file = std::filesystem::temp_directory_path() / ("qel-msgbox-" + std::to_string(::getpid()));
  // The capture file is appended to, so a leftover file would put an older line first.
  std::filesystem::remove(file);
  ::setenv(std::string(kCaptureFileVariable).c_str(), file.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message_box(u"Cannot read \"x\"\nline two", u"qel", MB_ICONERROR), IDOK);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv(std::string(kCaptureFileVariable).c_str());

  EXPECT_EQ(err, "qel: Cannot read \"x\"\nline two\n");
  EXPECT_EQ(shown_for_testing(), (std::vector<ShownBox>{{"qel", "Cannot read \"x\"\nline two", MB_ICONERROR}}));
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // The newline is escaped, so a single getline reads the whole record. The keys come out sorted,
  // and MB_ICONERROR (0x10) is written as decimal 16.
  EXPECT_EQ(line, R"({"caption":"qel","text":"Cannot read \"x\"\nline two","type":16})");
  std::filesystem::remove(file);
  reset_for_testing();
}

}  // namespace
}  // namespace os::dialog
