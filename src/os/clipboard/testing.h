// Test seams of the clipboard.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace os::clipboard::testing {

// Empties the store, forgets the holder, the desktop's last text and the
// "held by another program" switch. Registered formats stay (their ids are
// the process's).
void reset_for_testing();
// While on, `open` answers ERROR_ACCESS_DENIED as if another program held
// the clipboard.
void set_held_by_other_program(bool held);
// The entries in the order they were first put.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> contents_for_testing();

}  // namespace os::clipboard::testing
