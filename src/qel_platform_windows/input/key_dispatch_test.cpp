#include "qel_platform_windows/input/key_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/text/testing.h"
#include "os/window/menu.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/tree/node_events.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/dialogs/open_dialog.h"
#include "qel_platform_windows/dialogs/system_dialog.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/keys/keyboard_messages.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::input {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;
namespace tree = qel_core::tree;
namespace kb = key_bindings;
using rec::EventKind;

using testing::handler_bit;

class KeyDispatchTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    reset_field_services();
    surface = shown_surface_with_window();
    hwnd = surface->window_cell->get();
    (void)w::set_focus(hwnd);
    engine.emplace(*surface);
  }
  void TearDown() override {
    views.clear();
    surface->window_tables.borrow_mut()->focused_field.reset();
    surface->window_tables.borrow_mut()->focused_views.clear();
    engine.reset();
    surface.reset();
    reset_field_services();
    UiFixture::TearDown();
  }

  view::View& add(rec::NodeId id, std::uint64_t handlers, view::ViewKind kind = view::ViewKind::Plain) {
    views.push_back(testing::add_view(*surface, *surface->root_view, id, {10, 10, 200, 40}, handlers, kind));
    return *views.back();
  }
  view::View& add_field(rec::NodeId id) {
    view::View& v = add(id, handler_bit(EventKind::KeyPress), view::ViewKind::Input);
    text_input::create_field(v, surface->key);
    text_input::move_focus(*surface, &v);
    return v;
  }
  void focus(view::View& v) { surface->window_tables.borrow_mut()->focused_views[rec::kRootNode] = view::ViewRef(&v); }

  // The main window's key map.
  void bind(tree::RootKeyBindings bindings, std::vector<tree::CharacterBinding> characters = {}) {
    auto record = std::make_shared<tree::KeyBindingsRecord>();
    record->bindings = std::make_shared<const tree::RootKeyBindings>(std::move(bindings));
    if (!characters.empty()) {
      record->characters = std::make_shared<const std::vector<tree::CharacterBinding>>(std::move(characters));
    }
    surface->key_capture.lists[rec::kRootNode] = record;
  }

  bool down(std::uint32_t vk, std::uint32_t modifiers = 0, bool repeat = false) {
    const w::LParam lparam = 1 | (repeat ? w::LParam{1} << 30 : 0);
    return dispatch_key(*surface, rec::kRootNode, keys::make_key_record(w::WM_KEYDOWN, vk, lparam, 0, modifiers));
  }
  bool up(std::uint32_t vk) {
    return dispatch_key(*surface, rec::kRootNode, keys::make_key_record(w::WM_KEYUP, vk, 0xC000'0001, 0, 0));
  }

  // The events sent, each as its kind's name and, for key commands, the
  // binding's action (and text).
  std::vector<std::string> sent() {
    w::testing::pump_until_idle();
    std::vector<std::string> out;
    for (const rec::ElementEvent& e : engine->element_events()) {
      std::string line(rec::name(e.kind));
      if (e.kind == EventKind::KeyCommand) {
        const auto& fields = std::get<rec::FieldList>(e.payload);
        line += " " + std::to_string(static_cast<int>(*fields.find<double>("action")));
        if (const std::string* text = fields.find<std::string>("text")) {
          line += " '" + *text + "'";
          // A typed character names its binding's id beside the action.
          const double* id = fields.find<double>("id");
          if (id == nullptr || *id != *fields.find<double>("action")) line += " without its id";
        }
      }
      out.push_back(line);
    }
    return out;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<testing::EngineEnd> engine;
  std::vector<view::ViewRef> views;
};

tree::RootKeyBinding binding(std::uint32_t key, std::uint32_t action) {
  return {.kind = kb::kPlatformBinding, .modifiers = 0, .key = key, .action = action};
}

// A key held down repeats: the binding fires once unless it takes repeats,
// and takes the repeats either way; a binding that passes keys through
// fires and leaves the key to the focused view.
TEST_F(KeyDispatchTest, AHeldKeyFiresItsBindingOnceUnlessItTakesRepeats) {
  view::View& box = add(4, 0);
  box.side.edit().event_flags.high |= std::uint64_t{1} << (static_cast<unsigned>(EventKind::KeyDown) - 64);
  focus(box);
  struct Case {
    const char* name;
    std::uint8_t repeats, pass_through;
    bool handled;
    std::vector<std::string> events;  // for the press and two repeats
  };
  const Case cases[] = {
      {"once", 0, 0, true, {"KeyCommand 7"}},
      {"with its repeats", 1, 0, true, {"KeyCommand 7", "KeyCommand 7", "KeyCommand 7"}},
      {"passing the key on", 0, 1, false, {"KeyCommand 7", "KeyDown", "KeyDown", "KeyDown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree::RootKeyBinding b = binding('K', 7);
    b.repeats = c.repeats;
    b.pass_through = c.pass_through;
    bind({b});
    EXPECT_EQ(down('K'), c.handled);
    EXPECT_EQ(down('K', 0, true), c.handled);
    EXPECT_EQ(down('K', 0, true), c.handled);
    EXPECT_EQ(sent(), c.events);
  }
}

// Typing a character that a character binding takes sends its command and
// types nothing; other characters reach the focused field.
TEST_F(KeyDispatchTest, ACharacterABindingTakesTypesNothing) {
  view::View& field = add_field(8);
  bind({}, {{"k", 12}});
  (void)sent();
  w::testing::Injector desktop;
  desktop.key('K');
  desktop.key('J');
  w::testing::pump_until_idle();
  EXPECT_EQ(qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*field.text_field)), "j");
  const std::vector<std::string> events = sent();
  EXPECT_EQ(std::count(events.begin(), events.end(), "KeyCommand 12 'k'"), 1);
}

// Typed text goes to a character binding only as text: a lone space is the
// key that presses, and a character typed with the platform key held is a
// shortcut's; both reach the field instead.
TEST_F(KeyDispatchTest, ASpaceOrAShortcutsCharacterGoesToNoCharacterBinding) {
  view::View& field = add_field(8);
  bind({}, {{" ", 12}, {"k", 13}});
  (void)sent();
  w::testing::Injector desktop;
  desktop.key(w::VK_SPACE);
  desktop.key_down(w::VK_LWIN);
  desktop.key('K');
  desktop.key_up(w::VK_LWIN);
  w::testing::pump_until_idle();
  const std::vector<std::string> events = sent();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("KeyCommand"); }),
            0);
  EXPECT_EQ(qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*field.text_field)).substr(0, 1), " ");
}

// While a dialog is open in the window every key-down is the dialog's: the
// key map and the focused view do not see it, nor the key-ups.
TEST_F(KeyDispatchTest, AnOpenDialogTakesEveryKeyDown) {
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
  surface->environment.reduce_motion = true;
  view::View& box = add(4, handler_bit(EventKind::Press));
  box.side.edit().event_flags.high |= std::uint64_t{1} << (static_cast<unsigned>(EventKind::KeyDown) - 64);
  box.side.edit().event_flags.high |= std::uint64_t{1} << (static_cast<unsigned>(EventKind::KeyUp) - 64);
  focus(box);
  bind({binding('K', 7)});
  const dialogs::DialogRequest request{.id = 9, .buttons = {{"OK", dialogs::kRoleDefault}}, .cancelable = true};
  const qel_util::Rc<dialogs::SystemDialog> dialog = dialogs::open_dialog(*surface, 1, request);
  ASSERT_TRUE(dialog);
  for (const std::uint32_t vk : {std::uint32_t{'K'}, std::uint32_t{'Q'}, w::VK_F4}) {
    EXPECT_TRUE(down(vk)) << vk;
    EXPECT_FALSE(up(vk));
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(down(w::VK_ESCAPE));
  EXPECT_EQ(sent(), (std::vector<std::string>{"Dialog"})) << "the dialog's own key answers it";
}

// Space on a focused pressable view presses it once however long it is
// held; with a modifier it presses nothing.
TEST_F(KeyDispatchTest, HoldingSpacePressesOnce) {
  view::View& button = add(4, handler_bit(EventKind::Press));
  focus(button);
  w::testing::Injector desktop;
  desktop.key_down(w::VK_SPACE);
  desktop.key_down(w::VK_SPACE);
  desktop.key_down(w::VK_SPACE);
  desktop.key_up(w::VK_SPACE);
  EXPECT_EQ(sent(), (std::vector<std::string>{"Press"}));
  EXPECT_FALSE(down(w::VK_SPACE, keys::kShiftBit));
  EXPECT_TRUE(sent().empty());
}

// Shift+F10 opens the focused view's context menu; the WM_CONTEXTMENU the
// key goes on to make opens none, and a later one is the window's again.
TEST_F(KeyDispatchTest, ShiftF10OpensOneContextMenu) {
  view::View& box = add(4, handler_bit(EventKind::ContextMenu));
  box.side.edit().semantics.edit().focusable = 1;
  keyboard::focus_view(*surface, box, false);
  (void)sent();
  w::testing::Injector desktop;
  desktop.key_down(w::VK_SHIFT);
  desktop.key(w::VK_F10);
  desktop.key_up(w::VK_SHIFT);
  EXPECT_EQ(sent(), (std::vector<std::string>{"ContextMenu"}));
  EXPECT_FALSE(surface->context_menu_key) << "the key's WM_CONTEXTMENU took the mark";
  app_window::WindowData& data = *app_window::window_data_of(hwnd);
  EXPECT_EQ(keys::handle_keyboard_message(*surface, data, hwnd, w::WM_CONTEXTMENU, hwnd.value, -1).status,
            app_window::Status::Continue);
  // Another key in between ends what the menu key asked.
  EXPECT_TRUE(down(w::VK_APPS));
  EXPECT_TRUE(surface->context_menu_key);
  (void)down('A');
  EXPECT_FALSE(surface->context_menu_key);
  EXPECT_FALSE(down(w::VK_F10, keys::kShiftBit | keys::kCtrlBit)) << "not with Control";
}

// Backspace in an editable field deletes and reports it; in a read-only
// field it is taken and changes nothing.
TEST_F(KeyDispatchTest, BackspaceEditsOnlyAnEditableField) {
  for (const bool editable : {true, false}) {
    SCOPED_TRACE(editable ? "editable" : "read-only");
    view::View& field = add_field(editable ? 8 : 10);
    text_input::on_char(*surface, "ab");
    auto props = std::make_shared<tree::InputProps>();
    props->record.editable = editable ? 1 : 0;
    text_input::set_props(field, props);
    (void)sent();
    w::testing::Injector desktop;
    desktop.key(w::VK_BACK);
    w::testing::pump_until_idle();
    EXPECT_EQ(qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*field.text_field)), editable ? "a" : "ab");
    const std::vector<std::string> events = sent();
    EXPECT_EQ(std::count(events.begin(), events.end(), "KeyPress"), editable ? 1 : 0);
    EXPECT_TRUE(down(w::VK_BACK)) << "taken either way";
  }
}

// Control keys reach the field's service with the key's own modifiers:
// Control+A selects all, and undo and redo go to the service as its
// commands.
TEST_F(KeyDispatchTest, ControlKeysSelectUndoAndRedoInTheField) {
  view::View& field = add_field(8);
  text_input::on_char(*surface, "ab");
  const auto text = [&] { return qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*field.text_field)); };
  EXPECT_TRUE(down('A', keys::kCtrlBit));
  EXPECT_EQ(field.text_field->selection, (std::pair<std::uint32_t, std::uint32_t>{0, 2}));
  EXPECT_TRUE(down(w::VK_BACK));
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(down('Z', keys::kCtrlBit));
  EXPECT_EQ(text(), "ab");
  EXPECT_TRUE(down('Z', keys::kCtrlBit | keys::kShiftBit));
  EXPECT_EQ(text(), "") << "Control+Shift+Z redoes";
  EXPECT_TRUE(down('Y', keys::kCtrlBit));
  EXPECT_EQ(text(), "") << "nothing left to redo";
  EXPECT_FALSE(down('K', keys::kCtrlBit)) << "a Control key the field does not name goes on";
}

// A modifier pressed while the pointer rests over a view moves the pointer
// there again, so that hover sees the modifier; not while a button is down.
TEST_F(KeyDispatchTest, AModifierMovesThePointerAgainWhereItRests) {
  view::View& box = add(4, 0);
  {
    // As mounting sets them, so that the window's pointer interest follows.
    auto tables = surface->window_tables.borrow_mut();
    mount::set_event_flags(*tables, box, view::EventFlags{handler_bit(EventKind::MouseMove), 0});
  }
  surface->pointer.last_pointer = view::Vec2{20, 20};
  (void)sent();
  EXPECT_FALSE(down(w::VK_SHIFT, keys::kShiftBit));
  EXPECT_EQ(sent(), (std::vector<std::string>{"MouseMove"}));
  EXPECT_FALSE(down(w::VK_SHIFT, keys::kShiftBit, true));
  EXPECT_TRUE(sent().empty()) << "a held modifier moves nothing";
  surface->pointer.mouse_buttons = 1;
  EXPECT_FALSE(up(w::VK_SHIFT));
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qel_platform_windows::input
