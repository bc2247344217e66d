/*
 * Answers queries for system metrics, window frame sizes, colours, timings and system parameters
 * from process-wide values that any thread may read or set without a lock. Metrics are held at 96
 * DPI and scaled when read, so a change made once shows at every DPI. Frame sizes are sums of such
 * scaled metrics. Setters store the new value first and only then broadcast the change, and a
 * reset puts back the defaults without telling any window.
 */
#include "os/window/metrics.h"

#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "os/text/factory.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {
namespace {

struct Metric {
  int index;
  int value;   // at 96 DPI
  // False for the screen size, already in real pixels, and for the button flag: SM_CXSCREEN is
  // 1920 at 192 DPI too.
  bool scales;
};

// An entry's position here is also its slot in MetricValues::values, so the current value of
// kMetrics[i] is values[i]. An index that is not listed reads as 0 and cannot be set.
constexpr std::array kMetrics{
    Metric{SM_CXSCREEN, 1920, false}, Metric{SM_CYSCREEN, 1080, false},  Metric{SM_CYCAPTION, 23, true},
    Metric{SM_CXBORDER, 1, true},     Metric{SM_CYBORDER, 1, true},      Metric{SM_CXDLGFRAME, 3, true},
    Metric{SM_CYDLGFRAME, 3, true},   Metric{SM_CXICON, 32, true},       Metric{SM_CYICON, 32, true},
    Metric{SM_CYMENU, 20, true},      Metric{SM_CXFRAME, 4, true},       Metric{SM_CYFRAME, 4, true},
    Metric{SM_CXMINTRACK, 136, true}, Metric{SM_CYMINTRACK, 39, true},   Metric{SM_CXDOUBLECLK, 4, true},
    Metric{SM_CYDOUBLECLK, 4, true},  Metric{SM_CXEDGE, 2, true},        Metric{SM_CYEDGE, 2, true},
    Metric{SM_CXSMICON, 16, true},    Metric{SM_CYSMICON, 16, true},     Metric{SM_CXMINIMIZED, 160, true},
    Metric{SM_CYMINIMIZED, 28, true}, Metric{SM_CXDRAG, 4, true},        Metric{SM_CYDRAG, 4, true},
    Metric{SM_CXPADDEDBORDER, 4, true}, Metric{SM_SWAPBUTTON, 0, false},
};

// The metrics' 96-DPI values now, the table's defaults until set.
struct MetricValues {
  std::array<std::atomic<int>, kMetrics.size()> values;
  // The atomics do not start with the table's numbers, so the constructor has to fill them in
  // before the first read.
  MetricValues() { reset(); }
  void reset() {
    for (size_t i = 0; i < kMetrics.size(); ++i) values[i].store(kMetrics[i].value, std::memory_order_relaxed);
  }
};
MetricValues& metric_values() {
  // Built on first use and never deleted, so code that still runs while the process exits can read
  // it.
  static auto* const v = new MetricValues();
  return *v;
}

// Sets a metric; false when it is not in the table.
bool set_metric(int index, int value) {
  for (size_t i = 0; i < kMetrics.size(); ++i) {
    if (kMetrics[i].index == index) {
      metric_values().values[i].store(value, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

}  // namespace

int get_system_metrics_for_dpi(int index, uint32_t dpi) {
  for (size_t i = 0; i < kMetrics.size(); ++i) {
    const Metric& m = kMetrics[i];
    if (m.index != index) continue;
    // Relaxed order is enough here: each metric stands alone and no other data is published
    // through it.
    const int value = metric_values().values[i].load(std::memory_order_relaxed);
    return m.scales ? detail::scale_for_dpi(value, dpi) : value;
  }
  return 0;
}

int get_system_metrics(int index) { return get_system_metrics_for_dpi(index, USER_DEFAULT_SCREEN_DPI); }

// Only one of the three frame kinds counts, the sizing frame first. WS_OVERLAPPEDWINDOW at 144 DPI
// without a menu: side 6 + 6 = 12, top 12 + 35 = 47. Each metric is rounded before the sum, so
// scaling the 96-DPI total instead could differ by a pixel.
Insets frame_insets(uint32_t style, uint32_t ex_style, bool menu, uint32_t dpi) {
  auto metric = [dpi](int index) { return get_system_metrics_for_dpi(index, dpi); };
  int32_t side = 0;
  if ((style & WS_THICKFRAME) != 0) {
    side = metric(SM_CXFRAME) + metric(SM_CXPADDEDBORDER);
  } else if ((style & WS_DLGFRAME) != 0) {
    side = metric(SM_CXDLGFRAME);
  } else if ((style & WS_BORDER) != 0) {
    side = metric(SM_CXBORDER);
  }
  if ((ex_style & WS_EX_CLIENTEDGE) != 0) side += metric(SM_CXEDGE);
  Insets insets{side, side, side, side};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. Testing for any of them would give
  // a caption to a window with a plain border.
  if ((style & WS_CAPTION) == WS_CAPTION) insets.top += metric(SM_CYCAPTION);
  if (menu) insets.top += metric(SM_CYMENU);
  return insets;
}

bool adjust_window_rect_for_dpi(Rect& rect, uint32_t style, bool menu, uint32_t ex_style, uint32_t dpi) {
  // Refused before the rectangle is touched, so the caller's values survive a failure.
  if (dpi == 0) return false;
  const Insets insets = frame_insets(style, ex_style, menu, dpi);
  rect.left -= insets.left;
  rect.top -= insets.top;
  rect.right += insets.right;
  rect.bottom += insets.bottom;
  return true;
}

namespace {
std::atomic<uint32_t> g_caret_blink_ms{530};
}  // namespace

uint32_t get_caret_blink_time() { return g_caret_blink_ms.load(std::memory_order_relaxed); }

namespace testing {
void set_caret_blink_time(uint32_t ms) { g_caret_blink_ms.store(ms, std::memory_order_relaxed); }
}  // namespace testing

namespace {

constexpr uint32_t kDefaultDoubleClickMs = 500;
// In 0x00BBGGRR order this is red 0x00, green 0x78 and blue 0xD7.
constexpr uint32_t kDefaultHighlight = 0x00D7'7800;
constexpr uint32_t kDefaultHighlightText = 0x00FF'FFFF;

// The settable values beside the metrics table.
struct SystemValues {
  // The initial values here are written out again in detail::reset_system_values; a new field or
  // default needs a line in both.
  std::atomic<uint32_t> double_click_ms{kDefaultDoubleClickMs};
  std::atomic<uint32_t> wheel_lines{3};
  std::atomic<uint32_t> client_area_animation{1};
  std::atomic<uint32_t> screen_reader{0};
  std::atomic<uint32_t> font_smoothing{1};
  std::atomic<uint32_t> font_smoothing_type{FE_FONTSMOOTHINGCLEARTYPE};
  std::atomic<uint32_t> highlight{kDefaultHighlight};
  std::atomic<uint32_t> highlight_text{kDefaultHighlightText};
};
SystemValues& values() {
  static auto* const v = new SystemValues();
  return *v;
}

// The flag-and-number parameters: the get and set actions of each value.
struct Parameter {
  uint32_t get;
  uint32_t set;
  // A pointer to member lets one loop in system_parameters serve every row, whichever field it
  // names.
  std::atomic<uint32_t> SystemValues::*value;
};
constexpr Parameter kParameters[] = {
    {SPI_GETWHEELSCROLLLINES, SPI_SETWHEELSCROLLLINES, &SystemValues::wheel_lines},
    {SPI_GETCLIENTAREAANIMATION, SPI_SETCLIENTAREAANIMATION, &SystemValues::client_area_animation},
    {SPI_GETSCREENREADER, SPI_SETSCREENREADER, &SystemValues::screen_reader},
    {SPI_GETFONTSMOOTHING, SPI_SETFONTSMOOTHING, &SystemValues::font_smoothing},
    {SPI_GETFONTSMOOTHINGTYPE, SPI_SETFONTSMOOTHINGTYPE, &SystemValues::font_smoothing_type},
};

// The set actions that change a metric.
constexpr std::pair<uint32_t, int> kMetricParameters[] = {
    {SPI_SETDOUBLECLKWIDTH, SM_CXDOUBLECLK},
    {SPI_SETDOUBLECLKHEIGHT, SM_CYDOUBLECLK},
    {SPI_SETDRAGWIDTH, SM_CXDRAG},
    {SPI_SETDRAGHEIGHT, SM_CYDRAG},
};

// The height comes from 9 × 96 / 72 = 12 and is not scaled by any monitor's DPI. All five fonts
// are the same.
NonClientMetrics non_client_metrics() {
  // 9 pt at 96 DPI.
  const LogFont font{-12, 400, false, text::message_font_family()};
  return NonClientMetrics{font, font, font, font, font};
}

}  // namespace

uint32_t get_double_click_time() { return values().double_click_ms.load(std::memory_order_relaxed); }

bool set_double_click_time(uint32_t ms) {
  values().double_click_ms.store(ms == 0 ? kDefaultDoubleClickMs : ms, std::memory_order_relaxed);
  return true;
}

uint32_t get_sys_color(int index) {
  switch (index) {
    case COLOR_HIGHLIGHT: return values().highlight.load(std::memory_order_relaxed);
    case COLOR_HIGHLIGHTTEXT: return values().highlight_text.load(std::memory_order_relaxed);
    default: return 0;
  }
}

// Reads return at once, while sets run on to the broadcast at the end. An action found in no table
// leaves inout as it was and returns false.
bool system_parameters(uint32_t action, SystemParameter& inout, uint32_t flags) {
  bool set = false;
  if (action == SPI_GETNONCLIENTMETRICS) {
    inout.non_client = non_client_metrics();
    return true;
  }
  if (action == SPI_SETDOUBLECLICKTIME) {
    set = set_double_click_time(inout.value);
  }
  for (const auto& [set_action, metric] : kMetricParameters) {
    if (action == set_action) set = set_metric(metric, static_cast<int>(inout.value));
  }
  for (const Parameter& p : kParameters) {
    if (action == p.get) {
      inout.value = (values().*p.value).load(std::memory_order_relaxed);
      return true;
    }
    if (action == p.set) {
      (values().*p.value).store(inout.value, std::memory_order_relaxed);
      set = true;
    }
  }
  // Sent after the value is stored, so a window procedure that asks for the setting while handling
  // the message reads the new one.
  if (set && (flags & SPIF_SENDCHANGE) != 0) broadcast_setting_change(action, {});
  return set;
}

void broadcast_setting_change(WParam action, std::u16string_view area) {
  const char16_t* name = nullptr;
  if (!area.empty()) {
    static std::mutex mutex;
    // The stored names outlive the call because a queued message carries only a pointer. A set
    // keeps its nodes in place, so c_str() stays valid as more names are added, and a repeated
    // name costs no new entry. std::less<> allows the search by view without building a string.
    static auto* const names = new std::set<std::u16string, std::less<>>();
    std::lock_guard lock(mutex);
    auto it = names->find(area);
    if (it == names->end()) it = names->emplace(area).first;
    name = it->c_str();
  }
  std::vector<Hwnd> windows;
  {
    // Handles are copied and the lock dropped before sending: a procedure called from here may use
    // functions that take the same mutex, such as get_dpi_for_window.
    std::lock_guard lock(detail::desktop().mutex);
    for (const detail::ZEntry& e : detail::desktop().z_order) windows.push_back(e.hwnd);
  }
  for (Hwnd h : windows) {
    (void)send_notify_message(h, WM_SETTINGCHANGE, action,
                              static_cast<LParam>(reinterpret_cast<uintptr_t>(name)));
  }
}

void detail::reset_system_values() {
  metric_values().reset();
  SystemValues& v = values();
  v.double_click_ms = kDefaultDoubleClickMs;
  v.wheel_lines = 3;
  v.client_area_animation = 1;
  v.screen_reader = 0;
  v.font_smoothing = 1;
  v.font_smoothing_type = FE_FONTSMOOTHINGCLEARTYPE;
  v.highlight = kDefaultHighlight;
  v.highlight_text = kDefaultHighlightText;
  g_caret_blink_ms = 530;
}

namespace testing {
void set_system_metric(int index, int value) {
  // An index outside the table changes nothing and sends nothing. Otherwise the message has wParam
  // 0 and lParam 0, even when the value is the same as before.
  if (set_metric(index, value)) broadcast_setting_change(0, {});
}
void set_sys_color(int index, uint32_t color) {
  if (index == COLOR_HIGHLIGHT) values().highlight.store(color);
  else if (index == COLOR_HIGHLIGHTTEXT) values().highlight_text.store(color);
  else return;
  broadcast_setting_change(0, u"ImmersiveColorSet");
}
}  // namespace testing

}  // namespace os::window
