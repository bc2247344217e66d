// Keys, the mouse, the caret, scrolling and the clipboard, over DejaVu Sans
// Mono at 20 px (advance 12.04 px, lines 23.28 px).
#include <gtest/gtest.h>

#include <cmath>

#include "os/clipboard/clipboard.h"
#include "os/textedit/test_support.h"

namespace os::textedit {
namespace {

using namespace test_support;
using namespace os::window;


// Drives a live service with window messages and checks the selection, the text and what the
// recording host was told. A test sets up host_ first, then calls make for a fresh service, since
// the service takes the host's answers into its own state. Keys held through hold belong to the
// keyboard state, not to the service, so they outlast make until hold({}) releases them. Mouse
// points are written as multiples of kAdvance and kLine plus a few pixels, and are rounded to
// whole pixels when packed into the LPARAM.
LParam at(float x, float y) { return make_lparam(static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))); }

class FieldInput : public EditFixture {};

// Runs one key press per row on a new service, so no selection, text or undo step carries over
// between rows. Positions are UTF-16 units and a paragraph mark counts as one: in "abc\rdef" the
// second line starts at 4, so Down from 2 lands on 4 + 2 = 6, and Up from 5 (column 1) lands on 1.
// With no line to go to, Up goes to 0 and Down to the end, 7.
TEST_F(FieldInput, KeysMoveAndExtendTheSelection) {
  struct Case {
    const char* name;
    std::u16string text;
    CharRange start;
    std::vector<int> held;
    uint32_t key;
    CharRange selection;
    std::u16string after;  // the text afterwards, without the final CR
  };
  const Case cases[] = {
      {"right", u"hello world", {0, 0}, {}, VK_RIGHT, {1, 1}, u"hello world"},
      {"shift+right extends", u"hello world", {2, 2}, {VK_SHIFT}, VK_RIGHT, {2, 3}, u"hello world"},
      {"left collapses a selection to its start", u"hello world", {2, 5}, {}, VK_LEFT, {2, 2}, u"hello world"},
      {"right collapses it to its end", u"hello world", {2, 5}, {}, VK_RIGHT, {5, 5}, u"hello world"},
      {"ctrl+right to the next word", u"hello world", {1, 1}, {VK_CONTROL}, VK_RIGHT, {6, 6}, u"hello world"},
      {"ctrl+left to the word's start", u"hello world", {11, 11}, {VK_CONTROL}, VK_LEFT, {6, 6}, u"hello world"},
      {"ctrl+left over spaces", u"hello world", {6, 6}, {VK_CONTROL}, VK_LEFT, {0, 0}, u"hello world"},
      {"a cluster is one stop", u"e\u0301x", {0, 0}, {}, VK_RIGHT, {2, 2}, u"e\u0301x"},
      {"a pair is one stop", u"\U0001F600x", {2, 2}, {}, VK_LEFT, {0, 0}, u"\U0001F600x"},
      {"left over a paragraph mark", u"ab\rcd", {3, 3}, {}, VK_LEFT, {2, 2}, u"ab\rcd"},
      {"home", u"ab\rcd", {4, 4}, {}, VK_HOME, {3, 3}, u"ab\rcd"},
      {"end", u"ab\rcd", {0, 0}, {}, VK_END, {2, 2}, u"ab\rcd"},
      {"ctrl+end", u"ab\rcd", {0, 0}, {VK_CONTROL}, VK_END, {5, 5}, u"ab\rcd"},
      {"shift+ctrl+home", u"ab\rcd", {4, 4}, {VK_SHIFT, VK_CONTROL}, VK_HOME, {0, 4}, u"ab\rcd"},
      {"down keeps the column", u"abc\rdef", {2, 2}, {}, VK_DOWN, {6, 6}, u"abc\rdef"},
      {"up keeps the column", u"abc\rdef", {5, 5}, {}, VK_UP, {1, 1}, u"abc\rdef"},
      {"up from the first line", u"abc\rdef", {2, 2}, {}, VK_UP, {0, 0}, u"abc\rdef"},
      {"down from the last line", u"abc\rdef", {5, 5}, {}, VK_DOWN, {7, 7}, u"abc\rdef"},
      {"ctrl+a", u"abc\rdef", {1, 1}, {VK_CONTROL}, 'A', {0, 7}, u"abc\rdef"},
      {"delete", u"abc", {1, 1}, {}, VK_DELETE, {1, 1}, u"ac"},
      {"delete a cluster", u"e\u0301x", {0, 0}, {}, VK_DELETE, {0, 0}, u"x"},
      {"ctrl+backspace deletes the word", u"hello world", {11, 11}, {VK_CONTROL}, VK_BACK, {6, 6}, u"hello "},
      {"ctrl+delete deletes to the next word", u"hello world", {0, 0}, {VK_CONTROL}, VK_DELETE, {0, 0}, u"world"},
      {"backspace joins paragraphs", u"ab\rcd", {3, 3}, {}, VK_BACK, {2, 2}, u"abcd"},
      {"an unknown key", u"ab", {1, 1}, {}, VK_F1, {1, 1}, u"ab"},
  };
  for (const Case& c : cases) {
    make();
    ASSERT_TRUE(services_->set_text(c.text));
    select(c.start.cp_min, c.start.cp_max);
    hold(c.held);
    (void)services_->send_message(WM_KEYDOWN, c.key, 1);
    // Released before the checks so that a held Shift or Control cannot leak into the next row.
    hold({});
    EXPECT_EQ(selection(), c.selection) << c.name;
    // get_text ends with the final paragraph mark, which the table leaves out; Ctrl+A in the table
    // stops before it too.
    EXPECT_EQ(text(), c.after + u"\r") << c.name;
  }
}

TEST_F(FieldInput, ClicksPlaceTheCaretAndDoubleClicksTakeTheWord) {
  make();
  ASSERT_TRUE(services_->set_text(u"hello world\rsecond line"));
  // 3 * 12.04 + 2 rounds to 38, just inside the left edge of the fourth cell, so the nearest caret
  // position is 3.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(3 * kAdvance + 2, 5));
  send(WM_LBUTTONUP, 0, at(3 * kAdvance + 2, 5));
  EXPECT_EQ(selection(), (CharRange{3, 3}));
  hold({VK_SHIFT});
  // Shift keeps the anchor at 3 and moves only the active end to 7.
  send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(7 * kAdvance + 2, 5));
  hold({});
  // The release carries the point (0, 0), yet the selection must stay as the press left it.
  send(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(selection(), (CharRange{3, 7}));
  // The second line, past its end.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(190, kLine + 5));
  send(WM_LBUTTONUP, 0, 0);
  // The first paragraph takes 12 units with its mark and the second has 11, so a click right of
  // its text gives 12 + 11 = 23.
  EXPECT_EQ(selection(), (CharRange{23, 23}));
  send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(kAdvance + 2, 5));
  EXPECT_EQ(selection(), (CharRange{0, 6}));  // "hello " with its space
  // The ninth cell is the "r" of "world"; no space follows the word, so the range stops at 11,
  // before the paragraph mark.
  send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(8 * kAdvance + 2, 5));
  EXPECT_EQ(selection(), (CharRange{6, 11}));
  // A click ends the typing group.
  type(u"x");
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(2, 5));
  send(WM_LBUTTONUP, 0, 0);
  type(u"y");
  // The "x" replaced the selected "world" and the "y" went in at position 0. One undo takes back
  // only the "y"; were both in one group, "world" would be back as well.
  send(EM_UNDO);
  EXPECT_EQ(text(), u"hello x\rsecond line\r");
}

TEST_F(FieldInput, ADragOutsideTheViewScrollsThroughTheHostsTimer) {
  // Five lines of 23.28 px need about 116 px, so a view 50 px high leaves room to scroll.
  host_->client = Rect{0, 0, 200, 50};
  make();
  ASSERT_TRUE(services_->set_text(u"one\rtwo\rthree\rfour\rfive"));
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(2, 5));
  EXPECT_TRUE(host_->captured);
  // y = 45 is still inside the view, so no timer may start yet; y = 80 below is outside and starts
  // it.
  send(WM_MOUSEMOVE, MK_LBUTTON, at(20, 45));
  EXPECT_TRUE(host_->timers.empty());
  send(WM_MOUSEMOVE, MK_LBUTTON, at(20, 80));
  ASSERT_EQ(host_->timers, std::vector<uint32_t>{1});
  const int32_t before = host_->scroll_pos;
  // The ticks are sent by hand, as a host would forward them, with the timer's id in wparam.
  send(WM_TIMER, 1, 0);
  send(WM_TIMER, 1, 0);
  Point scroll;
  send(EM_GETSCROLLPOS, 0, reinterpret_cast<LParam>(&scroll));
  EXPECT_GT(scroll.y, before);
  // The position reported to the host's scroll bar has to agree with the one the service answers.
  EXPECT_EQ(host_->scroll_pos, scroll.y);
  // The selection follows the view down.
  EXPECT_EQ(selection().cp_min, 0);
  // "one\rtwo\r" is 8 units, so an end beyond 8 means the drag has reached into "three", which
  // starts below the first two lines.
  EXPECT_GT(selection().cp_max, 8);
  send(WM_LBUTTONUP, 0, at(20, 80));
  EXPECT_TRUE(host_->timers.empty());
  EXPECT_FALSE(host_->captured);
  // A timer after the drag only stops itself.
  const CharRange done = selection();
  send(WM_TIMER, 1, 0);
  EXPECT_EQ(selection(), done);
}

TEST_F(FieldInput, TheCaretFollowsTheSelectionWhileFocused) {
  make();
  type(u"ab");  // not focused: no caret calls
  // Notifications may come before focus, but a caret call must not be the first record; rfind with
  // position 0 tests for a prefix.
  EXPECT_TRUE(host_->calls.empty() || host_->calls.front().rfind("notify", 0) == 0);
  host_->calls.clear();
  send(WM_SETFOCUS);
  const int height = static_cast<int>(std::lround(kLine));
  const int x = static_cast<int>(std::lround(2 * kAdvance));
  // The whole list is compared, so the order counts too: the caret is created, placed, then shown.
  // Two advances round to x = 24 and the line height to 23.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"create_caret 1 " + std::to_string(height),
                                                    "set_caret_pos " + std::to_string(x) + " 0", "show_caret 1"}));
  host_->calls.clear();
  // The new paragraph puts the caret at the left edge, one line height down.
  type(u"\r");
  EXPECT_EQ(host_->caret_x, 0);
  EXPECT_EQ(host_->caret_y, height);
  send(WM_KILLFOCUS);
  EXPECT_FALSE(host_->caret_shown);
  // A larger font gets a wider caret.
  host_->char_format = face(u"DejaVu Sans Mono", 30);
  // The service works from its own copy of the format, so changing the host's field does nothing
  // until this call announces it.
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_CHARFORMATCHANGE, kMultiLine | TXTBIT_CHARFORMATCHANGE));
  send(WM_SETFOCUS);
  EXPECT_EQ(host_->caret_width, 2);
  EXPECT_TRUE(host_->caret_shown);
}

TEST_F(FieldInput, MultiLineFieldsScrollVerticallyAndSingleLineOnesSideways) {
  // The view is 200 by 100 but does not start at (0, 0), so a client point that forgets the view's
  // origin shows up in the checks.
  host_->client = Rect{10, 20, 210, 120};
  make();
  ASSERT_TRUE(services_->set_text(u"0\r1\r2\r3\r4\r5\r6\r7\r8\r9"));
  VScrollInfo info = *services_->get_vscroll();
  // Ten lines are 232.8 px, cut to 232 rather than rounded.
  EXPECT_EQ(info.max, static_cast<int32_t>(10 * kLine));
  EXPECT_EQ(info.page, 100);
  EXPECT_TRUE(info.enabled);
  EXPECT_EQ(info.pos, 0);
  // A start far past the text with an end of -1 puts the caret at the end, which scrolls to the
  // bottom: 232 - 100 = 132.
  send(EM_SETSEL, 0x7FFF'FFFF'FFFF'FFFFull, -1);
  Point scroll;
  send(EM_GETSCROLLPOS, 0, reinterpret_cast<LParam>(&scroll));
  EXPECT_EQ(scroll.y, info.max - info.page);
  EXPECT_EQ(services_->get_vscroll()->pos, scroll.y);
  // A position far beyond the content must be held to that same bottom value.
  Point far{0, 100000};
  send(EM_SETSCROLLPOS, 0, reinterpret_cast<LParam>(&far));
  send(EM_GETSCROLLPOS, 0, reinterpret_cast<LParam>(&scroll));
  EXPECT_EQ(scroll.y, info.max - info.page);
  Point top{0, 0};
  send(EM_SETSCROLLPOS, 0, reinterpret_cast<LParam>(&top));
  Point p;
  send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p), 2);
  // Position 2 opens the second line, so its client point is the view's corner plus one line: (10,
  // 20 + 23).
  EXPECT_EQ(p, (Point{10, 20 + static_cast<int32_t>(std::lround(kLine))}));
  // Single-line, scrolling sideways to keep the caret in view.
  host_->scroll_bars = ES_AUTOHSCROLL;
  make(kSingleLine);
  type(std::u16string(30, u'w'));
  send(EM_GETSCROLLPOS, 0, reinterpret_cast<LParam>(&scroll));
  EXPECT_EQ(scroll.y, 0);
  // Thirty advances are 361 px; less the 200 px view and 2 px of slack, the scroll must exceed
  // 159. The caret then sits within the last 20 px before the right edge at 210.
  EXPECT_GT(scroll.x, static_cast<int32_t>(30 * kAdvance) - 200 - 2);
  send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p), 30);
  EXPECT_LE(p.x, 210);
  EXPECT_GT(p.x, 190);
  EXPECT_FALSE(services_->get_vscroll()->enabled);
}

TEST_F(FieldInput, CopyCutAndPasteGoThroughTheClipboard) {
  make();
  ASSERT_TRUE(services_->set_text(u"a\rb c"));
  select(0, 3);
  send(WM_COPY);
  ASSERT_TRUE(clipboard::open(Hwnd{}));
  // A paragraph mark is a lone CR in the text but leaves as CR LF; the paste further down turns it
  // back into one CR.
  EXPECT_EQ(*clipboard::get_data(clipboard::CF_UNICODETEXT), clipboard::unicode_text_bytes(u"a\r\nb"));
  ASSERT_TRUE(clipboard::close());
  hold({VK_CONTROL});
  key('X');
  hold({});
  EXPECT_EQ(text(), u" c\r");
  // Position 2 is the end of " c", before the final mark.
  send(EM_SETSEL, 2, 2);
  send(WM_PASTE);
  EXPECT_EQ(text(), u" ca\rb\r");
  // The paste and the cut are separate steps, so it takes two undos to get the first text back.
  send(EM_UNDO);
  send(EM_UNDO);
  EXPECT_EQ(text(), u"a\rb c\r");
  // A single-line field pastes the first line; the text's NUL ends it.
  make(kSingleLine);
  ASSERT_TRUE(clipboard::open(Hwnd{}));
  ASSERT_TRUE(clipboard::empty());
  ASSERT_TRUE(clipboard::set_data(clipboard::CF_UNICODETEXT, clipboard::unicode_text_bytes(u"x\r\ny")));
  ASSERT_TRUE(clipboard::close());
  hold({VK_CONTROL});
  key('V');
  hold({});
  EXPECT_EQ(text(), u"x\r");
  // Held by another program: nothing is pasted.
  clipboard::testing::set_held_by_other_program(true);
  send(WM_PASTE);
  EXPECT_EQ(text(), u"x\r");
  clipboard::testing::set_held_by_other_program(false);
  // A password field copies and cuts nothing; read-only refuses paste and cut.
  make(kSingleLine | TXTBIT_USEPASSWORD);
  ASSERT_TRUE(services_->set_text(u"secret"));
  send(EM_SETSEL, 0, -1);
  send(WM_COPY);
  send(WM_CUT);
  EXPECT_EQ(text(), u"secret\r");
  // The clipboard still holds what the test put there earlier, so neither the copy nor the cut
  // wrote the password field's text.
  EXPECT_EQ(clipboard::testing::contents_for_testing().front().second, clipboard::unicode_text_bytes(u"x\r\ny"));
  make(kSingleLine | TXTBIT_READONLY);
  // Read-only stops a person's edits, not the program's set_text.
  ASSERT_TRUE(services_->set_text(u"fixed"));
  send(EM_SETSEL, 0, -1);
  send(WM_CUT);
  send(WM_PASTE);
  EXPECT_EQ(text(), u"fixed\r");
}

}  // namespace
}  // namespace os::textedit
