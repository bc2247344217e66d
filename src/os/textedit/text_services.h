// The editable-text service behind every text field: a windowless edit
// object driven by messages, calling back its host (host.h).
//
// Text model. UTF-16 with CR as the paragraph mark. In rich-text mode
// (TXTBIT_RICHTEXT at creation, or EM_SETTEXTMODE with TM_RICHTEXT while
// the text is empty) the text always ends with a final CR that selections
// cannot pass and that get_text includes. LF and CR LF in set_text,
// EM_REPLACESEL and pastes become CR; a single-line field (no
// TXTBIT_MULTILINE) keeps only what comes before an insertion's first line
// break. An insertion is cut so that the text (without the final CR) stays
// within the host's maximum length, never between the two halves of a
// surrogate pair; a longer text that is already there is kept.
//
// Messages (send_message answers S_OK with the result, or S_FALSE in the
// error slot for a message it does not handle, which is recorded in
// testing::ignored_messages()):
//   EM_EXGETSEL, EM_EXSETSEL (lParam: CharRange*), EM_SETSEL (start 0 and
//     end -1 select all; a start past the text with end -1 puts the caret
//     at the end; a negative start keeps the caret at the selection's
//     active end; values are clamped; the caret stops at grapheme
//     clusters);
//   EM_REPLACESEL (lParam: NUL-terminated UTF-16; wParam 1: undoable, 0:
//     the undo steps are dropped), WM_CHAR (control characters other than
//     CR, tab and backspace ignored; a surrogate pair arrives as two
//     messages and goes in as one character), WM_UNICHAR (UNICODE_NOCHAR
//     answers 1), WM_IME_CHAR, WM_PASTE, WM_CUT and WM_COPY (nothing with
//     TXTBIT_USEPASSWORD), WM_CLEAR;
//   WM_KEYDOWN: arrows, Home, End, Page Up and Down (Shift extends, Ctrl
//     moves by word or to the ends), Backspace and Delete (Ctrl: by word),
//     Enter (a CR in a multi-line field), Ctrl+A, Ctrl+Z, Ctrl+Y, Ctrl+C,
//     Ctrl+X, Ctrl+V; Shift and Ctrl come from the thread's key state. The
//     WM_CHAR that a handled Backspace or Enter key-down translates into is
//     taken as done;
//   WM_SETFOCUS, WM_KILLFOCUS (the caret), WM_LBUTTONDOWN, WM_MOUSEMOVE with
//     MK_LBUTTON, WM_LBUTTONUP, WM_LBUTTONDBLCLK (the word), WM_TIMER (the
//     drag's scroll timer);
//   WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION (the
//     composition from the host's input context shown in place of the
//     selection as part of the text; the result goes in as typed text, one
//     undo step; an end without a result takes the composition out and puts
//     the selection it replaced back);
//   EM_SETEVENTMASK, EM_GETEVENTMASK, EM_SETTEXTMODE, EM_GETTEXTMODE,
//     EM_SETEDITSTYLE, EM_GETEDITSTYLE, EM_SETEDITSTYLEEX, EM_GETEDITSTYLEEX,
//     EM_SETLANGOPTIONS, EM_GETLANGOPTIONS, EM_SETTYPOGRAPHYOPTIONS,
//     EM_GETTYPOGRAPHYOPTIONS (kept), EM_SETCHARFORMAT (CFM_LCID only),
//     EM_CANUNDO, EM_UNDO, EM_CANREDO, EM_REDO (the step undone last,
//     until an edit drops the redo steps), EM_STOPGROUPTYPING, EM_GETSCROLLPOS,
//     EM_SETSCROLLPOS (lParam: Point*), EM_POSFROMCHAR (wParam: Point* out,
//     lParam: the position).
// Read-only (TXTBIT_READONLY) refuses what the person does (characters,
// composition, paste, cut, clear, Backspace, Delete, Enter, undo, redo); the
// program's EM_REPLACESEL and set_text still apply.
//
// Notifications, synchronous inside the call that caused them and each only
// when its bit is in the event mask: EN_CHANGE after a text change
// (set_text included, and a TXTBIT_CHARFORMATCHANGE that changes the
// default format), then EN_SELCHANGE after a selection change;
// EN_STARTCOMPOSITION and EN_ENDCOMPOSITION around a composition.
//
// Undo: up to 100 steps (1 with TM_SINGLELEVELUNDO); consecutive typing is
// one step until EM_STOPGROUPTYPING, a caret move by key or mouse, or an
// edit of another kind. An edit that is not recorded (undo suspended,
// EM_REPLACESEL with wParam 0, set_text) drops the steps, whose positions
// it would make wrong.
//
// Layout: one os/text layout per paragraph, made when first needed and made
// again only for the paragraphs an edit touched, wrapping at the client
// width with TXTBIT_WORDWRAP in a multi-line field. Multi-line fields
// scroll vertically, single-line fields with ES_AUTOHSCROLL horizontally,
// to keep the caret in view. Drawing renders the paragraphs that meet the
// client rectangle; neither drawing path draws the caret.
//
// A service belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "os/ref.h"
#include "os/status.h"
#include "os/testing/available.h"
#include "os/testing/fault.h"
#include "os/textedit/host.h"
#include "os/textedit/textedit_values.h"
#include "os/textedit/types.h"

namespace os::draw {
class DeviceContext;
}

namespace os::textedit {

// The three ways loading the library fails on a machine.
inline constexpr os::testing::Feature kFeatureLibrary{"os::textedit::library"};
inline constexpr os::testing::Feature kFeatureCreateExport{"os::textedit::create_text_services_export"};
inline constexpr os::testing::Feature kFeatureInterfaceIdExports{"os::textedit::interface_id_exports"};
inline constexpr os::testing::FaultPoint kFaultCreateTextServices{"os::textedit::create_text_services"};
// The two drawing paths (a failed rendering, as a lost device gives).
inline constexpr os::testing::FaultPoint kFaultDraw{"os::textedit::draw"};
inline constexpr os::testing::FaultPoint kFaultDrawToPixels{"os::textedit::draw_to_pixels"};

// hresult_from_win32(ERROR_MOD_NOT_FOUND) without the library; a library
// without the creation export or the interface-id exports answers them
// missing.
HrResult<Library> load_library();

class TextServices;

// The language of a range of text (what a document range's font sets).
class TextFont {
 public:
  // Stored for the range and used for its line breaking. Does not change
  // the text (no EN_CHANGE) and is never an undo step.
  HrResult<void> set_language_id(uint32_t lcid);

 private:
  friend class TextRange;
  TextFont(TextServices* services, uint32_t start, uint32_t end) : services_(services), start_(start), end_(end) {}
  TextServices* services_;
  uint32_t start_, end_;
};

class TextRange {
 public:
  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }
  TextFont font() const { return TextFont(services_, start_, end_); }

 private:
  friend class TextDocument;
  TextRange(TextServices* services, uint32_t start, uint32_t end) : services_(services), start_(start), end_(end) {}
  TextServices* services_;
  uint32_t start_, end_;
};

class TextDocument {
 public:
  // tomSuspend stops recording undo steps, tomResume starts again (both
  // answer 0); a positive count undoes that many steps and answers how many
  // it undid.
  HrResult<int32_t> undo(int32_t count);
  // The ends are clamped to the text (the final CR excluded) and ordered.
  TextRange range(int32_t start, int32_t end);

 private:
  friend class TextServices;
  explicit TextDocument(TextServices* services) : services_(services) {}
  TextServices* services_;
};

class TextServices final : public RefCounted {
 public:
  HrResult<LResult> send_message(uint32_t message, WParam wparam, LParam lparam);
  HrResult<std::u16string> get_text();
  HrResult<void> set_text(std::u16string_view text);
  // min 0, max the content height, pos the vertical scroll, page the view
  // height, enabled when a multi-line field's content is taller than it.
  HrResult<VScrollInfo> get_vscroll();
  // Into a context inside begin_draw/end_draw: the visible text at the
  // client rectangle (in the context's coordinates), inside `update` when
  // given: the selection's background, the composition's underline, the
  // glyphs in the format's colour, no background (a transparent field).
  HrResult<void> draw(draw::DeviceContext& context, const Rect& client, const Rect* update);
  // The same drawing into a BGRA buffer over its pixels, client point
  // (0, 0) at `viewport_origin` of the buffer (pixels), client units drawn
  // at the target's scale, text drawn opaquely: two
  // renderings, on black and on white, differ by exactly the text's
  // coverage.
  HrResult<void> draw_to_pixels(PixelTarget& target, Point viewport_origin, const Rect& client);
  HrResult<void> in_place_activate(const Rect* client);
  HrResult<void> in_place_deactivate();
  HrResult<void> ui_activate();
  HrResult<void> ui_deactivate();
  HrResult<void> property_bits_change(uint32_t mask, uint32_t bits);
  TextDocument& document() { return document_; }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend HrResult<Ref<TextServices>> create_text_services(Library& library, TextHost& host);
  explicit TextServices(TextHost& host);
  ~TextServices() override;

  std::unique_ptr<Impl> impl_;
  TextDocument document_{this};
};

// ERROR_PROC_NOT_FOUND as an HRESULT for a library without the creation
// export; the fault point's code otherwise. The service reads the host's
// property bits, formats, limit, scroll bars, password character and
// client rectangle before it answers.
HrResult<Ref<TextServices>> create_text_services(Library& library, TextHost& host);

// A font file registered from memory: the handle that keeps it registered
// (0 when nothing was registered) and the number of its faces the services
// can now use by family name.
struct MemoryFont {
  uint64_t handle = 0;
  uint32_t font_count = 0;
};
// The fault point of a refused registration (it then answers no handle).
inline constexpr os::testing::FaultPoint kFaultAddMemoryFont{"os::textedit::add_memory_font"};

// Registers a font file (TrueType, OpenType or a collection) for the life
// of the process: its faces are found by family name from then on. Data
// that holds no usable face registers nothing and answers {0, 0}.
MemoryFont add_memory_font(std::span<const uint8_t> font_file);

}  // namespace os::textedit
