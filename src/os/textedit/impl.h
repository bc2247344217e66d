// Inside the editable-text service: the state of one service and the
// operations its files share (text_services.cpp: creation, messages,
// notifications, formats; editing.cpp: insertions, keys, mouse, clipboard,
// composition, undo; view.cpp: layouts, positions, scrolling, the caret;
// drawing.cpp: both drawing paths).
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/draw/types.h"
#include "os/text/factory.h"
#include "os/textedit/text_model.h"
#include "os/textedit/text_services.h"
#include "os/textedit/undo.h"

namespace os::draw {
class DeviceContext;
}

namespace os::textedit {

// The id of the timer that scrolls while a drag is outside the view, and
// its period.
inline constexpr uint32_t kDragScrollTimer = 1;
inline constexpr uint32_t kDragScrollMs = 100;

// What an edit does to the undo steps: recorded as a step, left alone (a
// composition shown for the time being), or dropped (an edit that is not
// recorded makes their positions wrong).
enum class UndoAction { record, keep, drop };

// A caret position in layout space: the view's top-left is (0, 0) before
// scrolling.
struct CaretBox {
  float x = 0, y = 0, height = 0;
};

struct TextServices::Impl {
  explicit Impl(TextHost& host);

  Ref<TextHost> host;
  bool host_live = true;  // false from in_place_deactivate to in_place_activate
  bool ui_active = false;
  bool focused = false;

  // What the host answered.
  uint32_t bits = 0;
  uint32_t max_length = 0x7FFF'FFFF;
  uint32_t scroll_bars = 0;
  char16_t password_char = u'*';
  Rect client;
  Rect inset;  // pixels
  BackStyle back_style = BackStyle::transparent;
  CharFormat char_format;
  ParaFormat para_format;

  // What messages set.
  uint32_t event_mask = ENM_NONE;
  uint32_t undo_mode = TM_MULTILEVELUNDO;
  uint32_t code_page_mode = TM_MULTICODEPAGE;
  uint32_t edit_style = 0;
  uint32_t edit_style_ex = 0;
  uint32_t lang_options = IMF_AUTOFONT | IMF_DUALFONT;
  uint32_t typography_options = 0;
  std::optional<uint32_t> default_lcid;  // EM_SETCHARFORMAT with SCF_DEFAULT or SCF_ALL

  TextModel model;
  Selection selection;
  UndoStack undo;
  bool undo_suspended = false;

  // Typing.
  char16_t pending_high_surrogate = 0;
  char16_t swallow_char = 0;  // the WM_CHAR a handled key-down becomes
  std::optional<float> preferred_x;

  // The composition shown in the text: [start, start + length).
  struct Composition {
    bool open = false;
    uint32_t start = 0;
    uint32_t length = 0;
    std::u16string replaced;  // the selection it stands in for
    bool showing_replaced = false;  // the area still holds that selection
    Selection before;
  } composition;

  // A drag with the left button.
  bool dragging = false;
  Point drag_point;
  bool drag_timer = false;

  // The view.
  Point scroll;
  Ref<text::TextFormat> format;  // null: made again from the formats
  uint64_t format_fonts = 0;      // the memory fonts it was made with
  float character_spacing = 0;
  Point caret_shown_at{INT_MIN, INT_MIN};
  int caret_height = 0;
  bool caret_visible = false;
  int32_t reported_scroll_max = -1;
  int32_t reported_scroll_pos = -1;

  // text_services.cpp
  bool rich() const { return model.rich(); }
  bool multiline() const { return (bits & TXTBIT_MULTILINE) != 0; }
  bool read_only() const { return (bits & TXTBIT_READONLY) != 0; }
  bool password() const { return (bits & TXTBIT_USEPASSWORD) != 0; }
  bool word_wrap() const { return multiline() && (bits & TXTBIT_WORDWRAP) != 0; }
  HrResult<LResult> dispatch(uint32_t message, WParam wparam, LParam lparam);
  void notify(uint32_t code, uint32_t mask_bit, void* data = nullptr);
  // After an operation: EN_CHANGE when the text changed, EN_SELCHANGE when
  // the selection did, then the view follows the caret.
  void finish(bool text_changed, Selection before, bool scroll_to_caret = true);
  void read_host_formats(uint32_t which);
  void set_text_mode(bool rich_mode);

  // editing.cpp
  // Normalises line breaks, keeps a single-line field's first line and cuts
  // at the limit (counting `replacing` units as freed).
  std::u16string prepare(std::u16string_view text, uint32_t replacing) const;
  // Replaces the selection with prepared text, the caret after it;
  // answers whether the text changed.
  bool replace_selection(std::u16string_view prepared, EditKind kind, UndoAction action);
  // Replaces [start, end); the undo steps as the action says.
  void edit(uint32_t start, uint32_t end, std::u16string_view text, EditKind kind, UndoAction action,
            Selection before, Selection after);
  // Deletes [start, end) as a person would (nothing when read-only).
  void delete_range(uint32_t start, uint32_t end, EditKind kind);
  void move_caret(uint32_t target, bool extend);
  void select(uint32_t anchor, uint32_t active);
  uint32_t snap_out_of_pair(uint32_t pos) const;
  LResult on_char(char16_t unit);
  LResult on_unichar(uint32_t code_point);
  HrResult<LResult> on_key_down(uint32_t vk);
  LResult on_mouse(uint32_t message, WParam wparam, LParam lparam);
  void on_drag_timer();
  LResult copy_selection(bool cut);
  LResult paste();
  LResult clear_selection();
  bool undo_step();
  bool redo_step();
  LResult on_ime(uint32_t message, WParam wparam, LParam lparam);
  void show_composition(std::u16string_view text, uint32_t cursor);
  void commit_composition(std::u16string_view result);
  // Closes the composition: its text stays (the program replaced it), or
  // its area gets back the selection it stood for.
  void end_composition(bool keep);
  void set_focus(bool focus);

  // view.cpp
  float view_width() const;
  float view_height() const;
  Ref<text::TextFormat> text_format();
  text::TextLayout& layout(uint32_t paragraph);
  float paragraph_top(uint32_t paragraph);
  float content_height();
  CaretBox caret_box(uint32_t position);
  // The position at a point of layout space, and a client point there.
  uint32_t hit(float x, float y);
  draw::PointF layout_point(Point client_point) const;
  // Grapheme and word stops, within the text.
  uint32_t next_stop(uint32_t position) const;
  uint32_t previous_stop(uint32_t position) const;
  uint32_t next_word(uint32_t position) const;
  uint32_t previous_word(uint32_t position) const;
  std::pair<uint32_t, uint32_t> word_at(uint32_t position) const;
  // The start and end of the laid-out line holding the position.
  std::pair<uint32_t, uint32_t> line_bounds(uint32_t position);
  void scroll_to(Point position);
  void scroll_caret_into_view();
  void update_caret();
  void report_scroll();
  void invalidate();
  Point client_point(float x, float y) const;
  draw::ColorF text_color() const;
  // The text a paragraph's layout shows, and positions in it and in the
  // paragraph's own text (they differ in a password field, which shows one
  // password character per character).
  std::u16string display_text(uint32_t paragraph) const;
  uint32_t shown_position(uint32_t paragraph, uint32_t local) const;
  uint32_t text_position(uint32_t paragraph, uint32_t shown) const;

  // drawing.cpp
  HrResult<void> paint(draw::DeviceContext& context, const Rect& client, const Rect* update);
};

// Colours as 0x00BBGGRR to drawing's.
draw::ColorF color_of(ColorRef color);
// The collection of the fonts add_memory_font gave (null while none), and
// the number of additions so far.
Ref<text::FontCollection> memory_font_collection();
uint64_t memory_font_generation();

}  // namespace os::textedit
