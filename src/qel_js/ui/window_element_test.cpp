/*
 * Runs `Window` from real script modules and checks it from three sides: the text a module leaves
 * in `globalThis.out`, the desktop requests waiting in the op queue, and the window table in the
 * context state. `kMounted` puts its signals, arrays and `unmount` on `globalThis`, so later
 * `run_module` calls of the same test act on the component that is still mounted. Tests that count
 * requests depend on the queue being emptied by each `requests()` call. Window counts include the
 * main window, so on the desktop a closed element leaves 1 and an open one 2.
 */
#include "qel_js/ui/window_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/events.h"
#include "qel_js/ui/window.h"

namespace qel_js::ui::window_element {
namespace {

namespace messages = qel_core::messages;

// A `<Window>` rendered by a mount: `open` follows the signal `isOpen`,
// `title` the signal `title`, `kind` the signal `kind`; `onOpenChange`
// notes {open, reason} in `changes`; `ref` keeps the window's `WindowRef`
// in `refs`.
constexpr const char* kMounted = R"(
import { mount, signal } from "qel";
import { Window } from "qel/desktop";
import { element } from "qel:rt";
globalThis.isOpen = signal(true);
globalThis.title = signal("One");
globalThis.kind = signal("dialog");
globalThis.changes = [];
globalThis.refs = [];
globalThis.unmount = mount(() => Window({
  id: "w",
  get open() { return isOpen(); },
  get title() { return title(); },
  get kind() { return kind(); },
  onOpenChange: (e) => { changes.push(e.open + ":" + e.reason); },
  ref: (r) => refs.push(r),
  get children() { return element("view"); },
}));
globalThis.out = refs.length;
)";

class WindowElementTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
  }
  // The desktop requests queued since the last call: "open", "attributes
  // <title>" or "request <inner>".
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    // `take()` empties the queue, which is why a test can call `requests()` and drop the result to
    // forget what mounting sent.
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      // The queue also carries ops that have nothing to do with windows; they are skipped, so the
      // expected lists hold window commands alone.
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      const auto* c = std::get_if<messages::WindowCommand>(&command->data);
      if (c == nullptr) continue;
      // `open` is dereferenced for this form only; `attributes` is null-checked below, and a patch
      // without a title reads "attributes -".
      if (c->form == messages::kOpenWindowForm) out.push_back("open " + c->open->options.id);
      if (c->form == messages::kSetAttributesForm)
        out.push_back("attributes " + (c->attributes ? c->attributes->title.value_or("-") : "-"));
      if (c->form == messages::kWindowRequestForm) out.push_back("request " + std::to_string(c->inner));
    }
    return out;
  }
  size_t open_windows() { return context_state().windows.windows.borrow()->size(); }
  uint32_t number_of(const std::string& id) {
    // Gives the number of the first entry with this id. It is needed because the number is chosen
    // when the window opens, while platform events are addressed by number.
    for (const window::WindowEntry& e : *context_state().windows.windows.borrow())
      if (e.id == id) return e.node;
    return 0;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(WindowElementTest, AWindowThatClosesItselfStaysClosedUntilOpenTurnsFalseAndTrue) {
  ASSERT_EQ(run_module(kMounted), "ok: 1");
  // The main window and the element's.
  EXPECT_EQ(open_windows(), 2u);
  EXPECT_EQ(requests(), (Lines{"open w", "attributes One"})) << "the attributes go once more from the effect";
  // One run shows that `close()` finishes before it returns: `onOpenChange` has already noted
  // "false:close" and `state()` already reads null.
  EXPECT_EQ(run_module("refs[0].close(); globalThis.out = changes.join() + ' ' + refs[0].state();"),
            "ok: false:close null");
  EXPECT_EQ(open_windows(), 1u);
  // `title` still changes here while `isOpen` is true. If the memo took that as a reason to open
  // again, `refs` would grow to 2.
  EXPECT_EQ(run_module("title.set('Two'); globalThis.out = refs.length;"), "ok: 1") << "closed: nothing reopens";
  EXPECT_EQ(open_windows(), 1u);
  // Both sets happen in one run, so the false must take effect on its own before the true. The
  // window opens under the same id with a new `WindowRef` object; the old one is not reused.
  EXPECT_EQ(run_module("isOpen.set(false); isOpen.set(true); globalThis.out = [refs.length, refs[1] !== refs[0],"
                       " refs[1].id].join();"),
            "ok: 2,true,w");
  EXPECT_EQ(open_windows(), 2u);
  // The single entry is the one from `refs[0].close()`; turning `open` false and true added none.
  EXPECT_EQ(run_module("globalThis.out = changes.length;"), "ok: 1") << "closing by the props tells nobody";
}

TEST_F(WindowElementTest, APlatformCloseCallsOnOpenChangeWithTheReason) {
  ASSERT_EQ(run_module(kMounted), "ok: 1");
  // The event goes in by window number, as a platform report would. Argument 1 of `kHidden` comes
  // out as the reason "escape".
  host::dispatch_element_event(host(), number_of("w"), 76,
                               qel_core::records::WindowEvent{.code = qel_core::records::WindowEvent::kHidden,
                                                              .argument = 1});
  EXPECT_EQ(run_module("globalThis.out = changes.join();"), "ok: false:escape");
  EXPECT_EQ(open_windows(), 1u);
}

TEST_F(WindowElementTest, AnAttributeChangeSendsOnePatchAndAnOptionChangeNothing) {
  ASSERT_EQ(run_module(kMounted), "ok: 1");
  // Drops "open w" and the first "attributes One", so that the next list holds only what the title
  // change causes.
  requests();
  EXPECT_EQ(run_module("title.set('Two'); globalThis.out = 1;"), "ok: 1");
  EXPECT_EQ(requests(), (Lines{"attributes Two"}));
  // `kind` is an option, read when the window opened. Its change neither sends a request nor
  // closes and reopens the window.
  EXPECT_EQ(run_module("kind.set('panel'); globalThis.out = 1;"), "ok: 1");
  EXPECT_EQ(requests(), Lines{});
  EXPECT_EQ(open_windows(), 2u);
}

TEST_F(WindowElementTest, UnmountingClosesTheWindowAndTellsItsCloseListenersOnce) {
  ASSERT_EQ(run_module(kMounted), "ok: 1");
  // The listener is added through the `WindowRef`, so the two counters tell two paths apart:
  // "close" is heard once, while `changes` stays empty because an unmount is not the window
  // closing itself.
  EXPECT_EQ(run_module("let closes = 0; refs[0].on('close', () => closes++); unmount();"
                       "globalThis.out = closes + ' ' + changes.length;"),
            "ok: 1 0");
  EXPECT_EQ(open_windows(), 1u);
}

TEST_F(WindowElementTest, OpenAndDefaultOpenDecideWhetherTheWindowOpens) {
  // A null `open` counts as not given and leaves the choice to `defaultOpen`, whereas 0 is given
  // and falsy. The text 'yes' is not a boolean, so it is ignored and the default true applies. A
  // given `open` wins over `defaultOpen`.
  const struct {
    const char* props;
    bool opens;
  } cases[] = {
      {"{ id: 'x' }", true},
      {"{ id: 'x', open: 0 }", false},
      {"{ id: 'x', open: 1 }", true},
      {"{ id: 'x', open: null, defaultOpen: false }", false},
      {"{ id: 'x', defaultOpen: 'yes' }", true},
      {"{ id: 'x', open: true, defaultOpen: false }", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    // `off()` runs after the list is read and frees the id 'x'; without it the next case would
    // meet a window that is already open. "main" heads the list in every case.
    ASSERT_EQ(run_module(std::string("import { mount } from 'qel'; import { Window, windows } from 'qel/desktop';"
                                     "const off = mount(() => Window(") +
                         c.props + ")); globalThis.out = windows().map((w) => w.id).join(); off();"),
              std::string("ok: main") + (c.opens ? ",x" : ""));
  }
}

TEST_F(WindowElementTest, ASecondWindowWithTheSameIdRendersNothing) {
  EXPECT_EQ(run_module("import { mount } from 'qel'; import { Window, windows } from 'qel/desktop';"
                       "mount(() => [Window({ id: 'x' }), Window({ id: 'x' })]);"
                       "globalThis.out = windows().map((w) => w.id).join();"),
            "ok: main,x");
  // One request for two elements: the second never reached the point of opening. No attributes
  // request follows, as these props carry no attribute.
  EXPECT_EQ(requests(), (Lines{"open x"}));
}

TEST_F(WindowElementTest, ABadOptionIsTheMemosErrorEvenWhenTheIdIsTaken) {
  // The options are checked before the id is compared with the open windows, so a bad `kind`
  // throws out of `mount` where a good one would only log the warning.
  EXPECT_EQ(run_module("import { mount } from 'qel'; import { Window } from 'qel/desktop';"
                       "let m = 'no error';"
                       "try { mount(() => [Window({ id: 'x' }), Window({ id: 'x', kind: 'bogus' })]); }"
                       "catch (e) { m = e.message; } globalThis.out = m;"),
            R"(ok: <Window>: `kind`: expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got "bogus")");
}

TEST_F(WindowElementTest, OffTheDesktopTheChildrenRenderInPlace) {
  // Set before the module runs, because the component asks for the platform while it renders.
  // Index 1 lies outside the 2 to 4 that count as desktop.
  context_state().platform_description.index = 1;  // android
  EXPECT_EQ(run_module("import { mount, signal } from 'qel'; import { Window, windows } from 'qel/desktop';"
                       "import { element } from 'qel:rt';"
                       "const isOpen = signal(true);"
                       "let child;"
                       "mount(() => Window({ id: 'x', get open() { return isOpen(); },"
                       "  get children() { child = element('view'); return child; } }));"
                       "globalThis.out = windows().length + ' ' + (child !== undefined);"),
            "ok: 1 true");
  // The table holds no entry, not even for the main window, though `windows()` above still lists
  // one to script.
  EXPECT_EQ(open_windows(), 0u);
  EXPECT_EQ(requests(), Lines{});
}

}  // namespace
}  // namespace qel_js::ui::window_element
