// Automation clients end to end: an application runs headless in this
// process through the runner; once its main window has drawn, a client on
// another thread asks the window for its root (WM_GETOBJECT, the call made
// on the UI thread), reads the tree of its page, invokes the button, whose
// onPress in the script changes the button's caption, and reads the
// button's new name once the engine's frame has reached the views: as a
// property and as the name change the client hears. Then it closes the
// main window, which ends the run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/accessibility/accessibility_values.h"
#include "os/accessibility/testing.h"
#include "os/registry/registry.h"
#include "os/testing/env_guard.h"
#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/popup/popup_window_proc.h"
#include "qel_util/utf.h"
#include "runner/entry.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
namespace oa = os::accessibility;
using os::Ref;
using namespace std::chrono_literals;

constexpr std::string_view kScript = R"(
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const clicks = signal(0);
const font = { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 20, color: "#111827" };

function Page() {
  const page = element("view");
  prop(page, "style", { display: "flex", flexDirection: "column", gap: 10, padding: 10, width: "100%", height: "100%" });
  const hello = element("text");
  prop(hello, "style", font);
  insert(hello, "Hello, world");
  insert(page, hello);
  const button = element("view");
  prop(button, "style", { padding: 8, backgroundColor: "#dbeafe" });
  const caption = element("text");
  prop(caption, "style", font);
  insert(caption, () => (clicks() === 0 ? "Click me" : "Clicked!"));
  insert(button, caption);
  prop(button, "onPress", () => clicks.set(clicks() + 1));
  insert(page, button);
  return page;
}

mount(Page);
)";

std::mutex main_mutex;
w::Hwnd main_window{};
// The first overlay window (class QelPopup) a message was retrieved for.
w::Hwnd popup_window{};

bool is_popup(w::Hwnd hwnd) {
  return w::get_class_long(hwnd, w::GCLP_WNDPROC) ==
         reinterpret_cast<int64_t>(&qel_platform_windows::popup::popup_window_proc);
}

w::LResult find_main_window(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && msg->hwnd) {
    if (auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd); data && data->main) {
      std::lock_guard lock(main_mutex);
      main_window = msg->hwnd;
    } else if (is_popup(msg->hwnd)) {
      std::lock_guard lock(main_mutex);
      if (!popup_window) popup_window = msg->hwnd;
    }
  }
  return w::call_next_hook(code, wparam, lparam);
}

// What the client saw.
struct Seen {
  std::string first_tree;
  os::HResult invoked{-1};
  std::string name_after;
  std::vector<std::pair<std::string, std::string>> name_changes;  // (old, new) on the button
  std::string last_tree;
};

std::string utf8_of(const oa::Variant& v) {
  const std::u16string* text = std::get_if<std::u16string>(&v);
  return text ? qel_util::utf::utf16_to_utf8_lossy(*text) : std::string("(none)");
}

std::string name_of(oa::testing::Client& client, oa::Provider& p) {
  auto v = client.property(p, oa::UIA_NamePropertyId);
  return v ? utf8_of(*v) : std::string("(none)");
}

// The name changes the client heard on the element with this runtime id.
std::vector<std::pair<std::string, std::string>> name_changes(oa::testing::Client& client,
                                                              const std::vector<std::int32_t>& runtime_id) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : client.events()) {
    if (e.event_id == oa::UIA_AutomationPropertyChangedEventId && e.property_id == oa::UIA_NamePropertyId &&
        e.runtime_id == runtime_id) {
      out.emplace_back(utf8_of(e.old_value), utf8_of(e.new_value));
    }
  }
  return out;
}

// The main window once the hook saw it; none when the deadline passed.
w::Hwnd wait_for_main_window(std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(main_mutex);
      if (main_window) return main_window;
    }
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

// The client's tree once it holds `text`, or as it stood at the deadline.
std::string tree_holding(oa::testing::Client& client, std::string_view text,
                         std::chrono::steady_clock::time_point deadline) {
  std::string tree;
  while (std::chrono::steady_clock::now() < deadline) {
    tree = client.dump_tree();
    if (tree.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  return tree;
}

// The client's side: everything it asks goes to the UI thread as a sent
// call. The button is the last of the root's elements. Each wait is
// bounded; the main window is closed in every case.
void drive(Seen& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const w::Hwnd hwnd = wait_for_main_window(deadline);
  if (!hwnd) return;
  {
    oa::testing::Client client(hwnd);
    // The page's first frame reaches the views.
    seen.first_tree = tree_holding(client, "button \"Click me\"", deadline);
    auto root = client.root();
    if (root && *root) {
      auto top = client.children(**root);
      Ref<oa::Provider> button;
      if (top) {
        for (const auto& p : *top) {
          auto type = client.property(*p, oa::UIA_ControlTypePropertyId);
          const std::int32_t* control = type ? std::get_if<std::int32_t>(&*type) : nullptr;
          if (control != nullptr && *control == oa::UIA_ButtonControlTypeId) button = p;
        }
      }
      if (button) {
        const std::vector<std::int32_t> id = client.runtime_id(*button).value_or(std::vector<std::int32_t>{});
        seen.invoked = client.invoke(*button);
        while (std::chrono::steady_clock::now() < deadline) {
          seen.name_after = name_of(client, *button);
          seen.name_changes = name_changes(client, id);
          if (seen.name_after == "Clicked!" && !seen.name_changes.empty()) break;
          std::this_thread::sleep_for(20ms);
        }
      }
    }
    seen.last_tree = client.dump_tree();
  }
  (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
}

// The client of the first overlay window: its tree once the overlay's
// text reached it; the main window is closed in every case.
void drive_popup(Seen& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  w::Hwnd main{}, popup{};
  while ((!main || !popup) && std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(main_mutex);
      main = main_window;
      popup = popup_window;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (popup) {
    oa::testing::Client client(popup);
    seen.first_tree = tree_holding(client, "Counts your clicks", deadline);
  }
  if (main) (void)w::post_message(main, w::WM_CLOSE, 0, 0);
}

// The orientation of each toolbar in the tree, depth first: "vertical",
// "horizontal" or "none".
void toolbar_orientations(oa::testing::Client& client, oa::Provider& p, std::vector<std::string>& out) {
  auto type = client.property(p, oa::UIA_ControlTypePropertyId);
  const std::int32_t* control = type ? std::get_if<std::int32_t>(&*type) : nullptr;
  if (control != nullptr && *control == oa::UIA_ToolBarControlTypeId) {
    auto v = client.property(p, oa::UIA_OrientationPropertyId);
    const std::int32_t* o = v ? std::get_if<std::int32_t>(&*v) : nullptr;
    out.push_back(o == nullptr                                ? "none"
                  : *o == oa::OrientationType_Vertical        ? "vertical"
                  : *o == oa::OrientationType_Horizontal      ? "horizontal"
                                                              : "other");
  }
  if (auto children = client.children(p)) {
    for (const auto& child : *children) toolbar_orientations(client, *child, out);
  }
}

// Reads the toolbars' orientations once the page's toggles are there
// (`first_tree`, with the orientations joined by spaces in `name_after`);
// the main window is closed in every case.
void drive_toolbars(Seen& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const w::Hwnd hwnd = wait_for_main_window(deadline);
  if (!hwnd) return;
  {
    oa::testing::Client client(hwnd);
    seen.first_tree = tree_holding(client, "\"last\"", deadline);
    std::vector<std::string> orientations;
    if (auto root = client.root(); root && *root) toolbar_orientations(client, **root, orientations);
    for (const std::string& o : orientations) seen.name_after += (seen.name_after.empty() ? "" : " ") + o;
  }
  (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
}

// Reads the tree until the app's own label stands on the button; the main
// window is closed in every case.
void drive_app_label(Seen& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const w::Hwnd hwnd = wait_for_main_window(deadline);
  if (!hwnd) return;
  {
    oa::testing::Client client(hwnd);
    seen.first_tree = tree_holding(client, "button \"Save the file\"", deadline);
  }
  (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
}

// Compiles the folder's main.js into its bundle.
bool compiled(const fs::path& app_dir) {
  const std::string compile = fmt::format("'{}' -o '{}' -n main.js '{}' 2>&1", QEL_QELC_PATH,
                                          (app_dir / "bundle.qelc").string(), (app_dir / "main.js").string());
  return std::system(compile.c_str()) == 0;
}

// Runs the application in `app_dir` headless with the client driving it.
Seen run_with_client(const fs::path& app_dir, void (*driver)(Seen&) = drive) {
  qel_engine::testing::TempDir scratch;
  os::testing::EnvGuard env;
  env.set("QEL_APP_DIR", app_dir.string());
  env.set("QEL_OS_BACKEND", "headless");
  env.set("QEL_OS_FRAMES_DIR", (scratch.path() / "frames").string());
  env.set("QEL_REGISTRY_FILE", (scratch.path() / "registry.json").string());
  env.unset("QEL_CLOSE_AFTER_FRAMES");
  env.unset("QEL_RESTART_AFTER");
  env.unset("QEL_FPS");
  fs::create_directories(scratch.path() / "frames");
  os::registry::reset_for_testing();
  qel_engine::start::reset_for_testing();
  oa::testing::reset_for_testing();
  {
    std::lock_guard lock(main_mutex);
    main_window = {};
    popup_window = {};
  }

  Seen seen;
  std::thread client([&] { driver(seen); });
  const EntryResult result = run_entry({"qel-runner"}, [](UiStart start) {
    EXPECT_TRUE(w::set_windows_hook(w::WH_GETMESSAGE, find_main_window));
    ui_thread_main(std::move(start));
  });
  client.join();
  oa::testing::reset_for_testing();
  EXPECT_EQ(result.status, 0);
  return seen;
}

TEST(AccessibilityRun, AClientReadsThePageInvokesTheButtonAndReadsItsNewName) {
  qel_engine::testing::TempDir app;
  std::ofstream(app.path() / "main.js") << kScript;
  std::ofstream(app.path() / "app.json")
      << R"({"id": "dev.qel.a11y", "name": "Access", "window": {"title": "Access", "defaultSize": {"width": 240, "height": 120}}})";
  ASSERT_TRUE(compiled(app.path()));

  const Seen seen = run_with_client(app.path());
  // The window, its text and its button, whose caption is its name.
  EXPECT_NE(seen.first_tree.find("window \"Access\""), std::string::npos) << seen.first_tree;
  EXPECT_NE(seen.first_tree.find("\n  text \"Hello, world\""), std::string::npos) << seen.first_tree;
  EXPECT_NE(seen.first_tree.find("\n  button \"Click me\""), std::string::npos) << seen.first_tree;
  EXPECT_EQ(seen.first_tree.find("\n    "), std::string::npos) << "the caption is no element: " << seen.first_tree;
  EXPECT_EQ(seen.invoked, oa::S_OK);
  EXPECT_EQ(seen.name_after, "Clicked!") << seen.last_tree;
  EXPECT_EQ(seen.name_changes, (std::vector<std::pair<std::string, std::string>>{{"Click me", "Clicked!"}}));
}

// The hello example: its greeting, its button with two captions of which
// the script shows one, and its scroll view of lines. Invoking the button
// shows the other caption; the client hears the button's name change.
TEST(AccessibilityRun, TheHelloExamplesButtonIsRenamedWhenItIsInvoked) {
  const Seen seen = run_with_client(QEL_HELLO_APP_DIR);
  EXPECT_NE(seen.first_tree.find("\n  text \"Hello, world\""), std::string::npos) << seen.first_tree;
  EXPECT_NE(seen.first_tree.find("\n  button \"Click me\""), std::string::npos) << seen.first_tree;
  EXPECT_EQ(seen.invoked, oa::S_OK);
  EXPECT_EQ(seen.name_after, "Clicked!") << seen.last_tree;
  EXPECT_EQ(seen.name_changes, (std::vector<std::pair<std::string, std::string>>{{"Click me", "Clicked!"}}))
      << seen.last_tree;
}

// An overlay that shows in a window of its own is a root of its own: a
// client that starts from hello's tooltip window reads the tooltip's text.
TEST(AccessibilityRun, AClientStartingFromTheHelloTooltipsWindowReadsItsText) {
  const Seen seen = run_with_client(QEL_HELLO_APP_DIR, drive_popup);
  EXPECT_NE(seen.first_tree.find("\"Counts your clicks\""), std::string::npos) << seen.first_tree;
  EXPECT_EQ(seen.first_tree.find("error"), std::string::npos) << seen.first_tree;
}

// A toggle group standing alone is a toolbar that announces the axis it
// was made with, and none without one.
TEST(AccessibilityRun, AStandAloneToggleGroupAnnouncesItsAxis) {
  qel_engine::testing::TempDir app;
  std::ofstream(app.path() / "main.js") << R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Toggle, ToggleGroup } from "qel/base";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", gap: 10, padding: 10 });
  const toggle = (label) => Toggle({ accessibilityLabel: label, children: element("view") });
  insert(page, ToggleGroup({ axis: "vertical", children: [toggle("top"), toggle("bottom")] }));
  insert(page, ToggleGroup({ axis: "horizontal", children: [toggle("left")] }));
  insert(page, ToggleGroup({ children: [toggle("last")] }));
  return page;
});
)";
  std::ofstream(app.path() / "app.json")
      << R"({"id": "dev.qel.a11y.toggles", "name": "Toggles", "window": {"title": "Toggles", "defaultSize": {"width": 240, "height": 200}}})";
  ASSERT_TRUE(compiled(app.path()));
  const Seen seen = run_with_client(app.path(), drive_toolbars);
  EXPECT_EQ(seen.name_after, "vertical horizontal none") << seen.first_tree;
}

// A label the app sets on a library Button's element, as a prop of the
// element itself, is the button's name: the app's props over the
// component host's own reach the node.
TEST(AccessibilityRun, AnAppsLabelOnALibraryButtonNamesIt) {
  qel_engine::testing::TempDir app;
  std::ofstream(app.path() / "main.js") << R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Button } from "qel/base";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", padding: 10 });
  const caption = element("text");
  insert(caption, "Save");
  const button = Button({ children: caption });
  prop(button, "accessibilityLabel", "Save the file");
  insert(page, button);
  return page;
});
)";
  std::ofstream(app.path() / "app.json")
      << R"({"id": "dev.qel.a11y.label", "name": "Label", "window": {"title": "Label", "defaultSize": {"width": 240, "height": 120}}})";
  ASSERT_TRUE(compiled(app.path()));
  const Seen seen = run_with_client(app.path(), drive_app_label);
  EXPECT_NE(seen.first_tree.find("button \"Save the file\""), std::string::npos) << seen.first_tree;
}

}  // namespace
}  // namespace runner
