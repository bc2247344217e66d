/*
 * Turns what the system reports about each monitor into a list of entries and answers questions
 * from that list. enumerate gathers handles, physical rectangles, scales and names, then hands
 * them to arrange, which sorts them and derives logical positions by placing screens beside ones
 * already placed. The lookups pick an entry from a list the caller holds, and to_logical and
 * to_physical convert through that one entry. CacheRef and refresh share a thread-local cell
 * holding the arranged list, and a borrow of it has to end before the next one begins.
 */
#include "qel_platform_windows/screens/screens.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "os/utf.h"
#include "os/window/monitors.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::screens {

namespace {

namespace w = os::window;

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr float kScreenBaseDpi = 96.0f;
// The longest texts the system's display device record holds.
constexpr size_t kDeviceTextUnits = 128;
constexpr size_t kDeviceNameUnits = 32;

// A text of the display device record: up to its first NUL, at most `limit`
// units.
std::u16string_view device_text(std::u16string_view text, size_t limit) {
  // Without a NUL, find answers npos and the minimum becomes `limit`; substr then stops at the
  // text's own end if that is shorter.
  text = text.substr(0, std::min(text.find(u'\0'), limit));
  return text;
}

// Starts from the adapter's device name and replaces it with the interface's id when that can be
// read and isn't empty, so a screen gets an id even when the second lookup fails.
DisplayId screen_id_of(std::u16string_view device) {
  std::u16string_view text = device_text(device, kDeviceNameUnits);
  auto interface_name = w::enum_display_device(device, true);
  if (interface_name && !device_text(interface_name->device_id, kDeviceTextUnits).empty()) {
    text = device_text(interface_name->device_id, kDeviceTextUnits);
  }
  return fnv1a_64(os::utf8_lossy(text));
}

std::string screen_name_of(std::u16string_view device) {
  auto display = w::enum_display_device(device, false);
  return display ? os::utf8_lossy(device_text(display->device_string, kDeviceTextUnits)) : std::string();
}

std::optional<float> refresh_rate_of(std::u16string_view device) {
  auto mode = w::current_display_mode(device);
  // 0 and 1 stand for the hardware's default.
  if (!mode || mode->frequency <= 1) return std::nullopt;
  return static_cast<float>(mode->frequency);
}

// The screen's side of a neighbour it is placed on.
enum class PlacementSide : uint8_t { Right, Left, Below, Above };

struct PlacementCandidate {
  float x = 0, y = 0;
  PlacementSide side = PlacementSide::Right;
};

// Screens that merely share an edge have a width or height of 0 here and do not overlap. If they
// did, push_clear would move a screen away from the very neighbour it was placed against.
bool overlaps_with_area(const LogicalRect& a, const LogicalRect& b) {
  const float width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return width > 0 && height > 0;
}

// Where `s` goes beside the placed neighbour `n`, when they share an edge
// (by their physical rectangles).
std::optional<PlacementCandidate> beside(const ScreenEntry& s, const ScreenEntry& n) {
  const w::Rect& a = s.monitor_rect;
  const w::Rect& b = n.monitor_rect;
  const LogicalRect& nb = n.screen.bounds;
  // `<=` also accepts screens that meet only at a corner. The side placements are tried first, so
  // such a screen goes right or left, not below or above.
  if (std::max(a.top, b.top) <= std::min(a.bottom, b.bottom)) {
    // The offset along the shared edge is measured in the neighbour's scale: a top edge 540 pixels
    // lower than that of a neighbour at scale 1.5 starts 540 / 1.5 = 360 logical units lower.
    const float y = nb.y + static_cast<float>(a.top - b.top) / n.scale;
    if (a.left == b.right) return PlacementCandidate{nb.x + nb.width, y, PlacementSide::Right};
    // Left and Above subtract the screen's own logical size, so that its far edge meets the
    // neighbour's near edge.
    if (a.right == b.left) return PlacementCandidate{nb.x - s.screen.bounds.width, y, PlacementSide::Left};
  }
  if (std::max(a.left, b.left) <= std::min(a.right, b.right)) {
    const float x = nb.x + static_cast<float>(a.left - b.left) / n.scale;
    if (a.top == b.bottom) return PlacementCandidate{x, nb.y + nb.height, PlacementSide::Below};
    if (a.bottom == b.top) return PlacementCandidate{x, nb.y - s.screen.bounds.height, PlacementSide::Above};
  }
  return std::nullopt;
}

// Moves the candidate past every placed screen it overlaps, in the
// direction of its side, at most as many times as there are screens.
void push_clear(PlacementCandidate& c, const ScreenEntry& s, const std::vector<ScreenEntry>& entries,
                const std::vector<bool>& placed) {
  const LogicalRect& own = s.screen.bounds;
  for (size_t pushes = 0; pushes < entries.size();) {
    const LogicalRect at{c.x, c.y, own.width, own.height};
    const ScreenEntry* hit = nullptr;
    // The search starts over after every push, since the new position may overlap a screen that
    // was clear before. `s` is not placed yet, so it never blocks its own candidate.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (placed[i] && overlaps_with_area(at, entries[i].screen.bounds)) {
        hit = &entries[i];
        break;
      }
    }
    if (hit == nullptr) return;
    const LogicalRect& o = hit->screen.bounds;
    switch (c.side) {
      case PlacementSide::Right: c.x = o.x + o.width; break;
      case PlacementSide::Left: c.x = o.x - own.width; break;
      case PlacementSide::Below: c.y = o.y + o.height; break;
      case PlacementSide::Above: c.y = o.y - own.height; break;
    }
    ++pushes;
  }
}

// Places `s` beside the placed neighbour that needs the shortest push;
// false when no placed screen shares an edge with it.
bool place_beside_neighbours(ScreenEntry& s, const std::vector<ScreenEntry>& entries, const std::vector<bool>& placed) {
  std::optional<PlacementCandidate> best;
  float best_cost = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!placed[i]) continue;
    std::optional<PlacementCandidate> c = beside(s, entries[i]);
    if (!c) continue;
    PlacementCandidate pushed = *c;
    push_clear(pushed, s, entries, placed);
    // A push moves along one axis only, so this sum is the distance moved. The strict comparison
    // below leaves a tie with the neighbour that comes first in the list.
    const float cost = std::abs(pushed.x - c->x) + std::abs(pushed.y - c->y);
    if (!best || cost < best_cost) {
      best = pushed;
      best_cost = cost;
    }
  }
  if (!best) return false;
  s.screen.bounds.x = best->x;
  s.screen.bounds.y = best->y;
  return true;
}

float intersection_area(const LogicalRect& a, const LogicalRect& b) {
  // Both sides are held at 0 before multiplying; otherwise rectangles apart on both axes would
  // give two negative sides and a positive area.
  const float width = std::max(0.0f, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  const float height = std::max(0.0f, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  return width * height;
}

// Squared distance from the point to the rectangle (0 inside).
float distance_squared(float x, float y, const LogicalRect& r) {
  // At most one of the two differences is positive. For a rectangle from x = 100 to 200, a point
  // at x = 10 gives 90, one at 150 gives 0 and one at 230 gives 30.
  const float dx = std::max({r.x - x, 0.0f, x - (r.x + r.width)});
  const float dy = std::max({r.y - y, 0.0f, y - (r.y + r.height)});
  return dx * dx + dy * dy;
}

// Each thread has its own cell, so the list needs no lock, and a refresh on one thread leaves the
// lists of others as they are.
Cache& screen_cache() {
  thread_local Cache cell;
  return cell;
}

}  // namespace

uint64_t fnv1a_64(std::string_view bytes) {
  uint64_t hash = kFnvOffsetBasis;
  for (const char c : bytes) {
    // The cast keeps a byte of 0x80 or above from being sign-extended where char is signed, which
    // would flip the upper bits of the hash as well. Empty input answers the offset basis.
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string display_id_text(DisplayId id) { return fmt::format("{:016x}", id); }

void arrange(std::vector<ScreenEntry>& entries) {
  // The order decides more than listing: the first entry becomes the fixed point of the layout,
  // and best_for_rect settles full ties by position. Comparing ids last makes the result
  // independent of the order in which the system reports monitors, as long as the ids differ.
  std::stable_sort(entries.begin(), entries.end(), [](const ScreenEntry& a, const ScreenEntry& b) {
    if (a.screen.primary != b.screen.primary) return a.screen.primary;
    if (a.monitor_rect.left != b.monitor_rect.left) return a.monitor_rect.left < b.monitor_rect.left;
    if (a.monitor_rect.top != b.monitor_rect.top) return a.monitor_rect.top < b.monitor_rect.top;
    return a.screen.id < b.screen.id;
  });
  if (entries.empty()) return;
  // Each screen's first guess: its physical origin in the first screen's
  // scale, its own size in its own.
  const float first_scale = entries.front().scale;
  for (ScreenEntry& e : entries) {
    const w::Rect& m = e.monitor_rect;
    // Width and height are final here, and beside and push_clear rely on them; later steps change
    // only x and y. With a first scale of 1, a screen at left 1920 that is 3840 pixels wide at
    // scale 2 gets x = 1920 and width 1920.
    e.screen.bounds = {static_cast<float>(m.left) / first_scale, static_cast<float>(m.top) / first_scale,
                       static_cast<float>(m.right - m.left) / e.scale, static_cast<float>(m.bottom - m.top) / e.scale};
  }
  // The first screen stands; the others go beside placed neighbours, pass
  // after pass while a pass places one. A screen no pass places keeps its
  // guess.
  std::vector<bool> placed(entries.size(), false);
  placed[0] = true;
  for (bool progress = true; progress;) {
    progress = false;
    // A screen placed earlier in this pass already counts as a neighbour. One that touches only a
    // screen further down the list waits for the next pass. A pass that places nothing ends the
    // loop, so there are at most as many passes as entries.
    for (size_t i = 1; i < entries.size(); ++i) {
      if (placed[i] || !place_beside_neighbours(entries[i], entries, placed)) continue;
      placed[i] = true;
      progress = true;
    }
  }
  // This comes after the placement because it adds to the final origin. At scale 1.5, a 1080-pixel
  // screen with 48 pixels reserved at the bottom has bounds 720 high and visible bounds 1032 / 1.5
  // = 688 high.
  for (ScreenEntry& e : entries) {
    const w::Rect& m = e.monitor_rect;
    const w::Rect& k = e.work_rect;
    e.screen.visible_bounds = {e.screen.bounds.x + static_cast<float>(k.left - m.left) / e.scale,
                               e.screen.bounds.y + static_cast<float>(k.top - m.top) / e.scale,
                               static_cast<float>(k.right - k.left) / e.scale,
                               static_cast<float>(k.bottom - k.top) / e.scale};
  }
}

std::vector<ScreenEntry> enumerate() {
  std::vector<ScreenEntry> entries;
  w::enum_display_monitors([&entries](w::Hmonitor monitor) {
    auto info = w::get_monitor_info(monitor);
    // Answering true goes on to the next monitor, so one that can't be read is skipped without
    // ending the enumeration. The empty-rectangle test also keeps zero-sized screens out of the
    // layout.
    if (!info || info->monitor.empty()) return true;
    const uint32_t dpi = w::get_dpi_for_monitor(monitor).value_or(0);
    ScreenEntry e;
    e.monitor = monitor;
    e.monitor_rect = info->monitor;
    e.work_rect = info->work;
    // A DPI that can't be read counts as scale 1, which keeps the divisions by scale in arrange
    // and to_logical away from zero. 144 DPI gives 144 / 96 = 1.5.
    e.scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / kScreenBaseDpi;
    e.screen.id = screen_id_of(info->device);
    e.screen.name = screen_name_of(info->device);
    e.screen.refresh_rate = refresh_rate_of(info->device);
    e.screen.scale_factor = e.scale;
    e.screen.primary = (info->flags & w::MONITORINFOF_PRIMARY) != 0;
    entries.push_back(std::move(e));
    return true;
  });
  arrange(entries);
  return entries;
}

// The answer points into `entries`, as it does for the other lookups. When the span comes from a
// CacheRef, the pointer must not outlive that borrow, because refresh replaces the whole vector.
const ScreenEntry* best_for_rect(std::span<const ScreenEntry> entries, const LogicalRect& rect, bool logical) {
  if (entries.empty()) return nullptr;
  const auto area_of = [&](const ScreenEntry& e) {
    const LogicalRect r = logical ? e.screen.bounds : as_xywh(e.monitor_rect);
    return std::pair{intersection_area(rect, r), distance_squared(rect.x, rect.y, r)};
  };
  const ScreenEntry* best = &entries.front();
  auto [best_area, best_distance] = area_of(*best);
  for (const ScreenEntry& e : entries.subspan(1)) {
    const auto [area, distance] = area_of(e);
    bool take = false;
    // strong_order gives floats a total order, so even a NaN compares as before or after. Distance
    // counts only when the areas are equal, which includes a rectangle that touches no screen and
    // has area 0 everywhere.
    if (const auto order = std::strong_order(area, best_area); order != 0) {
      take = order > 0;
    } else if (const auto near = std::strong_order(distance, best_distance); near != 0) {
      take = near < 0;
    } else {
      // The later entry wins a full tie unless that would replace a primary screen with one that
      // isn't.
      take = e.screen.primary || !best->screen.primary;
    }
    if (take) {
      best = &e;
      best_area = area;
      best_distance = distance;
    }
  }
  return best;
}

const ScreenEntry* by_monitor(std::span<const ScreenEntry> entries, w::Hmonitor monitor) {
  for (const ScreenEntry& e : entries) {
    if (e.monitor == monitor) return &e;
  }
  return nullptr;
}

const ScreenEntry* by_id(std::span<const ScreenEntry> entries, DisplayId id) {
  for (const ScreenEntry& e : entries) {
    if (e.screen.id == id) return &e;
  }
  return nullptr;
}

const ScreenEntry* for_window(std::span<const ScreenEntry> entries, w::Hwnd hwnd, const w::Rect& visible) {
  // The system's answer may be missing from the list, because enumerate left that monitor out or
  // the list was made before it appeared. The rectangle then decides, and the result is null only
  // when the list is empty.
  if (const ScreenEntry* e = by_monitor(entries, w::monitor_from_window(hwnd, w::MONITOR_DEFAULTTONEAREST))) {
    return e;
  }
  return best_for_rect(entries, as_xywh(visible), false);
}

Screen public_screen(const ScreenEntry& entry) { return entry.screen; }

int32_t round_to_i32(double value) {
  // NaN has to be caught first: it fails both range tests below and would reach the cast, whose
  // result is then undefined. The range tests guard the cast in the same way against values too
  // large for 32 bits.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

int32_t add_saturating(int32_t a, int64_t b) {
  // The sum is formed in 64 bits and then clamped: 2147483600 + 100 gives 2147483647 instead of
  // wrapping to a negative number. to_physical passes 32-bit values for `b`, so its sums can't
  // overflow here.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

LogicalRect as_xywh(const w::Rect& r) {
  // The edges become floats before the subtraction, so a rectangle spanning most of the i32 range
  // doesn't overflow.
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right) - static_cast<float>(r.left),
          static_cast<float>(r.bottom) - static_cast<float>(r.top)};
}

LogicalRect to_logical(const ScreenEntry& s, const w::Rect& r) {
  const float scale = s.scale;
  // The differences are taken in 64 bits for the same reason. On a screen with left 1920, scale 2
  // and bounds.x 1920, physical x 2120 becomes 1920 + 200 / 2 = 2020.
  return {s.screen.bounds.x + static_cast<float>(static_cast<int64_t>(r.left) - s.monitor_rect.left) / scale,
          s.screen.bounds.y + static_cast<float>(static_cast<int64_t>(r.top) - s.monitor_rect.top) / scale,
          static_cast<float>(static_cast<int64_t>(r.right) - r.left) / scale,
          static_cast<float>(static_cast<int64_t>(r.bottom) - r.top) / scale};
}

w::Rect to_physical(const ScreenEntry& s, const LogicalRect& r) {
  const double scale = s.scale;
  const int32_t left = add_saturating(s.monitor_rect.left, round_to_i32((r.x - s.screen.bounds.x) * scale));
  const int32_t top = add_saturating(s.monitor_rect.top, round_to_i32((r.y - s.screen.bounds.y) * scale));
  // Right and bottom come from the rounded origin plus the rounded size, not from rounding the far
  // edges. A rectangle therefore keeps its pixel size wherever it lies: a width of 100.5 at scale
  // 1.5 is 150.75, always 151 pixels.
  return {left, top, add_saturating(left, round_to_i32(r.width * scale)),
          add_saturating(top, round_to_i32(r.height * scale))};
}

CacheRef::CacheRef() : ref_(screen_cache()) {
  // entries() dereferences the optional unchecked and depends on this fill. A list that is present
  // but empty counts as filled and isn't enumerated again. enumerate runs while the cell is
  // borrowed, so it must not use the cache itself.
  if (!*ref_) *ref_ = enumerate();
}

bool refresh() {
  // Enumerating before the borrow keeps the system calls outside it. The inner block then ends the
  // exclusive borrow before the shared one below is taken; with both alive, the second would stop
  // the thread.
  std::vector<ScreenEntry> fresh = enumerate();
  std::optional<std::vector<ScreenEntry>> old;
  {
    Cache::RefMut ref = screen_cache().borrow_mut();
    old = std::exchange(*ref, std::move(fresh));
  }
  if (!old) return true;
  const Cache::Ref now = screen_cache().borrow();
  if (old->size() != (*now)->size()) return true;
  for (size_t i = 0; i < old->size(); ++i) {
    // Entries are compared by position, so a changed order counts as a difference too. A change in
    // a monitor handle alone answers false, though the new list is already in place.
    if (!((*old)[i].screen == (**now)[i].screen)) return true;
  }
  return false;
}

void reset_cache_for_testing() { screen_cache().replace(std::nullopt); }

}  // namespace qel_platform_windows::screens
