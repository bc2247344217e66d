// The text host of a text field: the program's answers to the editable-text
// service (os/textedit) that edits the field's text, and the loading,
// creation and teardown of a field's (services, host) pair.
//
// The program draws the field itself, so the host keeps no system caret,
// shows no scroll bars and owns no window: it records what the service asks
// for (caret, timers, notifications), asks the field's view to be redrawn
// (`repaint`), and folds the service's notifications into its pending change
// record, which the field's change propagation (`change`, text_input) takes
// and clears. Any number of notifications within one turn of the message
// loop arm one deferred one-shot timer, so they produce one flush.
//
// The service's own timers are periodic thread timers kept in the thread's
// list of text-host timers (timer/host_timers.h); each beat forwards
// WM_TIMER to the service and then runs `change`.
//
// Messages that edit the text go through `pre_edit_selection`, which adds
// the range they touched to the pending record (outside an IME
// composition), so that the language of new text can be applied to it.
//
// UI thread only. A host is counted: the creator's reference (in the
// field's pair) and the service's own; `destroy_host` drops the callbacks,
// kills the timers and deactivates and releases the service first, so a
// host that outlives its field calls nothing back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/guid.h"
#include "os/ref.h"
#include "os/textedit/host.h"
#include "os/textedit/text_services.h"
#include "os/textedit/types.h"
#include "qel_core/records/node_id.h"

namespace qel_platform_windows::richedit {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::richedit";
inline constexpr std::string_view kTextInputLogTarget = "qel_platform_windows::text_input";

// The property bits of a field's first host: rich text, the selection
// hidden while unfocused, automatic word selection, no dragging of text and
// the Direct2D rendering path.
inline constexpr uint32_t kFieldPropertyBits = 0x010010A1;

// The interface ids of the text objects. A missing host export falls back
// to the documented id.
inline constexpr os::Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// What loading the text services found, once per process. Empty (not
// `loaded`) when the library, its creation export or its ITextServices2 id
// is missing: fields then have no services.
struct TextServicesLibrary {
  bool loaded = false;
  os::textedit::Library library;
  os::Guid iid_text_services2{};
  os::Guid iid_text_host{};
  os::Guid iid_text_host2{};
};

// Loads the library and reads its ids (no caching).
TextServicesLibrary load_text_services();
// The process's library, loaded on first use.
const TextServicesLibrary& ensure_text_services();
// Tests load again after changing the library's switches.
void reset_text_services_for_testing();

// The field's mapping from its local DIPs to the service's client pixels.
struct HostMapping {
  bool transformed = false;
  float field_scale = 1;
  float window_scale = 1;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  // Local DIPs to window DIPs (row-major, points as row vectors).
  std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// What the service's notifications left for the next flush.
struct PendingChanges {
  // 1: a composition started and the start was not flushed yet.
  uint32_t composition_state = 0;
  uint32_t composition_start = 0;
  uint32_t composition_end = 0;
  // The text length when the composition started, then its committed end.
  uint32_t composition_text_end = 0;
  bool edit_range_set = false;
  uint32_t edit_start = 0;
  uint32_t edit_end = 0;
  bool text_changed = false;
  bool selection_changed = false;
  bool composition_ended = false;
  bool composition_ended_early = false;

  bool any() const {
    return text_changed || selection_changed || composition_ended || composition_ended_early ||
           composition_state == 1;
  }
  // Adds [start, end) to the edit range.
  void add_edit_range(uint32_t start, uint32_t end);
};

class TextHost final : public os::textedit::TextHost {
 public:
  TextHost(os::window::Hwnd window, uint32_t property_bits);

  // Whether the host answers for the interface id: IUnknown always, the
  // two host ids once the library loaded.
  bool answers_interface(const os::Guid* iid) const;

  os::window::Hwnd surface_hwnd;
  os::window::Hwnd field_hwnd;
  HostMapping mapping;
  bool selection_colours = false;
  os::textedit::ColorRef selection_back = 0;
  os::textedit::ColorRef selection_text = 0;
  os::window::Rect client_rect;
  os::textedit::CharFormat char_format;
  os::textedit::ParaFormat para_format;
  uint32_t property_bits = 0;
  uint32_t text_limit = 0x7FFFFFFF;
  uint32_t scroll_bars = 0;
  char16_t password_char = u'\u25CF';
  int32_t caret_x = 0, caret_y = 0, caret_width = 0, caret_height = 0;
  bool caret_shown = false;
  PendingChanges pending;
  bool composition_open = false;
  bool composition_start_captured = false;
  uint32_t captured_start = 0;
  bool ime_composing = false;
  // Not counted: the pair holds the service.
  os::textedit::TextServices* text_services = nullptr;
  bool suppress = false;
  bool needs_repaint = true;
  // 1 empty, 0 holds text, 2 stale (changed since last found out).
  uint8_t empty_state = 1;
  // Mark the field's view dirty; take the pending record to the engine.
  std::function<void()> repaint_callback;
  std::function<void()> change_callback;
  // The deferred notification's one-shot timer, 0 when not armed.
  uintptr_t deferred_timer = 0;

  // Takes and clears the pending record.
  PendingChanges take_pending();
  void request_repaint();

  // os::textedit::TextHost.
  bool show_scroll_bar(int bar, bool show) override;
  bool enable_scroll_bar(int bar, int arrows) override;
  bool set_scroll_range(int bar, int min, int max, bool redraw) override;
  bool set_scroll_pos(int bar, int pos, bool redraw) override;
  void invalidate_rect(const os::window::Rect* rect, bool mode) override;
  void view_change(bool update) override;
  bool create_caret(int width, int height) override;
  bool show_caret(bool show) override;
  bool set_caret_pos(int x, int y) override;
  bool destroy_caret() override;
  bool set_timer(uint32_t id, uint32_t ms) override;
  void kill_timer(uint32_t id) override;
  void scroll_window(int dx, int dy) override;
  void set_capture(bool capture) override;
  void set_focus() override;
  bool screen_to_client(os::window::Point* point) override;
  bool client_to_screen(os::window::Point* point) override;
  os::HResult get_client_rect(os::window::Rect* rect) override;
  os::HResult get_view_inset(os::window::Rect* inset) override;
  os::HResult get_char_format(const os::textedit::CharFormat** format) override;
  os::HResult get_para_format(const os::textedit::ParaFormat** format) override;
  uint32_t get_sys_color(int index) override;
  os::HResult get_back_style(os::textedit::BackStyle* style) override;
  os::HResult get_max_length(uint32_t* length) override;
  os::HResult get_scroll_bars(uint32_t* bars) override;
  os::HResult get_password_char(char16_t* ch) override;
  os::HResult get_property_bits(uint32_t mask, uint32_t* bits) override;
  os::HResult notify(uint32_t code, void* data) override;
  os::Himc imm_get_context() override;
  void imm_release_context(os::Himc himc) override;
  os::window::Hwnd get_window() override;

 private:
  void arm_deferred_notification();
};

// A field's service and its host; both empty when the field has none.
struct HostPair {
  os::Ref<os::textedit::TextServices> services;
  os::Ref<TextHost> host;
  explicit operator bool() const { return static_cast<bool>(services); }
};

// Creates and configures a field's service with a new host (see the file
// comment); none, logged as "no RichEdit for input {node}", when the library
// or the service is missing.
std::optional<HostPair> create_text_services(os::window::Hwnd window, qel_core::records::NodeId node,
                                             std::function<void()> repaint, std::function<void()> change,
                                             uint32_t property_bits);

// Kills the host's timers, drops its callbacks, deactivates and releases
// the service, then the creator's reference to the host. Empties the pair.
void destroy_host(HostPair& pair);

struct SendResult {
  os::window::LResult result = 0;
  bool ok = false;
};

// Sends a message to the service, tracking the range an edit touched and
// the IME composition marks (see the file comment).
SendResult pre_edit_selection(os::textedit::TextServices& services, TextHost& host, uint32_t message,
                              os::window::WParam wparam, os::window::LParam lparam);

// The text without the final paragraph mark of rich-text mode; empty when
// it cannot be read.
std::u16string get_text(os::textedit::TextServices& services, uint32_t property_bits);
// The selection, (0, 0) when it cannot be read.
os::textedit::CharRange get_selection(os::textedit::TextServices& services);
// Sets the text; failures are dropped.
void set_text(os::textedit::TextServices& services, std::u16string_view text);
// Sets the host's limit (UTF-16 units) and tells the service.
void set_max_length(os::textedit::TextServices& services, TextHost& host, uint32_t limit);

// The number of the thread's service timers (tests).
size_t host_timers_for_testing();

}  // namespace qel_platform_windows::richedit
