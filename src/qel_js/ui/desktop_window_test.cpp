#include "qel_js/ui/desktop_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"

namespace qel_js::ui::desktop_window {
namespace {

namespace messages = qel_core::messages;

class WindowOpenTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
  }
  // The desktop requests queued since the last call.
  std::vector<std::pair<uint32_t, messages::WindowCommand>> desktop_requests() {
    std::vector<std::pair<uint32_t, messages::WindowCommand>> out;
    for (const messages::OpRecord& op : host().shared->pending_ops.take()) {
      const auto* command = op.get_if<messages::ViewCommand>();
      if (command == nullptr || command->kind != messages::ViewCommandKind::Desktop) continue;
      if (const auto* window = std::get_if<messages::WindowCommand>(&command->data)) {
        out.emplace_back(command->node, *window);
      }
    }
    return out;
  }
};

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
    EXPECT_EQ(run_module(std::string("import { Window } from 'qel/desktop'; let m = 'no error';"
                                     "try { ") +
                         c.call + "; } catch (e) { m = e.constructor.name + ': ' + e.message; } globalThis.out = m;"),
              std::string("ok: TypeError: ") + c.message);
  }
  EXPECT_TRUE(desktop_requests().empty());
}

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
  ASSERT_TRUE(open.open && open.attributes);
  EXPECT_EQ(open.attributes->title, "About");
  EXPECT_EQ(open.attributes->resizable, 0);
  ASSERT_TRUE(open.attributes->min_size.has_value());  // given: cleared
  EXPECT_FALSE(open.attributes->min_size->has_value());
  ASSERT_TRUE(open.attributes->progress && *open.attributes->progress);
  EXPECT_EQ((*open.attributes->progress)->value, 0.5f);
  EXPECT_EQ(open.attributes->max_size, std::nullopt);  // not given
  const messages::WindowOptions& options = open.open->options;
  EXPECT_EQ(options.id, "about");
  EXPECT_EQ(options.kind, 1);
  EXPECT_EQ(options.parent, "main");
  EXPECT_TRUE(options.modal);
  EXPECT_EQ(options.default_size, (messages::WindowSizeRecord{240, 160}));
  ASSERT_TRUE(options.default_position);
  EXPECT_EQ(options.default_position->kind, messages::WindowPosition::Kind::ParentCenter);
  EXPECT_EQ(options.default_mode, std::optional<std::uint8_t>(1));
  EXPECT_EQ(options.display, std::optional<std::uint64_t>(0xa1));
  EXPECT_TRUE(options.restore_bounds);
  EXPECT_FALSE(open.open->parent);
  // The scope the component was rendered under goes with the request, for
  // the core to bind the window to.
  EXPECT_TRUE(open.open->scope.has_value());
  // The second open of the id focuses the window the first made.
  EXPECT_EQ(requests[1].first, node);
  EXPECT_EQ(requests[1].second.form, messages::kWindowRequestForm);
  EXPECT_EQ(requests[1].second.inner, messages::kFocusWindow);
}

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
  EXPECT_EQ(requests[0].second.form, messages::kOpenWindowForm);
}

}  // namespace
}  // namespace qel_js::ui::desktop_window
