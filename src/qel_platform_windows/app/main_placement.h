// Where the main window opens: the placement saved by an earlier run (when
// the manifest's window block sets restoreBounds), else the block's
// default size, position and mode.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "os/window/types.h"
#include "qel_engine/bundle.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::app {

inline constexpr std::string_view kPlacementLogTarget = "qel_core::desktop::window";
inline constexpr const char* kPlacementUnreadable = "qel: the main window's placement could not be read: {}";
inline constexpr std::string_view kMainPlacementKey = "qel.window:main";

// The application's stored key-value texts, or the error text of a storage
// that cannot be read.
using StorageContents = std::expected<std::map<std::string, std::string, std::less<>>, std::string>;
using StorageOpener = std::function<StorageContents()>;

// The main window's saved placement: the JSON text under
// "qel.window:main", an object with `bounds` and `mode` or an array of
// the two. A storage that cannot be read is warned of; a missing key or a
// text that does not read means none, silently.
std::optional<window_state::WindowPlacement> read_saved_placement(const StorageOpener& open);

// Places the hidden main window (nothing for a null or child window): at
// the saved placement when there is one, else by the window block's
// defaults (its size when both sides are at least 1, else the window's
// present client size; a point or another position kind places it with
// that size, no position keeps it on its screen; its mode, normal when
// absent); then shows it in its mode.
void place_and_show_main_window(os::window::Hwnd hwnd, const std::optional<qel_engine::ManifestWindow>& window,
                                const std::optional<window_state::WindowPlacement>& saved);

}  // namespace qel_platform_windows::app
