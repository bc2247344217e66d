/*
 * Runs short script modules against the `Menu` and `Tray` exports and checks both ends: the window
 * commands left in the queue for the platform, and the text or error the script sees. No menu is
 * shown; the tests play the platform by handing event objects to `desktop_events::on_menu`, with
 * ids taken from the queued records. Taking the pending operations empties the queue, so a check
 * sees what was queued since the last take, and a test that leaves commands untaken finds them in
 * its next take. The platform number in the context state selects the desktop or the other
 * branches.
 */
#include "qel_js/ui/desktop_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/desktop_events.h"
#include "qel_js/ui/window.h"

namespace qel_js::ui::desktop_menu {
namespace {

namespace messages = qel_core::messages;
namespace services = qel_core::services;

// Fixture for the calls that address the main window. It joins the two directions:
// `desktop_requests` reads what the script sent out, `pick` sends a choice back in.
class ApplicationMenuTest : public testing::ModuleFixture {
 protected:
  // The class hooks go in ahead of the base set-up, so that everything the base set-up builds
  // finds them in place.
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
  }
  // Drains the whole operation queue and keeps the desktop window commands; operations of other
  // kinds are dropped with it. Each desktop command must name node 1, so a popup over another
  // window would fail here and needs `requests_with_windows` instead.
  std::vector<messages::WindowCommand> desktop_requests() {
    std::vector<messages::WindowCommand> out;
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      EXPECT_EQ(command->node, 1u);
      // A desktop command that carries some other kind of data is skipped without a failure, so an
      // empty result means no window command, not an empty queue.
      if (const auto* window = std::get_if<messages::WindowCommand>(&command->data)) out.push_back(*window);
    }
    return out;
  }
  // A pick of the item with `id`, as the platform reports it.
  void pick(uint32_t id) {
    // The id is pasted into an object literal that the script engine evaluates, giving the handler
    // a real script object. The handler's return value is owned here and has to be freed.
    with("({ id: " + std::to_string(id) + " })", [](JSContext* ctx, JSValueConst event) {
      JSValue result = desktop_events::on_menu(ctx, JS_UNDEFINED, 1, &event);
      JS_FreeValue(ctx, result);
    });
  }
};

// Follows one menu through the full circle: script array, decoded records in the queue, command
// id, and back to the `onSelect` function.
TEST_F(ApplicationMenuTest, TheMenuIsQueuedForTheMainWindowAndAPickCallsTheItem) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "globalThis.out = 'none';"
                       "Menu.setApplicationMenu([{ label: '&File', submenu: [{ label: 'New', shortcut: 'ctrl+n',"
                       "  onSelect: () => { globalThis.out = 'new'; } }, { type: 'separator' }, { role: 'copy' }] },"
                       "  { label: 'Help', submenu: [], disabled: true }]);"),
            "ok: none");
  const auto requests = desktop_requests();
  // The size checks are fatal assertions because the lines after them index into the vectors;
  // going on after a mismatch would read past the end.
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].form, messages::kSetMenuForm);
  ASSERT_NE(requests[0].menu, nullptr);
  const services::MenuItems& menu = *requests[0].menu;
  ASSERT_EQ(menu.size(), 2u);
  // `std::get` throws when the item holds another alternative, so this also checks that an item
  // with a `submenu` array becomes a `Submenu`.
  const auto& file = std::get<services::Submenu>(menu[0].item);
  EXPECT_EQ(*file.title, "&File");
  ASSERT_EQ(file.items.size(), 3u);
  const auto& item = std::get<services::Entry>(file.items[0].item);
  EXPECT_EQ(*item.title, "New");
  // Zero is the value for an item without a function, as the copy item below shows, so an item
  // with `onSelect` must get some other id. The exact number is left open.
  EXPECT_NE(item.command, 0u);
  ASSERT_TRUE(item.shortcut.has_value());
  EXPECT_TRUE(item.shortcut->ctrl);
  EXPECT_TRUE(std::holds_alternative<services::Separator>(file.items[1].item));
  const auto& copy = std::get<services::Entry>(file.items[2].item);
  EXPECT_EQ(copy.role, 8);
  EXPECT_EQ(copy.command, 0u) << "no onSelect, no command";
  // The script's `disabled: true` arrives inverted as `enabled` false. The item's empty `submenu`
  // array still makes it a `Submenu` and not a plain entry.
  EXPECT_FALSE(std::get<services::Submenu>(menu[1].item).enabled);

  // The id comes from the queued record and not from a constant, so the test fails if the record
  // and the kept function disagree about it.
  pick(item.command);
  EXPECT_EQ(eval_string("String(globalThis.out)"), "new");
}

// Traces the two generations. After set('a') a is current; after set('b') b is current and a is
// the previous one; after set('c') b is the previous one and a has been released.
TEST_F(ApplicationMenuTest, AReplacedMenusFunctionsStayForOneMoreReplacement) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "globalThis.out = '';"
                       "globalThis.set = (name) => Menu.setApplicationMenu([{ label: 'M', submenu: [{ label: name,"
                       "  onSelect: () => { globalThis.out += name; } }] }]);"
                       "set('a');"),
            "ok: ");
  const auto first = desktop_requests();
  ASSERT_EQ(first.size(), 1u);
  // The id is copied out as a plain number, because it is used again after two more menus have
  // replaced the one it came from.
  const uint32_t a = std::get<services::Entry>(std::get<services::Submenu>((*first[0].menu)[0].item).items[0].item).command;
  run("set('b')");
  pick(a);
  EXPECT_EQ(eval_string("globalThis.out"), "a") << "the menu shown until now still answers";
  run("set('c')");
  pick(a);
  // A second call of the function would have made the string "aa". The pick with a released id is
  // ignored and raises nothing the test has to clear.
  EXPECT_EQ(eval_string("globalThis.out"), "a") << "two menus later its function is gone";
}

TEST_F(ApplicationMenuTest, NullTakesTheMenuAwayAndABadMenuThrowsAndQueuesNothing) {
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop';"
                       "let m = 'no error';"
                       "try { Menu.setApplicationMenu(5); } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                       "globalThis.clear = () => Menu.setApplicationMenu(null);"
                       "globalThis.out = m;"),
            "ok: TypeError: qel/desktop: a menu is an array of items");
  // This take comes before the menu is cleared, so the single request found further down can only
  // be the one from `clear`.
  EXPECT_TRUE(desktop_requests().empty());
  run("globalThis.clear()");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form, messages::kSetMenuForm);
  // Removal uses the same form as setting a menu and differs by the null pointer, which keeps it
  // distinct from a menu with no items.
  EXPECT_EQ(requests[0].menu, nullptr);
}

// Covers both calls with one table, since each queues a form and a mode and no menu.
TEST_F(ApplicationMenuTest, PerformQueuesTheRoleAndSetMenuBarTheMode) {
  context_state().platform = 3;  // windows
  // For a queued call `result` is the form and the mode joined by a slash, so '11/13' is form 11
  // with mode 13. The failing rows pin that role names match in full and by case ('Copy',
  // 'copyAll'), and that a symbol, which script cannot implicitly convert to a string, gets the
  // same role message and not a conversion error.
  const struct {
    const char* call;
    const char* result;  // "ok: form/mode" or the error
  } cases[] = {
      {"Menu.perform('toggleFullScreen')", "11/13"},
      {"Menu.perform('about')", "11/0"},
      {"Menu.perform('close')", "11/14"},
      {"Menu.perform('Copy')", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.perform('copyAll')", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.perform(Symbol('copy'))", "TypeError: Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)"},
      {"Menu.setMenuBar('shown')", "10/0"},
      {"Menu.setMenuBar('autoHide')", "10/1"},
      {"Menu.setMenuBar()", "TypeError: Menu.setMenuBar: the mode is \"shown\" or \"autoHide\""},
      {"Menu.setMenuBar('hidden')", "TypeError: Menu.setMenuBar: the mode is \"shown\" or \"autoHide\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string out = run_module(std::string("import { Menu } from 'qel/desktop'; let m = 'queued';") +
                                       "try { " + c.call + "; } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                                       "globalThis.out = m;");
    const std::vector<messages::WindowCommand> requests = desktop_requests();
    // The branch follows what happened, not what the row expects, yet both mistakes are caught: a
    // call that wrongly succeeds compares its numbers with the error text, and one that wrongly
    // throws compares its message with the numbers.
    if (out == "ok: queued") {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(std::to_string(requests[0].form) + "/" + std::to_string(requests[0].mode), c.result);
    } else {
      EXPECT_EQ(out, std::string("ok: ") + c.result);
      EXPECT_TRUE(requests.empty());
    }
  }
  // Off the desktop a role does nothing; the menu bar's mode still goes.
  context_state().platform = 1;  // android
  EXPECT_EQ(run_module("import { Menu } from 'qel/desktop'; Menu.perform('copy'); Menu.setMenuBar('shown');"
                       "globalThis.out = 1;"),
            "ok: 1");
  const std::vector<messages::WindowCommand> requests = desktop_requests();
  // Two calls were made but one request is expected; the form checked next shows that it came from
  // `setMenuBar`.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form, messages::kSetMenuBarForm);
}

// The desktop requests queued since the last call, with the window each
// names.
std::vector<std::pair<uint32_t, messages::WindowCommand>> requests_with_windows(host::JsHost& host) {
  // Unlike the fixture's `desktop_requests`, this accepts any node and returns it beside the
  // command. Both drain the same queue, so what one has taken the other no longer sees.
  std::vector<std::pair<uint32_t, messages::WindowCommand>> out;
  for (const messages::OpRecord& op : host.shared->pending_ops.take()) {
    const auto* command = op.get_if<messages::ViewCommand>();
    if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
    if (const auto* window = std::get_if<messages::WindowCommand>(&command->data))
      out.emplace_back(command->node, *window);
  }
  return out;
}

// Adds what popups and trays need: a desktop platform from the start, the exports as globals and a
// shared `log` array in which callbacks leave their order.
class PopupAndTrayTest : public ApplicationMenuTest {
 protected:
  void SetUp() override {
    ApplicationMenuTest::SetUp();
    context_state().platform = 3;  // windows
    // `Menu` and `Tray` are put on `globalThis` so that later snippets can use them without an
    // import of their own.
    ASSERT_EQ(run_module("import { Menu, Tray } from 'qel/desktop'; globalThis.Menu = Menu;"
                         "globalThis.Tray = Tray; globalThis.log = []; globalThis.out = 1;"),
              "ok: 1");
  }
  // Takes the whole event as script source, so a test can send `closed` or `bounds`, which `pick`
  // with its bare id cannot.
  void report(const std::string& event) {
    with(event, [](JSContext* ctx, JSValueConst e) { JS_FreeValue(ctx, desktop_events::on_menu(ctx, JS_UNDEFINED, 1, &e)); });
  }
  // Yields 'ok: done' when the code does not throw, else the error's class and message. The code
  // is not awaited, so a rejected promise does not show up here and has to be caught by the
  // snippet itself.
  std::string result(const std::string& code) {
    return run_module("let m = 'done'; try { " + code +
                      "; } catch (e) { m = e.constructor.name + ': ' + e.message; } globalThis.out = m;");
  }
};

// A popup's promise has two ways to settle, and the test takes both: the second popup settles the
// first promise, and the closed report settles the second.
TEST_F(PopupAndTrayTest, APopupResolvesWhenItClosesOrASecondReplacesIt) {
  run("Menu.popup([{ label: 'A', onSelect: () => log.push('a') }], { x: 3, y: 4.5 })"
      "  .then((v) => log.push('first:' + v))");
  auto requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, 1u) << "no window reported focus: the main one";
  const messages::WindowCommand first = requests[0].second;
  EXPECT_EQ(first.form, messages::kPopupMenuForm);
  // 3 and 4.5 are exact in binary floating point, so the comparison needs no tolerance.
  EXPECT_EQ(first.frame.x, 3.0f);
  EXPECT_EQ(first.frame.y, 4.5f);
  ASSERT_NE(first.menu, nullptr);
  pick(std::get<services::Entry>((*first.menu)[0].item).command);
  // Only 'a' is logged: a pick alone does not resolve the popup's promise, which waits for the
  // close or for a replacement.
  EXPECT_EQ(eval_string("log.join()"), "a");

  run("Menu.popup([{ label: 'B' }]).then(() => log.push('second'))");
  requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].second.frame.x) << "no position: the platform chooses";
  EXPECT_EQ(eval_string("log.join()"), "a,first:undefined") << "the second popup resolved the first";
  report("({ closed: true })");
  // The repeated report finds no open popup. If it settled anything again, or raised an error, the
  // log below would not end with a single 'second'.
  report("({ closed: true })");
  EXPECT_EQ(eval_string("log.join()"), "a,first:undefined,second");
}

TEST_F(PopupAndTrayTest, APopupOpensOverTheFocusedWindowAndABadMenuRejects) {
  {
    // The mutable borrow of the window list ends with this block, before the popup call has to
    // look through the same list for the focused window.
    auto windows = context_state().windows.windows.borrow_mut();
    window::WindowEntry other;
    other.id = "tools";
    other.node = 7;
    other.state.emplace();
    other.state->focused = true;
    windows->push_back(std::move(other));
  }
  run("Menu.popup([{ label: 'A' }])");
  auto requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, 7u);

  // The error reaches the script through the promise: the call itself returns normally, so
  // `result` says done while the catch handler logs the message.
  EXPECT_EQ(result("Menu.popup(5).catch((e) => log.push(e.constructor.name + ': ' + e.message))"), "ok: done")
      << "popup does not throw";
  EXPECT_EQ(eval_string("log.join()"), "TypeError: qel/desktop: a menu is an array of items");
  EXPECT_TRUE(requests_with_windows(host()).empty());

  context_state().platform = 5;  // the web
  run("Menu.popup([{ label: 'A' }]).then(() => log.push('at once'))");
  // `log[0]` still holds the rejection message from above, so this popup's entry is the second
  // one. Off the desktop the promise resolves without any report and nothing is queued.
  EXPECT_EQ(eval_string("log[1]"), "at once");
  EXPECT_TRUE(requests_with_windows(host()).empty());
}

TEST_F(PopupAndTrayTest, ATrayCarriesItsTitleRunsPlacementTooltipMenuAndClick) {
  ASSERT_EQ(result("Tray.set({ title: [{ text: '3', color: 'tomato' }, { text: ' left' }], titlePlacement: 'left',"
                   "  tooltip: 7, menu: [{ label: 'Quit', onSelect: () => log.push('quit') }],"
                   "  onClick: (e) => log.push(JSON.stringify(e)) })"),
            "ok: done");
  auto requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, 1u);
  // Copied out of `requests`, because that vector is overwritten below while the click id of this
  // first tray is still needed.
  const messages::WindowCommand tray = requests[0].second;
  EXPECT_EQ(tray.form, messages::kSetTrayForm);
  ASSERT_NE(tray.tray, nullptr);
  EXPECT_FALSE(tray.removes_tray());
  ASSERT_EQ(tray.tray->title.size(), 2u);
  EXPECT_EQ(tray.tray->title[0].text, "3");
  ASSERT_TRUE(tray.tray->title[0].color.has_value());
  // Hue is kept as a fraction of a full turn. Tomato is rgb(255, 99, 71), so the hue is (99 - 71)
  // / (255 - 71) / 6, about 0.0254, and the lightness is (255 + 71) / 2 / 255, about 0.639.
  EXPECT_NEAR(tray.tray->title[0].color->h, 0.0254, 1e-4);
  EXPECT_EQ(tray.tray->title[0].color->s, 1.0f);
  EXPECT_NEAR(tray.tray->title[0].color->l, 0.639, 1e-3);
  EXPECT_EQ(tray.tray->title[0].color->a, 1.0f);
  EXPECT_FALSE(tray.tray->title[1].color.has_value());
  EXPECT_EQ(tray.tray->title_placement, messages::TrayTitlePlacement::Left);
  // The numeric tooltip 7 is converted to text, whereas a numeric `text` in a title run is
  // refused, as the table of bad arguments shows.
  EXPECT_EQ(tray.tray->tooltip, "7");
  ASSERT_NE(tray.menu, nullptr);
  ASSERT_EQ(tray.menu->size(), 1u);
  const uint32_t quit = std::get<services::Entry>((*tray.menu)[0].item).command;
  ASSERT_NE(tray.tray->click, 0u);
  // Clicks and menu picks come in through the same event and are told apart by id alone, so the
  // two ids must differ.
  EXPECT_NE(tray.tray->click, quit);

  report("({ id: " + std::to_string(tray.tray->click) + ", bounds: { x: 1, y: 2, width: 16, height: 16 } })");
  pick(quit);
  // The click handler receives the bounds but not the id, which stays internal.
  EXPECT_EQ(eval_string("log.join('|')"), R"({"bounds":{"x":1,"y":2,"width":16,"height":16}}|quit)");

  // A click handler that is not a function is no handler; the tray before
  // still answers for one more replacement.
  ASSERT_EQ(result("Tray.set({ onClick: 5 })"), "ok: done");
  requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].second.tray, nullptr);
  EXPECT_EQ(requests[0].second.tray->click, 0u);
  // A tray without `menu` queues an empty menu, not a null pointer.
  ASSERT_NE(requests[0].second.menu, nullptr);
  EXPECT_TRUE(requests[0].second.menu->empty());
  EXPECT_EQ(requests[0].second.tray->title_placement, messages::TrayTitlePlacement::Right);
  report("({ id: " + std::to_string(tray.tray->click) + " })");
  EXPECT_EQ(eval_string("log.length"), "3");
  // This is the first tray's handler, now in the previous generation. A click reported without
  // bounds gives the handler an explicit null.
  EXPECT_EQ(eval_string("log[2]"), R"({"bounds":null})");

  // Taking the icon away counts as a replacement too, so it pushes the first tray's functions out
  // of the previous generation.
  ASSERT_EQ(result("Tray.set(null)"), "ok: done");
  requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].second.removes_tray());
  report("({ id: " + std::to_string(tray.tray->click) + " })");
  EXPECT_EQ(eval_string("log.length"), "3") << "two trays later the click handler is gone";
}

// Each row breaks one part of the spec. The oversized array is refused for the length it claims,
// 2000000 against a limit of 1048576, although it has no elements, and the engine's RangeError
// text is carried inside the TypeError.
TEST_F(PopupAndTrayTest, BadTrayArgumentsThrowAndQueueNothing) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"Tray.set(5)", "TypeError: qel/desktop: Tray.set takes an object or null"},
      {"Tray.set({ icon: 5 })", "TypeError: qel/desktop: the tray's `icon` is a URL or an imported image"},
      {"Tray.set({ title: 'x' })",
       "TypeError: qel/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
      {"Tray.set({ title: [5] })",
       "TypeError: qel/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
      {"Tray.set({ title: [{ text: 3 }] })",
       "TypeError: qel/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
      {"Tray.set({ title: [{ text: '3', color: 'nope' }] })",
       "TypeError: qel/desktop: the tray's title color `nope` is not a CSS color"},
      {"const a = []; a.length = 2000000; Tray.set({ title: a })",
       "TypeError: RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 2000000)"},
      {"Tray.set({ titlePlacement: 'center' })",
       R"(TypeError: qel/desktop: the tray's `titlePlacement` is "right" or "left")"},
      {"Tray.set({ menu: [{}] })", "TypeError: qel/desktop: a menu item needs a label or a role"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(result(c.call), std::string("ok: ") + c.error);
  }
  EXPECT_TRUE(requests_with_windows(host()).empty());
  // Off the desktop the call does nothing at all.
  context_state().platform = 1;  // android
  // The same bad argument threw on the desktop, so the platform test has to come before the
  // argument checks.
  EXPECT_EQ(result("Tray.set(5)"), "ok: done");
  EXPECT_TRUE(requests_with_windows(host()).empty());
}

// The outside check: every named colour's HSLA as Debian's Python colorsys
// computes it (testdata/tray_colors_python.txt, recorded once).
TEST_F(PopupAndTrayTest, TheNamedColoursOfATrayTitleMatchThePythonRecord) {
  // The record is read from the source tree, so the test needs the sources present when it runs.
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_js/ui/testdata/tray_colors_python.txt");
  ASSERT_TRUE(in);
  struct Row {
    std::string name;
    double h, s, l;
  };
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row r;
    fields >> r.name >> r.h >> r.s >> r.l;
    rows.push_back(r);
  }
  // Pinning the count keeps a truncated record, or one whose lines were skipped, from passing with
  // fewer colours checked.
  ASSERT_EQ(rows.size(), 148u);
  std::string names;
  for (const Row& r : rows) names += (names.empty() ? "'" : ",'") + r.name + "'";
  // All names go through one `Tray.set`, with the colour in upper case and the text as recorded.
  // That tests matching without regard to case and lets the text show below that the order was
  // kept.
  ASSERT_EQ(result("Tray.set({ title: [" + names + "].map((n) => ({ text: n, color: n.toUpperCase() })) })"),
            "ok: done");
  auto requests = requests_with_windows(host());
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].second.tray, nullptr);
  const auto& title = requests[0].second.tray->title;
  ASSERT_EQ(title.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(title[i].text, rows[i].name);
    ASSERT_TRUE(title[i].color.has_value());
    // Equal but for the rounding to 32-bit floats.
    EXPECT_NEAR(title[i].color->h, rows[i].h, 1e-7);
    // Rounding a value between 0 and 1 to a 32-bit float moves it by at most about 3e-8, so 1e-7
    // leaves little room for any other difference.
    EXPECT_NEAR(title[i].color->s, rows[i].s, 1e-7);
    EXPECT_NEAR(title[i].color->l, rows[i].l, 1e-7);
  }
}

}  // namespace
}  // namespace qel_js::ui::desktop_menu
