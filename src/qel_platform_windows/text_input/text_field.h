// The text field of an input view (view kind 4): the record that ties the
// view to its editable-text service and the program's text host
// (richedit/text_host.h), the props the engine last sent, and the field's
// focus, caret and composition state.
//
// The engine sends the value the script gave the field together with the
// revision of the field's value that the script saw; the user's edits count
// the field's own revision up. A value made from an older revision than the
// field's own is stale: the user has typed since, and the value is not
// applied (nor, in the same batch, a selection made for it).
//
// What the person does happens inside the service; the host's notifications
// collect in its pending record, and `flush_host_changes` turns them into
// the element events ChangeText (the text and the new revision, always
// sent), CompositionChange, SelectionChange and CaretMove (each only when
// handled and changed since last reported). A composition that starts and
// ends between two flushes yields one ChangeText with the committed text.
//
// A field whose service could not be made takes and loses the focus like
// any other; it shows no editable text and reports nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/status.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_util/rc.h"

namespace qel_core::tree {
struct InputProps;
}

namespace qel_platform_windows::view {
class View;
}
namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::text_input {

class FieldLayer;

struct TextField {
  TextField();
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;
  // Tears the host pair down (richedit::destroy_host).
  ~TextField();

  // The field's current text (UTF-8, line breaks as LF) and selection
  // (UTF-16 offsets, start <= end), as last read from the service or set.
  std::string value;
  std::uint32_t revision = 0;
  std::pair<std::uint32_t, std::uint32_t> selection{0, 0};
  bool active = false;  // the field has the text focus of its surface

  // The surface the view belongs to (its key), and the service pair.
  std::uint64_t surface_key = 0;
  richedit::HostPair pair;
  // The last props block from the engine; none before the first.
  std::shared_ptr<const qel_core::tree::InputProps> props;

  bool window_focused = true;
  bool caret_on = false;
  bool composing = false;
  std::uint32_t composition_start = 0;
  std::uint32_t composition_suffix = 0;
  bool pending_edit_range_set = false;
  std::uint32_t pending_edit_start = 0, pending_edit_end = 0;
  // The language (LCID) last given to the whole text; none when none was.
  std::optional<std::uint32_t> applied_lcid;
  // What was last reported to the engine (or set by it).
  std::string last_value;
  std::optional<std::string> last_composition;
  std::pair<std::uint32_t, std::uint32_t> last_selection{0, 0};
  std::array<float, 4> last_caret_bounds{0, 0, 0, 0};
  // The scroll metrics last reported (offset x, y, content width, height,
  // viewport width, height, DIPs); none while the field reports none.
  std::optional<std::array<float, 6>> last_scroll_metrics;
  // A value that came during a composition, applied once it ends.
  struct PendingValue {
    std::string text;
    std::uint32_t revision = 0;
  };
  std::optional<PendingValue> pending_value;
  bool setting_text = false;
  // The pointer pressed in the field and not yet released; on its release
  // the whole text is selected (the field took the focus with the press and
  // selects its text on focus).
  bool pointer_down = false;
  bool select_all_on_up = false;
  // The window pixels per DIP the host's client rectangle was made for.
  float scale = 1;
  // Where the text goes inside the view (x, y, width, height in DIPs from
  // its top-left corner): its frame less its borders and paddings, as the
  // engine laid it out; none until the engine sends it (the whole frame).
  std::optional<std::array<float, 4>> content_box;
  // The custom-font generation the service's face name was resolved at
  // (none before the first props): once fonts are registered later, the
  // field resolves its font again.
  std::optional<std::uint64_t> font_generation;
  // Drawn through the device-context path: the font is one of the
  // application's custom fonts, which the service reaches only that way.
  bool gdi_draw = false;
  // The drawing path a new service was asked for and could not be made
  // for yet (a composition or unreported changes held it back).
  std::optional<bool> rebuild_wanted;
  // Frames in a row that asked for one more after a rendering that failed
  // or left the service wanting a repaint (at most two).
  std::uint8_t redraw_retries = 0;
  // The height of one line of the field's font (DIPs), for the props block
  // and the custom-font generation it was measured for.
  struct LineHeight {
    std::shared_ptr<const qel_core::tree::InputProps> props;
    std::uint64_t generation = 0;
    float height = 0;
  };
  std::optional<LineHeight> line_height;
  // The text colour (RGBA) the window's animations drive on the field,
  // over its props' colour; none while nothing drives it.
  std::optional<std::uint32_t> driven_color;
  // The layer that draws the field in its view.
  qel_util::Rc<FieldLayer> layer;
};

// The colour the field's text is drawn in (RGBA): the driven one, else
// the props' (opaque black before the first props).
std::uint32_t field_text_color(const TextField& field);
// The caret's colour: the props' caret colour, else the text's.
std::uint32_t field_caret_color(const TextField& field);
// The locale identifier of a language tag for the text services ("fr" is
// 0x040C: a tag without a region takes its likeliest one); none for an
// empty tag, text that is not a tag, or a locale without an identifier.
std::optional<std::uint32_t> lcid_for_lang(std::string_view tag);

// A new driven text colour for the view's field (none: the props' colour
// holds again). A change goes into the service's character format, and
// the field is drawn again.
void set_driven_text_color(view::View& view, std::optional<std::uint32_t> rgba);

// An input-method composition is open in the field (as the field saw it
// or as its host has it).
bool field_composing(const TextField& field);

// The props the field reads, with their defaults when no block came yet.
bool field_editable(const TextField& field);
bool field_secure(const TextField& field);
bool field_multiline(const TextField& field);
std::optional<std::uint32_t> field_max_length(const TextField& field);

// Makes the view's text field with its service pair (logged and left
// without one when that fails), for the surface with `surface_key`.
void create_field(view::View& view, std::uint64_t surface_key);

// Applies a value from the engine; answers true, and changes nothing, when
// `revision` is older than the field's own. A view without a text field
// answers false.
bool set_value(view::View& view, std::string value, std::uint32_t revision);
// Selects start..end, each clamped to the value's UTF-16 length.
void set_selection(view::View& view, std::uint32_t start, std::uint32_t end);
// Takes a new props block: the service's read-only, password, multi-line
// and limit settings and its character format (with the face name of the
// field's font, text_input/field_font.h) follow it.
void set_props(view::View& view, std::shared_ptr<const qel_core::tree::InputProps> props);
// Gives the field a service made for the drawing path `gdi` when it has
// one for the other path: the text, the selection, the scroll position and
// the focus move over, the old service goes; changes the old service
// still held are reported first. Postponed (false) while a composition is
// open, or when no service can be made; true once the field draws on the
// wanted path.
bool rebuild_host(view::View& view, TextField& field, bool gdi);

// The height of one line of the field's text (DIPs): a one-line layout of
// its text style on the UI thread's text system, kept until the props or
// the custom fonts change; the font size x 1.3 when no layout can be made.
float text_height(TextField& field);

// The service's client rectangle for a view of width x height DIPs: the
// field's content box (the whole view before the engine sent one), a
// single-line field's line (`text_height`) centred in it.
void update_client_rect(TextField& field, float width, float height);

// The field's text with CR as LF; empty without a service.
std::u16string read_text_lf(const TextField& field);

// Turns the host's pending record into element events; answers whether a
// ChangeText was sent. Without a surface the record is dropped.
bool flush_host_changes(surface::Surface* surface, view::View& view, TextField& field);

// A field that shows the engine's built-in bar, or that a scroll watch
// follows (its props say so), reports where its text is scrolled: its
// scroll offset, the height of its text (at least the viewport's) and its
// text's viewport (the client rectangle), each time one of them changes.
// Any other field reports nothing.
void report_scroll_metrics(view::View& view, TextField& field);

// The longest prefix of `text` of whole extended grapheme clusters (as the
// character break iterator finds them) that the field's max_length leaves
// room for in code points (the selected text does not count).
std::string_view clip_to_max_length(const TextField& field, std::string_view text);
// CR LF and lone CR become LF; a single-line field drops trailing line
// breaks and turns the others into spaces.
std::string field_line_breaks(std::string_view text, bool multiline);
// Feeds each UTF-16 unit of the text to the service as WM_CHAR.
void send_chars(TextField& field, std::string_view text);
// Sends KeyPress {key} when the view handles it.
void emit_key_press(surface::Surface& surface, view::View& view, std::string_view key);

// Typed text for the surface's focused field: control characters dropped,
// clipped to max_length, inserted, flushed, and KeyPress when it changed
// the text.
void on_char(surface::Surface& surface, std::string_view text);

// The focused field's editing keys are in text_input/edit_keys.h.

// The script's insertText: the text (line breaks made the field's: one
// line's become spaces, trailing ones go) replaces the selection as one
// undo step, within max_length; an empty text deletes the selection.
// Nothing while the field is not editable or composing.
void insert_text(view::View& view, std::string_view text);
// An automation client's Value.SetValue for the input view with `node`:
// UIA_E_ELEMENTNOTAVAILABLE when it is no element, UIA_E_ELEMENTNOTENABLED
// when it is disabled, has no field or its field is not editable,
// UIA_E_NOTSUPPORTED for text with an unpaired surrogate (nothing is
// changed then). Otherwise the field's whole text is replaced with the
// text, its line breaks made the field's, within max_length, and the change
// is reported to the script as typing would be.
os::HResult set_value(std::uint64_t surface_key, qel_core::records::NodeId node, std::u16string_view text);
// The script's commitComposition: an open composition is completed, or
// cancelled when a value from the engine waits for it.
void commit_composition(view::View& view);

// An input-method message (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION,
// WM_IME_ENDCOMPOSITION, WM_IME_SETCONTEXT, WM_IME_NOTIFY, WM_IME_REQUEST)
// of a window of the surface, for the focused field's service. Not handled
// (the window's default handling, unchanged) when no field with a service
// has the focus, or the field is secure or read-only. WM_IME_SETCONTEXT
// loses ISC_SHOWUICOMPOSITIONWINDOW first: the field draws the
// composition. What the service does not handle goes to def_window_proc
// with that lParam.
struct ImeAnswer {
  bool handled = false;
  os::window::LResult result = 0;
};
ImeAnswer handle_ime_message(surface::Surface& surface, os::window::Hwnd hwnd, uint32_t message,
                             std::uint64_t wparam, std::int64_t lparam);

}  // namespace qel_platform_windows::text_input
