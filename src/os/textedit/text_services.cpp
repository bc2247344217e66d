/*
 * Drives the editable-text service: it takes the host's settings, turns messages into changes of
 * the text, selection and options, and tells the host what came of them. Messages enter through
 * send_message and reach the handlers by way of `dispatch`. Selection and text changes made here
 * end in `finish`, which needs the selection as it was before the change in order to report the
 * difference. Notifications reach the host only between in_place_activate and in_place_deactivate,
 * or while host_live is otherwise set, and only for events in the event mask.
 */
#include "os/textedit/text_services.h"

#include <algorithm>

#include "os/testing/recorder.h"
#include "os/textedit/impl.h"
#include "os/textedit/testing.h"
#include "os/window/window_values.h"

namespace os::textedit {
namespace {

// Made on first use and shared by every service, so messages from several services land in one
// list.
os::testing::Recorder<testing::IgnoredMessage>& ignored_recorder() {
  static os::testing::Recorder<testing::IgnoredMessage> r;
  return r;
}

// The host's formats, read again for these change bits.
constexpr uint32_t kReadAll = TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE | TXTBIT_MAXLENGTHCHANGE |
                              TXTBIT_SCROLLBARCHANGE | TXTBIT_CLIENTRECTCHANGE | TXTBIT_VIEWINSETCHANGE |
                              TXTBIT_BACKSTYLECHANGE;
// The bits that change how the text is laid out.
constexpr uint32_t kLayoutBits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP | TXTBIT_USEPASSWORD;

// HIMETRIC (2540 per inch) to pixels at 96 per inch.
int32_t pixels_of_himetric(int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * 96 / 2540); }

}  // namespace

// The property bits come first because they decide whether the model is rich or plain. A host that
// fails a question leaves the member's default in place.
TextServices::Impl::Impl(TextHost& host_) : host(Ref<TextHost>::retain(&host_)) {
  uint32_t answered = 0;
  if (host->get_property_bits(0xFFFF'FFFF, &answered).succeeded()) bits = answered;
  model = TextModel((bits & TXTBIT_RICHTEXT) != 0);
  read_host_formats(kReadAll);
  char16_t ch = 0;
  if (host->get_password_char(&ch).succeeded() && ch != 0) password_char = ch;
}

// Asks the host only for what `which` names. Each answer is taken only on success, so a failed
// call keeps the previous value.
void TextServices::Impl::read_host_formats(uint32_t which) {
  if ((which & TXTBIT_CHARFORMATCHANGE) != 0) {
    const CharFormat* f = nullptr;
    // Copied, so the service does not depend on the host's structure afterwards and
    // property_bits_change can compare old with new.
    if (host->get_char_format(&f).succeeded() && f) char_format = *f;
  }
  if ((which & TXTBIT_PARAFORMATCHANGE) != 0) {
    const ParaFormat* f = nullptr;
    if (host->get_para_format(&f).succeeded() && f) para_format = *f;
  }
  if ((which & TXTBIT_MAXLENGTHCHANGE) != 0) {
    uint32_t length = 0;
    if (host->get_max_length(&length).succeeded()) max_length = length;
  }
  if ((which & TXTBIT_SCROLLBARCHANGE) != 0) {
    uint32_t bars = 0;
    if (host->get_scroll_bars(&bars).succeeded()) scroll_bars = bars;
  }
  if ((which & TXTBIT_CLIENTRECTCHANGE) != 0) {
    Rect r;
    if (host->get_client_rect(&r).succeeded()) client = r;
  }
  if ((which & TXTBIT_VIEWINSETCHANGE) != 0) {
    Rect r;
    if (host->get_view_inset(&r).succeeded()) {
      // The product is formed in 64 bits, so large values do not overflow before the division;
      // fractions are cut toward zero.
      inset = Rect{pixels_of_himetric(r.left), pixels_of_himetric(r.top), pixels_of_himetric(r.right),
                   pixels_of_himetric(r.bottom)};
    }
  }
  if ((which & TXTBIT_BACKSTYLECHANGE) != 0) {
    BackStyle style{};
    if (host->get_back_style(&style).succeeded()) back_style = style;
  }
}

// Silent unless the host is live and the mask has the event's bit. The host's answer is dropped,
// and `data` need only last for the call.
void TextServices::Impl::notify(uint32_t code, uint32_t mask_bit, void* data) {
  if (!host_live || (event_mask & mask_bit) == 0) return;
  (void)host->notify(code, data);
}

// `before` must be taken ahead of the change, or no selection change is seen. The host hears of
// the change first; then come the scroll, caret and repaint.
void TextServices::Impl::finish(bool text_changed, Selection before, bool scroll) {
  if (text_changed) notify(EN_CHANGE, ENM_CHANGE);
  if (selection != before) {
    // A local: the host may use it only during the notification.
    SelChange change{CharRange{static_cast<int32_t>(selection.min()), static_cast<int32_t>(selection.max())}};
    notify(EN_SELCHANGE, ENM_SELCHANGE, &change);
  }
  // A message that changed nothing causes no caret call, scroll report or repaint.
  if (!text_changed && selection == before) return;
  if (scroll) scroll_caret_into_view();
  update_caret();
  report_scroll();
  invalidate();
}

// A change of mode throws the old model away with its text and languages, so EM_SETTEXTMODE allows
// it only while the text is empty. Asking for the current mode keeps everything.
void TextServices::Impl::set_text_mode(bool rich_mode) {
  if (rich_mode == model.rich()) return;
  model = TextModel(rich_mode);
  selection = {};
}

// Handles one message. The error S_FALSE means that the service did not take it, while
// E_INVALIDARG marks a null pointer in a message that needs one.
HrResult<LResult> TextServices::Impl::dispatch(uint32_t message, WParam wparam, LParam lparam) {
  using namespace os::window;
  // A handled key-down's character is done with once anything else comes.
  if (message != WM_CHAR && message != WM_KEYUP) swallow_char = 0;
  switch (message) {
    case EM_EXGETSEL: {
      auto* range = reinterpret_cast<CharRange*>(lparam);
      if (range == nullptr) return hr_error(E_INVALIDARG);
      *range = CharRange{static_cast<int32_t>(selection.min()), static_cast<int32_t>(selection.max())};
      return 0;
    }
    case EM_EXSETSEL: {
      const auto* range = reinterpret_cast<const CharRange*>(lparam);
      if (range == nullptr) return hr_error(E_INVALIDARG);
      const Selection before = selection;
      // Ends the open undo group before the selection moves, so later typing does not join what
      // was typed before.
      undo.close_group();
      if (range->cp_min == 0 && range->cp_max == -1) {
        select(0, model.end());
      } else {
        // Any negative maximum means the end of the text, and the rest is clamped: in five units
        // of plain text {2, -1} and {2, 99} both select 2 to 5.
        const int64_t end = range->cp_max < 0 ? model.end() : range->cp_max;
        select(static_cast<uint32_t>(std::clamp<int64_t>(range->cp_min, 0, model.end())),
               static_cast<uint32_t>(std::clamp<int64_t>(end, 0, model.end())));
      }
      finish(false, before);
      return static_cast<LResult>(selection.max());
    }
    case EM_SETSEL: {
      const Selection before = selection;
      undo.close_group();
      // Made signed so that a start of -1 is seen as negative.
      const auto start = static_cast<int64_t>(wparam);
      const int64_t end = lparam;
      // In rich mode this lies before the final CR, which therefore cannot be selected.
      const int64_t last = model.end();
      if (start == 0 && end == -1) {
        select(0, model.end());
      } else if (start < 0) {
        // A negative start drops the selection and leaves the caret at its active end.
        select(selection.active, selection.active);
      } else {
        // A negative end is the end of the text.
        select(static_cast<uint32_t>(std::min(start, last)), static_cast<uint32_t>(end < 0 ? last : std::min(end, last)));
      }
      finish(false, before);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      if (text == nullptr) return hr_error(E_INVALIDARG);
      const Selection before = selection;
      // An open composition is closed first, since the length and range of the selection used
      // below must be the final ones.
      if (composition.open) end_composition(true);
      const std::u16string prepared = prepare(text, selection.max() - selection.min());
      // A nonzero wParam records the replacement for undo; zero passes UndoAction::drop.
      const bool changed =
          replace_selection(prepared, EditKind::other, wparam != 0 ? UndoAction::record : UndoAction::drop);
      finish(changed, before);
      return 0;
    }
    case WM_CHAR: return on_char(static_cast<char16_t>(wparam));
    case WM_IME_CHAR: return on_char(static_cast<char16_t>(wparam));
    case WM_UNICHAR: return on_unichar(static_cast<uint32_t>(wparam));
    case WM_KEYDOWN: return on_key_down(static_cast<uint32_t>(wparam));
    case WM_KEYUP: return 0;
    case WM_PASTE: return paste();
    case WM_CUT: return copy_selection(true);
    case WM_COPY: return copy_selection(false);
    case WM_CLEAR: return clear_selection();
    case WM_SETFOCUS:
      set_focus(true);
      return 0;
    case WM_KILLFOCUS:
      set_focus(false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
      return on_mouse(message, wparam, lparam);
    case WM_TIMER:
      // Other timers are not the service's own; they are answered S_FALSE and so show up among the
      // ignored messages.
      if (wparam != kDragScrollTimer) return hr_error(S_FALSE);
      on_drag_timer();
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
      return on_ime(message, wparam, lparam);
    case EM_SETEVENTMASK: {
      // The old mask is returned, so a caller can silence events for a while and then put it back.
      const uint32_t old = event_mask;
      event_mask = static_cast<uint32_t>(lparam);
      return old;
    }
    case EM_GETEVENTMASK: return event_mask;
    case EM_SETTEXTMODE: {
      // Only while the text is empty and nothing can be undone.
      if (model.end() != 0 || undo.can_undo()) return 1;
      const auto mode = static_cast<uint32_t>(wparam);
      // With both bits set the plain mode wins, as it is applied last; with neither the mode
      // stays.
      if ((mode & TM_RICHTEXT) != 0) set_text_mode(true);
      if ((mode & TM_PLAINTEXT) != 0) set_text_mode(false);
      if ((mode & (TM_SINGLELEVELUNDO | TM_MULTILEVELUNDO)) != 0) {
        undo_mode = mode & (TM_SINGLELEVELUNDO | TM_MULTILEVELUNDO);
        // Only the single-level bit alone gives a limit of 1. With both undo bits set the
        // comparison fails and the limit is 100.
        undo.set_limit(undo_mode == TM_SINGLELEVELUNDO ? 1 : 100);
      }
      if ((mode & (TM_SINGLECODEPAGE | TM_MULTICODEPAGE)) != 0) {
        code_page_mode = mode & (TM_SINGLECODEPAGE | TM_MULTICODEPAGE);
      }
      invalidate();
      return 0;
    }
    case EM_GETTEXTMODE: return (rich() ? TM_RICHTEXT : TM_PLAINTEXT) | undo_mode | code_page_mode;
    case EM_SETEDITSTYLE: {
      // wParam the values, lParam the mask (0: every bit of wParam).
      const auto mask = lparam == 0 ? static_cast<uint32_t>(wparam) : static_cast<uint32_t>(lparam);
      // Bits outside the mask survive: style 0101 with value 0010 and mask 0110 becomes 0011. With
      // lParam 0 the value is its own mask, so bits can be set but not cleared.
      edit_style = (edit_style & ~mask) | (static_cast<uint32_t>(wparam) & mask);
      return edit_style;
    }
    case EM_GETEDITSTYLE: return edit_style;
    case EM_SETEDITSTYLEEX: {
      // Unlike EM_SETEDITSTYLE, a mask of 0 has no special meaning here and changes nothing.
      const auto mask = static_cast<uint32_t>(lparam);
      edit_style_ex = (edit_style_ex & ~mask) | (static_cast<uint32_t>(wparam) & mask);
      invalidate();
      return edit_style_ex;
    }
    case EM_GETEDITSTYLEEX: return edit_style_ex;
    case EM_SETLANGOPTIONS:
      lang_options = static_cast<uint32_t>(lparam);
      return 1;
    case EM_GETLANGOPTIONS: return lang_options;
    case EM_SETTYPOGRAPHYOPTIONS: {
      const auto mask = static_cast<uint32_t>(lparam);
      typography_options = (typography_options & ~mask) | (static_cast<uint32_t>(wparam) & mask);
      return 1;
    }
    case EM_GETTYPOGRAPHYOPTIONS: return typography_options;
    case EM_SETCHARFORMAT: {
      const auto* f = reinterpret_cast<const CharFormat*>(lparam);
      if (f == nullptr) return hr_error(E_INVALIDARG);
      // Only the language is taken from the format; a request without it is answered 1 and changes
      // nothing.
      if ((f->mask & CFM_LCID) == 0) return 1;
      const auto target = static_cast<uint32_t>(wparam) & ~SCF_NOKBUPDATE;
      if ((target & SCF_ALL) != 0) {
        default_lcid = f->lcid;
        // Reaches to size(), so the final CR changes too. SCF_ALL is tested first and wins over
        // SCF_SELECTION.
        model.set_language(0, model.size(), f->lcid);
      } else if ((target & SCF_SELECTION) != 0) {
        // With a bare caret the range is empty and set_language returns at once.
        model.set_language(selection.min(), selection.max(), f->lcid);
      } else {
        default_lcid = f->lcid;
        // Only the default changed, not the runs, so the model drops no layouts by itself; the
        // format and layouts made with the old default have to go here.
        format.reset();
        model.drop_layouts();
      }
      invalidate();
      return 1;
    }
    case EM_CANUNDO: return undo.can_undo() ? 1 : 0;
    case EM_UNDO: {
      // Read-only text answers 0 and keeps the step for later.
      if (read_only()) return 0;
      return undo_step() ? 1 : 0;
    }
    case EM_CANREDO: return undo.can_redo() ? 1 : 0;
    case EM_REDO: {
      if (read_only()) return 0;
      return redo_step() ? 1 : 0;
    }
    case EM_STOPGROUPTYPING:
      undo.close_group();
      return 0;
    case EM_GETSCROLLPOS: {
      auto* p = reinterpret_cast<Point*>(lparam);
      if (p == nullptr) return hr_error(E_INVALIDARG);
      *p = scroll;
      return 1;
    }
    case EM_SETSCROLLPOS: {
      const auto* p = reinterpret_cast<const Point*>(lparam);
      if (p == nullptr) return hr_error(E_INVALIDARG);
      scroll_to(*p);
      return 1;
    }
    case EM_POSFROMCHAR: {
      // The point to fill comes in wParam and the position in lParam, which is clamped: -3 is
      // treated as 0, and a position past the end as end().
      auto* p = reinterpret_cast<Point*>(wparam);
      if (p == nullptr) return hr_error(E_INVALIDARG);
      const auto position = static_cast<uint32_t>(std::clamp<int64_t>(lparam, 0, model.end()));
      const CaretBox box = caret_box(position);
      *p = client_point(box.x, box.y);
      return 0;
    }
    default:
      return hr_error(S_FALSE);
  }
}

TextServices::TextServices(TextHost& host) : impl_(std::make_unique<Impl>(host)) {}
TextServices::~TextServices() = default;

HrResult<LResult> TextServices::send_message(uint32_t message, WParam wparam, LParam lparam) {
  HrResult<LResult> result = impl_->dispatch(message, wparam, lparam);
  // Only S_FALSE is recorded, whichever handler it came from; a bad argument is a failure and not
  // an ignored message.
  if (!result && result.error().hr == S_FALSE) ignored_recorder().append({message, wparam, lparam});
  return result;
}

// In rich mode the final CR is included: "ab" reads back as "ab\r".
HrResult<std::u16string> TextServices::get_text() { return impl_->model.text(); }

HrResult<void> TextServices::set_text(std::u16string_view text) {
  Impl& s = *impl_;
  const Selection before = s.selection;
  // The composition is closed before the text it belongs to is replaced.
  if (s.composition.open) s.end_composition(false);
  const std::u16string prepared = s.prepare(text, s.model.end());
  // Replaces up to end(), so rich text keeps its final mark. The edit is given the old selection
  // and the new one.
  s.edit(0, s.model.end(), prepared, EditKind::other, UndoAction::drop, before, Selection{});
  s.selection = Selection{};
  // The program's text is reported as a change even when it is the same.
  s.finish(true, before);
  return {};
}

HrResult<VScrollInfo> TextServices::get_vscroll() {
  Impl& s = *impl_;
  VScrollInfo info;
  info.max = static_cast<int32_t>(s.content_height());
  info.pos = s.scroll.y;
  info.page = static_cast<int32_t>(s.view_height());
  // Text that just fits leaves the bar disabled: a content height of 100 in a page of 100 is not
  // enough, 101 is.
  info.enabled = s.multiline() && info.max > info.page;
  return info;
}

HrResult<void> TextServices::draw(draw::DeviceContext& context, const Rect& client, const Rect* update) {
  // Asked before painting, so a test can make a draw fail with a code of its choice and nothing is
  // painted.
  if (auto code = os::testing::take_fault(kFaultDraw, {})) return hr_error(HResult{static_cast<int32_t>(*code)});
  return impl_->paint(context, client, update);
}

HrResult<void> TextServices::in_place_activate(const Rect* client) {
  Impl& s = *impl_;
  s.host_live = true;
  // Settings may have changed while the service was inactive, so all of them are read again.
  s.read_host_formats(kReadAll);
  // After the read above, so that the caller's rectangle wins over the host's.
  if (client) s.client = *client;
  s.format.reset();
  s.model.drop_layouts();
  s.invalidate();
  return {};
}

HrResult<void> TextServices::in_place_deactivate() {
  Impl& s = *impl_;
  s.dragging = false;
  s.drag_timer = false;
  s.focused = false;
  // From here `notify` stays silent until the next activation; the text and selection are kept.
  s.host_live = false;
  return {};
}

HrResult<void> TextServices::ui_activate() {
  impl_->ui_active = true;
  impl_->invalidate();
  return {};
}

HrResult<void> TextServices::ui_deactivate() {
  impl_->ui_active = false;
  impl_->invalidate();
  return {};
}

HrResult<void> TextServices::property_bits_change(uint32_t mask, uint32_t new_bits) {
  Impl& s = *impl_;
  // The change bits only say that something must be read again. They are kept out of the stored
  // bits, which hold lasting state such as TXTBIT_WORDWRAP.
  const uint32_t state_mask = mask & ~kReadAll & ~TXTBIT_EXTENTCHANGE;
  const uint32_t old = s.bits;
  s.bits = (s.bits & ~state_mask) | (new_bits & state_mask);
  // The old values are copied before the host is read, as the comparisons below need both.
  const CharFormat old_format = s.char_format;
  const ParaFormat old_para = s.para_format;
  const Rect old_client = s.client;
  const Rect old_inset = s.inset;
  uint32_t reads = mask & kReadAll;
  // A changed extent has no question of its own here, so the client rectangle is read for it.
  if ((mask & TXTBIT_EXTENTCHANGE) != 0) reads |= TXTBIT_CLIENTRECTCHANGE;
  s.read_host_formats(reads);
  const bool format_changed = !(old_format == s.char_format);
  // Of the client rectangle only the width counts: a new height breaks no lines and the layouts
  // can stay.
  const bool relayout = format_changed || !(old_para == s.para_format) || ((old ^ s.bits) & kLayoutBits) != 0 ||
                        s.client.width() != old_client.width() || !(old_inset == s.inset);
  if (relayout) {
    s.format.reset();
    s.model.drop_layouts();
  }
  // The selection is taken just before `finish`, so no selection change is reported; a new
  // character format counts as a changed text and sends EN_CHANGE.
  const Selection before = s.selection;
  s.finish(format_changed, before);
  // A change of height or position alone comes here too, since scrolling and the caret depend on
  // the view even when the layouts stay.
  if (relayout || !(old_client == s.client)) {
    s.scroll_to(s.scroll);
    s.update_caret();
    s.report_scroll();
    s.invalidate();
  }
  return {};
}

// Two special counts switch undo recording off and on and are tested before any step is made.
// Otherwise it steps back until `count` is reached or a step fails and returns the steps done:
// asked for 5 with 3 available, it returns 3. Zero or a negative count does nothing.
HrResult<int32_t> TextDocument::undo(int32_t count) {
  TextServices::Impl& s = services_->impl();
  if (count == tomSuspend) {
    s.undo_suspended = true;
    return 0;
  }
  if (count == tomResume) {
    s.undo_suspended = false;
    return 0;
  }
  int32_t done = 0;
  while (done < count && s.undo_step()) ++done;
  return done;
}

TextRange TextDocument::range(int32_t start, int32_t end) {
  const TextServices::Impl& s = services_->impl();
  // Positions are clamped first and then put in order: on five units of plain text, range(7, 2)
  // gives 2 to 5.
  const int64_t last = s.model.end();
  auto a = static_cast<uint32_t>(std::clamp<int64_t>(start, 0, last));
  auto b = static_cast<uint32_t>(std::clamp<int64_t>(end, 0, last));
  if (a > b) std::swap(a, b);
  return TextRange(services_, a, b);
}

HrResult<void> TextFont::set_language_id(uint32_t lcid) {
  TextServices::Impl& s = services_->impl();
  // Works on the font's own range and leaves the selection alone. The model drops the layouts it
  // touches, so only a repaint is left to ask for; `finish` is not called and no EN_CHANGE is
  // sent.
  s.model.set_language(start_, end_, lcid);
  s.invalidate();
  return {};
}

HrResult<Ref<TextServices>> create_text_services(Library& library, TextHost& host) {
  // A library without this entry point fails as a missing procedure, before any planned fault is
  // taken.
  if (!library.create_text_services) return hr_error(hresult_from_win32(ERROR_PROC_NOT_FOUND));
  if (auto code = os::testing::take_fault(kFaultCreateTextServices, {})) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  // The reference to the new object passes to the caller; the service in turn retains the host.
  return Ref<TextServices>::adopt(new TextServices(host));
}

namespace testing {
// Returns a copy, so messages ignored later do not alter a list that a test already holds.
std::vector<IgnoredMessage> ignored_messages() { return ignored_recorder().snapshot(); }
void clear_ignored_messages() { ignored_recorder().clear(); }
}  // namespace testing

}  // namespace os::textedit
