/*
 * Carries the callbacks that a windowless rich-text service makes into its field, and the
 * functions that build, drive and tear down the pair. Drawing requests become repaint callbacks,
 * while EN_ notifications set flags and offsets in `pending`, and a zero-delay timer later runs
 * the change callback for the whole batch. Editing messages take a second path,
 * `pre_edit_selection`, which works out the touched range from the selection before and after the
 * send. `text_services` ties the paths together: it is null during creation and again before
 * teardown deactivates the service, and a null value keeps notifications and timers from calling
 * back.
 */
#include "qel_platform_windows/richedit/text_host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "os/ime/ime.h"
#include "os/textedit/textedit_values.h"
#include "os/window/metrics.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/timer/host_timers.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::richedit {

namespace te = os::textedit;
namespace w = os::window;

namespace {

constexpr uint32_t kWmTimer = 0x0113;

std::string hresult_text(const os::Error& error) {
  return fmt::format("0x{:08X}", static_cast<uint32_t>(error.hr.value));
}

// --- The library --------------------------------------------------------------

std::once_flag g_library_once;
TextServicesLibrary g_library;

// --- Service timers -------------------------------------------------------------

void host_timer_proc(w::Hwnd, uint32_t, uintptr_t id, uint32_t) {
  // The system passes the thread timer's own id, so the entry is what leads back to the host and
  // to the id the service chose. A beat whose entry is already gone does nothing.
  const std::optional<timer::HostTimer> entry = timer::find_host_timer(id);
  if (!entry) return;
  // Holds the host for the length of the beat, because the message or the change callback may end
  // in `destroy_host`, which drops the pair's reference.
  os::Ref<TextHost> host = os::Ref<TextHost>::retain(static_cast<TextHost*>(entry->host));
  if (host->text_services != nullptr) {
    // `text_services` is a plain pointer, so a counted reference keeps the service alive while it
    // handles the message.
    os::Ref<te::TextServices> services = os::Ref<te::TextServices>::retain(host->text_services);
    (void)services->send_message(kWmTimer, entry->host_timer_id, 0);
    // Tested after the send, since teardown during the message empties the callback. Unlike the
    // deferred timer, a beat runs it without asking whether anything is pending.
    if (host->change_callback) host->change_callback();
  }
}

// Raises a negative selection end to 0.
uint32_t non_negative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// The selection as EM_EXGETSEL reads it; none when the call fails.
std::optional<te::CharRange> read_selection(te::TextServices& services) {
  te::CharRange range;
  // The service writes the range through the pointer in lparam; the answer only tells whether the
  // call went through.
  auto answer = services.send_message(te::EM_EXGETSEL, 0, reinterpret_cast<w::LParam>(&range));
  if (!answer) return std::nullopt;
  return range;
}

// Rounds half away from zero into an i32, saturating; NaN gives 0.
int32_t saturate_round(double v) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are tested before the cast because converting an out-of-range double is undefined.
  // For example, 3e9 gives 2147483647 and -2.5 gives -3.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

int32_t saturating_add(int32_t a, int32_t b) {
  // Adds in 64 bits so the sum itself cannot overflow: 2147483647 + 10 is held as 2147483657 and
  // then clamped back to 2147483647.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- Loading ------------------------------------------------------------------

TextServicesLibrary load_text_services() {
  TextServicesLibrary out;
  auto loaded = te::load_library();
  // `out` still has its defaults here, so a library lacking one of these exports looks the same to
  // callers as one that did not load.
  if (!loaded || !loaded->create_text_services || !loaded->iid_text_services2) return out;
  out.loaded = true;
  out.library = *loaded;
  out.iid_text_services2 = *loaded->iid_text_services2;
  out.iid_text_host = loaded->iid_text_host.value_or(te::IID_ITextHost);
  out.iid_text_host2 = loaded->iid_text_host2.value_or(te::IID_ITextHost2);
  return out;
}

const TextServicesLibrary& ensure_text_services() {
  // A failed load is cached too: later calls return the same unloaded result and do not try again.
  std::call_once(g_library_once, [] { g_library = load_text_services(); });
  return g_library;
}

// Replaces the cached value without touching the once flag, so references handed out earlier see
// the new contents.
void reset_text_services_for_testing() { g_library = load_text_services(); }

// --- The host -------------------------------------------------------------------

void PendingChanges::add_edit_range(uint32_t start, uint32_t end) {
  // Keeps one enclosing range rather than a list, so separate edits also cover the gap between
  // them: [2, 4) then [10, 12) gives [2, 12). The flag is needed because 0 is a valid start.
  if (edit_range_set) {
    edit_start = std::min(edit_start, start);
    edit_end = std::max(edit_end, end);
  } else {
    edit_range_set = true;
    edit_start = start;
    edit_end = end;
  }
}

// Both handles start as the same window. `surface_hwnd` is what `get_window` reports; `field_hwnd`
// serves coordinate conversion and the IME context.
TextHost::TextHost(w::Hwnd window, uint32_t bits) : surface_hwnd(window), field_hwnd(window), property_bits(bits) {}

bool TextHost::answers_interface(const os::Guid* iid) const {
  if (iid == nullptr) return false;
  // Answered before the library is consulted, so a query for this id neither loads it nor depends
  // on it.
  if (*iid == kIidUnknown) return true;
  const TextServicesLibrary& library = ensure_text_services();
  if (!library.loaded) return false;
  return *iid == library.iid_text_host || *iid == library.iid_text_host2;
}

// The fresh record has `composition_state` 0, which is how a later end of composition knows its
// start was already taken. `composition_open` and `captured_start` live on the host and survive
// the take.
PendingChanges TextHost::take_pending() { return std::exchange(pending, PendingChanges{}); }

void TextHost::request_repaint() {
  if (repaint_callback) repaint_callback();
}

bool TextHost::show_scroll_bar(int, bool) { return true; }
bool TextHost::enable_scroll_bar(int, int) { return true; }
bool TextHost::set_scroll_range(int, int, int, bool) { return true; }

// A scroll while suppressed still leaves `needs_repaint` set, so the stale drawing is remembered;
// `invalidate_rect` drops the request entirely.
bool TextHost::set_scroll_pos(int, int, bool) {
  needs_repaint = true;
  if (!suppress) request_repaint();
  return true;
}

void TextHost::invalidate_rect(const w::Rect*, bool) {
  if (suppress) return;
  needs_repaint = true;
  request_repaint();
}

void TextHost::view_change(bool) { invalidate_rect(nullptr, false); }

bool TextHost::create_caret(int width, int height) {
  // Zero and negative widths also become 1, so the recorded caret keeps a visible width.
  caret_width = width >= 2 ? width : 1;
  caret_height = height;
  return true;
}

// The new state is recorded even while suppressed and only the repaint is held back. Repeating the
// current state asks for nothing.
bool TextHost::show_caret(bool show) {
  if (caret_shown != show) {
    caret_shown = show;
    if (!suppress) request_repaint();
  }
  return true;
}

bool TextHost::set_caret_pos(int x, int y) {
  if (caret_x != x || caret_y != y) {
    caret_x = x;
    caret_y = y;
    if (!suppress) request_repaint();
  }
  return true;
}

bool TextHost::destroy_caret() {
  if (caret_shown) {
    caret_shown = false;
    request_repaint();
  }
  return true;
}

// Entries are keyed by host and id, so two fields may use the same id, and setting an id again
// replaces its entry instead of adding one.
bool TextHost::set_timer(uint32_t id, uint32_t ms) { return timer::set_host_timer(this, id, ms, host_timer_proc); }

void TextHost::kill_timer(uint32_t id) { timer::kill_host_timers(this, id); }

void TextHost::scroll_window(int, int) {
  needs_repaint = true;
  if (!suppress) request_repaint();
}

void TextHost::set_capture(bool) {}
void TextHost::set_focus() {}

// Goes from screen to client pixels, to window DIPs, through the inverse matrix to local DIPs,
// then to service pixels. With window scale 2, an identity matrix, field scale 1.5 and origin (10,
// 10), client (200, 100) becomes (100, 50), then (150, 75), then (160, 85). Failures return before
// `*point` is written.
bool TextHost::screen_to_client(w::Point* point) {
  if (point == nullptr) return false;
  if (!w::is_window(field_hwnd)) return false;
  const w::Point client = w::screen_to_client(field_hwnd, *point);
  // Without a transform the window's client pixels are already the service's, so scales and origin
  // are not applied.
  if (!mapping.transformed) {
    *point = client;
    return true;
  }
  const float wx = static_cast<float>(client.x) / mapping.window_scale;
  const float wy = static_cast<float>(client.y) / mapping.window_scale;
  // A zero window scale gives infinity or NaN, which stops here instead of entering the inverse
  // mapping.
  if (!std::isfinite(wx) || !std::isfinite(wy)) return false;
  transform::Mat4 m;
  m.m = mapping.matrix;
  const auto local = input::map_point_inverse(m, wx, wy);
  if (!local) return false;
  const double x = static_cast<double>(local->x) * mapping.field_scale;
  const double y = static_cast<double>(local->y) * mapping.field_scale;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  *point = {saturating_add(saturate_round(x), mapping.origin_x), saturating_add(saturate_round(y), mapping.origin_y)};
  return true;
}

// Undoes `screen_to_client` step by step: with the same numbers, (160, 85) goes back to local
// (100, 50) and client (200, 100). `*point` keeps its value on failure.
bool TextHost::client_to_screen(w::Point* point) {
  if (point == nullptr) return false;
  w::Point client = *point;
  if (mapping.transformed) {
    const double x = (static_cast<double>(point->x) - mapping.origin_x) / mapping.field_scale;
    const double y = (static_cast<double>(point->y) - mapping.origin_y) / mapping.field_scale;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const auto& m = mapping.matrix;
    // The homogeneous weight of a point with z = 0, which is why the matrix's third row does not
    // appear. It is 1 for affine matrices and varies with x and y under perspective.
    const double weight = m[3] * x + m[7] * y + m[15];
    // A weight near zero would blow up the division and a negative one would mirror the point.
    // Written as a negated comparison so that NaN is refused as well.
    if (!(weight > 1e-6)) return false;
    const double wx = (m[0] * x + m[4] * y + m[12]) / weight * mapping.window_scale;
    const double wy = (m[1] * x + m[5] * y + m[13]) / weight * mapping.window_scale;
    if (!std::isfinite(wx) || !std::isfinite(wy)) return false;
    client = {saturate_round(wx), saturate_round(wy)};
  }
  if (!w::is_window(field_hwnd)) return false;
  *point = w::client_to_screen(field_hwnd, client);
  return true;
}

os::HResult TextHost::get_client_rect(w::Rect* rect) {
  *rect = client_rect;
  return os::S_OK;
}

os::HResult TextHost::get_view_inset(w::Rect* inset) {
  *inset = {};
  return os::S_OK;
}

// Hands out the address of the host's own member, so the pointer is good only while the host lives
// and later changes to the member show through it.
os::HResult TextHost::get_char_format(const te::CharFormat** format) {
  *format = &char_format;
  return os::S_OK;
}

os::HResult TextHost::get_para_format(const te::ParaFormat** format) {
  *format = &para_format;
  return os::S_OK;
}

uint32_t TextHost::get_sys_color(int index) {
  constexpr int kHighlight = 13;
  constexpr int kHighlightText = 14;
  // Only the two selection colours can be replaced, and only when the field supplies them; other
  // indexes get the system's colour.
  if (selection_colours && index == kHighlight) return selection_back;
  if (selection_colours && index == kHighlightText) return selection_text;
  return w::get_sys_color(index);
}

os::HResult TextHost::get_back_style(te::BackStyle* style) {
  *style = te::BackStyle::transparent;
  return os::S_OK;
}

os::HResult TextHost::get_max_length(uint32_t* length) {
  *length = text_limit;
  return os::S_OK;
}

os::HResult TextHost::get_scroll_bars(uint32_t* bars) {
  *bars = scroll_bars;
  return os::S_OK;
}

os::HResult TextHost::get_password_char(char16_t* ch) {
  *ch = password_char;
  return os::S_OK;
}

// Reports only the bits asked about: property bits 0x010010A1 with mask 0xF0 give 0xA0.
os::HResult TextHost::get_property_bits(uint32_t mask, uint32_t* bits) {
  *bits = mask & property_bits;
  return os::S_OK;
}

os::HResult TextHost::notify(uint32_t code, void*) {
  switch (code) {
    case te::EN_CHANGE:
      needs_repaint = true;
      // Marks emptiness as stale instead of reading the text inside the notification.
      empty_state = 2;
      pending.text_changed = true;
      break;
    case te::EN_SELCHANGE:
      needs_repaint = true;
      pending.selection_changed = true;
      break;
    case te::EN_STARTCOMPOSITION:
      needs_repaint = true;
      empty_state = 2;
      if (text_services != nullptr) {
        composition_open = true;
        // An unreadable selection counts as (0, 0), so the composition is then recorded as
        // starting at the beginning of the text.
        const te::CharRange selection = read_selection(*text_services).value_or(te::CharRange{});
        // `get_text` leaves out the final paragraph mark, which a selection can include. Clamping
        // keeps offsets inside the real text: for "x" with selection (1, 2), start and end are
        // both 1.
        const auto length = static_cast<uint32_t>(get_text(*text_services, property_bits).size());
        const uint32_t start = std::min(non_negative(selection.cp_min), length);
        const uint32_t end = std::min(non_negative(selection.cp_max), length);
        composition_start_captured = true;
        // Kept outside `pending` because the record may be taken while the composition is still
        // open, and its end needs this offset.
        captured_start = start;
        pending.composition_state = 1;
        pending.composition_start = start;
        pending.composition_end = end;
        pending.composition_text_end = length;
      }
      break;
    case te::EN_ENDCOMPOSITION: {
      composition_open = false;
      needs_repaint = true;
      empty_state = 2;
      // Clears the mark as it reads it, so an end without a matching start adds no range from an
      // older composition.
      const bool captured = std::exchange(composition_start_captured, false);
      if (captured && text_services != nullptr) {
        const te::CharRange selection = read_selection(*text_services).value_or(te::CharRange{});
        const uint32_t end = non_negative(selection.cp_max);
        // The selection end is taken as the end of the committed text: a start of 1 and an end of
        // 3 add [1, 3). A cancelled composition leaves the end at the start and adds no range.
        if (end > captured_start) {
          pending.add_edit_range(captured_start, end);
          pending.composition_text_end = pending.edit_end;
        } else {
          pending.composition_text_end = end;
        }
      }
      // State 1 means the start is still in the untaken record, so start and end reach the next
      // flush together. If the record was taken in between, the state is 0 and the end is an
      // ordinary one.
      if (pending.composition_state == 1) {
        pending.composition_ended_early = true;
      } else {
        pending.composition_ended = true;
      }
      pending.composition_state = 0;
      break;
    }
    default:
      return os::S_OK;
  }
  // The record is filled in either way; suppression only withholds the timer, so those changes go
  // out with a later flush.
  if (!suppress && text_services != nullptr) arm_deferred_notification();
  return os::S_OK;
}

void TextHost::arm_deferred_notification() {
  // A timer already waiting will report whatever is added to `pending` before it runs.
  if (deferred_timer != 0) return;
  // The timer holds the host for its one run.
  auto started = timer::start(0, [host = os::Ref<TextHost>::retain(this)] {
    // Cleared before the callback so that a notification raised during the flush can arm a new
    // timer.
    host->deferred_timer = 0;
    // A service timer's beat may have flushed the record first, in which case there is nothing
    // left to report.
    if (host->text_services != nullptr && host->pending.any() && host->change_callback) host->change_callback();
  });
  // If the timer cannot start, the id stays 0 and the next notification tries again with the
  // record intact.
  if (started) deferred_timer = *started;
}

// The context comes from `field_hwnd` and must be released against the same window, so change both
// methods together.
os::Himc TextHost::imm_get_context() { return os::ime::get_context(field_hwnd); }

void TextHost::imm_release_context(os::Himc himc) { (void)os::ime::release_context(field_hwnd, himc); }

w::Hwnd TextHost::get_window() { return surface_hwnd; }

// --- Creation and teardown --------------------------------------------------------

std::optional<HostPair> create_text_services(w::Hwnd window, qel_core::records::NodeId node,
                                             std::function<void()> repaint, std::function<void()> change,
                                             uint32_t property_bits) {
  const auto fail = [node]() -> std::optional<HostPair> {
    QEL_ERROR(kTextInputLogTarget, "no RichEdit for input {}", node);
    return std::nullopt;
  };
  TextServicesLibrary library = ensure_text_services();
  if (!library.loaded) return fail();
  // `adopt` takes over the new object's first reference without adding one.
  os::Ref<TextHost> host = os::Ref<TextHost>::adopt(new TextHost(window, property_bits));
  host->repaint_callback = std::move(repaint);
  host->change_callback = std::move(change);
  // `text_services` is still null during this call, so notifications raised by creation arm no
  // timer.
  auto created = te::create_text_services(library.library, *host);
  if (!created || !*created) {
    QEL_ERROR(kLogTarget, "CreateTextServices failed: {}",
              created ? std::string("no object") : hresult_text(created.error()));
    // Drops what the callbacks captured, even if something else still holds the host for a while.
    host->repaint_callback = nullptr;
    host->change_callback = nullptr;
    return fail();
  }
  // The object made is the ITextServices2 of this layer; a library whose
  // id names another interface gives none.
  if (library.iid_text_services2 != te::IID_ITextServices2) {
    QEL_ERROR(kLogTarget, "text services without ITextServices2: 0x{:08X}", 0x80004002u);
    host->repaint_callback = nullptr;
    host->change_callback = nullptr;
    return fail();
  }
  HostPair pair{std::move(*created), host};
  te::TextServices& services = *pair.services;
  // Set before the configuration below, whose messages can therefore notify like ordinary edits;
  // the record and timer they leave are cleared at the end.
  host->text_services = &services;
  const w::Rect client = host->client_rect;
  (void)services.in_place_activate(&client);
  (void)services.send_message(te::EM_SETTEXTMODE, te::TM_RICHTEXT | te::TM_MULTILEVELUNDO | te::TM_MULTICODEPAGE, 0);
  (void)services.send_message(te::EM_SETEVENTMASK, 0,
                              te::ENM_CHANGE | te::ENM_SELCHANGE | te::ENM_STARTCOMPOSITION | te::ENM_ENDCOMPOSITION);
  (void)services.send_message(te::EM_SETEDITSTYLE, te::SES_USECTF, te::SES_USECTF);
  // Reads the current options first so that the flag is added to them and the others keep their
  // values.
  const w::LResult options = services.send_message(te::EM_GETLANGOPTIONS, 0, 0).value_or(0);
  (void)services.send_message(te::EM_SETLANGOPTIONS, 0, options | te::IMF_IMEALWAYSSENDNOTIFY);
  (void)services.send_message(te::EM_SETTYPOGRAPHYOPTIONS, te::TO_ADVANCEDTYPOGRAPHY, te::TO_ADVANCEDTYPOGRAPHY);
  // What the configuration notified is no change of the person's.
  host->pending = PendingChanges{};
  if (host->deferred_timer != 0) {
    // Zeroing the id along with the cancel lets the first real change arm its own timer.
    timer::cancel(std::exchange(host->deferred_timer, 0));
  }
  return pair;
}

// The order matters: timers stop first, then the callbacks and `text_services` are cleared, so a
// notification raised by deactivation arms nothing and reaches no field. Each step checks for
// null, so an emptied pair can be passed again.
void destroy_host(HostPair& pair) {
  if (pair.host) {
    timer::kill_host_timers(pair.host.get());
    if (pair.host->deferred_timer != 0) timer::cancel(std::exchange(pair.host->deferred_timer, 0));
    pair.host->repaint_callback = nullptr;
    pair.host->change_callback = nullptr;
    pair.host->text_services = nullptr;
  }
  if (pair.services) (void)pair.services->in_place_deactivate();
  pair.services.reset();
  pair.host.reset();
}

// --- Messages ---------------------------------------------------------------------

SendResult pre_edit_selection(te::TextServices& services, TextHost& host, uint32_t message, w::WParam wparam,
                              w::LParam lparam) {
  constexpr uint32_t kWmChar = 0x0102;
  constexpr uint32_t kWmImeChar = 0x0286;
  constexpr uint32_t kWmImeStart = 0x010D;
  constexpr uint32_t kWmImeEnd = 0x010E;
  // Only these messages are measured; others, such as selection changes, pass straight through.
  const bool edit = message == te::EM_REPLACESEL || message == kWmChar || message == te::WM_UNICHAR ||
                    message == kWmImeChar || message == te::WM_PASTE;
  std::optional<uint32_t> before;
  // Text inside a composition is left out here because EN_ENDCOMPOSITION adds its whole range once
  // it is committed.
  if (edit && !host.composition_open && !host.ime_composing) {
    const auto selection = read_selection(services);
    // Replacing a selection puts the new text at its lower end, so that offset is where the edit
    // starts.
    before = selection ? non_negative(selection->cp_min) : 0;
  }
  // Set before the send and cleared only after the end message returns, so edits sent from within
  // either one count as composing.
  if (message == kWmImeStart) host.ime_composing = true;
  auto answer = services.send_message(message, wparam, lparam);
  SendResult out{answer.value_or(0), answer.has_value()};
  if (message == kWmImeEnd) host.ime_composing = false;
  // Checked again because the message itself may have opened a composition.
  if (before && !host.composition_open && !host.ime_composing) {
    const auto selection = read_selection(services);
    const uint32_t after = selection ? non_negative(selection->cp_max) : 0;
    // Typing one character at offset 1 moves the caret to 2 and adds [1, 2). A deletion leaves the
    // caret at or before the start and adds nothing.
    if (after > *before) host.pending.add_edit_range(*before, after);
  }
  return out;
}

std::u16string get_text(te::TextServices& services, uint32_t property_bits) {
  auto text = services.get_text();
  if (!text) return {};
  // Either the property bits or the service's own mode can mark the text as rich.
  const bool rich = (property_bits & te::TXTBIT_RICHTEXT) != 0 ||
                    (services.send_message(te::EM_GETTEXTMODE, 0, 0).value_or(0) & te::TM_RICHTEXT) != 0;
  // Removes one mark only, so a paragraph break the user typed stays: "ab\r\r" becomes "ab\r".
  if (rich && !text->empty() && text->back() == u'\r') text->pop_back();
  return std::move(*text);
}

te::CharRange get_selection(te::TextServices& services) { return read_selection(services).value_or(te::CharRange{}); }

void set_text(te::TextServices& services, std::u16string_view text) { (void)services.set_text(text); }

void set_max_length(te::TextServices& services, TextHost& host, uint32_t limit) {
  // Stored before the service is told, because it reads the limit back through `get_max_length`.
  host.text_limit = limit;
  (void)services.property_bits_change(te::TXTBIT_MAXLENGTHCHANGE, te::TXTBIT_MAXLENGTHCHANGE);
}

size_t host_timers_for_testing() { return timer::host_timers_for_testing().size(); }

}  // namespace qel_platform_windows::richedit
