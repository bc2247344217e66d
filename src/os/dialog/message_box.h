// Modal message boxes without an owner window.
//
// The headless backend (the only one so far) never waits for a person: it
// writes "<caption>: <text>" as one line to the standard error stream, appends
// the box as one JSON line {"caption", "text", "type"} to the file named by
// QEL_OS_MESSAGE_BOX_FILE when that is set (so a test that runs the program
// as a child process can read what was shown), records it for in-process
// tests, and answers IDOK as if the user had pressed OK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/dialog/dialog_values.h"

namespace os::dialog {

inline constexpr std::string_view kCaptureFileVariable = "QEL_OS_MESSAGE_BOX_FILE";

uint32_t message_box(std::u16string_view text, std::u16string_view caption, uint32_t type);

struct ShownBox {
  std::string caption;
  std::string text;
  uint32_t type = 0;
  friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

std::vector<ShownBox> shown_for_testing();
void reset_for_testing();

}  // namespace os::dialog
