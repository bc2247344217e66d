// Test seams of the editable-text service: the messages it ignored, and a
// host that answers settable values and records every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/textedit/host.h"
#include "os/textedit/textedit_values.h"

namespace os::textedit::testing {

// One message as send_message received it. An lparam that carried a pointer is kept as a plain
// number, so a test must not follow it once the sender's storage is gone.
struct IgnoredMessage {
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  friend bool operator==(const IgnoredMessage&, const IgnoredMessage&) = default;
};
// Every message any service answered S_FALSE, in order.
std::vector<IgnoredMessage> ignored_messages();
// The list is shared by all services in the process, so a test that expects an exact list clears
// it first.
void clear_ignored_messages();

// A host for tests and benchmarks: its answers are plain members, and it
// records each call the service makes ("notify 0x300", "set_caret_pos 4 2",
// ...), the notifications alone, and the caret and timers as they stand.
class RecordingHost : public TextHost {
 public:
  // Answers.
  uint32_t property_bits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
  Rect client{0, 0, 200, 100};
  // Read as HIMETRIC by the service: a left of 254 becomes 9 pixels (254 * 96 / 2540 = 9.6, cut).
  Rect inset{};
  // The service keeps a copy, so a later change here counts only after property_bits_change with
  // TXTBIT_CHARFORMATCHANGE, or in_place_activate, reads it again.
  CharFormat char_format;
  ParaFormat para_format;
  uint32_t max_length = 0x7FFF'FFFF;
  uint32_t scroll_bars = 0;
  char16_t password_char = u'\u25CF';
  uint32_t highlight = 0x00D7'7800;       // COLOR_HIGHLIGHT
  uint32_t highlight_text = 0x00FF'FFFF;  // COLOR_HIGHLIGHTTEXT
  uint32_t window_text = 0;               // every other colour
  Himc himc;
  Hwnd hwnd;
  // Off: the calls and notifications are not kept (benchmarks).
  bool record = true;

  // What the service did.
  std::vector<std::string> calls;
  std::vector<uint32_t> notifications;
  int caret_x = 0, caret_y = 0, caret_width = 0, caret_height = 0;
  bool caret_shown = false;
  std::vector<uint32_t> timers;  // set and not killed
  bool captured = false;
  // Counted even with `record` off, and never written to `calls`.
  int invalidations = 0;
  int scroll_max = 0, scroll_pos = 0;

  // `log` returns void; the comma operator runs it first and then yields the answer.
  bool show_scroll_bar(int bar, bool show) override { return log("show_scroll_bar", bar, show), true; }
  bool enable_scroll_bar(int bar, int arrows) override { return log("enable_scroll_bar", bar, arrows), true; }
  bool set_scroll_range(int bar, int min, int max, bool redraw) override {
    log("set_scroll_range", bar, min, max, redraw);
    // Only the vertical bar is mirrored in scroll_max and scroll_pos; calls for the horizontal one
    // are just logged.
    if (bar == SB_VERT) scroll_max = max;
    return true;
  }
  bool set_scroll_pos(int bar, int pos, bool redraw) override {
    log("set_scroll_pos", bar, pos, redraw);
    if (bar == SB_VERT) scroll_pos = pos;
    return true;
  }
  void invalidate_rect(const Rect*, bool) override { ++invalidations; }
  void view_change(bool update) override { log("view_change", update); }
  bool create_caret(int width, int height) override {
    log("create_caret", width, height);
    caret_width = width;
    caret_height = height;
    return true;
  }
  bool show_caret(bool show) override {
    log("show_caret", show);
    caret_shown = show;
    return true;
  }
  bool set_caret_pos(int x, int y) override {
    log("set_caret_pos", x, y);
    caret_x = x;
    caret_y = y;
    return true;
  }
  bool destroy_caret() override { return log("destroy_caret"), true; }
  bool set_timer(uint32_t id, uint32_t ms) override {
    log("set_timer", id, ms);
    // Setting a timer that already runs must not list its id twice, so the old entry goes first,
    // without a "kill_timer" line in `calls`.
    kill_timer_quietly(id);
    timers.push_back(id);
    return true;
  }
  void kill_timer(uint32_t id) override {
    log("kill_timer", id);
    kill_timer_quietly(id);
  }
  void scroll_window(int dx, int dy) override { log("scroll_window", dx, dy); }
  void set_capture(bool capture) override {
    log("set_capture", capture);
    captured = capture;
  }
  void set_focus() override { log("set_focus"); }
  // The point stays as it is, so client and screen coordinates are the same under this host.
  bool screen_to_client(Point*) override { return true; }
  bool client_to_screen(Point*) override { return true; }
  HResult get_client_rect(Rect* rect) override { return *rect = client, S_OK; }
  HResult get_view_inset(Rect* rect) override { return *rect = inset, S_OK; }
  // Hands out the member's own address, which is good only while the host lives.
  HResult get_char_format(const CharFormat** format) override { return *format = &char_format, S_OK; }
  HResult get_para_format(const ParaFormat** format) override { return *format = &para_format, S_OK; }
  uint32_t get_sys_color(int index) override {
    if (index == 13) return highlight;
    if (index == 14) return highlight_text;
    return window_text;
  }
  HResult get_back_style(BackStyle* style) override { return *style = BackStyle::transparent, S_OK; }
  HResult get_max_length(uint32_t* length) override { return *length = max_length, S_OK; }
  HResult get_scroll_bars(uint32_t* bars) override { return *bars = scroll_bars, S_OK; }
  HResult get_password_char(char16_t* ch) override { return *ch = password_char, S_OK; }
  // Only the bits asked for are answered, so a narrow mask never reveals the others.
  HResult get_property_bits(uint32_t mask, uint32_t* bits) override { return *bits = mask & property_bits, S_OK; }
  HResult notify(uint32_t code, void*) override {
    // Only the code is kept. The data may point to a local of the caller, as the SelChange in
    // `finish` does, and would dangle later.
    log("notify", code);
    if (record) notifications.push_back(code);
    return S_OK;
  }
  Himc imm_get_context() override { return himc; }
  void imm_release_context(Himc) override {}
  Hwnd get_window() override { return hwnd; }

 private:
  // Writes the name and then each argument in decimal after a space: code 0x300 is logged as
  // "notify 768", and a bool as 1 or 0.
  template <class... Args>
  void log(const char* name, Args... args) {
    // Leaves before any string is built, so benchmarks pay nothing for it; the caret, timer and
    // scroll members are still updated by the callers.
    if (!record) return;
    std::string line = name;
    ((line += " " + std::to_string(static_cast<long long>(args))), ...);
    calls.push_back(std::move(line));
  }
  // Removes every entry with this id and does nothing when there is none.
  void kill_timer_quietly(uint32_t id) { std::erase(timers, id); }
};

}  // namespace os::textedit::testing
