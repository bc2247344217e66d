/*
 * Answers a window's compositor attributes, cloak bits, frame margins and the theme mode from one
 * process-wide store guarded by a single mutex. Setting or reading an attribute checks the window,
 * the rule for the running build and the value's size before any stored value is touched. Sets
 * append to a log and update the current value; reads take that value, the cloak bits or the
 * window's own geometry. The mutex is not recursive, so functions here call one another only while
 * not holding it.
 */
#include "os/window/dwm.h"

#include <cstring>
#include <map>
#include <mutex>

#include "os/env/env.h"
#include "os/window/geometry.h"
#include "os/window/state.h"
#include "os/window/win_events.h"
#include "os/window/window.h"

namespace os::window::dwm {

namespace {

// What each attribute takes: its value's size, the first Windows build
// that knows it, whether it can be set and read, and its value before a
// set.
struct AttributeRule {
  uint32_t attribute;
  uint32_t first_build;
  bool settable;
  bool readable;
  uint32_t initial;
};
constexpr uint32_t kDwmValueSize = 4;
constexpr uint32_t kDwmRectSize = 16;
constexpr AttributeRule kAttributeRules[] = {
    {DWMWA_NCRENDERING_POLICY, 0, true, true, 0},
    {DWMWA_EXTENDED_FRAME_BOUNDS, 0, false, true, 0},
    {DWMWA_CLOAK, 9200, true, false, 0},
    {DWMWA_CLOAKED, 9200, false, true, 0},
    {DWMWA_USE_HOSTBACKDROPBRUSH, 22000, true, true, 0},
    // The dark title bar has had this number since Windows 10's 2004 builds.
    {DWMWA_USE_IMMERSIVE_DARK_MODE, 18985, true, true, 0},
    {DWMWA_WINDOW_CORNER_PREFERENCE, 22000, true, true, 0},
    {DWMWA_BORDER_COLOR, 22000, true, true, DWMWA_COLOR_DEFAULT},
    {DWMWA_CAPTION_COLOR, 22000, true, true, DWMWA_COLOR_DEFAULT},
    {DWMWA_VISIBLE_FRAME_BORDER_THICKNESS, 22000, false, true, 0},
    {DWMWA_SYSTEMBACKDROP_TYPE, 22621, true, true, 0},
};

// The build sits in the high 32 bits of the packed version. Null covers both an unknown attribute
// and one too new: on build 22000, DWMWA_SYSTEMBACKDROP_TYPE (first build 22621) answers null,
// while an entry with 0 passes on every build.
const AttributeRule* dwm_rule_for(uint32_t attribute) {
  const uint32_t build = static_cast<uint32_t>(env::os_version() >> 32);
  for (const AttributeRule& r : kAttributeRules) {
    if (r.attribute == attribute) return build >= r.first_build ? &r : nullptr;
  }
  return nullptr;
}

struct Store {
  std::mutex mutex;
  // Application and shell bits by window handle; a missing entry reads as 0, the same as an
  // uncloaked window.
  std::map<uint64_t, uint32_t> cloaks;
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> values;
  std::vector<AttributeRecord> recorded;
  std::vector<FrameRecord> frames;
  uint32_t preferred_app_mode = 0;
  std::vector<ThemeCall> theme_calls;
};

Store& store() {
  static Store s;
  return s;
}

void put_dwm_value(std::span<uint8_t> out, const void* value, size_t size) { std::memcpy(out.data(), value, size); }

}  // namespace

HrResult<void> set_attribute(Hwnd hwnd, uint32_t attribute, std::span<const uint8_t> value) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  const AttributeRule* rule = dwm_rule_for(attribute);
  // The exact size check also keeps the memcpy below inside the caller's span.
  if (rule == nullptr || !rule->settable || value.size() != kDwmValueSize) return hr_error(E_INVALIDARG);
  uint32_t v;
  std::memcpy(&v, value.data(), sizeof v);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Only accepted sets reach the log, and repeated ones each add a record.
  s.recorded.push_back({hwnd, attribute, {value.begin(), value.end()}});
  if (attribute == DWMWA_CLOAK) {
    // Only the application's bit moves, so a shell cloak survives: bits 2 with a set of 1 become
    // 3, and a later 0 brings back 2. Any non-zero value cloaks.
    uint32_t& bits = s.cloaks[hwnd.value];
    bits = v != 0 ? (bits | DWM_CLOAKED_APP) : (bits & ~DWM_CLOAKED_APP);
  } else {
    s.values[{hwnd.value, attribute}] = v;
  }
  return {};
}

HrResult<void> get_attribute(Hwnd hwnd, uint32_t attribute, std::span<uint8_t> value) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  const AttributeRule* rule = dwm_rule_for(attribute);
  if (rule == nullptr || !rule->readable) return hr_error(E_INVALIDARG);
  if (attribute == DWMWA_EXTENDED_FRAME_BOUNDS) {
    if (value.size() != kDwmRectSize) return hr_error(E_INVALIDARG);
    // Passing is_window is not enough here: the geometry needs the window object, and a null one
    // is refused too.
    const detail::Window* w = detail::own(hwnd);
    if (w == nullptr) return hr_error(E_INVALIDARG);
    const Rect bounds = detail::extended_frame_bounds(*w);
    // Four int32_t make the 16 bytes checked above, in this order whatever the layout of Rect.
    const int32_t fields[4] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    put_dwm_value(value, fields, sizeof fields);
    return {};
  }
  if (value.size() != kDwmValueSize) return hr_error(E_INVALIDARG);
  // Stands when nothing was set: a border colour then reads DWMWA_COLOR_DEFAULT.
  uint32_t v = rule->initial;
  if (attribute == DWMWA_VISIBLE_FRAME_BORDER_THICKNESS) {
    const detail::Window* w = detail::own(hwnd);
    if (w == nullptr) return hr_error(E_INVALIDARG);
    v = detail::visible_frame_border(*w);
  } else if (attribute == DWMWA_CLOAKED) {
    // get_cloaked locks the mutex itself, so this branch must run without it.
    auto bits = get_cloaked(hwnd);
    if (!bits) return std::unexpected(bits.error());
    v = *bits;
  } else {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (auto it = s.values.find({hwnd.value, attribute}); it != s.values.end()) v = it->second;
  }
  put_dwm_value(value, &v, sizeof v);
  return {};
}

HrResult<uint32_t> get_cloaked(Hwnd hwnd) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.cloaks.find(hwnd.value);
  return it == s.cloaks.end() ? 0u : it->second;
}

bool is_cloaked(Hwnd hwnd) {
  auto bits = get_cloaked(hwnd);
  return bits && *bits != 0;
}

HrResult<void> extend_frame_into_client_area(Hwnd hwnd, const Margins& margins) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.frames.push_back(FrameRecord{hwnd, margins});
  return {};
}

void forget_window(Hwnd hwnd) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.cloaks.erase(hwnd.value);
  // A window can have an entry per attribute, so the match is on the handle half of the key alone.
  std::erase_if(s.values, [&](const auto& entry) { return entry.first.first == hwnd.value; });
  std::erase_if(s.recorded, [&](const AttributeRecord& r) { return r.hwnd == hwnd; });
  std::erase_if(s.frames, [&](const FrameRecord& r) { return r.hwnd == hwnd; });
}

std::vector<AttributeRecord> recorded_attributes_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.recorded;
}

std::vector<FrameRecord> recorded_frame_extensions_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.frames;
}

std::optional<uint32_t> set_preferred_app_mode(uint32_t mode) {
  if (!os::testing::available(kThemeOrdinals)) return std::nullopt;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // With the ordinals off, neither the log nor the mode changes. Otherwise modes 1 then 2 on a
  // fresh store answer 0 then 1.
  s.theme_calls.push_back(ThemeCall{ThemeCall::Kind::preferred_app_mode, mode});
  return std::exchange(s.preferred_app_mode, mode);
}

uint32_t preferred_app_mode() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.preferred_app_mode;
}

bool flush_menu_themes() {
  if (!os::testing::available(kThemeOrdinals)) return false;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.theme_calls.push_back(ThemeCall{ThemeCall::Kind::flush_menu_themes, 0});
  return true;
}

std::vector<ThemeCall> recorded_theme_calls_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.theme_calls;
}

namespace testing {

void set_shell_cloaked(Hwnd hwnd, bool cloaked) {
  bool changed = false;
  {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    uint32_t& bits = s.cloaks[hwnd.value];
    const uint32_t before = bits;
    bits = cloaked ? (bits | DWM_CLOAKED_SHELL) : (bits & ~DWM_CLOAKED_SHELL);
    changed = bits != before;
  }
  // Raised after the lock is released, so that a listener reading the cloak can take the mutex.
  // Repeating the same state leaves the bits equal and raises nothing.
  if (changed) raise_win_event(cloaked ? EVENT_OBJECT_CLOAKED : EVENT_OBJECT_UNCLOAKED, hwnd, OBJID_WINDOW, CHILDID_SELF);
}

// Empties the store for all windows, but leaves the version override and the ordinal switch, which
// have resets of their own.
void reset() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.cloaks.clear();
  s.values.clear();
  s.recorded.clear();
  s.frames.clear();
  s.preferred_app_mode = 0;
  s.theme_calls.clear();
}

}  // namespace testing

}  // namespace os::window::dwm
