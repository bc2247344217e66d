/*
 * Sends WM_COPYDATA messages to a window that carries the launch subclass and checks two things:
 * the number the sender gets back and the events that reach the engine. The fixture builds a main
 * surface with a real window, links an engine receiver to it and fills the process-wide run state
 * with one declared scheme and one declared extension. Tests call deliver() for the answer and
 * then seen() for the events. A refused payload must show both an answer of 0 and no event, so
 * most tests check the pair.
 */
#include "qel_platform_windows/linking/launch_routing.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/instance/instance.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/linking/hand_over.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::linking {
namespace {

namespace rec = qel_core::records;

// One element event as the engine link got it: its kind and what it
// carried (the window code, the JSON text, the URL).
struct Seen {
  rec::EventKind kind;
  std::string detail;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Copies exactly the bytes of the view, without a terminator, so a test can place a NUL in a
// payload on purpose.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class LaunchRouting : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    app::run_state() = {};
    surface_ = surface_with_window();
    engine_.emplace(link_engine(*surface_));
    hwnd_ = surface_->window_cell->get();
    ASSERT_TRUE(install_launch_routing(hwnd_));
    app::RunState& state = app::run_state();
    state.main_surface = surface_;
    state.declared_schemes = {"myapp"};
    state.declared_file_types.emplace_back();
    state.declared_file_types.back().extensions = {"note"};
    std::ofstream(dir_.path() / "todo.note") << "x";
  }
  // The run state goes first because it holds a reference to the surface; the fixture's own
  // reference is then dropped before the base class tears down.
  void TearDown() override {
    app::run_state() = {};
    engine_.reset();
    surface_.reset();
    UiFixture::TearDown();
  }

  // The CopyData and the payload need to live just until send_message returns, because the return
  // value is already the window's answer. An empty payload is sent as a null pointer with size 0.
  os::window::LResult deliver(uint32_t tag, const std::vector<uint8_t>& payload) {
    os::instance::CopyData data{tag, static_cast<uint32_t>(payload.size()), payload.empty() ? nullptr : payload.data()};
    return os::window::send_message(hwnd_, os::window::WM_COPYDATA, 0, reinterpret_cast<os::window::LParam>(&data));
  }

  // Drains the receiver, so each call returns what arrived since the previous one; the loop over
  // refused records depends on that. Messages that are not element events are skipped, and each
  // element event must target the root node.
  std::vector<Seen> seen() {
    std::vector<Seen> out;
    while (auto event = engine_->try_recv()) {
      const auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload);
      if (element == nullptr) continue;
      const rec::ElementEvent& e = element->event;
      EXPECT_EQ(e.target, rec::kRootNode);
      Seen s{e.kind, {}};
      if (const auto* window = std::get_if<rec::WindowEvent>(&e.payload)) s.detail = std::to_string(window->code);
      if (const auto* text = std::get_if<rec::TextPayload>(&e.payload)) s.detail = text->text;
      if (const auto* fields = std::get_if<rec::FieldList>(&e.payload)) {
        EXPECT_EQ(fields->fields.size(), 1u) << "only the url";
        if (const std::string* url = fields->find<std::string>("url")) s.detail = *url;
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  qel_engine::testing::TempDir dir_;
  surface::SurfaceRef surface_;
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> engine_;
  os::window::Hwnd hwnd_;
};

TEST_F(LaunchRouting, AWholeLaunchIsAnnouncedHandedOverAndItsLinksFollow) {
  const std::string cwd = dir_.path().string();
  const std::vector<std::string> args{"--flag", "todo.note", "MYAPP:x", "other:y"};
  EXPECT_EQ(deliver(kTagWholeLaunch, whole_launch_payload(args, cwd)), 1);
  const std::string record = R"({"args":["--flag","todo.note","MYAPP:x","other:y"],"cwd":")" + cwd + "\"}";
  EXPECT_EQ(seen(), (std::vector<Seen>{{rec::EventKind::Window, "4"},
                                       {rec::EventKind::SecondInstance, record},
                                       {rec::EventKind::UrlScheme, "file://" + cwd + "/todo.note"},
                                       {rec::EventKind::UrlScheme, "MYAPP:x"}}));
}

TEST_F(LaunchRouting, OnlyWhiteSpaceMayFollowTheRecord) {
  struct Case {
    std::string payload;
    os::window::LResult answer;
  };
  const std::string ok = R"({"args":["myapp:a"],"cwd":""})";
  // A NUL after the record counts as other text, not as white space. The last four cases have
  // nothing after the record but fail on its shape: args as a text, a number inside args, an array
  // at the top, and a record cut off early.
  const Case cases[] = {
      {ok + "\n", 1},
      {ok + " \t\r\n", 1},
      {ok + "x", 0},
      {ok + "}", 0},
      {ok + std::string(1, '\0'), 0},
      {R"({"args":"myapp:a","cwd":""})", 0},
      {R"({"args":[1],"cwd":""})", 0},
      {R"(["myapp:a"])", 0},
      {"{\"args\":[\"myapp:a\"", 0},
  };
  for (const Case& c : cases) {
    // An accepted record gives three events: the window code, the second instance and the URL
    // myapp:a.
    EXPECT_EQ(deliver(kTagWholeLaunch, bytes_of(c.payload)), c.answer) << c.payload;
    // A refused record is passed on: the window's own procedure answers and
    // the application hears nothing.
    EXPECT_EQ(seen().size(), c.answer == 1 ? 3u : 0u) << c.payload;
  }
}

TEST_F(LaunchRouting, ALaunchItemIsDeliveredAsItCame) {
  // The scheme is not declared, yet the text arrives: a launch item is not filtered as the
  // arguments of a whole launch are.
  EXPECT_EQ(deliver(kTagLaunchItem, launch_item_payload("other:not-declared")), 1);
  EXPECT_EQ(seen(), (std::vector<Seen>{{rec::EventKind::Window, "4"}, {rec::EventKind::UrlScheme, "other:not-declared"}}));
  // An odd last byte is left out; an unpaired surrogate is replaced.
  std::vector<uint8_t> odd = launch_item_payload("ab");
  odd.push_back('c');
  EXPECT_EQ(read_launch_item(odd), "ab");
  // 3D D8 is the high surrogate D83D, and the z after it is no low surrogate, so U+FFFD (EF BF BD)
  // takes its place and the z is kept.
  EXPECT_EQ(read_launch_item(std::vector<uint8_t>{0x3D, 0xD8, 'z', 0}), "\xEF\xBF\xBDz");
}

TEST_F(LaunchRouting, OtherTagsAndEmptyDataGoToTheWindow) {
  EXPECT_EQ(deliver(0x51454C58, bytes_of("{}")), 0);
  EXPECT_EQ(deliver(kTagLaunchItem, {}), 0);
  EXPECT_EQ(deliver(kTagWholeLaunch, {}), 0);
  // Here lParam itself is null, so there is no CopyData to read at all.
  EXPECT_EQ(os::window::send_message(hwnd_, os::window::WM_COPYDATA, 0, 0), 0);
  EXPECT_TRUE(seen().empty());
}

TEST_F(LaunchRouting, WithoutAMainSurfaceBothAreAnsweredAndDropped) {
  // Just the run state's reference is dropped; surface_ keeps the window alive, so hwnd_ can still
  // receive and engine_ would still show a stray event.
  app::run_state().main_surface.reset();
  qel_testing::CapturingLogger logs;
  EXPECT_EQ(deliver(kTagWholeLaunch, bytes_of(R"({"args":[],"cwd":""})")), 1);
  EXPECT_EQ(deliver(kTagLaunchItem, launch_item_payload("myapp:a")), 1);
  EXPECT_TRUE(seen().empty());
  const std::string warning = std::string("WARN qel_platform_windows::linking: ") + kNoWindowForLaunch;
  EXPECT_EQ(logs.lines, (std::vector<std::string>{warning, warning}));
}

}  // namespace
}  // namespace qel_platform_windows::linking
