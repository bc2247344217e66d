// The screens (monitors) of the desktop as the UI thread sees them.
//
// `enumerate` lists the monitors, orders them (the primary first, then by
// their left and top edges, then by id), gives each a `DisplayId` that
// stays the same across runs and reconnections (the FNV-1a hash of its
// device interface name) and lays them out in one logical coordinate space
// in which every screen keeps its own scale: a screen is placed beside the
// one it touches, so a 200 % screen right of a 1920-pixel primary starts at
// x = 1920 and is its physical width / 2 wide.
//
// Every conversion between logical window coordinates (what the script and
// the engine use) and physical pixels goes through one screen of the list.
// The list is cached per UI thread, filled on first use and replaced by
// `refresh` when the display configuration changes; code that uses it
// borrows it for the whole computation (`CacheRef`) and calls nothing that
// borrows it again (a nested borrow stops the thread), so it is released
// before any call that sends messages to a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/window/types.h"
#include "qel_core/ambient/ambient.h"
#include "qel_js/context/borrow.h"

namespace qel_platform_windows::screens {

using DisplayId = uint64_t;
// The public part of a screen: what the engine and the script see of it.
using Screen = qel_core::ambient::Display;
using LogicalRect = qel_core::ambient::Rect;

struct ScreenEntry {
  Screen screen;
  os::window::Hmonitor monitor;
  // Physical pixels.
  os::window::Rect monitor_rect;
  os::window::Rect work_rect;
  float scale = 1;
};

// 64-bit FNV-1a over the bytes.
uint64_t fnv1a_64(std::string_view bytes);
// The script's form of an id: 16 lowercase hexadecimal digits.
std::string display_id_text(DisplayId id);

// Orders the entries and fills their logical bounds and visible bounds
// from their physical rectangles, scales, ids and primary flags.
void arrange(std::vector<ScreenEntry>& entries);

// The desktop's monitors, arranged. Monitors whose information cannot be
// read or whose rectangle is empty are left out; an empty list is valid.
std::vector<ScreenEntry> enumerate();

// The screen that best holds (x, y, width, height): the largest
// intersection, then the nearest to the rectangle's top-left corner, then
// the primary; a full tie goes to the later screen. `logical` compares
// with the logical bounds, else with the physical monitor rectangles. None
// without screens.
const ScreenEntry* best_for_rect(std::span<const ScreenEntry> entries, const LogicalRect& rect, bool logical);
const ScreenEntry* by_monitor(std::span<const ScreenEntry> entries, os::window::Hmonitor monitor);
const ScreenEntry* by_id(std::span<const ScreenEntry> entries, DisplayId id);
// The screen of the window's nearest monitor, else the one that best holds
// its visible rectangle (physical).
const ScreenEntry* for_window(std::span<const ScreenEntry> entries, os::window::Hwnd hwnd,
                              const os::window::Rect& visible);

Screen public_screen(const ScreenEntry& entry);

// round half away from zero, saturating at the i32 range; NaN gives 0.
int32_t round_to_i32(double value);
// a + b saturating at the i32 range.
int32_t add_saturating(int32_t a, int64_t b);
// A physical rectangle as (x, y, width, height).
LogicalRect as_xywh(const os::window::Rect& physical);
// Through the screen: logical x = bounds.x + (physical x − monitor.left) /
// scale, sizes / scale; and back, rounded.
LogicalRect to_logical(const ScreenEntry& screen, const os::window::Rect& physical);
os::window::Rect to_physical(const ScreenEntry& screen, const LogicalRect& logical);

using Cache = qel_js::borrow::BorrowCell<std::optional<std::vector<ScreenEntry>>>;
// This thread's list, borrowed exclusively while the reference lives and
// filled with `enumerate` first when it is still absent.
class CacheRef {
 public:
  CacheRef();
  std::span<const ScreenEntry> entries() const { return **ref_; }

 private:
  Cache::RefMut ref_;
};

// Enumerates again and replaces the cached list; true when the new list's
// public parts differ from the old one's (or there was none yet).
bool refresh();

// Forgets the thread's list: the next use enumerates.
void reset_cache_for_testing();

}  // namespace qel_platform_windows::screens
