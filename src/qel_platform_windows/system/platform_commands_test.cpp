/*
 * Sends commands through the surface's update handler in batches and checks what comes out: close
 * messages in window queues, warning lines in the log, answers to the engine, open dialogs and the
 * frame statistics flag. The free helpers build the updates, and the fixture supplies a surface
 * with a window and a cleared set of reported names. Tests about missing or embedded windows put
 * another handle into the surface's window cell and restore the fixture's handle before they end.
 */
#include "qel_platform_windows/system/platform_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/window/window.h"
#include "os/window/window_values.h"
#include "os/clipboard/testing.h"
#include "os/text/testing.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::system {
namespace {

namespace w = os::window;
namespace vu = qel_core::records;
namespace msg = qel_core::messages;
using msg::ViewCommandKind;

// Addresses the command to the root node and stores the kind as its byte. Commands without an
// operand leave `args` empty.
vu::ViewUpdate command(ViewCommandKind kind, decltype(vu::ViewCommand::args) args = {}) {
  return vu::Command{vu::kRootNode, vu::ViewCommand{msg::to_byte(kind), std::move(args)}};
}

// Only the form is set; the other fields of the request keep their defaults, so these tests depend
// on the form alone.
vu::ViewUpdate desktop(std::uint8_t form) {
  auto request = std::make_shared<const msg::WindowCommand>(msg::WindowCommand{.form = form});
  return command(ViewCommandKind::Desktop, vu::ViewCommand::Boxed(request));
}

class PlatformCommandTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The reported names outlive a test. Without this reset, a name already warned about in an
    // earlier test would log nothing here and the expected line would be missing.
    reset_unsupported_warnings_for_testing();
    surface = surface_with_window();
    // Kept apart from the cell so that a test can swap the cell's handle and still check and
    // restore this one.
    hwnd = surface->window_cell->get();
  }
  void TearDown() override {
    // The surface is released before the base fixture takes its own setup down.
    surface.reset();
    reset_unsupported_warnings_for_testing();
    UiFixture::TearDown();
  }

  // The batch through the surface's update handler, as the engine sends it.
  void apply(std::vector<vu::ViewUpdate> batch) { (void)surface::apply_view_updates(*surface, batch); }

  // The lines of the unsupported-command warnings logged.
  static std::vector<std::string> warnings(const qel_testing::CapturingLogger& log) {
    // Matches on the fixed part of the warning text, so unrelated log lines do not disturb a test.
    // Whole lines are kept in log order, level and target included.
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
      if (line.find("is not supported") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
};

TEST_F(PlatformCommandTest, ExitAppClosesTheMainWindow) {
  apply({command(ViewCommandKind::ExitApp)});
  // The close is expected as one message waiting in the queue; the command requests closing and
  // does not destroy the window itself.
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 1);
}

// An app embedded in a host's window closes the host's top-level window,
// not the embedded one.
TEST_F(PlatformCommandTest, ExitAppOnAnEmbeddedWindowClosesItsTopLevelHost) {
  ASSERT_TRUE(w::register_class({u"PlatformCommandHost", 0, w::def_window_proc}));
  const w::Hwnd host =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, {}}).value();
  // The middle window makes three levels. With only two, the direct parent would also be the
  // top-level window, and closing just the parent would pass unnoticed.
  const w::Hwnd middle =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 300, 200, host}).value();
  const w::Hwnd embedded =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 200, 100, middle}).value();
  surface->window_cell->set(embedded);
  apply({command(ViewCommandKind::ExitApp)});
  EXPECT_EQ(take_queued(host, w::WM_CLOSE), 1);
  EXPECT_EQ(take_queued(middle, w::WM_CLOSE), 0);
  EXPECT_EQ(take_queued(embedded, w::WM_CLOSE), 0);
  // Restored before the host is destroyed, since that destroys its children too and the cell would
  // be left with a dead handle.
  surface->window_cell->set(hwnd);
  (void)w::destroy_window(host);
}

TEST_F(PlatformCommandTest, ExitAppWithoutAWindowDoesNothing) {
  // An empty handle stands for a surface that has no window.
  surface->window_cell->set({});
  qel_testing::CapturingLogger log;
  apply({command(ViewCommandKind::ExitApp)});
  surface->window_cell->set(hwnd);
  // The fixture's window still exists, so this also shows that the command did not reach it by
  // another way. The missing window is not reported as an unsupported command either.
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 0);
  EXPECT_TRUE(warnings(log).empty());
}

TEST_F(PlatformCommandTest, AnUnsupportedCommandIsWarnedOncePerNameForTheProcess) {
  qel_testing::CapturingLogger log;
  // HostCall repeats within one batch and again in a second one. Four commands thus give two
  // lines, one per name, in the order the names first appeared.
  apply({command(ViewCommandKind::HostCall), command(ViewCommandKind::HostCall), command(ViewCommandKind::Haptic)});
  apply({command(ViewCommandKind::HostCall)});
  EXPECT_EQ(warnings(log),
            (std::vector<std::string>{
                "WARN qel_core::platform: windows: HostCall is not supported on this platform and is ignored",
                "WARN qel_core::platform: windows: Haptic is not supported on this platform and is ignored"}));
}

// Requests that mean nothing on a desktop, and desktop requests whose
// work is done elsewhere, end quietly.
TEST_F(PlatformCommandTest, RequestsWithoutMeaningHereEndQuietly) {
  qel_testing::CapturingLogger log;
  // All ten go in one batch, so a warning for any one of them fails the test and its text names
  // the command.
  apply({command(ViewCommandKind::SetAppUrl), command(ViewCommandKind::PushAppUrl),
         command(ViewCommandKind::StatusBar), command(ViewCommandKind::SetStatusBar),
         command(ViewCommandKind::CancelPress), command(ViewCommandKind::Tokens),
         vu::Command{vu::kRootNode, vu::ViewCommand{3, {}}},  // a layout animation
         desktop(msg::kOpenWindowForm), desktop(msg::kSetQuitModeForm), desktop(10)});
  EXPECT_TRUE(warnings(log).empty());
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 0);
}

// The clipboard commands and the core's dialogs reach the platform through
// the update handler: each answer goes to node 1, the image write none, and
// nothing is reported as unsupported.
TEST_F(PlatformCommandTest, ClipboardCommandsAndDialogsAreCarriedOut) {
  // The clipboard is reset at both ends of the test, so the reads see only what this batch wrote
  // and later tests find nothing left over.
  os::clipboard::testing::reset_for_testing();
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
  qel_testing::CapturingLogger log;
  // Attached before the batch is applied, so that the answers have somewhere to arrive.
  testing::EngineEnd engine(*surface);
  const auto text = [](std::string t, std::uint32_t id = 0) {
    return vu::ViewCommand::Boxed(std::make_shared<const msg::TextCommand>(msg::TextCommand{std::move(t), {}, id, {}}));
  };
  const auto read = [](std::uint32_t id, bool has_only) {
    return vu::ViewCommand::Boxed(std::make_shared<const msg::ClipboardReadCommand>(msg::ClipboardReadCommand{id, has_only}));
  };
  // Order matters: the image is written after the text and replaces it, so read 3 finds no text
  // while read 4 finds an image.
  apply({command(ViewCommandKind::SetClipboard, text("copied")),
         command(ViewCommandKind::SetClipboardImage, text("data:image/png;base64,aGk=")),
         command(ViewCommandKind::ReadClipboard, read(3, false)),
         command(ViewCommandKind::ReadClipboardImage, read(4, true)),
         command(ViewCommandKind::ReadClipboardFiles, read(5, false)),
         command(ViewCommandKind::Dialog,
                 vu::ViewCommand::Boxed(std::make_shared<const qel_core::records::AlertDialogRequest>(
                     qel_core::records::AlertDialogRequest{.id = 6, .title = "T", .buttons = {{"OK"}}})))});
  EXPECT_TRUE(warnings(log).empty());
  struct Answer {
    vu::EventKind kind;
    std::optional<double> id;
  };
  const auto events = engine.element_events();
  // Six commands give four events, because the image write and the dialog add none. The text write
  // was sent with id 0, and its answer carries no id.
  const Answer expected[] = {{vu::EventKind::ClipboardWrite, std::nullopt},
                             {vu::EventKind::Clipboard, 3},
                             {vu::EventKind::Clipboard, 4},
                             {vu::EventKind::Clipboard, 5}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].target, vu::kRootNode);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    const auto& fields = std::get<vu::FieldList>(events[i].payload);
    // The lookup gives a null pointer for an absent field, which the comparison below turns into
    // an empty optional.
    const double* id = fields.find<double>("id");
    EXPECT_EQ(id ? std::optional<double>(*id) : std::nullopt, expected[i].id);
  }
  // The text went in and the image replaced it.
  EXPECT_FALSE(std::get<vu::FieldList>(events[1].payload).find<std::string>("text"));
  EXPECT_EQ(*std::get<vu::FieldList>(events[2].payload).find<bool>("has"), true);
  ASSERT_EQ(dialogs::open_dialogs().size(), 1u);
  EXPECT_EQ(dialogs::open_dialogs()[0].dialog_id, 6u);

  // Closes by the id the dialog was opened with, 6.
  apply({command(ViewCommandKind::CloseDialog,
                 vu::ViewCommand::Boxed(std::make_shared<const msg::ViewOperand>(msg::ViewOperand{6})))});
  // A closing dialog may still be listed, so either state passes. The empty check comes first
  // because element 0 exists only in a list that is not empty.
  EXPECT_TRUE(dialogs::open_dialogs().empty() || dialogs::open_dialogs()[0].closing);
  EXPECT_TRUE(warnings(log).empty());
  os::clipboard::testing::reset_for_testing();
}

// An embedded app leaves its window's desktop requests to its host.
TEST_F(PlatformCommandTest, AnEmbeddedWindowDropsTheDesktopRequests) {
  ASSERT_TRUE(w::register_class({u"PlatformCommandParent", 0, w::def_window_proc}));
  const w::Hwnd host =
      w::create_window({0, u"PlatformCommandParent", u"", w::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, {}}).value();
  const w::Hwnd embedded =
      w::create_window({0, u"PlatformCommandParent", u"", w::WS_CHILD, 0, 0, 200, 100, host}).value();
  surface->window_cell->set(embedded);
  qel_testing::CapturingLogger log;
  apply({desktop(msg::kSetTrayForm)});
  // As above, the cell gets its own handle back before the host takes the embedded window down
  // with it.
  surface->window_cell->set(hwnd);
  EXPECT_TRUE(warnings(log).empty());
  (void)w::destroy_window(host);
}

TEST_F(PlatformCommandTest, PerfMonitorSwitchesTheFrameStatistics) {
  const auto perf = [](std::uint32_t on) {
    return command(ViewCommandKind::PerfMonitor,
                   vu::ViewCommand::Boxed(std::make_shared<const msg::ViewOperand>(msg::ViewOperand{on})));
  };
  // Switched on first, then off: checking only the off state would also pass if the command did
  // nothing to a flag that starts off.
  apply({perf(1)});
  EXPECT_TRUE(*surface->frame_stats.borrow());
  apply({perf(0)});
  EXPECT_FALSE(*surface->frame_stats.borrow());
}

}  // namespace
}  // namespace qel_platform_windows::system
