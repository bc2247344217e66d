// Window regions, layered alpha, flashes and the plain pixel surface.
#include "os/window/appearance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "os/testing/recorder.h"
#include "os/window/menu_store.h"
#include "os/window/geometry.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

// One window's part beside its chain.
struct WindowLook {
  // Taken from the shared counter at each change, so a value seen once does not return, even for a
  // window forgotten and added again.
  uint64_t generation = 0;
  std::optional<Region> region;
  bool region_applies = false;  // a top-level window's, when it was set
  // Measured when the region is set and used to move it into client coordinates when it is read.
  Point client_offset;          // the client area's origin in window coordinates
  uint32_t layered_flags = 0;
  uint8_t alpha = 255;
  uint32_t color_key = 0;
  // The plain surface: opaque premultiplied BGRA, width x 4 a row.
  std::vector<uint8_t> pixels;
  // The size `pixels` was built for, in pixels; zero until the first fill.
  uint32_t width = 0, height = 0;
};

// Kept for DCs from get_dc() only. A DC from get_window_dc() has no record, and that absence is
// how the drawing functions tell the two apart.
struct DcRecord {
  Hwnd window;
  Hwnd root;
  Point origin;  // the window's client origin in the root's client area
};

// Written on the windows' threads, read on the compositor's.
struct Appearances {
  // Not recursive: code that holds it must not call a function here that takes it.
  std::mutex mutex;
  std::unordered_map<uint64_t, WindowLook> windows;
  std::unordered_map<uint64_t, DcRecord> dcs;
  uint64_t next_dc = 1;
  uint64_t generation = 0;
  os::testing::Recorder<testing::RegionRecord> regions;
  os::testing::Recorder<testing::LayeredRecord> layered;
  os::testing::Recorder<testing::FlashRecord> flashes;
  os::testing::Recorder<testing::FrameFillRecord> frame_fills;
  os::testing::Recorder<testing::FrameTextRecord> frame_texts;

  // Every write to a look goes through here, so that the compositor sees a new generation. It
  // creates the entry on first use, and the caller must hold the mutex.
  WindowLook& changed(Hwnd hwnd) {
    WindowLook& look = windows[hwnd.value];
    look.generation = ++generation;
    return look;
  }
};

Appearances& appearances() {
  // Never deleted, so threads still running while the process exits can go on using it.
  static auto* const a = new Appearances();
  return *a;
}

Rect appearance_intersection(const Rect& a, const Rect& b) {
  // Rectangles that don't meet give an inverted result (left beyond right or top beyond bottom),
  // so callers must test for emptiness before using it.
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}


// The surface at the root's client size, what it held kept at its
// top-left (new pixels opaque black).
void fit_plain_surface(WindowLook& look, uint32_t width, uint32_t height) {
  if (look.width == width && look.height == height && !look.pixels.empty()) return;
  std::vector<uint8_t> next(static_cast<size_t>(width) * height * 4, 0);
  // Alpha is the fourth byte of each pixel, which makes the zeroed buffer opaque black.
  for (size_t i = 3; i < next.size(); i += 4) next[i] = 255;
  // Rows are copied singly because their lengths differ. Going from 100x50 to 80x60 keeps 50 rows
  // of 80 pixels, read 400 bytes apart and written 320 apart.
  const uint32_t keep_w = std::min(width, look.width), keep_h = std::min(height, look.height);
  for (uint32_t y = 0; y < keep_h; ++y) {
    std::memcpy(next.data() + static_cast<size_t>(y) * width * 4, look.pixels.data() + static_cast<size_t>(y) * look.width * 4,
                static_cast<size_t>(keep_w) * 4);
  }
  look.pixels = std::move(next);
  look.width = width;
  look.height = height;
}

}  // namespace

bool Region::contains(Point p) const {
  // The span is half-open: `left` is inside and `right` is the first column outside.
  int32_t left = 0, right = 0;
  return row_span(p.y, left, right) && p.x >= left && p.x < right;
}

// A pixel is inside when its centre is: in a corner's band the row's span
// ends on the corner ellipses.
bool Region::row_span(int32_t y, int32_t& left, int32_t& right) const {
  if (y < std::max(rect.top, clip.top) || y >= std::min(rect.bottom, clip.bottom)) return false;
  left = rect.left;
  right = rect.right;
  // The ellipse is capped at the rectangle's size, so opposite corners meet at most in the middle
  // and never overlap.
  const double rx = std::min(ellipse_width, rect.width()) / 2.0;
  const double ry = std::min(ellipse_height, rect.height()) / 2.0;
  if (rx > 0 && ry > 0) {
    const double centre = y + 0.5;
    double dy = 0;
    // `dy` is the distance from the ellipse's centre line as a share of its radius: 0 where the
    // sides are straight, nearing 1 at the outer edge.
    if (centre < rect.top + ry) dy = (rect.top + ry - centre) / ry;
    else if (centre > rect.bottom - ry) dy = (centre - (rect.bottom - ry)) / ry;
    if (dy > 0) {
      // Half the ellipse's width at this row. For a 100x100 rectangle at 0,0 with a 20x20 ellipse,
      // row 0 has dy 0.95 and half about 3.12, so left is ceil(6.38) = 7 and right is floor(92.62)
      // + 1 = 93, seven pixels cut on each side.
      const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
      left = static_cast<int32_t>(std::ceil(rect.left + rx - half - 0.5));
      right = static_cast<int32_t>(std::floor(rect.right - rx + half - 0.5)) + 1;
    }
  }
  // The clip comes last, so it cuts straight through a rounded shape without moving its corners.
  // `left` and `right` may be inverted when the answer is false.
  left = std::max(left, clip.left);
  right = std::min(right, clip.right);
  return left < right;
}

Region rect_region(const Rect& rect) { return Region{rect}; }

Region round_rect_region(const Rect& rect, int32_t ellipse_width, int32_t ellipse_height) {
  // A negative size counts as zero, which row_span() treats as square corners.
  return Region{rect, std::max(ellipse_width, 0), std::max(ellipse_height, 0)};
}

Region intersect_region(const Region& region, const Rect& rect) {
  Region out = region;
  // Only the clip narrows; `rect` stays, since the corner ellipses are placed from it. Repeated
  // calls therefore add up.
  out.clip = appearance_intersection(region.clip, rect);
  return out;
}

bool set_window_region(Hwnd hwnd, std::optional<Region> region, bool) {
  const Window* w = own(hwnd);
  if (w == nullptr || w->message_only) return false;
  const Point offset{w->client.left - w->rect.left, w->client.top - w->rect.top};
  const bool top_level = w->top_level();
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  WindowLook& look = a.changed(hwnd);
  // An empty `region` removes the shape but keeps the entry and still raises the generation. The
  // value is copied here because the record below moves from it.
  look.region = region;
  look.region_applies = top_level;
  look.client_offset = offset;
  a.regions.append(testing::RegionRecord{hwnd, std::move(region)});
  return true;
}

std::optional<Region> get_window_region(Hwnd hwnd) {
  if (own(hwnd) == nullptr) return std::nullopt;
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(hwnd.value);
  // Answers the region as it was set, in window coordinates, even for a window where it is not
  // applied. No entry and a removed region both give none.
  return it != a.windows.end() ? it->second.region : std::nullopt;
}

bool set_layered_window_attributes(Hwnd hwnd, uint32_t color_key, uint8_t alpha, uint32_t flags) {
  const Window* w = own(hwnd);
  // The style has to be present at the time of the call. The values are stored whatever `flags`
  // says; use_window_appearance() decides whether alpha counts.
  if (w == nullptr || (w->ex_style & WS_EX_LAYERED) == 0) return false;
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  WindowLook& look = a.changed(hwnd);
  look.layered_flags = flags;
  look.alpha = alpha;
  look.color_key = color_key;
  a.layered.append(testing::LayeredRecord{hwnd, color_key, alpha, flags});
  return true;
}

bool flash_window(Hwnd hwnd, const FlashInfo& info) {
  const Window* w = own(hwnd);
  if (w == nullptr) return false;
  appearances().flashes.append(testing::FlashRecord{hwnd, info});
  // The answer tells whether the window is its queue's active one, not whether the flash worked.
  // Nothing in the look changes, so the generation stays.
  return w->queue->active == hwnd;
}

Hdc get_dc(Hwnd hwnd) {
  const Window* w = own(hwnd);
  if (w == nullptr || w->message_only || (w->ex_style & WS_EX_NOREDIRECTIONBITMAP) != 0) return Hdc{};
  const Hwnd root = root_window(hwnd);
  const Point window_origin = client_to_screen(hwnd, Point{0, 0});
  const Point root_origin = client_to_screen(root, Point{0, 0});
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  const uint64_t dc = a.next_dc++;
  // Stores the offset between both client origins: a child at screen 130,90 in a root at 100,50
  // gets 30,40. It is fixed at this moment and not updated if the child moves later.
  a.dcs[dc] = DcRecord{hwnd, root, Point{window_origin.x - root_origin.x, window_origin.y - root_origin.y}};
  return Hdc{dc};
}

Hdc get_window_dc(Hwnd hwnd) {
  if (own(hwnd) == nullptr) return Hdc{};
  // The DC carries the window's own handle value, so nothing is stored and there is nothing to
  // free.
  return Hdc{hwnd.value};
}

bool release_dc(Hwnd hwnd, Hdc dc) {
  if (dc.value == hwnd.value) return own(hwnd) != nullptr;
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  auto it = a.dcs.find(dc.value);
  // A DC can be released only with the window it was taken for; otherwise the record stays.
  if (it == a.dcs.end() || it->second.window != hwnd) return false;
  a.dcs.erase(it);
  return true;
}

bool draw_text(Hdc dc, std::u16string_view text, const Rect& rect, uint32_t color, uint32_t format) {
  // The text ends at its first NUL; without one, find() gives npos and substr() keeps it all.
  const std::u16string_view label = text.substr(0, text.find(u'\0'));
  {
    Appearances& a = appearances();
    std::lock_guard lock(a.mutex);
    // Only a window DC (no handed-out DC record) names a frame.
    if (a.dcs.contains(dc.value) || own(Hwnd{dc.value}) == nullptr) return false;
    a.frame_texts.append(testing::FrameTextRecord{Hwnd{dc.value}, rect, std::u16string(label), color, format});
  }
  // Called after the block above has let go of the mutex, as is the fill in fill_rect().
  menu_bar_drawn(Hwnd{dc.value}, menu_drawing::BarOp{.kind = menu_drawing::BarOp::Kind::text,
                                                     .rect = rect,
                                                     .text = std::u16string(label),
                                                     .color = color,
                                                     .format = format});
  return true;
}

bool fill_rect(Hdc dc, const Rect& rect, uint32_t color) {
  DcRecord record;
  bool frame_fill = false;
  {
    Appearances& a = appearances();
    std::lock_guard lock(a.mutex);
    auto it = a.dcs.find(dc.value);
    if (it == a.dcs.end()) {
      // A window DC paints the frame, whose pixels here are only its menu
      // bar's: the fill is recorded, and painted where it meets the bar.
      if (own(Hwnd{dc.value}) == nullptr) return false;
      a.frame_fills.append(testing::FrameFillRecord{Hwnd{dc.value}, rect, color});
      frame_fill = true;
    } else {
      // Copied out, because the record may be erased by another call once the lock is gone.
      record = it->second;
    }
  }
  if (frame_fill) {
    menu_bar_drawn(Hwnd{dc.value},
                   menu_drawing::BarOp{.kind = menu_drawing::BarOp::Kind::fill, .rect = rect, .color = color});
    return true;
  }
  const Window* w = own(record.window);
  const Window* root = own(record.root);
  if (w == nullptr || root == nullptr) return false;
  const Rect client{record.origin.x, record.origin.y, record.origin.x + w->client.width(),
                    record.origin.y + w->client.height()};
  const Rect whole{0, 0, root->client.width(), root->client.height()};
  // Moves the rectangle into the root's client area and cuts it to the window's client area and
  // the surface. With origin 30,40 and a 50x20 client area, a fill of -5,0 to 100,10 becomes 25,40
  // to 130,50 and is cut to 30,40 to 80,50.
  const Rect target = appearance_intersection(
      appearance_intersection(Rect{rect.left + record.origin.x, rect.top + record.origin.y, rect.right + record.origin.x,
                           rect.bottom + record.origin.y},
                      client),
      whole);
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  WindowLook& look = a.changed(record.root);
  // Runs before the test for an empty target, so even a fill that paints nothing brings the
  // surface to the root's current size. The pixel loops rely on this: `target` was cut to that
  // same size.
  fit_plain_surface(look, static_cast<uint32_t>(std::max(whole.right, 0)), static_cast<uint32_t>(std::max(whole.bottom, 0)));
  if (target.empty()) return true;
  // The colour has red in its lowest byte and the surface stores blue first, so the bytes are
  // taken from the top down: 0x0000FF becomes 0, 0, 255, 255, which is opaque red.
  const uint8_t pixel[4] = {static_cast<uint8_t>((color >> 16) & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                            static_cast<uint8_t>(color & 0xFF), 255};
  for (int32_t y = target.top; y < target.bottom; ++y) {
    uint8_t* row = look.pixels.data() + (static_cast<size_t>(y) * look.width + static_cast<size_t>(target.left)) * 4;
    for (int32_t x = target.left; x < target.right; ++x, row += 4) std::memcpy(row, pixel, 4);
  }
  return true;
}

bool use_window_appearance(Hwnd hwnd, AppearanceUse use, void* context) {
  Appearances& a = appearances();
  // Held while `use` runs, so the pixels can't change or move under it. The callback must not keep
  // the pointers after it returns, nor call back into functions here that lock.
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(hwnd.value);
  if (it == a.windows.end()) return false;
  const WindowLook& look = it->second;
  WindowAppearance appearance;
  appearance.generation = look.generation;
  if (look.region && look.region_applies) {
    Region r = *look.region;
    // Turns window coordinates into client coordinates. With a client offset of 8,31 a region of
    // 0,0 to 200,100 becomes -8,-31 to 192,69.
    const int32_t dx = -look.client_offset.x, dy = -look.client_offset.y;
    r.rect = Rect{r.rect.left + dx, r.rect.top + dy, r.rect.right + dx, r.rect.bottom + dy};
    // A clip starting at INT32_MIN is left as it is; adding a negative offset to it would
    // overflow.
    if (r.clip.left != INT32_MIN) r.clip = Rect{r.clip.left + dx, r.clip.top + dy, r.clip.right + dx, r.clip.bottom + dy};
    appearance.region = r;
  }
  if ((look.layered_flags & LWA_ALPHA) != 0) appearance.alpha = look.alpha;
  const SurfacePixels surface{look.pixels.data(), look.width, look.height, look.width * 4};
  // A window that was never painted here gets a null surface, though its region and alpha are
  // still passed on.
  use(context, appearance, look.pixels.empty() ? nullptr : &surface);
  return true;
}

bool composed_window_state(Hwnd hwnd, ComposedWindowState& state) {
  Desktop& d = desktop();
  std::lock_guard lock(d.mutex);
  for (const ZEntry& e : d.z_order) {
    if (e.hwnd != hwnd) continue;
    // A minimized window is reported as not visible. `state` is written only when the window is
    // found.
    state = ComposedWindowState{e.visible && !e.minimized, e.client_width, e.client_height, e.owned};
    return true;
  }
  return false;
}

void detail::forget_geometry_window(Hwnd hwnd) {
  forget_pointer_window(hwnd);
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  a.windows.erase(hwnd.value);
  // DCs of other windows that paint into this one as their root go too, as their surface has just
  // been erased.
  std::erase_if(a.dcs, [hwnd](const auto& entry) { return entry.second.window == hwnd || entry.second.root == hwnd; });
}

void detail::reset_appearance() {
  Appearances& a = appearances();
  std::lock_guard lock(a.mutex);
  // The DC counter and the generation are not set back, so numbers handed out before a reset are
  // not given out again.
  a.windows.clear();
  a.dcs.clear();
  a.regions.clear();
  a.layered.clear();
  a.flashes.clear();
  a.frame_fills.clear();
  a.frame_texts.clear();
}

namespace testing {
// Each of these returns a snapshot, so records added later don't show up in a list already taken.
std::vector<RegionRecord> region_records() { return appearances().regions.snapshot(); }
std::vector<LayeredRecord> layered_records() { return appearances().layered.snapshot(); }
std::vector<FlashRecord> flash_records() { return appearances().flashes.snapshot(); }
std::vector<FrameFillRecord> frame_fill_records() { return appearances().frame_fills.snapshot(); }
std::vector<FrameTextRecord> frame_text_records() { return appearances().frame_texts.snapshot(); }
}  // namespace testing

}  // namespace os::window
