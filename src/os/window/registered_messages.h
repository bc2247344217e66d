// Registered window messages: a process-wide table that gives each name
// (compared ASCII case-insensitively) one message id from 0xC000 to 0xFFFF,
// the same for every caller and thread, for as long as the process runs.
// The desktop's own broadcasts use it too ("TaskbarCreated",
// "TaskbarButtonCreated").
#pragma once

#include <cstdint>
#include <string_view>

namespace os::window {

// 0 for an empty name or when the 16,384 ids are all taken. Any thread.
uint32_t register_window_message(std::u16string_view name);

}  // namespace os::window
