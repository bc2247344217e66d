// Drags from another program over the main window: the drop target finds
// the listening view under the point and the engine's end of the link shows
// the drag events the script would hear.
#include "qel_platform_windows/file_drop/file_drop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/dragdrop/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/view/view.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::file_drop {
namespace {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
namespace dd = os::dragdrop;
using vu::EventKind;

// The kind's number is the bit's position, so FileDrop (55) gives bit 55. The shifted one has to
// be 64 bits wide, since a shift that far in a 32-bit int is undefined, and a kind must stay below
// 64.
constexpr std::uint64_t file_drop_test_bit(EventKind k) { return std::uint64_t{1} << static_cast<unsigned>(k); }
constexpr std::uint64_t kDropEvents =
    file_drop_test_bit(EventKind::FileDrop) | file_drop_test_bit(EventKind::FileDragEnter) |
    file_drop_test_bit(EventKind::FileDragLeave);

dd::Entry file_drop_test_files(const std::vector<std::u16string>& paths) {
  return dd::Entry{os::clipboard::CF_HDROP, os::clipboard::encode_file_list(paths)};
}

// Builds the link as UTF-16 with the low byte first, whatever the host's byte order: 'h' becomes
// 0x68, 0x00. Two zero bytes at the end form the terminating NUL unit.
dd::Entry file_drop_test_link(std::u16string_view link) {
  dd::Entry entry{os::clipboard::register_format(u"UniformResourceLocatorW"), {}};
  for (char16_t unit : link) {
    entry.data.push_back(static_cast<uint8_t>(unit & 0xFF));
    entry.data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  entry.data.insert(entry.data.end(), {0, 0});
  return entry;
}

// An ANSI link entry, as older sources offer it: the bytes and what follows
// them (a NUL, or nothing).
dd::Entry file_drop_test_ansi_link(std::vector<uint8_t> bytes) {
  // The bytes go in untouched, with no NUL added, so that a caller can offer a text that lacks
  // one.
  return dd::Entry{os::clipboard::register_format(u"UniformResourceLocator"), std::move(bytes)};
}

// A shown main window whose root (400 x 300) holds two boxes that listen
// for drops (node 2 at the left, node 3 at the right, with a child 4 that
// does not listen) and at the bottom a listening box 7 holding a navigation
// stack (node 5) with a child 6 that does not listen.
class FileDropTest : public testing::UiFixture {
 protected:
  // The order matters: the window and the engine link must exist before any drag, and the views
  // must be in place before a test hit-tests them.
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
    add(*surface->root_view, 2, {0, 0, 100, 100}, kDropEvents);
    view::ViewRef right = add(*surface->root_view, 3, {200, 0, 100, 100}, kDropEvents);
    add(*right, 4, {10, 10, 20, 20}, 0);
    view::ViewRef bottom = add(*surface->root_view, 7, {0, 200, 400, 100}, kDropEvents);
    view::ViewRef stack = add(*bottom, 5, {0, 0, 400, 100}, 0, vu::ViewKind::NavigationStack);
    add(*stack, 6, {0, 0, 100, 100}, 0);
    hwnd = surface->window_cell->get();
    (void)os::window::show_window(hwnd, os::window::SW_SHOWNORMAL);
    // `register_windows` takes windows on only while this flag is up, so it is raised by hand
    // before the call.
    surface->window_tables.borrow_mut()->drop_targets.registered = true;
    register_windows(*surface);
  }
  // The drag and drop state goes first, while the window still exists, then the surface, and the
  // base fixture last.
  void TearDown() override {
    dd::testing::reset_for_testing();
    surface.reset();
    UiFixture::TearDown();
  }

  // `frame` is relative to the parent: node 4 at (10, 10) inside node 3 at (200, 0) starts at
  // (210, 10) in the window. `handlers` is a mask of event bits, and 0 makes a view that listens
  // for nothing.
  view::ViewRef add(view::View& parent, vu::NodeId id, view::RectF frame, std::uint64_t handlers,
                    vu::ViewKind kind = vu::ViewKind::Plain) {
    return testing::add_view(*surface, parent, id, frame, handlers, kind);
  }

  // Turns a point in the main window's view units into the screen pixels a drag reports. At a
  // scale of 1.5, (50, 50) becomes client pixel (75, 75), which is then moved by the window's
  // place on the screen. Another window needs its own handle and scale.
  os::window::Point at(float x, float y) const {
    const float scale = surface->window_tables.borrow()->scale;
    return os::window::client_to_screen(hwnd, {static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale)});
  }

  struct Heard {
    vu::NodeId node = 0;
    EventKind kind{};
    vu::EventPayload payload;
  };
  // Empties the engine's queue and keeps the element events in the order sent; other messages are
  // discarded. Since reading consumes them, a second call returns just what came after the first,
  // so a test that checks payloads too must store the result.
  std::vector<Heard> heard() {
    std::vector<Heard> out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        out.push_back({m->event.target, m->event.kind, m->event.payload});
      }
    }
    return out;
  }
  std::vector<std::pair<vu::NodeId, EventKind>> kinds(const std::vector<Heard>& events) {
    std::vector<std::pair<vu::NodeId, EventKind>> out;
    for (const Heard& h : events) out.emplace_back(h.node, h.kind);
    return out;
  }

  surface::SurfaceRef surface;
  // Empty until SetUp links it, because the link needs the surface.
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
  os::window::Hwnd hwnd;
};

using Kinds = std::vector<std::pair<vu::NodeId, EventKind>>;

TEST_F(FileDropTest, ADragEntersLeavesAndDropsOnTheListeningViewsItCrosses) {
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a b.png", u"/tmp/notes"})}, dd::DROPEFFECT_COPY);
  drag.move(at(50, 50), 0);
  std::vector<Heard> events = heard();
  // The enter event must be alone here: the ASSERT also guards the `events[0]` access that
  // follows.
  ASSERT_EQ(kinds(events), (Kinds{{2, EventKind::FileDragEnter}}));
  EXPECT_EQ(events[0].payload,
            vu::EventPayload(vu::FileDragPayload{{"file:///tmp/a%20b.png", "file:///tmp/notes"}}));
  EXPECT_EQ(drag.effect(), dd::DROPEFFECT_COPY);
  // Within one view nothing is sent; onto the other view's child that does
  // not listen, its listening parent takes over.
  drag.move(at(60, 40), 0);
  EXPECT_TRUE(heard().empty());
  // (215, 15) lies in node 4, which covers 210 to 230 by 10 to 30. Its mask is 0, so the walk goes
  // up to node 3. The old target must hear its leave before the new one hears its enter.
  drag.move(at(215, 15), 0);
  EXPECT_EQ(kinds(heard()), (Kinds{{2, EventKind::FileDragLeave}, {3, EventKind::FileDragEnter}}));
  drag.drop(at(250, 60), 0);
  events = heard();
  ASSERT_EQ(kinds(events), (Kinds{{3, EventKind::FileDrop}, {3, EventKind::FileDragLeave}}));
  // The drop point is in the root's coordinates, not the target's: x stays 250, although node 3
  // starts at 200.
  EXPECT_EQ(events[0].payload, vu::EventPayload(vu::PositionedFileDragPayload{
                                   {"file:///tmp/a%20b.png", "file:///tmp/notes"}, {250, 60}}));
  EXPECT_EQ(drag.effect(), dd::DROPEFFECT_COPY);
}

TEST_F(FileDropTest, NoTargetUnderANavigationStackOrOutsideTheListeners) {
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"})}, dd::DROPEFFECT_COPY);
  // (50, 250) hits node 6 inside the stack (node 5). The walk up gives up at the stack, so it does
  // not reach node 7, although that one listens.
  drag.move(at(50, 250), 0);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(drag.effect(), dd::DROPEFFECT_NONE);
  // (150, 150) is in the gap between the boxes, so the hit is the root itself, which ends the walk
  // without a target.
  drag.move(at(150, 150), 0);
  drag.drop(at(150, 150), 0);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(drag.effect(), dd::DROPEFFECT_NONE);
}

// The target answers with a copy, which this source does not allow, so even the enter event is
// held back although node 2 lies under the point.
TEST_F(FileDropTest, ASourceThatCannotCopyFindsNoTarget) {
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"})}, dd::DROPEFFECT_MOVE);
  drag.move(at(50, 50), 0);
  drag.drop(at(50, 50), 0);
  EXPECT_TRUE(heard().empty());
}

// A share names another host and a relative path has no root, so both are left out of the list.
// The drag still carries a file list, so node 2 is entered with an empty one, but the drop sends
// no onFileDrop, just the leave.
TEST_F(FileDropTest, OnlyNetworkSharesDropNothingButTheDragIsEntered) {
  dd::testing::DragSession drag({file_drop_test_files({u"\\\\server\\share\\a.txt", u"relative.txt"})},
                                dd::DROPEFFECT_COPY);
  drag.move(at(50, 50), 0);
  std::vector<Heard> events = heard();
  ASSERT_EQ(kinds(events), (Kinds{{2, EventKind::FileDragEnter}}));
  EXPECT_EQ(events[0].payload, vu::EventPayload(vu::FileDragPayload{}));
  drag.drop(at(50, 50), 0);
  EXPECT_EQ(kinds(heard()), (Kinds{{2, EventKind::FileDragLeave}}));
}

TEST_F(FileDropTest, AWebLinkComesAsADropRecordAndOtherSchemesAreRefused) {
  {
    // The inner scope ends this session before the next one starts. An ftp link leaves the drag
    // with nothing to offer, so unlike an empty file list it does not even enter the view.
    dd::testing::DragSession drag({file_drop_test_link(u"ftp://example.com/a")}, dd::DROPEFFECT_COPY);
    drag.move(at(50, 50), 0);
    drag.drop(at(50, 50), 0);
    EXPECT_TRUE(heard().empty());
  }
  dd::testing::DragSession drag({file_drop_test_link(u"https://example.com/a b")}, dd::DROPEFFECT_COPY);
  drag.move(at(50, 50), 0);
  drag.drop(at(40, 30), 0);
  const std::vector<Heard> events = heard();
  ASSERT_EQ(kinds(events), (Kinds{{2, EventKind::FileDragEnter}, {2, EventKind::FileDrop}, {2, EventKind::FileDragLeave}}));
  // The space in the link comes out percent-encoded. The enter record has no position; the drop
  // record adds one.
  vu::DropRecord entered{.links = {"https://example.com/a%20b"}};
  EXPECT_EQ(events[0].payload, vu::EventPayload(vu::DataDropPayload{std::make_shared<vu::DropRecord>(entered)}));
  vu::DropRecord dropped = entered;
  // The position is that of the drop itself, (40, 30), not of the last move at (50, 50).
  dropped.page_position = vu::PointF{40, 30};
  EXPECT_EQ(events[1].payload, vu::EventPayload(vu::DataDropPayload{std::make_shared<vu::DropRecord>(dropped)}));
}

TEST_F(FileDropTest, AnAnsiLinkIsReadInTheAnsiCodePageWhenNoWideOneCame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> links;  // what the drop carries; none: not accepted
  };
  auto text = [](std::string_view t, bool nul = true) {
    std::vector<uint8_t> b(t.begin(), t.end());
    if (nul) b.push_back(0);
    return b;
  };
  // In Windows-1252, 0xE9 is U+00E9, in UTF-8 C3 A9, and 0x80 is U+20AC, in UTF-8 E2 82 AC; each
  // UTF-8 byte is then percent-encoded. The expected link holds only where the ANSI code page is
  // 1252.
  std::vector<uint8_t> latin = text("http://example.com/caf", false);
  latin.insert(latin.end(), {0xE9, 0x80, 0});  // "é€" in Windows-1252
  // The text is 16,385 bytes long, its first 7 overwritten with a valid scheme so that the length
  // is what gets it refused. The NUL follows at index 16,385.
  std::vector<uint8_t> long_one = text(std::string(16'385, 'a'), false);
  std::copy_n("http://", 7, long_one.begin());
  long_one.push_back(0);
  const Case cases[] = {
      {"a plain link", text("https://example.com/x"), {"https://example.com/x"}},
      {"Windows-1252 letters", latin, {"http://example.com/caf%C3%A9%E2%82%AC"}},
      {"no NUL", text("https://example.com/x", false), {}},
      {"the NUL past 16,385 bytes", long_one, {}},
      {"an empty text", text(""), {}},
      {"another scheme", text("ftp://example.com/"), {}},
  };
  for (const Case& c : cases) {
    dd::testing::DragSession drag({file_drop_test_ansi_link(c.bytes)}, dd::DROPEFFECT_COPY);
    drag.move(at(50, 50), 0);
    drag.drop(at(50, 50), 0);
    const std::vector<Heard> events = heard();
    // A refused link means no events at all, not an enter with an empty record.
    if (c.links.empty()) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    // Enter, drop and leave, in that order, so the drop is at index 1 below.
    ASSERT_EQ(events.size(), 3u) << c.name;
    const auto* drop = std::get_if<vu::DataDropPayload>(&events[1].payload);
    ASSERT_TRUE(drop != nullptr && drop->record) << c.name;
    EXPECT_EQ(drop->record->links, c.links) << c.name;
    EXPECT_TRUE(drop->record->uris.empty()) << c.name;
  }
  // The wide entry wins over the ANSI one.
  dd::testing::DragSession both({file_drop_test_link(u"https://wide.example/"),
                                 file_drop_test_ansi_link(text("https://ansi.example/"))},
                                dd::DROPEFFECT_COPY);
  both.move(at(50, 50), 0);
  both.drop(at(50, 50), 0);
  const std::vector<Heard> events = heard();
  ASSERT_EQ(events.size(), 3u);
  // A single link is expected: the ANSI one is not added beside the wide one.
  vu::DropRecord dropped{.links = {"https://wide.example/"}, .page_position = vu::PointF{50, 50}};
  EXPECT_EQ(events[1].payload, vu::EventPayload(vu::DataDropPayload{std::make_shared<vu::DropRecord>(dropped)}));
}

TEST_F(FileDropTest, ADragOfFilesAndALinkOffersOnlyTheFiles) {
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"}), file_drop_test_link(u"https://example.com/")},
                                dd::DROPEFFECT_COPY);
  drag.move(at(50, 50), 0);
  drag.drop(at(50, 50), 0);
  const std::vector<Heard> events = heard();
  ASSERT_EQ(kinds(events), (Kinds{{2, EventKind::FileDragEnter}, {2, EventKind::FileDrop}, {2, EventKind::FileDragLeave}}));
  // With files present the plain file payloads are used, not a drop record, and the link appears
  // nowhere.
  EXPECT_EQ(events[0].payload, vu::EventPayload(vu::FileDragPayload{{"file:///tmp/a.txt"}}));
  EXPECT_EQ(events[1].payload, vu::EventPayload(vu::PositionedFileDragPayload{{"file:///tmp/a.txt"}, {50, 50}}));
}

TEST_F(FileDropTest, AFurtherWindowTakesDropsOnItsOwnViews) {
  // A window the script opened: its element's view (node 9, under no
  // parent) is its root, with a listening box 10 in it.
  view::ViewRef element = view::new_view(9, vu::ViewKind::Modal);
  element->frame = {0, 0, 300, 200};
  surface->mount_table.borrow_mut()->views.emplace(9, element);
  add(*element, 10, {20, 20, 100, 100}, kDropEvents);
  qel_core::messages::OpenWindowRecord open;
  open.options.id = "w";
  open.options.default_size = qel_core::messages::WindowSizeRecord{300, 200};
  app_window::handle_request(*surface, 9, element,
                             {.form = qel_core::messages::kOpenWindowForm,
                              .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
                              .open = std::make_shared<const qel_core::messages::OpenWindowRecord>(std::move(open))});
  // The window's record is found by the node id of its element, 9, not by the option id "w".
  const app_window::AppWindowRef window = app_window::window_record_by_id(*surface, 9);
  ASSERT_TRUE(window);
  // Sends the first-show timer message directly instead of waiting for the timer to fire.
  os::window::send_message(window->hwnd, os::window::WM_TIMER, app_window::kFirstShowTimer, 0);
  register_windows(*surface);
  // Registered once, beside the main window.
  register_windows(*surface);
  EXPECT_EQ(surface->window_tables.borrow()->drop_targets.registered_windows.size(), 2u);

  // Uses this window's own handle and scale, as `at` works on the main one. (50, 60) falls in node
  // 10, which covers 20 to 120 both ways.
  const os::window::Point inside =
      os::window::client_to_screen(window->hwnd, {static_cast<int32_t>(50 * window->scale),
                                                  static_cast<int32_t>(60 * window->scale)});
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"})}, dd::DROPEFFECT_COPY);
  // Dropping without a move before it still has to enter the view first, as the expected events
  // show.
  drag.drop(inside, 0);
  // The window's own state and insets reports are not the drop's.
  std::vector<Heard> events = heard();
  std::erase_if(events, [](const Heard& h) { return h.kind == EventKind::Window || h.kind == EventKind::Insets; });
  ASSERT_EQ(kinds(events),
            (Kinds{{10, EventKind::FileDragEnter}, {10, EventKind::FileDrop}, {10, EventKind::FileDragLeave}}));
  // The point is relative to the window's element, so it is (50, 60) and not (30, 40), as it would
  // be from node 10's corner.
  EXPECT_EQ(events[1].payload, vu::EventPayload(vu::PositionedFileDragPayload{{"file:///tmp/a.txt"}, {50, 60}}));
  // Destroyed as a closed window is, so that its record goes with it.
  (void)os::window::destroy_window(window->hwnd);
}

TEST_F(FileDropTest, ResettingTheSurfaceRevokesItsWindowsAndLeavesTheViewUnderTheDrag) {
  qel_testing::CapturingLogger log;
  dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"})}, dd::DROPEFFECT_COPY);
  drag.move(at(50, 50), 0);
  ASSERT_EQ(kinds(heard()), (Kinds{{2, EventKind::FileDragEnter}}));
  // A window that went away behind the list's back cannot be revoked.
  const std::uint64_t gone = hwnd.value + 1000;
  // The mutable borrow lasts for this statement alone, so it is over before `reset_surface` works
  // on the same tables.
  surface->window_tables.borrow_mut()->drop_targets.registered_windows.push_back(gone);
  reset_surface(*surface);
  EXPECT_EQ(kinds(heard()), (Kinds{{2, EventKind::FileDragLeave}}));
  EXPECT_TRUE(surface->window_tables.borrow()->drop_targets.registered_windows.empty());
  // Revoking a second time is the probe: the system answers "not registered" only if the reset had
  // already revoked the window.
  EXPECT_EQ(dd::revoke_drag_drop(hwnd), dd::DRAGDROP_E_NOTREGISTERED) << "the main window was revoked";
  // One warning, for the made-up handle; the failure neither stopped the reset nor kept that entry
  // in the list.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_platform_windows::file_drop: Could not revoke file drop destination: "))
      << log.lines[0];
}

// Mounting keeps the set of listening nodes: the windows take drops while
// one node listens, a node that stops listening is no drag target any
// more, and once the last one goes the windows are revoked, until a node
// listens again.
TEST_F(FileDropTest, TheWindowsStopTakingDropsWhenTheLastListeningNodeGoes) {
  // Undoes the flag raised in SetUp, so that mounting has to raise it. Nodes 2, 3 and 7 were added
  // without view updates and so are not in the set of listening nodes, which is why the count can
  // fall to 0 below while they still exist.
  surface->window_tables.borrow_mut()->drop_targets.registered = false;
  const auto apply = [&](std::vector<vu::ViewUpdate> updates) {
    (void)surface::apply_view_updates(*surface, updates);
  };
  const auto registered = [&] { return surface->window_tables.borrow()->drop_targets.registered_windows.size(); };
  // Both nodes go under the root, with frames clear of each other and of the fixture's boxes: node
  // 30 covers 100 to 200 both ways, node 31 starts at x 300. Their order among the siblings
  // therefore does not affect the hit test.
  apply({vu::CreateView{30, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 30},
         vu::SetFrame{{100, 100, 100, 100}, 30}, vu::SetEventMask{30, kDropEvents},
         vu::CreateView{31, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 31},
         vu::SetFrame{{300, 100, 100, 100}, 31}, vu::SetEventMask{31, kDropEvents}});
  EXPECT_EQ(registered(), 1u) << "the main window takes drops";
  {
    dd::testing::DragSession drag({file_drop_test_files({u"/tmp/a.txt"})}, dd::DROPEFFECT_COPY);
    drag.move(at(150, 150), 0);
    ASSERT_EQ(kinds(heard()), (Kinds{{30, EventKind::FileDragEnter}}));
    // Clearing the mask takes node 30 out of the listening set and ends the drag over it at once,
    // without waiting for the next move.
    apply({vu::SetEventMask{30, 0}});
    EXPECT_FALSE(surface->window_tables.borrow()->drop_targets.drag_over) << "the drag is over no target";
    EXPECT_EQ(registered(), 1u) << "node 31 still listens";
    drag.move(at(160, 150), 0);
    // Nothing has been read since the enter, so this also shows that node 30 got no leave event
    // when it stopped listening.
    EXPECT_TRUE(heard().empty());
  }
  // Node 31 is released with its mask still set: going away must count as no longer listening, or
  // the window would stay registered.
  apply({vu::ReleaseView{31}});
  EXPECT_EQ(registered(), 0u);
  EXPECT_EQ(dd::revoke_drag_drop(hwnd), dd::DRAGDROP_E_NOTREGISTERED) << "the main window was revoked";
  // Node 30 was silenced but not released, so setting its mask again is enough to bring the window
  // back.
  apply({vu::SetEventMask{30, kDropEvents}});
  EXPECT_EQ(registered(), 1u) << "a new listener registers the window again";
}

TEST(FileUrlTest, AbsoluteLocalPathsBecomeFileUrls) {
  struct Case {
    const char* path;
    std::optional<std::string> url;
  };
  // '%' must itself be encoded, or "50% off" would read as an escape, and '#' and '?' would
  // otherwise start a fragment or a query. A drive path gets a third slash before its letter and
  // forward slashes throughout. Two leading slashes of either kind name a host, so there is no
  // URL.
  const Case cases[] = {
      {"/tmp/a.txt", "file:///tmp/a.txt"},
      {"/tmp/50% off#1?.txt", "file:///tmp/50%25%20off%231%3F.txt"},
      {"C:\\Users\\me\\a.txt", "file:///C:/Users/me/a.txt"},
      {"relative/a.txt", std::nullopt},
      {"", std::nullopt},
      {"\\\\server\\share\\a.txt", std::nullopt},
      {"//server/share/a.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_of_path(c.path), c.url) << c.path;
}

}  // namespace
}  // namespace qel_platform_windows::file_drop
