// The input roads end to end: a script's elements, mounted in a shown main
// window by the real engine, clicked, held and typed into through the
// desktop's injector; the script's log says what it heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "os/window/menu.h"
#include "os/window/monitors.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/engine_start.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {
namespace {

namespace w = os::window;
using namespace std::chrono_literals;

// The script's console lines (target "js"), written from the engine thread.
class ScriptLog : public qel_util::log::Logger {
 public:
  ScriptLog() {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(this, qel_util::log::Level::Info);
  }
  ~ScriptLog() override { qel_util::log::reset_for_testing(); }
  bool enabled(qel_util::log::Level, std::string_view target) const override { return target == "js"; }
  void log(const qel_util::log::Record& r) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(r.message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

constexpr const char* kScript = R"(
  import { element, append, prop } from 'qel:rt';
  const button = element('view');
  prop(button, 'style', { position: 'absolute', left: 20, top: 20, width: 100, height: 60, backgroundColor: '#2563eb' });
  prop(button, 'onPressDown', e => console.log(`down ${e.position.x} ${e.position.y}`));
  prop(button, 'onPressUp', () => console.log('up'));
  prop(button, 'onPress', e => console.log(`press ${e.clickCount} ${e.pagePosition.x} ${e.pagePosition.y}`));
  const badge = element('view');
  prop(badge, 'style', { position: 'absolute', left: 70, top: 10, width: 20, height: 20, backgroundColor: '#f59e0b' });
  prop(badge, 'onLongPress', () => console.log('long badge'));
  append(button, badge);
  append(root, button);
)";

constexpr const char* kTypingScript = R"(
  import { element, append, prop } from 'qel:rt';
  const field = element('input');
  prop(field, 'style', { position: 'absolute', left: 20, top: 20, width: 160, height: 40, fontSize: 20 });
  let changes = 0;
  prop(field, 'onChange', e => console.log(`change ${e.value} ${++changes}`));
  prop(field, 'onKeyPress', e => console.log(`key ${e.key}`));
  append(root, field);
  field.focus();
)";

class PointerEngine : public testing::UiFixture {
 protected:
  void TearDown() override {
    if (window.hwnd && w::is_window(window.hwnd)) (void)w::destroy_window(window.hwnd);
    if (window.surface) surface::release_engine(*window.surface);
    window = {};
    UiFixture::TearDown();
  }

  // Starts the script and waits until a view `width` wide (one with
  // children, unless `leaf`) is mounted and laid out.
  bool start(const char* script, float width = 100, bool leaf = false) {
    app.code = qel_engine::CompiledCode{qel_engine::testing::compile_bundle("1;")};
    auto created = app::create_main_window({.app = &app, .config = &config});
    if (!created) return false;
    window = *created;
    qel_engine::engine::EngineSetup setup = qel_engine::engine::setup_for_app(app, config);
    setup.kind = qel_engine::engine::AppKind::SourceBundle;
    const std::string source(script);
    setup.bundle.assign(source.begin(), source.end());
    setup.root_global = "root";
    surface::start_engine(*window.surface, {.setup = std::move(setup)});
    (void)w::show_window(window.hwnd, w::SW_SHOWNORMAL);
    // The button is mounted and laid out.
    const bool mounted = run_loop::pump_until(
        [&] {
          auto table = window.surface->mount_table.borrow();
          return std::ranges::any_of(table->views, [&](const auto& e) {
            return e.second->node_id != 1 && e.second->frame.width == width && (leaf || !e.second->children().empty());
          });
        },
        10s);
    if (!mounted) {
      auto table = window.surface->mount_table.borrow();
      for (const auto& [id, v] : table->views) {
        ADD_FAILURE() << "view " << id << " " << v->frame.x << " " << v->frame.y << " " << v->frame.width << " x "
                      << v->frame.height << " children " << v->children().size();
      }
      for (const std::string& line : log.lines()) ADD_FAILURE() << line;
    }
    return mounted;
  }

  // A window point (DIPs) on the screen.
  w::Point screen_point(float x, float y) const {
    const float scale = static_cast<float>(w::get_dpi_for_window(window.hwnd)) / 96.0f;
    return w::client_to_screen(window.hwnd, w::Point{static_cast<std::int32_t>(x * scale),
                                                    static_cast<std::int32_t>(y * scale)});
  }

  bool wait_for_lines(std::size_t n) {
    return run_loop::pump_until([&] { return log.lines().size() >= n; }, 10s);
  }

  // Starts the typing script, waits for its field to take the focus and
  // types "hello" into it (ten lines: five changes, five keys).
  void type_hello_into_focused_field(w::testing::Injector& desktop) {
    ASSERT_TRUE(start(kTypingScript, 160, true));
    (void)w::set_focus(window.hwnd);
    // The focus command has reached the field.
    ASSERT_TRUE(run_loop::pump_until(
        [&] { return static_cast<bool>(window.surface->window_tables.borrow()->focused_field); }, 10s));
    for (std::uint32_t vk : {'H', 'E', 'L', 'L', 'O'}) desktop.key(vk);
    ASSERT_TRUE(wait_for_lines(10));
  }

  ScriptLog log;
  qel_engine::LoadedApp app;
  qel_engine::app::AppConfig config;
  app::AppWindow window;
};

TEST_F(PointerEngine, AClickAndALongPressReachTheScript) {
  ASSERT_TRUE(start(kScript));
  w::testing::Injector desktop;
  desktop.click(screen_point(30, 30));
  ASSERT_TRUE(wait_for_lines(3));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"down 10 10", "up", "press 1 30 30"}));
  // Held on the badge past the long-press delay: the button presses down,
  // the badge long-presses, and the release gives no press.
  desktop.move(screen_point(95, 35));
  desktop.button_down();
  ASSERT_TRUE(wait_for_lines(5));
  desktop.button_up();
  ASSERT_TRUE(wait_for_lines(6));
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            (std::vector<std::string>{"down 75 15", "long badge", "up"}));
}

// A box that asks for the responder and logs the shift key its touches
// carried.
constexpr const char* kResponderKeysScript = R"(
  import { element, append, prop } from 'qel:rt';
  const box = element('view');
  prop(box, 'style', { position: 'absolute', left: 10, top: 10, width: 100, height: 60, backgroundColor: '#2563eb' });
  prop(box, 'onStartShouldSetResponder', () => true);
  prop(box, 'onResponderGrant', e => console.log(`grant shift ${e.modifiers.shift}`));
  prop(box, 'onResponderRelease', e => console.log(`release shift ${e.modifiers.shift}`));
  append(root, box);
)";

TEST_F(PointerEngine, TouchesCarryTheModifierKeysHeldAsTheyWereMade) {
  ASSERT_TRUE(start(kResponderKeysScript, 100, true));
  w::testing::Injector desktop;
  desktop.key_down(w::VK_SHIFT);
  desktop.move(screen_point(30, 30));
  desktop.button_down();
  ASSERT_TRUE(wait_for_lines(1));
  desktop.key_up(w::VK_SHIFT);
  desktop.button_up();
  ASSERT_TRUE(wait_for_lines(2));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"grant shift true", "release shift false"}));
}

TEST_F(PointerEngine, TypedKeysReachTheFocusedFieldAndCountItsRevisions) {
  w::testing::Injector desktop;
  ASSERT_NO_FATAL_FAILURE(type_hello_into_focused_field(desktop));
  const std::vector<std::string> lines = log.lines();
  std::vector<std::string> changes;
  for (const std::string& line : lines) {
    if (line.starts_with("change")) changes.push_back(line);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"change h 1", "change he 2", "change hel 3", "change hell 4",
                                               "change hello 5"}));
  EXPECT_NE(std::ranges::find(lines, "key o"), lines.end());
  // Each change counted the field's own revision up.
  const view::ViewRef field = window.surface->window_tables.borrow()->focused_field;
  ASSERT_TRUE(field && field->text_field);
  EXPECT_EQ(field->text_field->revision, 5u);
}

TEST_F(PointerEngine, KeyDownsEditTheFocusedFieldThroughItsService) {
  w::testing::Injector desktop;
  ASSERT_NO_FATAL_FAILURE(type_hello_into_focused_field(desktop));
  // Two letters back, one deleted: "he|lo". Shift+Home selects "he" and the
  // typed j replaces it.
  desktop.key(w::VK_LEFT);
  desktop.key(w::VK_LEFT);
  desktop.key(w::VK_BACK);
  desktop.key_down(w::VK_SHIFT);
  desktop.key(w::VK_HOME);
  desktop.key_up(w::VK_SHIFT);
  desktop.key('J');
  ASSERT_TRUE(wait_for_lines(14));
  const std::vector<std::string> lines = log.lines();
  const std::vector<std::string> after(lines.begin() + 10, lines.end());
  EXPECT_EQ(after, (std::vector<std::string>{"change helo 6", "key Backspace", "change jlo 7", "key j"}));
  const view::ViewRef field = window.surface->window_tables.borrow()->focused_field;
  ASSERT_TRUE(field && field->text_field);
  EXPECT_EQ(field->text_field->value, "jlo");
  EXPECT_EQ(field->text_field->revision, 7u);
}

constexpr const char* kClickFieldScript = R"(
  import { element, append, prop } from 'qel:rt';
  const field = element('input');
  prop(field, 'style', { position: 'absolute', left: 20, top: 20, width: 160, height: 40, fontSize: 20 });
  prop(field, 'defaultValue', 'hello');
  prop(field, 'onFocus', () => console.log('focus'));
  prop(field, 'onChange', e => console.log(`change ${e.value}`));
  prop(field, 'onSubmit', e => console.log(`submit ${e.value}`));
  append(root, field);
)";

TEST_F(PointerEngine, AClickFocusesAFieldAndPlacesItsCaretAndEnterSubmitsIt) {
  ASSERT_TRUE(start(kClickFieldScript, 160, true));
  (void)w::set_focus(window.hwnd);
  w::testing::Injector desktop;
  // At the field's left edge: the caret goes before "hello".
  desktop.click(screen_point(21, 40));
  ASSERT_TRUE(wait_for_lines(1));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"focus"}));
  desktop.key('X');
  desktop.key(w::VK_RETURN);
  ASSERT_TRUE(wait_for_lines(3));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"focus", "change xhello", "submit xhello"}));
}

// The field on a page that fills the window.
constexpr const char* kFieldOnAPageScript = R"(
  import { element, append, prop } from 'qel:rt';
  const page = element('view');
  prop(page, 'style', { width: '100%', height: '100%' });
  const field = element('input');
  prop(field, 'style', { position: 'absolute', left: 20, top: 20, width: 160, height: 40, fontSize: 20 });
  prop(field, 'defaultValue', 'hello');
  prop(field, 'onFocus', () => console.log('focus'));
  prop(field, 'onBlur', () => console.log('blur'));
  prop(field, 'onChange', e => console.log(`change ${e.value}`));
  append(page, field);
  append(root, page);
)";

// A click beside the focused field, on a view that takes no focus, blurs
// it; back in the field, Shift+F10 opens its edit menu, whose Select All
// the person chooses, and the typed letter then replaces the whole text.
TEST_F(PointerEngine, AClickBesideAFieldBlursItAndShiftF10OpensItsEditMenu) {
  namespace wm = os::window::menu;
  ASSERT_TRUE(start(kFieldOnAPageScript, 160, true));
  (void)w::set_focus(window.hwnd);
  w::testing::Injector desktop;
  desktop.click(screen_point(21, 40));
  ASSERT_TRUE(wait_for_lines(1));
  desktop.click(screen_point(100, 90));
  ASSERT_TRUE(wait_for_lines(2));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"focus", "blur"}));
  EXPECT_FALSE(window.surface->window_tables.borrow()->focused_field);
  // At the text's end this time, so that the click is no double click.
  desktop.click(screen_point(170, 40));
  ASSERT_TRUE(wait_for_lines(3));
  // Select All: the sixth item.
  wm::testing::set_popup_responder({.kind = wm::testing::PopupResponse::Kind::choose, .id = 6});
  const std::size_t popups = wm::testing::popup_records().size();
  desktop.key_down(w::VK_SHIFT);
  desktop.key(w::VK_F10);
  desktop.key_up(w::VK_SHIFT);
  // The letter comes once the menu has closed (while it is open, keys are
  // the menu's).
  ASSERT_TRUE(run_loop::pump_until([&] { return wm::testing::popup_records().size() > popups; }, 10s));
  EXPECT_EQ(wm::testing::popup_records().back().chosen, 6u);
  desktop.key('Z');
  ASSERT_TRUE(wait_for_lines(4));
  wm::testing::set_popup_responder({});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"focus", "blur", "focus", "change z"}));
}

}  // namespace
}  // namespace qel_platform_windows::input
