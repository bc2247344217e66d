// The text host: what the field that owns a text services object answers
// when the service calls back.
//
// The service calls the host synchronously, from inside the caller's own
// call into the service (a message, set_text, a property change) or from a
// WM_TIMER the host forwards, and never after in_place_deactivate (until
// the next in_place_activate). A host is counted: the service holds a
// reference from create_text_services until its own last release, so a
// host lives until both its creator and the service let go.
//
// Coordinates are the host's client pixels. The host draws the caret the
// service places (create_caret, set_caret_pos, show_caret) and the scroll
// bars it describes; `notify` receives the EN_* notifications the event
// mask lets through (EN_SELCHANGE's data points at a SelChange, the others'
// is null).
#pragma once

#include <cstdint>

#include "os/handles.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/textedit/types.h"

namespace os::textedit {

class TextHost : public RefCounted {
 public:
  virtual bool show_scroll_bar(int bar, bool show) = 0;
  virtual bool enable_scroll_bar(int bar, int arrows) = 0;
  virtual bool set_scroll_range(int bar, int min, int max, bool redraw) = 0;
  virtual bool set_scroll_pos(int bar, int pos, bool redraw) = 0;
  // Null: the whole client area.
  virtual void invalidate_rect(const Rect* rect, bool mode) = 0;
  virtual void view_change(bool update) = 0;
  virtual bool create_caret(int width, int height) = 0;
  virtual bool show_caret(bool show) = 0;
  virtual bool set_caret_pos(int x, int y) = 0;
  virtual bool destroy_caret() = 0;
  // The host forwards WM_TIMER with this id to send_message.
  virtual bool set_timer(uint32_t id, uint32_t ms) = 0;
  virtual void kill_timer(uint32_t id) = 0;
  virtual void scroll_window(int dx, int dy) = 0;
  virtual void set_capture(bool capture) = 0;
  virtual void set_focus() = 0;
  virtual bool screen_to_client(Point* point) = 0;
  virtual bool client_to_screen(Point* point) = 0;
  virtual HResult get_client_rect(Rect* rect) = 0;
  // In HIMETRIC (2540 per inch).
  virtual HResult get_view_inset(Rect* inset) = 0;
  virtual HResult get_char_format(const CharFormat** format) = 0;
  virtual HResult get_para_format(const ParaFormat** format) = 0;
  virtual uint32_t get_sys_color(int index) = 0;
  virtual HResult get_back_style(BackStyle* style) = 0;
  virtual HResult get_max_length(uint32_t* length) = 0;
  virtual HResult get_scroll_bars(uint32_t* bars) = 0;
  virtual HResult get_password_char(char16_t* ch) = 0;
  virtual HResult get_property_bits(uint32_t mask, uint32_t* bits) = 0;
  virtual HResult notify(uint32_t code, void* data) = 0;
  virtual Himc imm_get_context() = 0;
  virtual void imm_release_context(Himc himc) = 0;
  virtual Hwnd get_window() = 0;
};

}  // namespace os::textedit
