// Insertions, deletions, the selection, keys, the mouse, the clipboard,
// undo and the input method's compositions.
#include <algorithm>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/ime/ime.h"
#include "os/textedit/impl.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"

namespace os::textedit {
namespace {

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The high bit says the key is held; the low one is the toggle state and is ignored.
bool key_down(int vk) { return (window::get_key_state(vk) & 0x8000) != 0; }

// Clipboard text has CR LF where the text has CR.
std::u16string with_crlf(std::u16string_view text) {
  // Each CR gains an LF: "a\rb" becomes "a\r\nb". The reserve covers the text without these
  // extras, so the string may still grow.
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\r') out.push_back(u'\n');
  }
  return out;
}

// A composition string from the input context, read in bytes.
std::u16string composition_string(Himc himc, uint32_t index) {
  // Asked with an empty buffer, the context answers with the length in bytes. Zero means no string
  // and a negative value an error; both give an empty text.
  const int32_t bytes = ime::get_composition_string(himc, index, {});
  if (bytes <= 0) return {};
  std::u16string text(static_cast<size_t>(bytes) / 2, u'\0');
  const int32_t read =
      ime::get_composition_string(himc, index, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size() * 2));
  // Cut to what the second call delivered, so a shorter answer leaves no trailing nulls and a
  // failed one leaves nothing.
  text.resize(read > 0 ? static_cast<size_t>(read) / 2 : 0);
  return text;
}

}  // namespace

// Makes incoming text fit the field: breaks become CR, a single line ends at its first break, and
// the length limit applies last. replacing is the number of units the text will take the place of,
// which count as free room.
std::u16string TextServices::Impl::prepare(std::u16string_view text, uint32_t replacing) const {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // At a CR LF pair the index steps over the LF while c still holds the CR, so the pair gives
    // one break: "a\r\nb\nc" becomes "a\rb\rc".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out.push_back(c == u'\n' ? u'\r' : c);
  }
  if (!multiline()) {
    // Text that begins with a break comes out empty.
    if (const size_t br = out.find(u'\r'); br != std::u16string::npos) out.resize(br);
  }
  // With a limit of 5, a text of 4 and 1 unit replaced, 3 are kept and there is room for 2. Both
  // steps avoid unsigned wrap-around: replacing is capped at the text's length, and a text already
  // over the limit leaves room 0.
  const uint32_t kept = model.end() - std::min(replacing, model.end());
  const uint32_t room = max_length > kept ? max_length - kept : 0;
  if (out.size() > room) {
    out.resize(room);
    // Never half of a pair.
    if (!out.empty() && is_high_surrogate(out.back())) out.pop_back();
  }
  return out;
}

// Changes the text and the undo history together. It neither moves the selection nor calls finish;
// the callers do both afterwards.
void TextServices::Impl::edit(uint32_t start, uint32_t end, std::u16string_view text, EditKind kind,
                              UndoAction action, Selection before, Selection after) {
  // Copied before the replace, as the history needs the text that is about to go.
  std::u16string removed = model.copy(start, end);
  model.replace(start, end, text);
  preferred_x.reset();
  switch (action) {
    case UndoAction::record:
      // With undo suspended the change can't be recorded, and the older steps hold positions that
      // no longer fit the changed text, so this falls through to clearing them.
      if (!undo_suspended) {
        undo.record(Edit{start, std::move(removed), std::u16string(text)}, kind, before, after);
        break;
      }
      [[fallthrough]];
    case UndoAction::drop:
      undo.clear();
      break;
    case UndoAction::keep:
      break;
  }
}

// Returns whether the text was edited; the caller passes that to finish. An empty text with a
// selection still edits, by deleting it, and nothing is done when both are empty.
bool TextServices::Impl::replace_selection(std::u16string_view prepared, EditKind kind, UndoAction action) {
  const uint32_t start = selection.min(), end = selection.max();
  if (prepared.empty() && start == end) return false;
  const uint32_t caret = start + static_cast<uint32_t>(prepared.size());
  const Selection after{caret, caret};
  edit(start, end, prepared, kind, action, selection, after);
  selection = after;
  return true;
}

// Does nothing in a read-only field or for an empty or reversed range, so callers may pass what a
// word or stop search returned unchecked.
void TextServices::Impl::delete_range(uint32_t start, uint32_t end, EditKind kind) {
  if (read_only() || start >= end) return;
  const Selection before = selection;
  edit(start, end, {}, kind, UndoAction::record, before, Selection{start, start});
  selection = Selection{start, start};
  finish(true, before);
}

// A position between the halves of a pair moves in front of it: in a, emoji, b, position 2 becomes
// 1, while 1 and 3 stay.
uint32_t TextServices::Impl::snap_out_of_pair(uint32_t pos) const {
  if (pos > 0 && pos < model.size() && is_low_surrogate(model.at(pos)) && is_high_surrogate(model.at(pos - 1))) {
    return pos - 1;
  }
  return pos;
}

// Positions past the end are clamped to it. The anchor may lie after the active end, so a backward
// selection keeps its direction. The caller still has to call finish.
void TextServices::Impl::select(uint32_t anchor, uint32_t active) {
  selection = Selection{snap_out_of_pair(std::min(anchor, model.end())), snap_out_of_pair(std::min(active, model.end()))};
  preferred_x.reset();
}

// Closing the undo group makes typing after a caret move a step of its own. The target is taken as
// it is, without snapping, so it must already lie on a character boundary.
void TextServices::Impl::move_caret(uint32_t target, bool extend) {
  const Selection before = selection;
  undo.close_group();
  selection = extend ? Selection{selection.anchor, target} : Selection{target, target};
  finish(false, before);
}

// Takes one UTF-16 unit at a time; a character outside the basic plane arrives as two calls and is
// held in pending_high_surrogate between them.
LResult TextServices::Impl::on_char(char16_t unit) {
  // Backspace and Return are carried out at key down, which sets swallow_char; the character
  // message that follows is dropped here once, or the key would act twice. A different character
  // clears the mark and is handled normally.
  if (swallow_char != 0 && unit == swallow_char) {
    swallow_char = 0;
    return 0;
  }
  swallow_char = 0;
  if (read_only() || composition.open) return 0;
  std::u16string typed;
  if (is_high_surrogate(unit)) {
    // Nothing is inserted until the low half comes, so the text doesn't hold half a pair in the
    // meantime.
    pending_high_surrogate = unit;
    return 0;
  }
  if (is_low_surrogate(unit)) {
    // A low half without its high half is dropped.
    if (pending_high_surrogate == 0) return 0;
    typed = {pending_high_surrogate, unit};
    pending_high_surrogate = 0;
  } else {
    // Another character in between discards a waiting high half, so it cannot join a later low
    // one.
    pending_high_surrogate = 0;
    // Reached when a backspace character arrives without a key down that already did the work.
    if (unit == 0x08) {
      const uint32_t at = selection.active;
      if (!selection.empty()) {
        delete_range(selection.min(), selection.max(), EditKind::other);
      } else if (at > 0) {
        delete_range(previous_stop(at), at, EditKind::deleting);
      }
      return 0;
    }
    if (unit == u'\r' && !multiline()) return 0;
    // Control characters other than CR and tab are not typed; Ctrl+A, for instance, also produces
    // the character 0x01.
    if ((unit < 0x20 && unit != u'\r' && unit != u'\t') || unit == 0x7F) return 0;
    typed = unit;
  }
  const Selection before = selection;
  // Typing over a selection begins a step of its own.
  if (!selection.empty()) undo.close_group();
  const std::u16string prepared = prepare(typed, selection.max() - selection.min());
  // When the limit leaves no room, the selection stays instead of being deleted for nothing.
  if (prepared.empty()) return 0;
  const bool changed = replace_selection(prepared, EditKind::typing, UndoAction::record);
  finish(changed, before);
  return 0;
}

LResult TextServices::Impl::on_unichar(uint32_t code_point) {
  // UNICODE_NOCHAR is a sender's question whether the message is supported; 1 answers yes.
  if (code_point == UNICODE_NOCHAR) return 1;
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  if (code_point > 0xFFFF) {
    // U+1F600 gives v = 0xF600; its upper ten bits, 0x3D, make 0xD83D and its lower ten, 0x200,
    // make 0xDE00. on_char joins the two halves again.
    const uint32_t v = code_point - 0x10000;
    on_char(static_cast<char16_t>(0xD800 + (v >> 10)));
    on_char(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    on_char(static_cast<char16_t>(code_point));
  }
  return 0;
}

// Returns 0 for a key it dealt with, even when nothing changed, and S_FALSE for one it leaves to
// others.
HrResult<LResult> TextServices::Impl::on_key_down(uint32_t vk) {
  using namespace os::window;
  // Keys belong to the input method while it composes.
  if (composition.open) return hr_error(S_FALSE);
  const bool shift = key_down(VK_SHIFT);
  const bool ctrl = key_down(VK_CONTROL);
  const uint32_t at = selection.active;
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow collapses the selection to its edge on that side and goes no
      // further, with or without Ctrl.
      if (!shift && !selection.empty()) {
        move_caret(selection.min(), false);
      } else {
        move_caret(ctrl ? previous_word(at) : previous_stop(at), shift);
      }
      return 0;
    case VK_RIGHT:
      if (!shift && !selection.empty()) {
        move_caret(selection.max(), false);
      } else {
        move_caret(ctrl ? next_word(at) : next_stop(at), shift);
      }
      return 0;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      const CaretBox box = caret_box(at);
      // Vertical moves aim at the remembered x, not the caret's own, so passing through a short
      // line doesn't lose the column.
      const float x = preferred_x.value_or(box.x);
      const bool up = vk == VK_UP || vk == VK_PRIOR;
      const bool page = vk == VK_PRIOR || vk == VK_NEXT;
      const float step = page ? std::max(view_height(), box.height) : 1.0f;
      // For a page down the line height cancels out, leaving box.y + step. With box.y 40 and
      // height 20, Up aims at 39 and Down at 61, just inside the neighbouring lines; in a view of
      // 200, Page Down aims at 240 and Page Up at -160, which means the start of the text.
      const float y = up ? box.y - step : box.y + box.height + (page ? step - box.height : step);
      uint32_t target;
      if (y < 0) {
        target = 0;
      } else if (y >= content_height()) {
        target = model.end();
      } else {
        target = hit(x, y);
      }
      // The view moves by the same step as the caret. The target was found beforehand in layout
      // coordinates, which scrolling doesn't shift.
      if (page) scroll_to(Point{scroll.x, scroll.y + static_cast<int32_t>(up ? -step : step)});
      move_caret(target, shift);
      // Stored again after the move, so a run of vertical keys shares one x.
      preferred_x = x;
      return 0;
    }
    case VK_HOME:
      move_caret(ctrl ? 0 : line_bounds(at).first, shift);
      return 0;
    case VK_END:
      move_caret(ctrl ? model.end() : line_bounds(at).second, shift);
      return 0;
    case VK_BACK:
      // Set before the read-only test, so the character that follows is dropped in that case too.
      swallow_char = 0x08;
      if (read_only()) return 0;
      if (!selection.empty()) {
        delete_range(selection.min(), selection.max(), EditKind::other);
      } else if (at > 0) {
        delete_range(ctrl ? previous_word(at) : previous_stop(at), at, EditKind::deleting);
      }
      return 0;
    case VK_DELETE:
      if (read_only()) return 0;
      if (!selection.empty()) {
        delete_range(selection.min(), selection.max(), EditKind::other);
      } else if (at < model.end()) {
        delete_range(at, ctrl ? next_word(at) : next_stop(at), EditKind::deleting);
      }
      return 0;
    case VK_RETURN: {
      swallow_char = u'\r';
      if (read_only() || !multiline()) return 0;
      const Selection before = selection;
      const std::u16string prepared = prepare(u"\r", selection.max() - selection.min());
      const bool changed = replace_selection(prepared, EditKind::other, UndoAction::record);
      finish(changed, before);
      return 0;
    }
    default:
      break;
  }
  // Letter keys have their capital's code as virtual key, so they compare with character
  // constants. Undo, redo and paste leave a read-only field as it is, and select all and copy
  // still work there.
  if (ctrl) {
    switch (vk) {
      case 'A': {
        const Selection before = selection;
        undo.close_group();
        select(0, model.end());
        finish(false, before);
        return 0;
      }
      case 'Z':
        if (!read_only()) undo_step();
        return 0;
      case 'Y':
        if (!read_only()) redo_step();
        return 0;
      case 'C': return copy_selection(false);
      case 'X': return copy_selection(true);
      case 'V': return paste();
      default: break;
    }
  }
  return hr_error(S_FALSE);
}

LResult TextServices::Impl::on_mouse(uint32_t message, WParam wparam, LParam lparam) {
  using namespace os::window;
  const Point point{low_word(lparam), high_word(lparam)};
  const draw::PointF at = layout_point(point);
  const Selection before = selection;
  switch (message) {
    case WM_LBUTTONDOWN: {
      // A click completes the composition first. The hit test comes after it, so target is a
      // position in the text that already holds the result.
      if (composition.open) {
        const Himc himc = host->imm_get_context();
        (void)ime::notify(himc, ime::NI_COMPOSITIONSTR, ime::CPS_COMPLETE, 0);
        host->imm_release_context(himc);
      }
      const uint32_t target = hit(at.x, at.y);
      undo.close_group();
      selection = key_down(VK_SHIFT) ? Selection{selection.anchor, target} : Selection{target, target};
      preferred_x.reset();
      dragging = true;
      // Kept for the drag timer, whose ticks carry no pointer position.
      drag_point = point;
      if (host_live) host->set_capture(true);
      finish(false, before);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // Also ignores a move without the left button, as when its release was not seen here.
      if (!dragging || (wparam & MK_LBUTTON) == 0) return 0;
      drag_point = point;
      selection = Selection{selection.anchor, hit(at.x, at.y)};
      finish(false, before);
      const Rect view{client.left + inset.left, client.top + inset.top, client.right - inset.right,
                      client.bottom - inset.bottom};
      const bool outside = point.x < view.left || point.x >= view.right || point.y < view.top || point.y >= view.bottom;
      // A pointer resting outside the view sends no more moves, so a timer keeps the scrolling
      // going; it stops once the pointer is back inside. drag_timer records whether it runs, so it
      // isn't started twice.
      if (outside && !drag_timer && host_live) {
        drag_timer = host->set_timer(kDragScrollTimer, kDragScrollMs);
      } else if (!outside && drag_timer) {
        host->kill_timer(kDragScrollTimer);
        drag_timer = false;
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (!dragging) return 0;
      dragging = false;
      if (host_live) host->set_capture(false);
      if (drag_timer && host_live) host->kill_timer(kDragScrollTimer);
      drag_timer = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      // Selects the word without setting dragging, so moving the pointer afterwards does not
      // change the selection.
      const auto [start, end] = word_at(hit(at.x, at.y));
      undo.close_group();
      selection = Selection{start, end};
      preferred_x.reset();
      finish(false, before);
      return 0;
    }
    default:
      return 0;
  }
}

void TextServices::Impl::on_drag_timer() {
  // A tick left over after the drag has ended, by loss of focus for example, stops the timer.
  if (!dragging) {
    if (drag_timer && host_live) host->kill_timer(kDragScrollTimer);
    drag_timer = false;
    return;
  }
  // One line (or a tenth of the view) towards the pointer each tick.
  const int32_t left = client.left + inset.left, top = client.top + inset.top;
  const int32_t right = client.right - inset.right, bottom = client.bottom - inset.bottom;
  const int32_t step = std::max(1, static_cast<int32_t>(caret_box(selection.active).height));
  Point next = scroll;
  if (multiline()) {
    if (drag_point.y < top) next.y -= step;
    if (drag_point.y >= bottom) next.y += step;
  } else {
    // A single line scrolls sideways by a tenth of the view, 30 for a width of 300, and by at
    // least 1 in a very narrow one.
    const int32_t across = std::max(1, (right - left) / 10);
    if (drag_point.x < left) next.x -= across;
    if (drag_point.x >= right) next.x += across;
  }
  const Selection before = selection;
  scroll_to(next);
  // The pointer is pulled to the nearest point in the view, so the selection extends to text that
  // has just scrolled in. The inner max keeps the upper bound from falling below the lower in an
  // empty view, which std::clamp does not allow.
  const Point inside{std::clamp(drag_point.x, left, std::max(left, right - 1)),
                     std::clamp(drag_point.y, top, std::max(top, bottom - 1))};
  const draw::PointF at = layout_point(inside);
  selection = Selection{selection.anchor, hit(at.x, at.y)};
  finish(false, before, false);
}

LResult TextServices::Impl::copy_selection(bool cut) {
  // Password text does not reach the clipboard, and a cut in a read-only field does not even copy.
  if (password() || selection.empty() || (cut && read_only())) return 0;
  const std::u16string text = model.copy(selection.min(), selection.max());
  // When the clipboard can't be opened, a cut returns here with the text still in place.
  if (!clipboard::open(host->get_window())) return 0;
  if (clipboard::empty()) (void)clipboard::set_data(clipboard::CF_UNICODETEXT, clipboard::unicode_text_bytes(with_crlf(text)));
  (void)clipboard::close();
  if (cut) delete_range(selection.min(), selection.max(), EditKind::other);
  return 0;
}

LResult TextServices::Impl::paste() {
  if (read_only() || composition.open) return 0;
  if (!clipboard::open(host->get_window())) return 0;
  auto data = clipboard::get_data(clipboard::CF_UNICODETEXT);
  (void)clipboard::close();
  if (!data) return 0;
  const Selection before = selection;
  // Keeps the paste apart from typing before it, so one undo removes just the paste.
  undo.close_group();
  const std::u16string prepared = prepare(clipboard::unicode_text(*data), selection.max() - selection.min());
  const bool changed = replace_selection(prepared, EditKind::other, UndoAction::record);
  finish(changed, before);
  return 0;
}

LResult TextServices::Impl::clear_selection() {
  if (!selection.empty()) delete_range(selection.min(), selection.max(), EditKind::other);
  return 0;
}

bool TextServices::Impl::undo_step() {
  if (composition.open) return false;
  UndoStep step;
  if (!undo.pop_undo(&step)) return false;
  const Selection before = selection;
  // Last edit first, because each position refers to the text as the edits before it left it.
  // After "a" at 0 and "b" at 1, undoing removes 1 to 2, then 0 to 1.
  for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
    model.replace(it->position, it->position + static_cast<uint32_t>(it->inserted.size()), it->removed);
  }
  selection = step.before;
  preferred_x.reset();
  // The step is moved away, so the loop and the selection must have read it by now.
  undo.push_redo(std::move(step));
  finish(true, before);
  return true;
}

bool TextServices::Impl::redo_step() {
  if (composition.open) return false;
  UndoStep step;
  if (!undo.pop_redo(&step)) return false;
  const Selection before = selection;
  // The mirror of undo_step: edits run in their first order, each exchanging its removed text for
  // the inserted one, and the selection becomes the one after the step.
  for (const Edit& e : step.edits) {
    model.replace(e.position, e.position + static_cast<uint32_t>(e.removed.size()), e.inserted);
  }
  selection = step.after;
  preferred_x.reset();
  undo.push_undone(std::move(step));
  finish(true, before);
  return true;
}

// Follows the messages of a composition: the start remembers what the selection held, updates show
// interim text, a result is committed, and the end puts back whatever was not committed. A
// read-only field ignores them all.
LResult TextServices::Impl::on_ime(uint32_t message, WParam, LParam lparam) {
  using namespace os::window;
  if (read_only()) return 0;
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      // A second start is ignored; it would otherwise overwrite the remembered text with interim
      // text.
      if (composition.open) return 0;
      undo.close_group();
      // The text is not touched yet: showing_replaced stays true until the first update takes the
      // selection's place.
      composition = Composition{true, selection.min(), selection.max() - selection.min(),
                                model.copy(selection.min(), selection.max()), true, selection};
      notify(EN_STARTCOMPOSITION, ENM_STARTCOMPOSITION);
      return 0;
    case WM_IME_COMPOSITION: {
      const Himc himc = host->imm_get_context();
      std::u16string result, text;
      uint32_t cursor = 0;
      if ((lparam & ime::GCS_RESULTSTR) != 0) result = composition_string(himc, ime::GCS_RESULTSTR);
      if ((lparam & ime::GCS_COMPSTR) != 0) {
        text = composition_string(himc, ime::GCS_COMPSTR);
        // Without a cursor position the caret goes behind the text; one past its end is clamped to
        // it.
        cursor = static_cast<uint32_t>(text.size());
        if ((lparam & ime::GCS_CURSORPOS) != 0) {
          const int32_t at = ime::get_composition_string(himc, ime::GCS_CURSORPOS, {});
          if (at >= 0) cursor = std::min(static_cast<uint32_t>(at), cursor);
        }
      }
      host->imm_release_context(himc);
      if (!composition.open) {
        // A result without a start is typed text.
        if ((lparam & ime::GCS_RESULTSTR) == 0) return 0;
        // commit_composition needs an open composition, so one is opened over the selection for
        // that call and closed again, without start or end notifications.
        composition = Composition{true, selection.min(), selection.max() - selection.min(),
                                  model.copy(selection.min(), selection.max()), true, selection};
        commit_composition(result);
        composition.open = false;
        return 0;
      }
      // One message may carry both strings. The result goes first, and the new interim text then
      // follows it. An lparam of 0 shows the empty text, which clears the composition.
      if ((lparam & ime::GCS_RESULTSTR) != 0) commit_composition(result);
      if ((lparam & ime::GCS_COMPSTR) != 0 || lparam == 0) show_composition(text, cursor);
      return 0;
    }
    case WM_IME_ENDCOMPOSITION:
      if (!composition.open) return 0;
      // After a commit this changes nothing, as the composition left behind is empty and stands
      // for no text.
      end_composition(false);
      notify(EN_ENDCOMPOSITION, ENM_ENDCOMPOSITION);
      return 0;
    default:
      return 0;
  }
}

// Writes interim text straight into the model, without an undo record; commit_composition records
// the whole as one step.
void TextServices::Impl::show_composition(std::u16string_view text, uint32_t cursor) {
  Composition& c = composition;
  // An empty composition before the first character leaves the selection
  // it stands for in place.
  if (c.showing_replaced && text.empty()) return;
  const Selection before = selection;
  const bool changed = model.copy(c.start, c.start + c.length) != text;
  // Each update replaces the one before: in "ab" with the caret at 1, "n" gives "anb" with length
  // 1, and "ni" then replaces 1 to 2, giving "anib".
  if (changed) model.replace(c.start, c.start + c.length, text);
  c.length = static_cast<uint32_t>(text.size());
  c.showing_replaced = false;
  const uint32_t caret = c.start + std::min<uint32_t>(cursor, c.length);
  selection = Selection{caret, caret};
  preferred_x.reset();
  finish(changed, before);
}

void TextServices::Impl::commit_composition(std::u16string_view result) {
  Composition& c = composition;
  const Selection before = selection;
  // The interim text counts as replaced. With a limit of 3, "x" and four composed units, one unit
  // is kept and two of the result fit.
  const std::u16string prepared = prepare(result, c.length);
  const uint32_t caret = c.start + static_cast<uint32_t>(prepared.size());
  // The result replaces what the composition stood for, in one step.
  const bool changed = model.copy(c.start, c.start + c.length) != prepared;
  if (changed) model.replace(c.start, c.start + c.length, prepared);
  // Compared with the text before the composition, not with the interim text, which the history
  // knows nothing of. A result equal to what was selected records no step.
  if (c.replaced != prepared) {
    if (undo_suspended) {
      undo.clear();
    } else {
      undo.close_group();
      undo.record(Edit{c.start, c.replaced, prepared}, EditKind::other, c.before, Selection{caret, caret});
    }
  }
  selection = Selection{caret, caret};
  // Stays open as an empty composition behind the result, so further interim text goes there and a
  // cancel cannot take the committed text back.
  c = Composition{true, caret, 0, {}, false, selection};
  preferred_x.reset();
  finish(changed, before);
}

// With keep, the shown text stays in place; otherwise the replaced text and the selection from
// before return. If nothing was ever shown, there is nothing to put back.
void TextServices::Impl::end_composition(bool keep) {
  Composition& c = composition;
  if (!keep && !c.showing_replaced) {
    const Selection before = selection;
    const bool changed = model.copy(c.start, c.start + c.length) != c.replaced;
    if (changed) model.replace(c.start, c.start + c.length, c.replaced);
    selection = c.before;
    // Closed before finish, so whatever finish sets off finds no composition open.
    c.open = false;
    finish(changed, before);
    return;
  }
  c.open = false;
}

void TextServices::Impl::set_focus(bool focus) {
  focused = focus;
  if (focus) {
    caret_height = 0;
    update_caret();
  } else {
    if (host_live && caret_visible) host->show_caret(false);
    caret_visible = false;
    // Ends a drag when focus is lost; a drag timer still running stops itself at its next tick.
    dragging = false;
  }
  invalidate();
}

}  // namespace os::textedit
