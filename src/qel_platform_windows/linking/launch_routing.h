// The running instance's side of a hand-over: the subclass on the main
// window's root window that takes the launches later starts hand over and
// routes them to the engine.
//
// `QELI` (the whole launch, JSON {"args": [texts], "cwd": text}, only white
// space after it): the application hears onWindow with code 4 (launched
// again), then onSecondInstance with the record as JSON, then onUrlScheme
// for each argument that is a launch URL (the start's "cwd" as the base when
// it is not empty). A payload that does not read is passed on unanswered,
// so the later start opens an instance of its own.
// `QELL` (one launch item, UTF-16 little-endian; an odd last byte ignored,
// unpaired surrogates replaced): onWindow with code 4, then onUrlScheme
// with the text as it came.
// Both answer 1 once read, also when no main surface is there to take the
// launch (it is dropped with kNoWindowForLaunch). Every other message goes
// on down the chain. UI thread only; it never blocks, since the later start
// waits for the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "os/window/types.h"
#include "qel_core/access/linking.h"

namespace qel_platform_windows::linking {

inline constexpr const char* kNoWindowForLaunch = "links: a launch arrived without a window to take it";

// The `QELI` record of the bytes; none unless they are one JSON object with
// `args` an array of texts (and `cwd` a text when present), followed only
// by white space (space, tab, line feed, carriage return).
std::optional<qel_core::access::LaunchArgs> read_whole_launch(std::span<const uint8_t> bytes);
// The `QELL` text of the bytes.
std::string read_launch_item(std::span<const uint8_t> bytes);

os::window::LResult launch_subclass_proc(os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                         os::window::LParam lparam, uintptr_t id, uintptr_t ref_data);

// Installs the subclass on the window (id the `QELL` tag, data 0); it
// removes itself when the window is destroyed.
bool install_launch_routing(os::window::Hwnd root);

}  // namespace qel_platform_windows::linking
