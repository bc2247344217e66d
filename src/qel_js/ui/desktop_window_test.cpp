/*
 * Runs small JavaScript modules against `qel/desktop` and compares the text a module leaves in
 * `globalThis.out`, and the desktop requests its calls queued on the host, with what is expected.
 * The fixture empties the host's queue at each read and hands the requests over as pairs or as
 * text, so a test that cares only about later requests has to read the earlier ones away first.
 * Values that one module puts on `globalThis` are how later modules of the same test reach the
 * same window. Window events come from the C++ side, addressed by the number the context's window
 * table holds for an id.
 */
#include "qel_js/ui/desktop_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/records/element_event.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/events.h"
#include "qel_js/ui/window.h"

namespace qel_js::ui::desktop_window {
namespace {

namespace messages = qel_core::messages;

class WindowOpenTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    // The hooks are installed before the base class's set-up, so that set-up already runs with
    // them in place.
    dom::install_class_hooks();
    ModuleFixture::SetUp();
  }
  // The desktop requests queued since the last call.
  std::vector<std::pair<uint32_t, messages::WindowCommand>> desktop_requests() {
    std::vector<std::pair<uint32_t, messages::WindowCommand>> out;
    // Taking the pending ops removes the other kinds too, so a test cannot look at those after
    // this call.
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      // `kind` is looked at only once the op is known to be a view command; `get_if` gives null
      // for the rest.
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      if (const auto* window = std::get_if<messages::WindowCommand>(&command->data)) {
        // The node is the window's number. It is kept beside the command so that a test can tell
        // which window a request is for.
        out.emplace_back(command->node, *window);
      }
    }
    return out;
  }
  // The desktop requests queued since the last call, each as text: the
  // form and inner byte, then the operands that request carries.
  std::string requests_text() {
    // A missing number prints as `-`, so a coordinate the script left out and one that was dropped
    // as unusable look the same in the text.
    const auto opt = [](const std::optional<float>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
    std::string out;
    for (const auto& [node, c] : desktop_requests()) {
      // The separator goes before each request but the first, so an empty queue gives the empty
      // string, which the tests use for "nothing was sent".
      if (!out.empty()) out += " | ";
      out += fmt::format("{}:{}", c.form, c.inner);
      // The title is the one attribute that reaches the text; a test of the others has to read the
      // request itself, as the open test does.
      if (c.form == messages::kSetAttributesForm && c.attributes) out += " title=" + c.attributes->title.value_or("-");
      // `inner` selects operands only in the window request form. A set-attributes request also
      // has inner byte 0 (`1:0 title=T`), and without this line it would go on to print a frame it
      // does not carry.
      if (c.form != messages::kWindowRequestForm) continue;
      switch (c.inner) {
        // Inner byte 0 is what `setBounds` sends. The last operand has three states: `-` when the
        // script gave no `animated`, else `animated` or `still`.
        case 0:
          out += fmt::format(" {} {} {} {} {}", opt(c.frame.x), opt(c.frame.y), opt(c.frame.width), opt(c.frame.height),
                             c.frame.animated ? (*c.frame.animated ? "animated" : "still") : "-");
          break;
        case messages::kSetMode:
          out += fmt::format(" mode={}", c.mode);
          break;
        case messages::kSetPlacement:
          out += fmt::format(" mode={} {},{} {}x{}", c.placement.mode, c.placement.x, c.placement.y, c.placement.width,
                             c.placement.height);
          break;
        case messages::kCenterWindow:
          // The display prints in hex without leading zeros, so the id '00000000000000a1' reads
          // `a1`.
          out += c.display ? fmt::format(" display={:x}", *c.display) : std::string(" display=-");
          break;
        case messages::kRequestAttention:
          out += c.critical ? " critical" : " not critical";
          break;
        // Requests without operands, such as focus or hide, stay as the two numbers: `2:4`, `2:3`.
        default:
          break;
      }
    }
    return out;
  }
  // Sends a window event for the window number.
  void send_state(uint32_t window, bool focused) {
    // The fields other than `focused` keep their defaults, so two events sent through here can
    // differ in the focus alone.
    qel_core::ambient::WindowState state;
    state.focused = focused;
    // A window's number is the node id of its element, which is why a window event can go through
    // the host's element event dispatch.
    host::dispatch_element_event(
        host(), window, 76,
        qel_core::records::WindowEvent{.code = qel_core::records::WindowEvent::kState,
                                       .state = std::make_shared<const qel_core::ambient::WindowState>(state)});
  }
  uint32_t window_number(const std::string& id) {
    for (const window::WindowEntry& e : *context_state().windows.windows.borrow())
      if (e.id == id) return e.node;
    // An id that is not in the table gives 0 and no failure, so a misspelt id in a test shows up
    // only later, as an event without the expected effect.
    return 0;
  }
};

// The cases go from the arguments to the single fields of the options, and each is refused with a
// TypeError whose message begins with `Window.open`. All but the first two also name the field in
// backquotes. A new option should get a case here with its exact words, since the whole message is
// compared.
TEST_F(WindowOpenTest, BadArgumentsAndOptionsThrowWithTheFieldsName) {
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"Window.open()", "Window.open: the first argument is a component"},
      {"Window.open(() => null)", "Window.open: options with an id"},
      {"Window.open(() => null, {})", "Window.open: `id`: a string"},
      {"Window.open(() => null, { id: 'a', kind: 'bogus' })",
       R"(Window.open: `kind`: expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got "bogus")"},
      {"Window.open(() => null, { id: 'a', parent: 5 })", "Window.open: `parent`: a WindowRef or a window id"},
      {"Window.open(() => null, { id: 'a', defaultSize: { width: 0, height: 10 } })",
       "Window.open: `defaultSize`: a positive width and height"},
      // The attributes fail with the words the manifest's window block uses.
      {"Window.open(() => null, { id: 'a', resizable: 'no' })", R"(Window.open: `resizable`: expected a boolean, got "no")"},
      {"Window.open(() => null, { id: 'a', titleBar: { height: '40' } })",
       R"(Window.open: `titleBar`: `height`: expected a number, got "40")"},
      {"Window.open(() => null, { id: 'a', defaultPosition: 'left' })",
       R"(Window.open: `defaultPosition`: expected a point, "center" or "parentCenter", got "left")"},
      // The single options go through the option readers: no coercion.
      {"Window.open(() => null, { id: 7 })", "Window.open: `id`: expected a string, got 7"},
      {"Window.open(() => null, { id: 'a', defaultMode: 2 })",
       R"(Window.open: `defaultMode`: expected one of "normal" | "maximized" | "fullScreen", got 2)"},
      {"Window.open(() => null, { id: 'a', display: 5 })", "Window.open: `display`: expected a display id, got 5"},
      {"Window.open(() => null, { id: 'a', restoreBounds: 1 })",
       "Window.open: `restoreBounds`: expected a boolean, got 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The module catches the error itself, so `run_module` reports `ok:` followed by the class and
    // the message of the error. A call that is wrongly accepted leaves `no error` and fails the
    // comparison.
    EXPECT_EQ(run_module(std::string("import { Window } from 'qel/desktop'; let m = 'no error';"
                                     "try { ") +
                         c.call + "; } catch (e) { m = e.constructor.name + ': ' + e.message; } globalThis.out = m;"),
              std::string("ok: TypeError: ") + c.message);
  }
  // One check is enough for all the cases: nothing has emptied the queue since the first, so a
  // request from any of them would still be here.
  EXPECT_TRUE(desktop_requests().empty());
}

// Both calls use the id `about`. The second has a `kind` that would be refused for a new window,
// yet it does not throw: the open id is found before that option is judged. Its component is not
// run either, so `runs` stays at 1.
TEST_F(WindowOpenTest, OpeningQueuesTheOptionsAndAnOpenIdIsFocusedInstead) {
  EXPECT_EQ(run_module("import { Window } from 'qel/desktop';"
                       "let runs = 0;"
                       "const options = { id: 'about', kind: 'dialog', parent: { id: 'main' }, modal: true,"
                       "  title: 'About', defaultSize: { width: 240, height: 160 }, defaultPosition: 'parentCenter',"
                       "  resizable: false, minSize: null, progress: { value: 0.5 }, defaultMode: 'maximized',"
                       "  display: '00000000000000a1', restoreBounds: true };"
                       "Window.open(() => { runs++; return null; }, options);"
                       "Window.open(() => { runs++; return null; }, { id: 'about', kind: 'bogus' });"
                       "globalThis.out = runs;"),
            "ok: 1");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& [node, open] = requests[0];
  EXPECT_EQ(open.form, messages::kOpenWindowForm);
  // These are asserted, not expected, because the lines below dereference both.
  ASSERT_TRUE(open.open && open.attributes);
  EXPECT_EQ(open.attributes->title, "About");
  EXPECT_EQ(open.attributes->resizable, 0);
  // `minSize` is an optional within an optional. The outer one is set because the script gave the
  // option, and the inner one is empty because it gave null. For `maxSize` below, the outer one
  // itself is empty.
  ASSERT_TRUE(open.attributes->min_size.has_value());  // given: cleared
  EXPECT_FALSE(open.attributes->min_size->has_value());
  ASSERT_TRUE(open.attributes->progress && *open.attributes->progress);
  EXPECT_EQ((*open.attributes->progress)->value, 0.5f);
  EXPECT_EQ(open.attributes->max_size, std::nullopt);  // not given
  const messages::WindowOptions& options = open.open->options;
  EXPECT_EQ(options.id, "about");
  // The kind is the position in the list the error message shows, counted from 0: normal is 0,
  // dialog is 1. `default_mode` works the same way, with maximized as 1.
  EXPECT_EQ(options.kind, 1);
  // The script gave a plain object with an `id`, not a WindowRef; its id is what arrives.
  EXPECT_EQ(options.parent, "main");
  EXPECT_TRUE(options.modal);
  EXPECT_EQ(options.default_size, (messages::WindowSizeRecord{240, 160}));
  ASSERT_TRUE(options.default_position);
  EXPECT_EQ(options.default_position->kind, messages::WindowPosition::Kind::ParentCenter);
  EXPECT_EQ(options.default_mode, std::optional<std::uint8_t>(1));
  // The id is text in hex digits that is read as a 64-bit number, so the one ending in `a1`
  // becomes 0xa1, which is 161.
  EXPECT_EQ(options.display, std::optional<std::uint64_t>(0xa1));
  EXPECT_TRUE(options.restore_bounds);
  // The parent's name travels in the options; the request's own `parent` is empty here.
  EXPECT_FALSE(open.open->parent);
  // The scope the component was rendered under goes with the request, for
  // the core to bind the window to.
  EXPECT_TRUE(open.open->scope.has_value());
  // The second open of the id focuses the window the first made.
  EXPECT_EQ(requests[1].first, node);
  // The two fields together mark a focus request. Comparing the form alone would also accept a
  // show or a hide.
  EXPECT_EQ(requests[1].second.form, messages::kWindowRequestForm);
  EXPECT_EQ(requests[1].second.inner, messages::kFocusWindow);
}

// The component runs inside `Window.open`, so its exception comes out of that call. The open
// request is queued after the rendering, and so none has to be taken back. The second module then
// uses the same id without an error.
TEST_F(WindowOpenTest, AComponentThatThrowsOpensNoWindow) {
  EXPECT_EQ(run_module("import { Window } from 'qel/desktop'; let m = 'no error';"
                       "try { Window.open(() => { throw new Error('broken'); }, { id: 'w' }); }"
                       "catch (e) { m = e.message; } globalThis.out = m;"),
            "ok: broken");
  EXPECT_TRUE(desktop_requests().empty()) << "no open request for a window without content";
  EXPECT_EQ(run_module("import { Window } from 'qel/desktop'; Window.open(() => null, { id: 'w' }); globalThis.out = 1;"),
            "ok: 1");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u) << "the id is free again";
  // An open request, not a focus request, shows that the failed attempt left no entry for the id
  // in the window table.
  EXPECT_EQ(requests[0].second.form, messages::kOpenWindowForm);
}

// All cases share the one window `a`, through the `ref` the first module puts on `globalThis`. The
// `id` and `main` of the ref are joined in one text, so `afalse` is the id `a` and `main` false.
TEST_F(WindowOpenTest, TheWindowRefsMethodsSendTheirRequestsOrThrow) {
  ASSERT_EQ(run_module("import { Window } from 'qel/desktop';"
                       "globalThis.ref = Window.open(() => null, { id: 'a' }); globalThis.out = ref.id + ref.main;"),
            "ok: afalse");
  // Reads the open request away, so that the first case's text holds its own requests only.
  desktop_requests();
  // The bounds cases show how `setBounds` treats bad numbers: each is dropped by itself and the
  // rest is sent. With `x: '10', y: 3, animated: 0` the string is dropped, 3 is kept and 0 counts
  // as false, which gives `- 3 - - still`. A size of 0 by -5 and the coordinates Infinity and NaN
  // are dropped as well. `setPlacement` is stricter: without `bounds` it throws.
  const struct {
    const char* call;
    const char* sent;  // or the TypeError's message
  } cases[] = {
      {"ref.show(); ref.hide(); ref.focus(); ref.minimize(); ref.restore()", "2:2 | 2:3 | 2:4 | 2:6 | 2:7"},
      {"ref.setMode('fullScreen')", "2:8 mode=2"},
      {"ref.setMode('big')",
       R"(WindowRef.setMode: expected one of "normal" | "maximized" | "fullScreen", got "big")"},
      {"ref.setBounds({ origin: { x: 1, y: 2 }, size: { width: 30, height: 40 }, animated: 1 })",
       "2:0 1 2 30 40 animated"},
      {"ref.setBounds({ size: { width: 0, height: -5 } })", "2:0 - - - - -"},
      {"ref.setBounds({ origin: { x: '10', y: 3 }, animated: 0 })", "2:0 - 3 - - still"},
      {"ref.setBounds({ origin: { x: Infinity, y: NaN } })", "2:0 - - - - -"},
      {"ref.setBounds(null)", "WindowRef.setBounds: takes { origin?, size?, animated? }"},
      {"ref.setPlacement({ mode: 'maximized', bounds: { origin: { x: 5, y: 6 }, size: { width: 7, height: 8 } } })",
       "2:11 mode=1 5,6 7x8"},
      {"ref.setPlacement({ bounds: { origin: { x: 0, y: 0 }, size: { width: 7, height: 8 } } })",
       "2:11 mode=0 0,0 7x8"},
      {"ref.setPlacement({ mode: 'maximized' })", "WindowRef.setPlacement: `bounds` is missing"},
      {"ref.setPlacement(5)", "WindowRef.setPlacement: expected an object, got 5"},
      {"ref.setPlacement({ mode: 'tall', bounds: {} })",
       R"(WindowRef.setPlacement: `mode`: expected one of "normal" | "maximized" | "fullScreen", got "tall")"},
      {"ref.center(); ref.center('left'); ref.center({ display: null })", "2:12 display=- | 2:12 display=- | 2:12 display=-"},
      {"ref.center({ display: '00000000000000a1' })", "2:12 display=a1"},
      {"ref.center({ display: 'zz' })", R"(WindowRef.center: expected a display id, got "zz")"},
      {"ref.requestAttention(); ref.requestAttention({ critical: 1 })", "2:13 not critical | 2:13 critical"},
      {"ref.set({})", ""},
      {"ref.set({ title: 'T' })", "1:0 title=T"},
      {"ref.set(5)", "WindowRef.set: expected an object of window attributes, got 5"},
      // A method taken off its object works the same.
      {"const { focus } = ref; focus()", "2:4"},
      {"ref.on('focus', () => {})",
       R"(WindowRef.on: the event is "closePress", "close", "focusChange", "modeChange", "boundsChange" or "displayChange")"},
      {"ref.on(42, () => {})",
       R"(WindowRef.on: the event is "closePress", "close", "focusChange", "modeChange", "boundsChange" or "displayChange")"},
      {"ref.on(Symbol('close'), () => {})",
       R"(WindowRef.on: the event is "closePress", "close", "focusChange", "modeChange", "boundsChange" or "displayChange")"},
      {"ref.on('close', 5)", "WindowRef.on: the listener is a function"},
      {"Window.get(Symbol('a'))", "Window.get: the id is a string"},
  };
  // Tells the two uses of `sent` apart. The error messages in the table begin with `Window`, while
  // the request texts begin with a digit or are empty, so a new case has to keep to this.
  const auto is_error = [](std::string_view sent) { return sent.starts_with("Window"); };
  // The modules of the cases import nothing, and one of them calls `Window.get`, so `Window` has
  // to be a global.
  run_module("import { Window } from 'qel/desktop'; globalThis.Window = Window; globalThis.out = 1;");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(run_module(std::string("let m = 'sent'; try { ") + c.call +
                         "; } catch (e) { m = e.constructor.name + ': ' + e.message; } globalThis.out = m;"),
              std::string("ok: ") + (is_error(c.sent) ? std::string("TypeError: ") + c.sent : "sent"));
    // Read in every round, also after an expected error, so that a request from one case cannot
    // turn up in the text of the next.
    const std::string sent = requests_text();
    if (!is_error(c.sent)) EXPECT_EQ(sent, c.sent);
    else EXPECT_EQ(sent, "") << "nothing is sent after an error";
  }
  // `length` is the number of parameters a function declares: `center` says 1 although it can be
  // called with none, and `on` takes the event and the listener.
  EXPECT_EQ(run_module("globalThis.out = [ref.state.length, ref.set.length, ref.on.length, ref.center.length].join();"),
            "ok: 0,1,2,1");
}

// The expected text in order: the window is listed while open; both close listeners ran once, in
// the order they were added and without an argument, although `close` was called twice; the effect
// saw null, `a` and null again, so `Window.get` follows both the opening and the closing. The
// removed focus listener is not heard, and calling `off` twice does no harm. A closed window's
// state joins as nothing, and its title bar measures zero.
TEST_F(WindowOpenTest, ClosingRunsTheCloseListenersOnceAndForgetsTheWindow) {
  ASSERT_EQ(run_module("import { Window, windows } from 'qel/desktop';"
                       "import { effect } from 'qel';"
                       "globalThis.heard = []; globalThis.gets = [];"
                       "effect(() => gets.push(String(Window.get('a') && Window.get('a').id)));"
                       "globalThis.ref = Window.open(() => null, { id: 'a' });"
                       "ref.on('close', (e) => heard.push('close ' + e));"
                       "ref.on('close', () => heard.push('second'));"
                       "const off = ref.on('focusChange', () => heard.push('focus'));"
                       "off(); off();"
                       "globalThis.listed = windows().map((w) => w.id).join();"
                       "ref.close();"
                       "ref.close();"
                       "globalThis.out = [listed, heard.join(), gets.join(), ref.state(), JSON.stringify(ref.titleBar()),"
                       "  windows().length, Window.get('a')].join(' / ');"),
            "ok: a / close undefined,second / null,a,null /  / {\"height\":0,\"left\":0,\"right\":0} / 0 / ");
  // The table of listeners is emptied with the window, so the script's functions are not held on
  // to after the close.
  EXPECT_TRUE(context_state().windows.listeners.borrow()->empty());
  // Opening queued the open request; the close takes the node from under
  // the root (the core closes the window), and sends nothing to the
  // window itself.
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].second.form, messages::kOpenWindowForm);
  // Commands to the closed window go nowhere.
  EXPECT_EQ(run_module("ref.focus(); ref.set({ title: 'x' }); globalThis.out = 1;"), "ok: 1");
  EXPECT_TRUE(desktop_requests().empty());
}

// The effect and the listeners write to one list, so the text also shows their order. The
// `modeChange` listener is there to stay silent: no event here changes the mode.
TEST_F(WindowOpenTest, TheFirstStateIsStoredAndTheSecondTellsWhatChanged) {
  ASSERT_EQ(run_module("import { Window, focusedWindow } from 'qel/desktop';"
                       "import { effect } from 'qel';"
                       "globalThis.heard = [];"
                       "globalThis.a = Window.open(() => null, { id: 'a' });"
                       "globalThis.b = Window.open(() => null, { id: 'b' });"
                       "b.on('focusChange', (e) => heard.push('focus ' + e.focused));"
                       "b.on('modeChange', () => heard.push('mode'));"
                       "effect(() => { const f = focusedWindow(); heard.push('focused ' + (f && f.id)); });"
                       "globalThis.out = 1;"),
            "ok: 1");
  // The effect ran once when it was made, which is the first `focused null`. The second one comes
  // from this event: a state has arrived, but still no window has the focus.
  send_state(window_number("b"), false);
  EXPECT_EQ(run_module("globalThis.out = heard.join() + ' ' + b.state().focused;"), "ok: focused null,focused null false")
      << "the first report changes the state and tells no listener";
  // Now there is a stored state to compare with, and only `focused` differs, so only the focus
  // listener is told. The effect on `focusedWindow` runs before it.
  send_state(window_number("b"), true);
  EXPECT_EQ(run_module("globalThis.out = heard.join();"), "ok: focused null,focused null,focused b,focus true");
}

// `b.parent` is the same object that opening `a` returned, not a copy. `c` names a window that is
// not open and `a` names none, so both parents are null, which `join` prints as nothing. Opening
// `a` again gives the first ref back, and neither the throwing component nor the wrong `kind`
// comes into play.
TEST_F(WindowOpenTest, ParentsAreWindowRefsOfOpenWindows) {
  EXPECT_EQ(run_module("import { Window } from 'qel/desktop';"
                       "const a = Window.open(() => null, { id: 'a' });"
                       "const b = Window.open(() => null, { id: 'b', parent: a });"
                       "const c = Window.open(() => null, { id: 'c', parent: 'gone' });"
                       "const again = Window.open(() => { throw new Error('not run'); }, { id: 'a', kind: 'bogus' });"
                       "globalThis.out = [b.parent === a, c.parent, again === a, a.parent].join();"),
            "ok: true,,true,");
  const auto requests = desktop_requests();
  // Three open requests, then the focus request of the repeated id.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].second.open->options.parent, "gone") << "the options keep the id";
  EXPECT_EQ(requests[3].second.inner, messages::kFocusWindow);
}

// The listener is added while the component renders, so the window must already be known to
// `currentWindow` by then. When the component throws, the close listeners run before the exception
// leaves `Window.open`: `heard` is already `close` when the catch adds ` broken`.
TEST_F(WindowOpenTest, AThrowingComponentLeavesNoWindowAndItsCloseListenersHearIt) {
  EXPECT_EQ(run_module("import { Window, currentWindow } from 'qel/desktop';"
                       "let heard = 'nothing';"
                       "try {"
                       "  Window.open(() => { currentWindow().on('close', () => { heard = 'close'; });"
                       "                      throw new Error('broken'); }, { id: 'a' });"
                       "} catch (e) { heard += ' ' + e.message; }"
                       "globalThis.out = heard + ' ' + Window.get('a');"),
            "ok: close broken null");
}

// `mount` renders in the main window, so its component sees the id `main` with `implicit` true. In
// the opened window two calls give the same ref, and its state is null because no state event has
// come yet. The last call is made with nothing rendering, and it throws.
TEST_F(WindowOpenTest, TheCurrentWindowIsTheOneAComponentRendersIn) {
  EXPECT_EQ(run_module("import { Window, currentWindow, windowState, titleBar } from 'qel/desktop';"
                       "import { mount } from 'qel';"
                       "let seen = [];"
                       "mount(() => { const w = currentWindow(); seen.push(w.id + ':' + w.implicit); return null; });"
                       "const a = Window.open(() => {"
                       "  seen.push(currentWindow() === currentWindow(), String(windowState()),"
                       "            JSON.stringify(titleBar()));"
                       "  return null;"
                       "}, { id: 'a' });"
                       "let thrown = '';"
                       "try { currentWindow(); } catch (e) { thrown = e.constructor.name + ': ' + e.message; }"
                       "globalThis.out = seen.join(' ') + ' / ' + thrown;"),
            "ok: main:true true null {\"height\":0,\"left\":0,\"right\":0} / TypeError: currentWindow() reads the "
            "window a component renders in: call it while rendering and keep the WindowRef it returns");
}

TEST_F(WindowOpenTest, OffTheDesktopTheQueriesAnswerForTheOneWindow) {
  // Set before the module runs, because the module reads `isAvailable` and opens a window right
  // away. The wrong `kind` goes unmentioned in the error, so the platform is checked before the
  // options.
  context_state().platform_description.index = 1;  // android
  EXPECT_EQ(run_module("import { Window, windows, windowState, titleBar, isAvailable } from 'qel/desktop';"
                       "let m = '';"
                       "try { Window.open(() => null, { id: 'a', kind: 'bogus' }); } catch (e) { m = e.code + ' ' + e.message; }"
                       "const all = windows();"
                       "globalThis.out = [isAvailable, all.length, all[0].id, all[0].main, windowState(),"
                       "  JSON.stringify(titleBar()), m].join(' / ');"),
            "ok: false / 1 / main / true /  / {\"height\":0,\"left\":0,\"right\":0} / ERR_FEATURE_UNAVAILABLE_ON_PLATFORM "
            "Window.open: windows of the app's own open on the desktops (`isAvailable`)");
  // The one window takes commands.
  EXPECT_EQ(run_module("import { windows } from 'qel/desktop'; windows()[0].focus(); globalThis.out = 1;"), "ok: 1");
  const auto requests = desktop_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The focus request of the one window is addressed to number 1, although no `Window.open` has
  // succeeded.
  EXPECT_EQ(requests[0].first, 1u);
}

// The refusal is a plain Error, not a TypeError, and carries fields of its own: the code, the
// permission, and as `resource` the id that was asked for.
TEST_F(WindowOpenTest, WithoutTheWindowsGrantOpeningIsRefused) {
  qel_core::access::Capabilities none = qel_core::access::allow_all_capabilities();
  // Starting from all grants and taking away just this one leaves the missing windows grant as the
  // only difference.
  none.windows.reset();
  host().shared->services.capabilities = qel_core::access::share_grants(none);
  EXPECT_EQ(run_module("import { Window } from 'qel/desktop';"
                       "let m = '';"
                       "try { Window.open(() => null, { id: 'a' }); }"
                       "catch (e) { m = [e.constructor.name, e.code, e.permission, e.resource, e.message].join(' / '); }"
                       "globalThis.out = m + ' / ' + Window.get('a');"),
            "ok: Error / ERR_ACCESS_DENIED / windows / a / Window.open: windows of the app's own are not granted by "
            "capabilities.windows / null");
  // Together with the null from `Window.get`, this shows that the refusal comes before the window
  // is entered or a request is queued.
  EXPECT_TRUE(desktop_requests().empty());
}

}  // namespace
}  // namespace qel_js::ui::desktop_window
