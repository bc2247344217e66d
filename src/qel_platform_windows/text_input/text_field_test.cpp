// Text fields on their editable-text service: typing, compositions, focus
// moves and values from the engine, with the engine's end of the link
// showing what the script would hear.
#include "qel_platform_windows/text_input/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/clipboard/testing.h"
#include "os/codec/codec.h"
#include "os/ime/ime.h"
#include "os/ime/testing.h"
#include "os/testing/available.h"
#include "os/testing/fault.h"
#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "os/window/keyboard.h"
#include "os/window/menu.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/style/text_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/graph/animation_graph.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/text_input/edit_keys.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/text_input/field_layer.h"
#include "qel_platform_windows/text_input/field_scroll.h"
#include "qel_platform_windows/text_input/field_pointer.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/utf.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::text_input {
namespace {

namespace rec = qel_core::records;
namespace ee = qel_core::messages;
namespace w = os::window;
using rec::EventKind;

constexpr std::uint64_t field_test_bit(EventKind k) { return std::uint64_t{1} << static_cast<unsigned>(k); }
// CaretMove (66) sits in the high word.
constexpr std::uint64_t kCaretMoveHighBit = std::uint64_t{1} << (static_cast<unsigned>(EventKind::CaretMove) - 64);
constexpr std::uint64_t kFieldHandlers = field_test_bit(EventKind::SelectionChange) |
                                         field_test_bit(EventKind::CompositionChange) |
                                         field_test_bit(EventKind::KeyPress) | field_test_bit(EventKind::Focus) |
                                         field_test_bit(EventKind::Blur);

// A key-down of the main window for the focused field, with the modifiers
// the thread's keyboard state holds.
bool press_key(surface::Surface& surface, std::uint32_t vk) {
  std::uint32_t modifiers = 0;
  if ((w::get_key_state(static_cast<int>(w::VK_SHIFT)) & 0x8000) != 0) modifiers |= keys::kShiftBit;
  if ((w::get_key_state(static_cast<int>(w::VK_CONTROL)) & 0x8000) != 0) modifiers |= keys::kCtrlBit;
  if ((w::get_key_state(static_cast<int>(w::VK_MENU)) & 0x8000) != 0) modifiers |= keys::kAltBit;
  return on_key(surface, rec::kRootNode, keys::make_key_record(w::WM_KEYDOWN, vk, 1, 0, modifiers));
}

// What one element event said, in a form a test compares.
struct FieldHeard {
  rec::NodeId node = 0;
  EventKind kind{};
  std::string detail;
  friend bool operator==(const FieldHeard&, const FieldHeard&) = default;
};

void PrintTo(const FieldHeard& h, std::ostream* os) {
  *os << h.node << " " << rec::name(h.kind) << " " << h.detail;
}

std::string field_payload_text(const rec::EventPayload& payload) {
  if (const auto* change = std::get_if<rec::TextChange>(&payload)) {
    return change->text + " #" + std::to_string(change->count);
  }
  if (const auto* list = std::get_if<rec::FieldList>(&payload)) {
    std::string out;
    for (const rec::Field& f : list->fields) {
      if (!out.empty()) out += " ";
      out += f.key + "=";
      if (const auto* b = std::get_if<bool>(&f.value)) out += *b ? "true" : "false";
      if (const auto* d = std::get_if<double>(&f.value)) out += std::to_string(static_cast<int>(*d));
      if (const auto* s = std::get_if<std::string>(&f.value)) out += "'" + *s + "'";
      if (std::holds_alternative<rec::RectF>(f.value)) out += "rect";
    }
    return out;
  }
  return {};
}

class TextFieldTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::ime::testing::reset_for_testing();
    timer::reset_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    fields.clear();
    surface->window_tables.borrow_mut()->focused_field.reset();
    surface.reset();
    reset_field_services();
    UiFixture::TearDown();
  }

  view::View& add_field(rec::NodeId id, std::uint64_t handlers = kFieldHandlers) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Input);
    v->frame = {10, 10, 200, 40};
    v->side.edit().event_flags.low = handlers;
    if (handlers != 0) v->side.edit().event_flags.high = kCaretMoveHighBit;
    view::insert_child(*surface->root_view, *v, nullptr);
    create_field(*v, surface->key);
    fields.push_back(v);
    return *v;
  }
  // Field 6 in the shown, focused window, focused itself and holding "ab".
  view::View& shown_field_with_text(std::uint64_t handlers) {
    (void)w::show_window(hwnd, w::SW_SHOWNORMAL);
    (void)w::set_focus(hwnd);
    view::View& v = add_field(6, handlers);
    move_focus(*surface, &v);
    on_char(*surface, "ab");
    return v;
  }

  void set_record(view::View& v, const std::function<void(qel_core::tree::InputRecord&)>& edit) {
    auto props = std::make_shared<qel_core::tree::InputProps>();
    edit(props->record);
    set_props(v, props);
  }

  std::vector<FieldHeard> heard() {
    std::vector<FieldHeard> out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        out.push_back({m->event.target, m->event.kind, field_payload_text(m->event.payload)});
      }
    }
    return out;
  }

  std::string text_of(view::View& v) { return qel_util::utf::utf16_to_utf8_lossy(read_text_lf(*v.text_field)); }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
  std::vector<view::ViewRef> fields;
};

TEST_F(TextFieldTest, TypingALetterReportsTheTextThenTheSelectionThenTheCaret) {
  view::View& v = add_field(6);
  move_focus(*surface, &v);
  // The focused service shows its caret.
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::Focus, ""}, {6, EventKind::CaretMove, "bounds=rect"}}));
  on_char(*surface, "a");
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::ChangeText, "a #1"},
                                              {6, EventKind::SelectionChange, "start=1 end=1"},
                                              {6, EventKind::CaretMove, "bounds=rect"},
                                              {6, EventKind::KeyPress, "key='a'"}}));
  on_char(*surface, "b");
  const auto next = heard();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], (FieldHeard{6, EventKind::ChangeText, "ab #2"}));
  // The deferred notification finds nothing left to report.
  run_loop::pump_until([] { return timer::pending_for_testing() == 0; }, std::chrono::milliseconds(500));
  EXPECT_TRUE(heard().empty());
}

TEST_F(TextFieldTest, TypedTextIsFilteredAndHeldToTheFieldsLimitInCodePoints) {
  struct Case {
    const char* name;
    std::string before;
    std::pair<int32_t, int32_t> selection;
    std::string typed;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a letter with a combining accent does not fit whole", "ab", {2, 2}, "e\u0301", "ab"},
      {"a single letter fits", "ab", {2, 2}, "c", "abc"},
      {"the selected letter does not count", "abc", {1, 2}, "x", "axc"},
      {"a letter above U+FFFF counts once", "ab", {2, 2}, "\U0001F600", "ab\U0001F600"},
      {"the clusters that fit go in, the rest stays out", "", {0, 0}, "wxyz", "wxy"},
      {"control characters are dropped, the rest typed", "", {0, 0}, "a\tb\x7F\xC2\x85", "ab"},
  };
  rec::NodeId id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(id++);
    set_record(v, [](qel_core::tree::InputRecord& r) { r.max_length = 3; });
    set_value(v, c.before, 0);
    os::textedit::CharRange range{c.selection.first, c.selection.second};
    (void)v.text_field->pair.services->send_message(os::textedit::EM_EXSETSEL, 0,
                                                    reinterpret_cast<w::LParam>(&range));
    move_focus(*surface, &v);
    on_char(*surface, c.typed);
    EXPECT_EQ(text_of(v), c.after);
  }
}

TEST_F(TextFieldTest, AFieldThatIsNotEditableTakesNoTypingAndSendsNoKeyPress) {
  view::View& v = add_field(6);
  set_record(v, [](qel_core::tree::InputRecord& r) { r.editable = 0; });
  move_focus(*surface, &v);
  (void)heard();
  on_char(*surface, "a");
  EXPECT_EQ(text_of(v), "");
  EXPECT_TRUE(heard().empty());
}

TEST_F(TextFieldTest, FocusMovesSendBlurThenFocusAndAFieldThatLeavesSendsNoBlur) {
  view::View& first = add_field(6);
  view::View& second = add_field(7);
  move_focus(*surface, &first);
  move_focus(*surface, &second);
  std::vector<FieldHeard> moves = heard();
  std::erase_if(moves, [](const FieldHeard& h) { return h.kind == EventKind::CaretMove; });
  EXPECT_EQ(moves, (std::vector<FieldHeard>{{6, EventKind::Focus, ""},
                                            {6, EventKind::Blur, ""},
                                            {7, EventKind::Focus, ""}}));
  EXPECT_EQ(second.state_flags & view::kStateFocused, view::kStateFocused);
  EXPECT_EQ(first.state_flags & view::kStateFocused, 0);
  // Moving the focus to the field that has it changes nothing.
  move_focus(*surface, &second);
  EXPECT_TRUE(heard().empty());
  // The focused field leaves the tree: its focus goes without a Blur.
  mount::drop_focus_in_subtree(*surface->window_tables.borrow_mut(), second);
  serve_focus_changes(*surface);
  EXPECT_TRUE(heard().empty());
  EXPECT_FALSE(second.text_field->active);
  EXPECT_FALSE(os::ime::get_context(hwnd)) << "no field wants the IME";
}

TEST_F(TextFieldTest, OnlyAnEditableFieldThatIsNotSecureTurnsTheImeOn) {
  view::View& plain = add_field(6);
  view::View& secure = add_field(7);
  set_record(secure, [](qel_core::tree::InputRecord& r) { r.masked = 1; });
  view::View& read_only = add_field(8);
  set_record(read_only, [](qel_core::tree::InputRecord& r) { r.editable = 0; });
  const auto ime_on = [&] {
    const os::Himc himc = os::ime::get_context(hwnd);
    if (himc) (void)os::ime::release_context(hwnd, himc);
    return static_cast<bool>(himc);
  };
  move_focus(*surface, &plain);
  EXPECT_TRUE(ime_on());
  move_focus(*surface, &secure);
  EXPECT_FALSE(ime_on());
  move_focus(*surface, &plain);
  move_focus(*surface, &read_only);
  EXPECT_FALSE(ime_on());
  move_focus(*surface, nullptr);
  EXPECT_FALSE(ime_on());
}

// Runs the loop until the input method's steps (timers) have all run.
void settle() {
  run_loop::pump_until([] { return timer::pending_for_testing() == 0; }, std::chrono::milliseconds(500));
}

TEST_F(TextFieldTest, ACompositionReportsOnlyItsChangesAndItsCommitReportsTheText) {
  (void)shown_field_with_text(kFieldHandlers);
  (void)heard();
  os::ime::testing::ScriptedIme ime;
  ime.start();
  ime.update(u"n", 1);
  settle();
  ime.update(u"ni", 2);
  settle();
  std::vector<FieldHeard> composing = heard();
  std::erase_if(composing, [](const FieldHeard& h) { return h.kind != EventKind::CompositionChange &&
                                                            h.kind != EventKind::ChangeText; });
  EXPECT_EQ(composing, (std::vector<FieldHeard>{{6, EventKind::CompositionChange, "composing=true text='n'"},
                                                {6, EventKind::CompositionChange, "composing=true text='ni'"}}));
  ime.commit(u"\u4F60");
  settle();
  std::vector<FieldHeard> committed = heard();
  std::erase_if(committed, [](const FieldHeard& h) { return h.kind != EventKind::CompositionChange &&
                                                            h.kind != EventKind::ChangeText; });
  EXPECT_EQ(committed, (std::vector<FieldHeard>{{6, EventKind::ChangeText, "ab\u4F60 #2"},
                                                {6, EventKind::CompositionChange, "composing=false text=''"}}));
}

// While the input method composes, Enter completes the composition in
// place of submitting the field, and Escape cancels it.
TEST_F(TextFieldTest, EnterCompletesACompositionAndEscapeCancelsOne) {
  view::View& v = shown_field_with_text(kFieldHandlers | field_test_bit(EventKind::SubmitEditing));
  os::ime::testing::ScriptedIme ime;
  ime.start();
  ime.update(u"ni", 2);
  settle();
  (void)heard();
  EXPECT_TRUE(press_key(*surface, w::VK_RETURN));
  settle();
  EXPECT_EQ(text_of(v), "abni");
  EXPECT_FALSE(field_composing(*v.text_field));
  const std::vector<FieldHeard> completed = heard();
  EXPECT_TRUE(std::ranges::none_of(completed, [](const FieldHeard& h) {
    return h.kind == EventKind::SubmitEditing || h.kind == EventKind::KeyPress;
  }));
  EXPECT_TRUE(std::ranges::any_of(completed, [](const FieldHeard& h) { return h.kind == EventKind::ChangeText; }));

  ime.start();
  ime.update(u"x", 1);
  settle();
  EXPECT_TRUE(press_key(*surface, w::VK_ESCAPE));
  settle();
  EXPECT_EQ(text_of(v), "abni");
  EXPECT_FALSE(field_composing(*v.text_field));
  // Once the composition is over, Enter submits again.
  (void)heard();
  EXPECT_TRUE(press_key(*surface, w::VK_RETURN));
  const std::vector<FieldHeard> submitted = heard();
  EXPECT_TRUE(std::ranges::any_of(submitted, [](const FieldHeard& h) { return h.kind == EventKind::SubmitEditing; }));
}

TEST_F(TextFieldTest, AValueFromTheEngineIsNotEchoedAndAStaleOneYieldsToTheFieldsText) {
  view::View& v = add_field(6, 0);
  move_focus(*surface, &v);
  on_char(*surface, "hi");
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::ChangeText, "hi #1"}}));
  // The script's value made from revision 1 replaces the text silently.
  EXPECT_FALSE(set_value(v, "hello", 1));
  EXPECT_EQ(text_of(v), "hello");
  EXPECT_TRUE(heard().empty());
  // The same text again changes nothing.
  EXPECT_FALSE(set_value(v, "hello", 1));
  EXPECT_TRUE(heard().empty());
  on_char(*surface, "!");
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::ChangeText, "hello! #2"}}));
  // A value made before the person's last edit is stale: the field keeps
  // its text and its next change reports it whole with a new revision.
  EXPECT_TRUE(set_value(v, "older", 1));
  EXPECT_EQ(text_of(v), "hello!");
  on_char(*surface, "?");
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::ChangeText, "hello!? #3"}}));
}

TEST_F(TextFieldTest, InsertedTextTakesTheFieldsLineBreaksAndLimitAndReplacesTheSelection) {
  struct Case {
    const char* name;
    bool multiline;
    std::optional<uint32_t> max_length;
    std::string before;
    std::pair<int32_t, int32_t> selection;
    std::string inserted;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"one line turns a CR LF into a space", false, {}, "", {0, 0}, "a\r\nb", "a b"},
      {"several lines keep it as a break", true, {}, "", {0, 0}, "a\r\nb", "a\nb"},
      {"one line drops trailing breaks", false, {}, "", {0, 0}, "abc\n\n", "abc"},
      {"an empty text deletes the selection", false, {}, "abcd", {1, 3}, "", "ad"},
      {"the limit keeps the first letters", false, 3, "", {0, 0}, "vwxyz", "vwx"},
      {"the selected letters make room", false, 3, "abc", {0, 2}, "vwxyz", "vwc"},
      {"room left by the selection takes a fitting text whole", false, 5, "abc", {1, 2}, "xyz", "axyzc"},
      {"and cuts a longer one", false, 5, "abc", {1, 2}, "wxyz", "awxyc"},
      {"a cluster fits whole and the letter after it is cut", false, 2, "", {0, 0}, "e\xCC\x81" "a", "e\xCC\x81"},
  };
  rec::NodeId id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(id++, 0);
    set_record(v, [&](qel_core::tree::InputRecord& r) {
      r.multiline = c.multiline ? 1 : 0;
      r.max_length = c.max_length;
    });
    set_value(v, c.before, 0);
    os::textedit::CharRange range{c.selection.first, c.selection.second};
    (void)v.text_field->pair.services->send_message(os::textedit::EM_EXSETSEL, 0,
                                                    reinterpret_cast<w::LParam>(&range));
    insert_text(v, c.inserted);
    EXPECT_EQ(text_of(v), c.after);
  }
  // The service's own limit counts UTF-16 units: one character outside the
  // basic plane is two of them, so three characters allow 2 + (3 - 1).
  view::View& astral = add_field(49, 0);
  set_record(astral, [](qel_core::tree::InputRecord& r) { r.max_length = 3; });
  insert_text(astral, "\xF0\x9F\x98\x80");
  EXPECT_EQ(astral.text_field->pair.host->text_limit, 4u);
  // An empty text with nothing selected does nothing, not even an undo step.
  view::View& v = add_field(50, 0);
  set_value(v, "ab", 0);
  insert_text(v, "");
  EXPECT_EQ(v.text_field->pair.services->send_message(os::textedit::EM_CANUNDO, 0, 0).value_or(1), 0);
}

TEST_F(TextFieldTest, KeysEditTheFocusedFieldAndReportBackspaceDeleteEnterAndEscape) {
  struct Case {
    const char* name;
    bool multiline;
    bool editable;
    std::string before;
    std::pair<int32_t, int32_t> selection;
    std::vector<int> held;
    std::uint32_t vk;
    std::string after;
    std::pair<std::uint32_t, std::uint32_t> selection_after;
    bool taken;
    // The ChangeText, KeyPress and SubmitEditing events, in order.
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"backspace deletes the letter before the caret", false, true, "hello", {5, 5}, {}, w::VK_BACK, "hell", {4, 4},
       true, {"ChangeText hell #1", "KeyPress key='Backspace'"}},
      {"backspace in an empty field still reports the key", false, true, "", {0, 0}, {}, w::VK_BACK, "", {0, 0}, true,
       {"KeyPress key='Backspace'"}},
      {"backspace deletes the selection", false, true, "hello", {1, 4}, {}, w::VK_BACK, "ho", {1, 1}, true,
       {"ChangeText ho #1", "KeyPress key='Backspace'"}},
      {"delete takes the letter after the caret and reports Delete", false, true, "hello", {0, 0}, {},
       w::VK_DELETE, "ello", {0, 0}, true, {"ChangeText ello #1", "KeyPress key='Delete'"}},
      {"delete in an empty field still reports Delete", false, true, "", {0, 0}, {}, w::VK_DELETE, "", {0, 0}, true,
       {"KeyPress key='Delete'"}},
      {"delete at the end changes nothing and reports nothing", false, true, "ab", {2, 2}, {}, w::VK_DELETE, "ab",
       {2, 2}, true, {}},
      {"left moves the caret", false, true, "hello", {5, 5}, {}, w::VK_LEFT, "hello", {4, 4}, true, {}},
      {"shift+left extends the selection", false, true, "hello", {5, 5}, {w::VK_SHIFT}, w::VK_LEFT, "hello", {4, 5},
       true, {}},
      {"shift+home selects to the line's start", false, true, "hello", {3, 3}, {w::VK_SHIFT}, w::VK_HOME, "hello",
       {0, 3}, true, {}},
      {"end goes to the line's end", false, true, "hello", {1, 1}, {}, w::VK_END, "hello", {5, 5}, true, {}},
      {"enter in a single-line field submits its text", false, true, "ab", {1, 1}, {}, w::VK_RETURN, "ab", {1, 1},
       true, {"KeyPress key='Enter'", "SubmitEditing value='ab'"}},
      {"enter in a multi-line field breaks the line", true, true, "ab", {1, 1}, {}, w::VK_RETURN, "a\nb", {2, 2}, true,
       {"ChangeText a\nb #1", "KeyPress key='Enter'"}},
      {"escape is reported and goes on to the window", false, true, "ab", {2, 2}, {}, w::VK_ESCAPE, "ab", {2, 2},
       false, {"KeyPress key='Escape'"}},
      {"up moves nothing in a single-line field and goes on", false, true, "ab", {1, 1}, {}, w::VK_UP, "ab", {1, 1},
       false, {}},
      {"ctrl+z in a read-only field is taken and undoes nothing", false, false, "ab", {2, 2}, {w::VK_CONTROL}, 'Z',
       "ab", {2, 2}, true, {}},
      {"another ctrl key goes on", false, true, "ab", {2, 2}, {w::VK_CONTROL}, 'K', "ab", {2, 2}, false, {}},
      {"a read-only field keeps its text and reports no key", false, false, "ab", {2, 2}, {}, w::VK_BACK, "ab",
       {2, 2}, true, {}},
      {"a read-only field still moves its caret", false, false, "ab", {2, 2}, {}, w::VK_LEFT, "ab", {1, 1}, true, {}},
      {"a key the service does not know is not taken", false, true, "ab", {2, 2}, {}, w::VK_F1, "ab", {2, 2}, false,
       {}},
  };
  const auto keyboard = [](const std::vector<int>& keys) {
    std::array<std::uint8_t, 256> state{};
    for (int k : keys) state[static_cast<std::size_t>(k)] = 0x80;
    w::set_keyboard_state(state);
  };
  rec::NodeId id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(id++, kFieldHandlers | field_test_bit(EventKind::SubmitEditing));
    set_record(v, [&](qel_core::tree::InputRecord& r) {
      r.multiline = c.multiline ? 1 : 0;
      r.editable = c.editable ? 1 : 0;
    });
    set_value(v, c.before, 0);
    os::textedit::CharRange range{c.selection.first, c.selection.second};
    (void)v.text_field->pair.services->send_message(os::textedit::EM_EXSETSEL, 0,
                                                    reinterpret_cast<w::LParam>(&range));
    move_focus(*surface, &v);
    (void)heard();
    keyboard(c.held);
    EXPECT_EQ(press_key(*surface, c.vk), c.taken);
    keyboard({});
    EXPECT_EQ(text_of(v), c.after);
    EXPECT_EQ(v.text_field->selection, c.selection_after);
    std::vector<std::string> events;
    for (const FieldHeard& h : heard()) {
      if (h.kind == EventKind::ChangeText || h.kind == EventKind::KeyPress || h.kind == EventKind::SubmitEditing) {
        events.push_back(std::string(rec::name(h.kind)) + " " + h.detail);
      }
    }
    EXPECT_EQ(events, c.events);
  }
}

TEST_F(TextFieldTest, KeysReachOnlyTheFocusedFieldAndNotDuringAComposition) {
  view::View& v = add_field(6);
  set_value(v, "ab", 0);
  // No field has the focus: the key goes on to the window.
  EXPECT_FALSE(press_key(*surface, w::VK_BACK));
  EXPECT_EQ(text_of(v), "ab");
  move_focus(*surface, &v);
  // While the input method composes, its keys are its own.
  v.text_field->composing = true;
  EXPECT_FALSE(press_key(*surface, w::VK_BACK));
  EXPECT_EQ(text_of(v), "ab");
  v.text_field->composing = false;
  EXPECT_TRUE(press_key(*surface, w::VK_BACK));
  EXPECT_EQ(text_of(v), "a");
}

TEST_F(TextFieldTest, APressFocusesTheFieldAndPlacesTheCaretAndADragSelects) {
  using P = FieldPointerPhase;
  constexpr std::array<std::uint8_t, 4> kNone{0, 0, 0, 0};
  constexpr std::array<std::uint8_t, 4> kShift{1, 0, 0, 0};
  view::View& first = add_field(6);
  view::View& second = add_field(7);
  second.frame = {10, 60, 200, 40};
  set_value(first, "hello world", 0);
  set_value(second, "hello world", 0);
  move_focus(*surface, &first);
  (void)heard();
  // Window point (x, y) of the second field's line, x DIPs into its text.
  const auto at = [](float x) { return std::pair<float, float>{10 + x, 80}; };
  // A move before any press is not the field's.
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Move, at(5).first, at(5).second, 1, kNone));
  // The press moves the focus and puts the caret at the text's start.
  EXPECT_TRUE(field_pointer_event(*surface, second, P::Down, at(0).first, at(0).second, 1, kNone));
  EXPECT_EQ(surface->window_tables.borrow()->focused_field.get(), &second);
  std::vector<FieldHeard> moves = heard();
  std::erase_if(moves, [](const FieldHeard& h) { return h.kind != EventKind::Focus && h.kind != EventKind::Blur; });
  EXPECT_EQ(moves, (std::vector<FieldHeard>{{6, EventKind::Blur, ""}, {7, EventKind::Focus, ""}}));
  EXPECT_EQ(second.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  // Dragging past the text's end selects all of it; the release keeps it.
  EXPECT_TRUE(field_pointer_event(*surface, second, P::Move, at(199).first, at(199).second, 1, kNone));
  EXPECT_TRUE(field_pointer_event(*surface, second, P::Up, at(199).first, at(199).second, 1, kNone));
  EXPECT_EQ(second.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 11}));
  // After the release a move is no drag, and a second release is nothing.
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Move, at(0).first, at(0).second, 1, kNone));
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Up, at(0).first, at(0).second, 1, kNone));
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Leave, at(0).first, at(0).second, 1, kNone));
  // A click at the start, then a shift-click at the end (from a pen: no key
  // is down) extends the selection.
  field_pointer_event(*surface, second, P::Down, at(0).first, at(0).second, 1, kNone);
  field_pointer_event(*surface, second, P::Up, at(0).first, at(0).second, 1, kNone);
  field_pointer_event(*surface, second, P::Down, at(199).first, at(199).second, 1, kShift);
  field_pointer_event(*surface, second, P::Up, at(199).first, at(199).second, 1, kShift);
  EXPECT_EQ(second.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 11}));
  // The keyboard state is the thread's own again.
  EXPECT_EQ(w::get_key_state(w::VK_SHIFT) & 0x8000, 0);
  // A double click takes the word under the pointer; a cancel ends the press.
  field_pointer_event(*surface, second, P::Down, at(1).first, at(1).second, 2, kNone);
  EXPECT_TRUE(field_pointer_event(*surface, second, P::Cancel, at(1).first, at(1).second, 1, kNone));
  const auto [start, end] = second.text_field->selection;
  EXPECT_EQ(start, 0u);
  EXPECT_GE(end, 5u);
  EXPECT_LE(end, 6u);
  // A field that leaves the tree during its press hears nothing more of it,
  // and the press's later phases move nothing.
  EXPECT_TRUE(field_pointer_event(*surface, second, P::Down, at(0).first, at(0).second, 1, kNone));
  view::remove_from_parent(second);
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Move, at(199).first, at(199).second, 1, kNone));
  EXPECT_FALSE(second.text_field->pointer_down);
  EXPECT_FALSE(field_pointer_event(*surface, second, P::Up, at(199).first, at(199).second, 1, kNone));
  EXPECT_EQ(second.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
}

TEST_F(TextFieldTest, AClickIntoAFieldThatSelectsOnFocusSelectsAllUnlessItDragged) {
  using P = FieldPointerPhase;
  constexpr std::array<std::uint8_t, 4> kNone{0, 0, 0, 0};
  enum class Expect { All, Part, Caret };
  struct Case {
    const char* name;
    bool focused_before;
    float drag_to;  // DIPs into the text; negative: no drag
    Expect selection;
  };
  const std::vector<Case> cases = {
      {"a click selects everything", false, -1, Expect::All},
      {"a drag keeps the dragged selection", false, 30, Expect::Part},
      {"a click into the focused field places the caret", true, -1, Expect::Caret},
  };
  rec::NodeId id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(id++);
    set_record(v, [](qel_core::tree::InputRecord& r) { r.select_text_on_focus = 1; });
    set_value(v, "hello world", 0);
    move_focus(*surface, c.focused_before ? &v : nullptr);
    field_pointer_event(*surface, v, P::Down, 10, 30, 1, kNone);
    float x = 10;
    if (c.drag_to >= 0) {
      x += c.drag_to;
      field_pointer_event(*surface, v, P::Move, x, 30, 1, kNone);
    }
    field_pointer_event(*surface, v, P::Up, x, 30, 1, kNone);
    const auto [start, end] = v.text_field->selection;
    EXPECT_EQ(start, 0u);
    switch (c.selection) {
      case Expect::All: EXPECT_EQ(end, 11u); break;
      case Expect::Part:
        EXPECT_GT(end, 0u);
        EXPECT_LT(end, 11u);
        break;
      case Expect::Caret: EXPECT_EQ(end, 0u); break;
    }
  }
}

// A double click takes a word; a third click is a plain press again,
// which puts the caret down (a secure field too, whose text is dots).
TEST_F(TextFieldTest, AThirdClickIsAPressAgainAfterTheDoubleClicksWord) {
  using P = FieldPointerPhase;
  constexpr std::array<std::uint8_t, 4> kNone{0, 0, 0, 0};
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    view::View& v = add_field(secure ? 31 : 30);
    set_record(v, [&](qel_core::tree::InputRecord& r) { r.masked = secure ? 1 : 0; });
    set_value(v, "hello world", 0);
    const struct {
      std::uint32_t clicks;
      bool word;
    } steps[] = {{1, false}, {2, true}, {3, false}};
    for (const auto& step : steps) {
      SCOPED_TRACE(step.clicks);
      EXPECT_TRUE(field_pointer_event(*surface, v, P::Down, 12, 30, step.clicks, kNone));
      EXPECT_TRUE(field_pointer_event(*surface, v, P::Up, 12, 30, step.clicks, kNone));
      const auto [start, end] = v.text_field->selection;
      if (step.word) {
        EXPECT_EQ(start, 0u);
        EXPECT_GE(end, 5u);
      } else {
        EXPECT_EQ(start, end) << "a caret, no selection";
      }
    }
  }
}

// A field made before the engine laid it out has nothing to show: its
// layer joins the view with the first frame that has a size, and follows
// the frame from then on.
TEST_F(TextFieldTest, AFieldIsHostedOnceItsViewHasASize) {
  view::ViewRef v = view::new_view(6, view::ViewKind::Input);
  view::insert_child(*surface->root_view, *v, nullptr);
  create_field(*v, surface->key);
  fields.push_back(v);
  EXPECT_TRUE(v->side->hosted.empty());
  const auto frame_is = [&](view::RectF frame) {
    v->frame = frame;
    field_frame_changed(*v);
  };
  frame_is({0, 0, 200, 0});
  EXPECT_TRUE(v->side->hosted.empty()) << "a width alone is no size";
  frame_is({0, 0, 200, 40});
  ASSERT_EQ(v->side->hosted.size(), 1u);
  EXPECT_EQ(v->side->hosted[0].content.get(), v->text_field->layer.get());
  EXPECT_FLOAT_EQ(v->side->hosted[0].rect.width, 200);
  EXPECT_FLOAT_EQ(v->side->hosted[0].rect.height, 40);
  ASSERT_TRUE(v->text_field->pair);
  EXPECT_EQ(v->text_field->pair.host->client_rect.right, 200);
  frame_is({0, 0, 0, 0});
  ASSERT_EQ(v->side->hosted.size(), 1u);
  EXPECT_FLOAT_EQ(v->side->hosted[0].rect.width, 0) << "an attached layer follows the view down to nothing";
}

// The single-line field's line is centred in its box by the height of one
// line of its font, which is taller than the font size.
TEST_F(TextFieldTest, ASingleLineFieldCentresTheLineOfItsFont) {
  view::View& v = add_field(6);
  v.frame = {0, 0, 200, 40};
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style.size = 20;
  set_props(v, props);
  const float line = text_height(*v.text_field);
  EXPECT_GT(line, 20.0f);
  EXPECT_LT(line, 30.0f);
  update_client_rect(*v.text_field, 200, 40);
  EXPECT_EQ(v.text_field->pair.host->client_rect.top, static_cast<int32_t>(std::lround((40 - line) / 2)));
  // A multi-line field starts at the top.
  auto multi = std::make_shared<qel_core::tree::InputProps>(*props);
  multi->record.multiline = 1;
  set_props(v, multi);
  update_client_rect(*v.text_field, 200, 40);
  EXPECT_EQ(v.text_field->pair.host->client_rect.top, 0);
}

namespace {

std::vector<os::draw::op::DrawBitmap> drawn_bitmaps(const std::vector<os::draw::DrawOp>& ops) {
  std::vector<os::draw::op::DrawBitmap> out;
  for (const auto& op : ops) {
    if (const auto* b = std::get_if<os::draw::op::DrawBitmap>(&op)) out.push_back(*b);
  }
  return out;
}

}  // namespace

// The service's text is rendered into a picture that later frames draw
// again; a rendering that fails is not kept (the next frame renders once
// more), and a change of the text renders anew.
TEST_F(TextFieldTest, TheFieldsTextIsRenderedOnceAndAFailedRenderingIsNotKept) {
  view::View& v = add_field(6);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style.size = 16;
  set_props(v, props);
  set_value(v, "hello", 0);
  testing::DrawTarget target(200, 40);
  const auto draw = [&] {
    return drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }));
  };
  const auto fail_next_rendering = [] {
    os::testing::fail_next(os::textedit::kFaultDraw, 1, static_cast<uint32_t>(os::E_FAIL.value));
  };
  fail_next_rendering();
  EXPECT_TRUE(draw().empty()) << "the failed rendering draws no text";
  EXPECT_EQ(v.text_field->redraw_retries, 1) << "and asks for another frame";
  EXPECT_EQ(draw().size(), 1u) << "the next frame renders";
  EXPECT_EQ(v.text_field->redraw_retries, 0);
  // Nothing changed: the picture is drawn and the service is not asked (the
  // armed failure is left for the next rendering).
  fail_next_rendering();
  EXPECT_EQ(draw().size(), 1u);
  set_value(v, "hello!", 0);
  EXPECT_TRUE(draw().empty()) << "a new text renders again";
  os::testing::clear_faults();
  EXPECT_EQ(draw().size(), 1u);
}

// The text colour's alpha is the text's opacity; alpha 0 draws no text.
TEST_F(TextFieldTest, TheTextColoursAlphaIsTheTextsOpacity) {
  struct Case {
    std::uint32_t rgba;
    std::optional<float> opacity;
  };
  const Case cases[] = {{0x112233FF, 1.0f}, {0x11223380, 128.0f / 255.0f}, {0x11223300, std::nullopt}};
  view::View& v = add_field(6);
  set_value(v, "hello", 0);
  testing::DrawTarget target(200, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgba);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.color = c.rgba;
    set_props(v, props);
    const auto bitmaps =
        drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }));
    if (!c.opacity) {
      EXPECT_TRUE(bitmaps.empty());
      continue;
    }
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_FLOAT_EQ(bitmaps[0].opacity, *c.opacity);
  }
}

// A text colour the window's animations drive reaches the field through
// the animator step: the service's character format takes it, the text is
// rendered again and drawn at its alpha; unbound, the props' colour holds
// again. A purge of the render caches renders the text again too.
TEST_F(TextFieldTest, ADrivenTextColourRendersTheFieldInItAndAPurgeRendersItAgain) {
  namespace g = qel_platform_windows::graph;
  view::View& v = add_field(6);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style.color = 0x0000FFFF;
  set_props(v, props);
  set_value(v, "hello", 0);
  surface->mount_table.borrow_mut()->views[6] = fields.back();
  testing::DrawTarget target(200, 40);
  const auto draw = [&] {
    const auto bitmaps =
        drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }));
    EXPECT_EQ(bitmaps.size(), 1u);
    return bitmaps.empty() ? os::draw::op::DrawBitmap{} : bitmaps[0];
  };
  const auto step = [&] {
    auto graph = surface->graph.borrow_mut();
    surface::step_view_animations(*graph, surface->mount_table.borrow()->views);
  };
  const auto bind = [&](std::optional<std::uint32_t> rgba) {
    auto graph = surface->graph.borrow_mut();
    if (rgba) {
      g::set_sample(*graph, 1, g::pack_colour(*rgba));
      g::set_view_bindings(*graph, 6, {{g::kBindText, 0, 0, 1}});
      graph->views.affected.insert(6);
    } else {
      g::set_view_bindings(*graph, 6, {});
    }
  };
  const os::draw::op::DrawBitmap before = draw();
  EXPECT_EQ(v.text_field->pair.host->char_format.text_color, 0xFF0000u) << "blue as the service holds it";
  ASSERT_TRUE(before.bitmap);
  EXPECT_EQ(draw().bitmap.get(), before.bitmap.get()) << "unchanged, the picture is drawn again";

  bind(0xFF000080u);
  const std::uint64_t content = v.content_epoch;
  step();
  EXPECT_NE(v.content_epoch, content) << "the field is drawn again";
  EXPECT_EQ(v.text_field->pair.host->char_format.text_color, 0x0000FFu) << "red";
  const os::draw::op::DrawBitmap driven = draw();
  EXPECT_NE(driven.bitmap.get(), before.bitmap.get()) << "rendered again in the new colour";
  EXPECT_FLOAT_EQ(driven.opacity, 128.0f / 255.0f) << "at the driven colour's alpha";

  // The animation has stopped: nothing changes, nothing is rendered.
  step();
  EXPECT_EQ(draw().bitmap.get(), driven.bitmap.get());
  gfx::purge_rendering_params();
  const os::draw::op::DrawBitmap purged = draw();
  EXPECT_NE(purged.bitmap.get(), driven.bitmap.get()) << "a purge of the render caches renders again";

  bind(std::nullopt);
  step();
  EXPECT_EQ(v.text_field->pair.host->char_format.text_color, 0xFF0000u) << "the props' colour again";
  const os::draw::op::DrawBitmap unbound = draw();
  EXPECT_NE(unbound.bitmap.get(), purged.bitmap.get());
  EXPECT_FLOAT_EQ(unbound.opacity, 1.0f);
}

// Text rendered through the device-context path keeps its anti-aliased
// edges translucent over a transparent background: the coverage of the
// black and the white renderings becomes the alpha.
TEST_F(TextFieldTest, DeviceContextTextKeepsItsEdgeAlpha) {
  view::View& v = add_field(6);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style.size = 20;
  props->text_style.color = 0x000000FF;
  set_props(v, props);
  v.text_field->gdi_draw = true;
  set_value(v, "Wave", 0);
  testing::DrawTarget target(200, 40);
  // The device-context path is the one taken: its failure leaves no text.
  os::testing::fail_next(os::textedit::kFaultDrawToPixels, 1, static_cast<uint32_t>(os::E_FAIL.value));
  EXPECT_TRUE(
      drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }))
          .empty());
  const auto bitmaps =
      drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }));
  ASSERT_EQ(bitmaps.size(), 1u);
  const os::draw::PixelView pixels = bitmaps[0].bitmap->pixels();
  std::size_t clear = 0, edge = 0, solid = 0;
  for (std::uint32_t y = 0; y < pixels.height; ++y) {
    for (std::uint32_t x = 0; x < pixels.width; ++x) {
      const std::uint8_t* p = pixels.data + y * pixels.stride + x * 4;
      EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]) << "premultiplied at " << x << "," << y;
      if (p[3] == 0) ++clear;
      else if (p[3] == 255) ++solid;
      else ++edge;
    }
  }
  EXPECT_GT(clear, 0u) << "the field's background stays transparent";
  EXPECT_GT(edge, 0u) << "anti-aliased edges are translucent";
  EXPECT_LT(solid + edge, clear);
}

// The tallest stack of rows that each hold a run of at least `min_run`
// opaque pixels.
std::uint32_t rows_with_solid_runs(const os::draw::PixelView& pixels, std::uint32_t min_run) {
  std::uint32_t best = 0, stack = 0;
  for (std::uint32_t y = 0; y < pixels.height; ++y) {
    std::uint32_t run = 0, longest = 0;
    for (std::uint32_t x = 0; x < pixels.width; ++x) {
      run = pixels.row(y)[x * 4 + 3] == 255 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    stack = longest >= min_run ? stack + 1 : 0;
    best = std::max(best, stack);
  }
  return best;
}

// A field whose family the application registered draws its text in that
// font: the test font's B is a solid square (24 px a side at 40 px), where
// a system font's B leaves its counters open.
TEST_F(TextFieldTest, AFieldDrawsItsTextInTheApplicationsOwnFont) {
  view::View& v = add_field(6);
  auto props = std::make_shared<qel_core::tree::InputProps>();
  props->text_style.size = 40;
  props->text_style.color = 0x000000FF;
  const auto drawn_square_rows = [&] {
    set_props(v, props);
    set_value(v, "B", 0);
    testing::DrawTarget target(200, 40);
    const auto bitmaps =
        drawn_bitmaps(target.record([&](render::RenderPass& pass) { v.text_field->layer->draw(pass, 200, 40); }));
    return bitmaps.empty() ? 0u : rows_with_solid_runs(bitmaps[0].bitmap->pixels(), 20);
  };
  // A system B leaves its counters open. (The fields' service keeps a font
  // registered for the life of the process, so whether an earlier test
  // registered the test font cannot be undone here: the system family alone
  // shows what the measure tells apart.)
  text::set_custom_collection(nullptr);
  props->text_style.family = qel_core::style::intern_family_name("DejaVu Sans");
  EXPECT_LT(drawn_square_rows(), 10u) << "a system B";

  props->text_style.family = qel_core::style::intern_family_name("Qel Color Test, DejaVu Sans");

  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/qel-color-test.ttf", std::ios::binary);
  const std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in), {}};
  std::shared_ptr<text::TextSystem> engine_text = text::new_text_system(u"DejaVu Sans");
  ASSERT_TRUE(text::register_custom_fonts(*engine_text, font));
  EXPECT_GE(drawn_square_rows(), 20u);
  EXPECT_TRUE(v.text_field->gdi_draw);
  text::set_custom_collection(nullptr);
}

// Per pixel: black B and white W renderings of the same text give the
// coverage as alpha and the text's colour premultiplied by it.
TEST(FieldCoverage, TheTwoRenderingsGiveAlphaAndPremultipliedColour) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> black, white, expected;  // B, G, R, A
  };
  const Case cases[] = {
      {"no text", {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}},
      {"solid black text", {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"half-covered black text", {0, 0, 0, 128}, {127, 127, 127, 255}, {0, 0, 0, 128}},
      {"half-covered red text", {0, 0, 128, 128}, {127, 127, 255, 255}, {0, 0, 128, 128}},
      {"solid white text", {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 4> black = c.black;
    coverage_from_renderings(black, c.white);
    EXPECT_EQ(black, c.expected);
  }
}

// The limit cuts typed text only at the ends of whole clusters, the
// ends ICU's character break iterator finds: testdata/grapheme_breaks.txt
// holds texts with the boundaries it gave (recorded once by
// testdata/record_grapheme_breaks.cc). For each limit n the kept prefix
// ends at the last boundary within n code points.
TEST_F(TextFieldTest, TheLimitCutsAtTheClusterEndsIcuFinds) {
  const auto path = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/text_input/testdata/grapheme_breaks.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  view::View& v = add_field(6);
  std::string line;
  int texts = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    std::istringstream points(line.substr(0, bar)), ends(line.substr(bar + 1));
    std::string text;
    std::string hex;
    std::uint32_t count = 0;
    while (points >> hex) {
      qel_util::utf::append_utf8(text, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
      ++count;
    }
    std::vector<std::uint32_t> boundaries;
    for (std::uint32_t b = 0; ends >> b;) boundaries.push_back(b);
    ASSERT_FALSE(boundaries.empty()) << line;
    ++texts;
    for (std::uint32_t n = 0; n <= count + 1; ++n) {
      SCOPED_TRACE(line + " limit " + std::to_string(n));
      set_record(v, [&](qel_core::tree::InputRecord& r) { r.max_length = n; });
      const std::string_view kept = clip_to_max_length(*v.text_field, text);
      ASSERT_EQ(text.substr(0, kept.size()), kept);
      // Code points: the bytes that begin one.
      const auto kept_points = static_cast<std::uint32_t>(
          std::ranges::count_if(kept, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
      std::uint32_t expected = 0;
      for (const std::uint32_t b : boundaries) {
        if (b <= n) expected = b;
      }
      EXPECT_EQ(kept_points, expected);
    }
  }
  ASSERT_GT(texts, 0) << "no texts in " << path;
}

// Spell checking and predictions are on for an editable field that is not
// secure and has no number keyboard, with auto-correction on.
TEST_F(TextFieldTest, SpellCheckingFollowsTheFieldsAccessAndKeyboard) {
  struct Case {
    const char* name;
    std::uint8_t editable, masked, keyboard, auto_correct;
    bool checked;
  };
  const Case cases[] = {
      {"an editable field", 1, 0, 0, 1, true},   {"read-only", 0, 0, 0, 1, false},
      {"secure", 1, 1, 0, 1, false},             {"number keyboard (3)", 1, 0, 3, 1, false},
      {"number keyboard (4)", 1, 0, 4, 1, false}, {"auto-correction off", 1, 0, 0, 0, false},
      {"back to an editable field", 1, 0, 0, 1, true},
  };
  view::View& v = add_field(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_record(v, [&](qel_core::tree::InputRecord& r) {
      r.editable = c.editable;
      r.masked = c.masked;
      r.keyboard_type = c.keyboard;
      r.auto_correct = c.auto_correct;
    });
    const auto options = v.text_field->pair.services->send_message(os::textedit::EM_GETLANGOPTIONS, 0, 0).value_or(0);
    EXPECT_EQ((options & os::textedit::IMF_SPELLCHECKING) != 0, c.checked);
    EXPECT_EQ((options & os::textedit::IMF_TKBPREDICTION) != 0, c.checked);
    EXPECT_NE(options & os::textedit::IMF_IMEALWAYSSENDNOTIFY, 0) << "the service's own options stay";
  }
}

TEST_F(TextFieldTest, WithoutTheTextServicesAFieldLogsItsNodeAndStillTakesTheFocus) {
  os::testing::set_available(os::textedit::kFeatureLibrary, false);
  richedit::reset_text_services_for_testing();
  qel_testing::CapturingLogger log;
  view::View& v = add_field(9);
  EXPECT_FALSE(v.text_field->pair);
  EXPECT_NE(std::ranges::find(log.lines, "ERROR qel_platform_windows::text_input: no RichEdit for input 9"),
            log.lines.end());
  move_focus(*surface, &v);
  on_char(*surface, "a");
  EXPECT_FALSE(press_key(*surface, w::VK_BACK));
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{9, EventKind::Focus, ""}}));
  EXPECT_TRUE(v.text_field->active);
}

// The props' alignment reaches the service's paragraph format; justified
// text is only for several lines.
// The alignment and the direction set the paragraph format: the start
// side is the right one in a right-to-left field, whose paragraphs run
// right to left; left and right stay where they are.
TEST_F(TextFieldTest, TheFieldsAlignmentAndDirectionSetItsParagraphFormat) {
  struct Case {
    std::uint8_t align;
    bool multiline;
    bool rtl;
    std::uint16_t alignment;
  };
  const std::vector<Case> cases = {
      {0, false, false, os::textedit::PFA_LEFT},  {1, false, false, os::textedit::PFA_LEFT},
      {2, false, false, os::textedit::PFA_CENTER}, {3, true, false, os::textedit::PFA_RIGHT},
      {4, true, false, os::textedit::PFA_JUSTIFY}, {4, false, false, os::textedit::PFA_LEFT},
      {0, false, true, os::textedit::PFA_RIGHT},  {1, false, true, os::textedit::PFA_LEFT},
      {3, false, true, os::textedit::PFA_RIGHT},
  };
  view::View& v = add_field(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.align} << (c.multiline ? " multi-line" : " single-line")
                                      << (c.rtl ? " right to left" : ""));
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->align = c.align;
    props->record.multiline = c.multiline ? 1 : 0;
    props->direction = c.rtl ? 1 : 0;
    set_props(v, props);
    const os::textedit::ParaFormat& format = v.text_field->pair.host->para_format;
    EXPECT_NE(format.mask & os::textedit::PFM_ALIGNMENT, 0u);
    EXPECT_EQ(format.alignment, c.alignment);
    EXPECT_EQ(format.effects, c.rtl ? os::textedit::PFE_RTLPARA : 0);
  }
}

// The field's language tag gives its character format the locale's
// identifier (a tag without a region its likeliest one) and the whole text
// that language. No tag, or one that is no tag, gives none.
TEST_F(TextFieldTest, TheFieldsLanguageReachesItsCharacterFormatAndItsText) {
  struct Case {
    const char* lang;
    std::uint32_t lcid;
  };
  const Case cases[] = {{"fr", 0x040C}, {"fr-CA", 0x0C0C}, {"en-US", 0x0409}, {"de", 0x0407}, {"", 0},
                        {"not a tag!", 0}};
  view::View& v = shown_field_with_text(kFieldHandlers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    set_record(v, [&](qel_core::tree::InputRecord& r) { r.lang = c.lang; });
    const os::textedit::CharFormat& format = v.text_field->pair.host->char_format;
    EXPECT_NE(format.mask & os::textedit::CFM_LCID, 0u);
    EXPECT_EQ(format.lcid, c.lcid);
    EXPECT_EQ(v.text_field->applied_lcid.value_or(0), c.lcid);
  }
}

// The script's setSelection is heard once as a SelectionChange with the
// new range, as a selection the person made; the same range again is not
// heard again.
TEST_F(TextFieldTest, SetSelectionIsHeardOnceWithTheNewRange) {
  view::View& v = add_field(6);
  set_value(v, "hello world", 0);
  (void)heard();
  set_selection(v, 2, 5);
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::SelectionChange, "start=2 end=5"}}));
  set_selection(v, 2, 5);
  EXPECT_TRUE(heard().empty());
  set_selection(v, 9, 4);
  EXPECT_EQ(heard(), (std::vector<FieldHeard>{{6, EventKind::SelectionChange, "start=4 end=9"}}))
      << "ordered ends";
}

// A selection colour of the style draws the selection behind the text in
// the field's text colour; none (or a transparent one) keeps the system's.
TEST_F(TextFieldTest, TheSelectionColourOfTheStyleDrawsTheSelection) {
  view::View& v = add_field(6);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> colour;
    bool own;
    os::textedit::ColorRef back;
  };
  const Case cases[] = {{"a red selection", 0xFF0000FFu, true, 0x0000FF},
                        {"a transparent one", 0x00FF0000u, false, 0},
                        {"none", std::nullopt, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.color = 0x112233FFu;
    props->selection_color = c.colour;
    set_props(v, props);
    const richedit::TextHost& host = *v.text_field->pair.host;
    EXPECT_EQ(host.selection_colours, c.own);
    EXPECT_EQ(host.selection_back, c.back);
    EXPECT_EQ(host.selection_text, 0x332211u);
  }
}

// Letter spacing goes to the service in twips (15 a DIP), held to its
// 16-bit range.
TEST_F(TextFieldTest, TheFieldsLetterSpacingIsGivenInTwips) {
  view::View& v = add_field(6);
  for (const auto& [dips, twips] : std::vector<std::pair<float, std::int16_t>>{
           {0, 0}, {2, 30}, {-1.5f, -23}, {1.0e6f, 32767}, {-1.0e6f, -32768}, {std::nanf(""), 0}}) {
    SCOPED_TRACE(dips);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.letter_spacing = dips;
    set_props(v, props);
    const os::textedit::CharFormat& format = v.text_field->pair.host->char_format;
    EXPECT_NE(format.mask & os::textedit::CFM_SPACING, 0u);
    EXPECT_EQ(format.spacing, twips);
  }
}

// A new field with autoFocus takes the focus when its props come if its
// root is shown by a window; one whose root has no window yet tries again
// at each frame and takes the focus once it has one, for up to 30 frames.
TEST_F(TextFieldTest, AnAutoFocusFieldWaitsUpTo30FramesForItsWindow) {
  struct Case {
    const char* what;
    int attached_after;  // frames; -1 never
    bool focused;
  };
  const Case cases[] = {{"attached at once", 0, true},
                        {"attached after 5 frames", 5, true},
                        {"attached after 29 frames", 29, true},
                        {"attached after 31 frames", 31, false},
                        {"never attached", -1, false}};
  rec::NodeId id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef holder = view::new_view(id + 1, view::ViewKind::Plain);
    view::ViewRef v = view::new_view(id, view::ViewKind::Input);
    v->frame = {10, 10, 200, 40};
    view::insert_child(*holder, *v, nullptr);
    if (c.attached_after == 0) view::insert_child(*surface->root_view, *holder, nullptr);
    create_field(*v, surface->key);
    surface->mount_table.borrow_mut()->views[id] = v;
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->record.auto_focus = 1;
    (void)surface::apply_view_updates(*surface, std::vector<rec::ViewUpdate>{rec::SetInputProps{id, props}});
    for (int frame = 1; frame <= 40; ++frame) {
      if (frame == c.attached_after) view::insert_child(*surface->root_view, *holder, nullptr);
      surface::on_frame_tick(*surface, false);
    }
    EXPECT_EQ(surface->window_tables.borrow()->focused_field == v, c.focused);
    EXPECT_TRUE(surface->frame_callbacks.borrow()->empty()) << "the retry ended";
    move_focus(*surface, nullptr);
    view::remove_from_parent(*holder);
    surface->mount_table.borrow_mut()->views.erase(id);
    id += 2;
  }
}

// The script's setSelection shows a focused field's caret at once (the
// blink may have hidden it); an unfocused field shows none.
TEST_F(TextFieldTest, SettingTheSelectionShowsAFocusedFieldsCaret) {
  view::View& focused = add_field(6);
  view::View& other = add_field(7);
  set_value(focused, "hello", 0);
  set_value(other, "hello", 0);
  move_focus(*surface, &focused);
  for (view::View* v : {&focused, &other}) {
    v->text_field->caret_on = false;
    set_selection(*v, 1, 2);
    EXPECT_EQ(v->text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  }
  EXPECT_TRUE(focused.text_field->caret_on);
  EXPECT_FALSE(other.text_field->caret_on);
}

// The caret shows only in an editable focused field of a window that has
// the keyboard focus, unless the props hide it.
TEST_F(TextFieldTest, TheCaretIsDrawnOnlyInAnEditableFocusedFieldOfAFocusedWindow) {
  struct Case {
    const char* name;
    bool read_only, caret_hidden, window_unfocused;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"an editable field", false, false, false, true},
      {"a read-only field", true, false, false, false},
      {"caretHidden", false, true, false, false},
      {"a window without the keyboard focus", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& v = add_field(6);
    set_record(v, [&](qel_core::tree::InputRecord& r) {
      r.editable = c.read_only ? 0 : 1;
      r.caret_hidden = c.caret_hidden ? 1 : 0;
    });
    EXPECT_FALSE(caret_drawn(*v.text_field)) << "not focused yet";
    move_focus(*surface, &v);
    if (c.window_unfocused) window_focus_changed(*surface, false);
    EXPECT_EQ(caret_drawn(*v.text_field), c.drawn);
    if (c.window_unfocused) window_focus_changed(*surface, true);
    move_focus(*surface, nullptr);
    EXPECT_FALSE(caret_drawn(*v.text_field));
    view::remove_from_parent(v);
    fields.clear();
  }
}

// A field that takes the focus is scrolled into view, by as little as
// shows it whole; one already shown moves nothing.
TEST_F(TextFieldTest, AFieldThatTakesTheFocusIsScrolledIntoView) {
  view::ViewRef scroller = view::new_view(3, view::ViewKind::Scroll);
  scroller->scroll = std::make_unique<view::ScrollState>();
  scroller->frame = {0, 0, 400, 100};
  scroller->scroll->content_size = {400, 1000};
  view::insert_child(*surface->root_view, *scroller, nullptr);
  const auto field_at = [&](rec::NodeId id, float y) -> view::View& {
    view::View& f = add_field(id);
    view::remove_from_parent(f);
    f.frame = {10, y, 200, 40};
    view::insert_child(*scroller, f, nullptr);
    return f;
  };
  view::View& below = field_at(6, 300);
  view::View& above = field_at(7, 20);
  view::View& shown = field_at(8, 250);
  const auto offset_y = [&] { return scroller->scroll->offset[1]; };
  move_focus(*surface, &below);
  EXPECT_FLOAT_EQ(offset_y(), 240) << "its bottom at the viewport's bottom";
  move_focus(*surface, &shown);
  EXPECT_FLOAT_EQ(offset_y(), 240) << "shown already";
  move_focus(*surface, &above);
  EXPECT_FLOAT_EQ(offset_y(), 20) << "its top at the viewport's top";
  move_focus(*surface, nullptr);
  view::remove_from_parent(*scroller);
}

// A field with selectTextOnFocus selects its whole text when the focus
// comes from the engine or the keyboard, not only from a click.
TEST_F(TextFieldTest, AFieldThatSelectsOnFocusSelectsAllWhenTheEngineFocusesIt) {
  view::View& selects = add_field(6);
  view::View& plain = add_field(7);
  set_record(selects, [](qel_core::tree::InputRecord& r) { r.select_text_on_focus = 1; });
  set_value(selects, "hello", 0);
  set_value(plain, "hello", 0);
  move_focus(*surface, &selects);
  EXPECT_EQ(selects.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 5}));
  const std::vector<FieldHeard> got = heard();
  EXPECT_NE(std::ranges::find(got, FieldHeard{6, EventKind::SelectionChange, "start=0 end=5"}), got.end());
  move_focus(*surface, &plain);
  EXPECT_EQ(plain.text_field->selection.first, plain.text_field->selection.second);
}

// --- The keyboard focus of presses beside fields ---------------------------------

constexpr std::uint64_t kPressFocusHandlers =
    field_test_bit(EventKind::Press) | field_test_bit(EventKind::Focus) | field_test_bit(EventKind::Blur);

// A field (6), a pressable view (7) holding a plain child (9), and a plain
// view (8); the window's focus before the click, then the Focus and Blur
// the click gives and who holds the focus after it.
TEST_F(TextFieldTest, APressBesideAFieldTakesItsFocusToAFocusableViewOrNowhere) {
  enum class Before { Nothing, Field, Pressable };
  struct Case {
    const char* name;
    Before before;
    float x, y;
    std::vector<FieldHeard> heard;
    bool field_focused;
    rec::NodeId view_focused;  // 0: no view holds the window's focus
  };
  const std::vector<Case> cases = {
      {"a plain view beside the field", Before::Field, 20, 210, {{6, EventKind::Blur, ""}}, false, 0},
      {"a pressable view", Before::Field, 80, 130, {{6, EventKind::Blur, ""}, {7, EventKind::Focus, ""}}, false, 7},
      {"a plain view inside a pressable one", Before::Field, 20, 105,
       {{6, EventKind::Blur, ""}, {7, EventKind::Focus, ""}}, false, 7},
      {"the field after a pressable view", Before::Pressable, 50, 30,
       {{7, EventKind::Blur, ""}, {6, EventKind::Focus, ""}}, true, 0},
      {"the focused pressable view again", Before::Pressable, 80, 130, {}, false, 7},
      {"a plain view with nothing focused", Before::Nothing, 20, 210, {}, false, 0},
      {"the window's root", Before::Field, 350, 280, {{6, EventKind::Blur, ""}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::View& field = add_field(6);
    view::ViewRef pressable = view::new_view(7, view::ViewKind::Plain);
    pressable->frame = {10, 100, 100, 40};
    pressable->side.edit().event_flags.low = kPressFocusHandlers;
    view::insert_child(*surface->root_view, *pressable, nullptr);
    view::ViewRef inner = view::new_view(9, view::ViewKind::Plain);
    inner->frame = {0, 0, 50, 20};
    view::insert_child(*pressable, *inner, nullptr);
    view::ViewRef plain = view::new_view(8, view::ViewKind::Plain);
    plain->frame = {10, 200, 100, 40};
    view::insert_child(*surface->root_view, *plain, nullptr);
    const auto click = [&](float x, float y) {
      for (const input::PointerPhase phase : {input::PointerPhase::Down, input::PointerPhase::Up}) {
        input::dispatch_pointer_event(*surface, input::PointerInput{.x = x,
                                                                    .y = y,
                                                                    .button = input::kLeftButton,
                                                                    .buttons = static_cast<std::uint8_t>(phase == input::PointerPhase::Down ? 1 : 0),
                                                                    .phase = phase});
      }
    };
    if (c.before == Before::Field) move_focus(*surface, &field);
    if (c.before == Before::Pressable) click(80, 130);
    (void)heard();
    click(c.x, c.y);
    std::vector<FieldHeard> focus_events;
    for (const FieldHeard& h : heard()) {
      if (h.kind == EventKind::Focus || h.kind == EventKind::Blur) focus_events.push_back(h);
    }
    EXPECT_EQ(focus_events, c.heard);
    EXPECT_EQ(field.text_field->active, c.field_focused);
    const bool field_in_table = surface->window_tables.borrow()->focused_field.get() == &field;
    EXPECT_EQ(field_in_table, c.field_focused);
    {
      const auto tables = surface->window_tables.borrow();
      auto it = tables->focused_views.find(rec::kRootNode);
      const rec::NodeId holder = it == tables->focused_views.end() || !it->second ? 0 : it->second->node_id;
      EXPECT_EQ(holder, c.view_focused);
    }
    EXPECT_EQ((pressable->state_flags & view::kStateFocused) != 0, c.view_focused == 7);
    EXPECT_EQ((field.state_flags & view::kStateFocused) != 0, c.field_focused);
    surface->pointer.trackers.borrow_mut()->clear();
    surface->window_tables.borrow_mut()->focused_views.clear();
    surface->window_tables.borrow_mut()->focused_field.reset();
    for (view::ViewRef* v : {&pressable, &plain}) view::remove_from_parent(**v);
    view::remove_from_parent(field);
    fields.clear();
  }
}

// --- The field's edit menu ---------------------------------------------------------

void put_clipboard_text(std::u16string_view text) {
  ASSERT_TRUE(os::clipboard::open({}));
  ASSERT_TRUE(os::clipboard::empty());
  ASSERT_TRUE(os::clipboard::set_data(os::clipboard::CF_UNICODETEXT, os::clipboard::unicode_text_bytes(text)));
  ASSERT_TRUE(os::clipboard::close());
}

std::u16string clipboard_text() {
  if (!os::clipboard::open({})) return {};
  auto data = os::clipboard::get_data(os::clipboard::CF_UNICODETEXT);
  (void)os::clipboard::close();
  return data ? os::clipboard::unicode_text(*data) : std::u16string();
}

// The label an item shows: its own, else its role's.
std::string item_label(const menu::PopupRequestItem& item) {
  if (!item.label.empty() || item.role >= qel_core::i18n::kMenuRoleCount) return item.label;
  return std::string(qel_core::i18n::role_label({}, static_cast<qel_core::i18n::MenuRole>(item.role)));
}

// The labels of the enabled items, in order.
std::string enabled_items(const std::vector<menu::PopupRequestItem>& items) {
  std::string out;
  for (const menu::PopupRequestItem& item : items) {
    if (item.separator || !item.enabled) continue;
    if (!out.empty()) out += ", ";
    out += item_label(item);
  }
  return out;
}

TEST_F(TextFieldTest, TheEditMenuEnablesWhatTheFieldsStateAllows) {
  os::clipboard::testing::reset_for_testing();
  struct Case {
    const char* name;
    std::string text;
    std::pair<std::int32_t, std::int32_t> selection;
    bool secure, read_only, clipboard;
    std::string enabled;
  };
  const std::vector<Case> cases = {
      {"a selection", "hello", {1, 3}, false, false, true, "Cut, Copy, Paste, Delete, Select All"},
      {"a secure field", "hello", {1, 3}, true, false, true, "Paste, Delete, Select All"},
      {"a read-only field", "hello", {1, 3}, false, true, true, "Copy, Select All"},
      {"the whole text selected", "hello", {0, 5}, false, false, true, "Cut, Copy, Paste, Delete"},
      {"a caret", "hello", {5, 5}, false, false, true, "Paste, Select All"},
      {"an empty field", "", {0, 0}, false, false, true, "Paste"},
      {"nothing on the clipboard", "hello", {1, 3}, false, false, false, "Cut, Copy, Delete, Select All"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::clipboard::testing::reset_for_testing();
    if (c.clipboard) put_clipboard_text(u"pasted");
    view::View& v = add_field(6);
    set_record(v, [&](qel_core::tree::InputRecord& r) {
      r.masked = c.secure ? 1 : 0;
      r.editable = c.read_only ? 0 : 1;
    });
    set_value(v, c.text, 0);
    os::textedit::CharRange range{c.selection.first, c.selection.second};
    (void)v.text_field->pair.services->send_message(os::textedit::EM_EXSETSEL, 0, reinterpret_cast<w::LParam>(&range));
    const std::vector<menu::PopupRequestItem> items = context_menu_items(*surface, v);
    EXPECT_EQ(enabled_items(items), c.enabled);
    view::remove_from_parent(v);
    fields.clear();
  }
  // Undo once the person typed; the labels and separators in order.
  view::View& v = add_field(6);
  move_focus(*surface, &v);
  on_char(*surface, "a");
  const std::vector<menu::PopupRequestItem> items = context_menu_items(*surface, v);
  std::vector<std::string> labels;
  for (const menu::PopupRequestItem& item : items) labels.push_back(item.separator ? "-" : item_label(item));
  EXPECT_EQ(labels, (std::vector<std::string>{"Undo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
  EXPECT_TRUE(items[0].enabled);
  os::clipboard::testing::reset_for_testing();
}

// A chosen item edits the field as the person would, and the script hears
// the change; opening the menu on a field without the focus focuses it.
TEST_F(TextFieldTest, AChosenEditMenuItemActsOnTheFieldAndReportsTheChange) {
  namespace wm = os::window::menu;
  struct Case {
    const char* name;
    std::uint32_t item;  // the item's command id: its place among the items from 1
    std::string text;
    std::pair<std::uint32_t, std::uint32_t> selection;
    std::u16string clipboard;
  };
  const std::vector<Case> cases = {
      {"Cut", 2, "hlo", {1, 1}, u"el"},
      {"Copy", 3, "hello", {1, 3}, u"el"},
      {"Paste", 4, "hXYlo", {3, 3}, u"XY"},
      {"Delete", 5, "hlo", {1, 1}, u"XY"},
      {"Select All", 6, "hello", {0, 5}, u"XY"},
      {"nothing", 0, "hello", {1, 3}, u"XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::clipboard::testing::reset_for_testing();
    put_clipboard_text(u"XY");
    view::View& other = add_field(5);
    view::View& v = add_field(6);
    set_value(v, "hello", 0);
    set_selection(v, 1, 3);
    move_focus(*surface, &other);
    (void)heard();
    wm::testing::set_popup_responder(c.item == 0 ? wm::testing::PopupResponse{}
                                                 : wm::testing::PopupResponse{.kind = wm::testing::PopupResponse::Kind::choose,
                                                                              .id = c.item});
    show_context_menu(*surface, v, std::array<float, 2>{30, 20});
    w::testing::pump_until_idle();
    EXPECT_EQ(text_of(v), c.text);
    EXPECT_EQ(v.text_field->selection, c.selection);
    EXPECT_EQ(clipboard_text(), c.clipboard);
    const std::vector<FieldHeard> got = heard();
    std::vector<FieldHeard> focus_moves;
    std::ranges::copy_if(got, std::back_inserter(focus_moves),
                         [](const FieldHeard& h) { return h.kind == EventKind::Focus || h.kind == EventKind::Blur; });
    EXPECT_EQ(focus_moves, (std::vector<FieldHeard>{{5, EventKind::Blur, ""}, {6, EventKind::Focus, ""}}));
    const bool changed = std::ranges::any_of(got, [](const FieldHeard& h) { return h.kind == EventKind::ChangeText; });
    EXPECT_EQ(changed, c.text != "hello");
    const std::vector<wm::testing::PopupRecord> records = wm::testing::popup_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().point, w::client_to_screen(hwnd, {30, 20}));
    view::remove_from_parent(v);
    view::remove_from_parent(other);
    surface->window_tables.borrow_mut()->focused_field.reset();
    fields.clear();
  }
  wm::testing::set_popup_responder({});
  os::clipboard::testing::reset_for_testing();
}

// Pastes from the keys Ctrl+V and Shift+Insert. A field whose element
// listens for onPaste first sends what the clipboard holds (its text as
// it is, the HTML fragment, the image as a pasted file, the files' URLs);
// the text then goes in with the field's line breaks (a single-line
// field drops the trailing one and makes the other a space), unless the
// field only reports pastes.
TEST_F(TextFieldTest, APasteTellsAListeningElementWhatTheClipboardHoldsThenInsertsTheText) {
  namespace cb = os::clipboard;
  const os::codec::Frame pixel{{1, 2, 3, 255}, 1, 1, 4, os::codec::PixelFormat::rgba_straight};
  const std::vector<uint8_t> png = *os::codec::encode_png(pixel);
  const std::string html = "Version:0.9\r\nStartHTML:-1\r\n<html><!--StartFragment--><b>a</b><!--EndFragment--></html>";
  const std::vector<std::u16string> paths = {u"/tmp/a b.txt", u"relative.txt", u"//server/share/c.txt"};
  const auto fill = [&] {
    cb::testing::reset_for_testing();
    ASSERT_TRUE(cb::open({}));
    ASSERT_TRUE(cb::empty());
    ASSERT_TRUE(cb::set_data(cb::CF_UNICODETEXT, cb::unicode_text_bytes(u"a\r\nb\n")));
    ASSERT_TRUE(cb::set_data(cb::register_format(u"HTML Format"), std::vector<uint8_t>(html.begin(), html.end())));
    ASSERT_TRUE(cb::set_data(cb::register_format(u"PNG"), png));
    ASSERT_TRUE(cb::set_data(cb::CF_HDROP, cb::encode_file_list(paths)));
    ASSERT_TRUE(cb::close());
  };
  struct Case {
    const char* name;
    bool listens;
    std::uint8_t paste_behavior;
    std::uint32_t vk;
    std::uint32_t modifier;
    std::string after;
  };
  const Case cases[] = {
      {"Ctrl+V into a listening field", true, 0, 'V', w::VK_CONTROL, "xa by"},
      {"Shift+Insert", true, 0, w::VK_INSERT, w::VK_SHIFT, "xa by"},
      {"a field that only reports", true, 1, 'V', w::VK_CONTROL, "xy"},
      {"a field whose element does not listen", false, 0, 'V', w::VK_CONTROL, "xa by"},
  };
  rec::NodeId id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    const std::uint64_t paste_bit = std::uint64_t{1} << (static_cast<unsigned>(EventKind::Paste) - 64);
    view::View& v = add_field(id++);
    if (c.listens) v.side.edit().event_flags.high |= paste_bit;
    set_record(v, [&](qel_core::tree::InputRecord& r) { r.paste_behavior = c.paste_behavior; });
    set_value(v, "xy", 0);
    set_selection(v, 1, 1);
    move_focus(*surface, &v);
    (void)heard();
    std::array<std::uint8_t, 256> keys{};
    keys[c.modifier] = 0x80;
    w::set_keyboard_state(keys);
    EXPECT_TRUE(press_key(*surface, c.vk));
    keys[c.modifier] = 0;
    w::set_keyboard_state(keys);
    EXPECT_EQ(text_of(v), c.after);
    std::vector<rec::ClipboardRecord> pastes;
    while (auto e = engine->try_recv()) {
      const auto* m = std::get_if<ee::ElementEventMessage>(&e->payload);
      if (m == nullptr || m->event.kind != EventKind::Paste) continue;
      EXPECT_EQ(m->event.target, v.node_id);
      const auto& content = std::get<rec::ClipboardContent>(m->event.payload);
      ASSERT_TRUE(content.record);
      pastes.push_back(*content.record);
    }
    if (!c.listens) {
      EXPECT_TRUE(pastes.empty());
      continue;
    }
    ASSERT_EQ(pastes.size(), 1u);
    const rec::ClipboardRecord& paste = pastes[0];
    EXPECT_EQ(paste.text, "a\r\nb\n");
    EXPECT_EQ(paste.html, "<b>a</b>");
    ASSERT_EQ(paste.files.size(), 1u);
    EXPECT_EQ(paste.files[0].name, "image.png");
    EXPECT_EQ(paste.files[0].type, "image/png");
    EXPECT_EQ(paste.files[0].size, png.size());
    ASSERT_TRUE(paste.files[0].bytes);
    EXPECT_EQ(*paste.files[0].bytes, png);
    EXPECT_EQ(paste.uris, (std::vector<std::string>{"file:///tmp/a%20b.txt", "file://server/share/c.txt"}));
  }
  cb::testing::reset_for_testing();
}

// The menu opens from a right press on the field, the context-menu key and
// Shift+F10, each on the field that has the focus; a right press on a view
// that handles ContextMenu sends it the event instead.
TEST_F(TextFieldTest, ARightPressAndTheMenuKeysOpenTheEditMenu) {
  namespace wm = os::window::menu;
  // A requested menu shows once its message is handled.
  const auto popups = [] {
    w::testing::pump_until_idle();
    return wm::testing::popup_records().size();
  };
  view::View& v = add_field(6);
  view::ViewRef box = view::new_view(7, view::ViewKind::Plain);
  box->frame = {10, 100, 100, 40};
  box->side.edit().event_flags.low = field_test_bit(EventKind::ContextMenu);
  view::insert_child(*surface->root_view, *box, nullptr);
  const std::size_t before = popups();
  EXPECT_FALSE(on_menu_key(*surface, rec::kRootNode)) << "no field has the focus";
  EXPECT_EQ(popups(), before);
  EXPECT_TRUE(input::context_menu(*surface, 50, 30, {}));
  EXPECT_EQ(popups(), before + 1);
  EXPECT_TRUE(v.text_field->active) << "the press focused the field";
  EXPECT_TRUE(on_menu_key(*surface, rec::kRootNode));
  EXPECT_EQ(popups(), before + 2);
  EXPECT_FALSE(on_menu_key(*surface, 9)) << "the field is not in that window";
  EXPECT_EQ(popups(), before + 2);
  // From the keyboard the menu stands below the caret.
  const richedit::TextHost& host = *v.text_field->pair.host;
  ASSERT_TRUE(host.caret_shown);
  const std::optional<std::array<float, 2>> foot = caret_foot(v);
  ASSERT_TRUE(foot);
  EXPECT_EQ(*foot, (std::array<float, 2>{static_cast<float>(10 + host.caret_x),
                                         static_cast<float>(10 + host.caret_y + host.caret_height)}));
  EXPECT_EQ(wm::testing::popup_records().back().point,
            w::client_to_screen(hwnd, {10 + host.caret_x, 10 + host.caret_y + host.caret_height}));
  (void)heard();
  EXPECT_TRUE(input::context_menu(*surface, 30, 110, {}));
  EXPECT_EQ(popups(), before + 2);
  const std::vector<FieldHeard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].node, 7u);
  EXPECT_EQ(got[0].kind, EventKind::ContextMenu);
  EXPECT_FALSE(input::context_menu(*surface, 350, 280, {})) << "the root has nothing to show";
  view::remove_from_parent(*box);
}

// The script's scrollTo on a multi-line field goes through the batch to
// the field's service: the offset in DIPs times the field's scale,
// rounded, at least 0 (NaN 0), and the scrolled field is drawn again.
class FieldScrollTest : public TextFieldTest {
 protected:
  // A multi-line field 6 of 200 x 40 DIPs holding forty lines, in the view
  // table as mounting makes it.
  view::View& long_field() {
    view::View& v = add_field(6);
    set_record(v, [](qel_core::tree::InputRecord& r) { r.multiline = 1; });
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line\n";
    (void)set_value(v, text, 1);
    surface->mount_table.borrow_mut()->views[6] = view::ViewRef(&v);
    return v;
  }
  void scroll_field(float y) {
    std::vector<rec::ViewUpdate> updates;
    updates.emplace_back(rec::Command{6, rec::ViewCommand{ee::to_byte(ee::ViewCommandKind::ScrollTo),
                                                            rec::ViewCommand::ScrollTo{0, y, 0}}});
    (void)surface::apply_view_updates(*surface, updates);
  }
  static std::int32_t scrolled(view::View& v) {
    w::Point at{-1, -1};
    (void)v.text_field->pair.services->send_message(os::textedit::EM_GETSCROLLPOS, 0, reinterpret_cast<w::LParam>(&at));
    EXPECT_EQ(at.x, 0);
    return at.y;
  }
};

// The service lays the text out in DIPs at every window scale: the same
// scripted offset shows the same line at scale 1, 1.5 and 2.
TEST_F(FieldScrollTest, AScrollToReachesTheFieldsServiceInDips) {
  struct Case {
    float scale;
    float y;
    std::int32_t pixels;
  };
  const Case cases[] = {{1, 30, 30}, {1, -5, 0}, {1.5f, 30, 30}, {1, std::nanf(""), 0}, {2, 10.3f, 10}};
  view::View& v = long_field();
  ASSERT_TRUE(v.text_field->pair);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y << " at " << c.scale);
    v.text_field->scale = 1;
    scroll_field(45);
    ASSERT_EQ(scrolled(v), 45) << "a start away from the target";
    const std::uint64_t drawn = v.content_epoch;
    v.text_field->scale = c.scale;
    scroll_field(c.y);
    EXPECT_EQ(scrolled(v), c.pixels);
    EXPECT_GT(v.content_epoch, drawn) << "drawn again";
  }
}

TEST(FieldScrollOffsetTest, OffsetsAreRoundedAndKeptInTheServicesRange) {
  struct Case {
    float y;
    std::int32_t offset;
  };
  const Case cases[] = {{10, 10}, {-5, 0}, {std::nanf(""), 0}, {0.4f, 0}, {0.5f, 1},
                        {3e9f, 2147483647}, {INFINITY, 2147483647}, {-INFINITY, 0}};
  for (const Case& c : cases) EXPECT_EQ(scroll_offset(c.y), c.offset) << c.y;
}

// A field whose view never had a size is not laid out: it ignores the
// scroll, and scrolls once its view is sized.
TEST_F(FieldScrollTest, AFieldNotLaidOutIgnoresAScrollTo) {
  view::ViewRef v = view::new_view(6, view::ViewKind::Input);
  view::insert_child(*surface->root_view, *v, nullptr);
  create_field(*v, surface->key);
  fields.push_back(v);
  set_record(*v, [](qel_core::tree::InputRecord& r) { r.multiline = 1; });
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\n";
  (void)set_value(*v, text, 1);
  surface->mount_table.borrow_mut()->views[6] = v;
  ASSERT_FALSE(field_hosted(*v));
  const std::int32_t before = scrolled(*v);
  ASSERT_NE(before, 30);
  scroll_field(30);
  EXPECT_EQ(scrolled(*v), before);
  v->frame = {10, 10, 200, 40};
  field_frame_changed(*v);
  scroll_field(30);
  EXPECT_EQ(scrolled(*v), 30);
}

}  // namespace
}  // namespace qel_platform_windows::text_input
