/*
 * Checks how waiting surface events and view updates are carried out on the UI thread. Some tests
 * send through the sink and hand the posted message to the window procedure, so that the path from
 * the channel to the view tree runs; others call apply_view_updates directly to look at one
 * batch's follow-ups, without the frame updates that a full drain adds. The refusal tests hold a
 * borrow of the mount table, which makes a drain leave its events in the channel, and then run the
 * message loop, or only its timers, to watch the retry.
 */
#include "os/window/timers.h"
#include "qel_platform_windows/surface/drain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/accessibility/accessibility_values.h"
#include "os/accessibility/testing.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "os/window/window.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/testing/view_batch.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

using namespace std::chrono_literals;
namespace vu = qel_core::records;

// Gives a test a surface with a window and a sink connected to its event channel. Timers,
// listening clients and the registered providers outlive a single surface, so the fixture resets
// them itself.
class DrainTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Several tests compare the count of pending timers with an exact number, so a timer left by
    // an earlier test must not be counted.
    timer::reset_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    sink = std::make_unique<PlatformSink>(connect_surface_events(*surface));
  }
  void TearDown() override {
    // A test registers a provider object from its own stack and a failed ASSERT leaves before the
    // test's own reset, so the pointer is cleared here before the surface is torn down.
    set_automation_events(nullptr);
    os::accessibility::testing::set_clients_listening(false);
    sink.reset();
    surface.reset();
    timer::reset_for_testing();
    UiFixture::TearDown();
  }

  // The posted message as the loop would dispatch it: taken off the queue,
  // then handed to the window procedure.
  void deliver() {
    (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
    // Sending calls the window procedure directly, so a drain is asked for even when no message
    // was queued.
    os::window::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
  }
  // The borrow ends when this returns; held any longer, it would make the next drain refuse. The
  // plain pointer keeps no view alive, so it is good only while something else, such as the view
  // table, holds the view.
  view::View* view_of(qel_core::records::NodeId node) {
    auto state = surface->mount_table.borrow();
    auto it = state->views.find(node);
    return it == state->views.end() ? nullptr : it->second.get();
  }

  SurfaceRef surface;
  os::window::Hwnd hwnd;
  std::unique_ptr<PlatformSink> sink;
};

TEST_F(DrainTest, AFramesUpdatesBuildTheViewTree) {
  // Nothing is applied at the send: the updates wait in the channel until deliver() makes the
  // window drain it.
  sink->submit_view_ops(testing::box_with_text());
  deliver();
  view::View* box = view_of(2);
  view::View* text = view_of(3);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(box->parent(), surface->root_view.get());
  EXPECT_EQ(text->parent(), box);
  EXPECT_EQ(box->frame, (qel_core::records::RectF{10, 20, 200, 100}));
  EXPECT_EQ(text->frame, (qel_core::records::RectF{5, 5, 80, 20}));
  EXPECT_EQ(box->paint_props->background_color, 0x336699FFu);
  ASSERT_TRUE(text->text.has_value());
  EXPECT_EQ(text->text->params->styled.text, "Hello");
}

// A native component whose instances each show one child window of their
// own.
class ChildWindowComponent final : public native::NativeComponent {
 public:
  // The component hands the same window to whatever instance it creates, so a test should give its
  // name to one node only.
  explicit ChildWindowComponent(os::window::Hwnd child) : child_(child) {}
  std::unique_ptr<native::NativeInstance> create(const native::NativeContext&) override {
    class Instance final : public native::NativeInstance {
     public:
      explicit Instance(os::window::Hwnd child) : child_(child) {}
      std::optional<os::Hwnd> window() override { return child_; }

     private:
      os::window::Hwnd child_;
    };
    return std::make_unique<Instance>(child_);
  }

 private:
  os::window::Hwnd child_;
};

TEST_F(DrainTest, ADestroyedNativeComponentIsReleasedWithItsChildWindowHidden) {
  namespace w = os::window;
  ASSERT_TRUE(w::register_class({u"DrainNativeChild", 0, w::def_window_proc}));
  // Created as a top-level window without a parent, so that the host's window being the main one
  // later shows that mounting joined them.
  const w::Hwnd child = w::create_window({0, u"DrainNativeChild", u"", w::WS_OVERLAPPEDWINDOW, 0, 0, 50, 50}).value();
  auto table = std::make_shared<native::ComponentTable>();
  table->emplace("child", std::make_shared<ChildWindowComponent>(child));
  // The table must be in place before the batch, since the update that names "child" is applied in
  // the same pass that creates the view.
  surface->native_components.replace({table, std::make_shared<native::WarnedNames>()});
  auto engine = link_engine(*surface);

  // Node 7 gets a component name and with it the child window; node 8 never gets a name, yet it
  // has a host too and serves as the neighbour that must survive.
  std::vector<vu::ViewUpdate> made{vu::CreateView{7, vu::ViewKind::NativeComponent}, vu::InsertView{std::nullopt, 1, 7},
                                   vu::SetNativeComponent{7, std::make_shared<const std::string>("child")},
                                   vu::CreateView{8, vu::ViewKind::NativeComponent}, vu::InsertView{std::nullopt, 1, 8}};
  EXPECT_TRUE(apply_view_updates(*surface, made));
  const native::NativeHostRef host = native::host_for(*surface, 7);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->host_window, hwnd) << "the child window joined the main window";
  (void)w::show_window(child, w::SW_SHOW);

  // Only node 7 is released: its host must leave the table and hide the window, which the test
  // still owns and destroys itself.
  std::vector<vu::ViewUpdate> released{vu::ReleaseView{7}};
  EXPECT_TRUE(apply_view_updates(*surface, released));
  EXPECT_FALSE(surface->native_hosts.borrow()->contains(7));
  EXPECT_TRUE(surface->native_hosts.borrow()->contains(8)) << "another node's host stays";
  EXPECT_FALSE(w::is_window_visible(child));
  (void)w::destroy_window(child);
}

// A modal presented while a child window of the main window (a native
// component's) has the keyboard gives the keyboard back to the main window.
TEST_F(DrainTest, APresentedLayerTakesTheKeyboardFromAChildWindow) {
  namespace w = os::window;
  ASSERT_TRUE(w::register_class({u"DrainFocusChild", 0, w::def_window_proc}));
  const w::Hwnd main = surface->window_cell->get();
  const w::Hwnd child =
      w::create_window({0, u"DrainFocusChild", u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 50, 50, main}).value();
  (void)w::show_window(main, w::SW_SHOW);
  (void)w::set_focus(child);
  ASSERT_EQ(w::get_focus(), child);
  // The control case: an ordinary view goes through the same follow-ups as the modal below, so the
  // later move of the keyboard can be put down to the layer and not to applying a batch.
  std::vector<vu::ViewUpdate> plain{vu::CreateView{6, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 6}};
  EXPECT_TRUE(apply_view_updates(*surface, plain));
  EXPECT_EQ(w::get_focus(), child) << "a batch without a new layer leaves the keyboard where it is";
  std::vector<vu::ViewUpdate> modal{vu::CreateView{7, vu::ViewKind::Modal}, vu::InsertView{std::nullopt, 1, 7}};
  EXPECT_TRUE(apply_view_updates(*surface, modal));
  EXPECT_EQ(w::get_focus(), main);
  (void)w::destroy_window(child);
}

TEST_F(DrainTest, AnEmptyFrameStillAsksForTheFrameUpdate) {
  // Applying a list answers true whatever it holds, so an empty one still leads to the frame
  // updates. A frame request only sets a flag on the surface and answers false.
  EXPECT_TRUE(apply_surface_event(*surface, qel_engine::surface_event::ViewUpdates{}));
  EXPECT_FALSE(apply_surface_event(*surface, qel_engine::surface_event::RequestFrame{}));
}

// The refused drain clears pending_post, marks drain_again and starts a timer of 10 ms. When that
// timer finds the tree free it takes the mark back and posts the message, whose drain then applies
// the waiting request.
TEST_F(DrainTest, AMessageWhileTheViewTreeIsInUseTakesNothingAndTheEventsFollowOnceItIsFree) {
  sink->request_frame();
  {
    // Even a shared borrow counts as use of the tree. The inner scope ends it before the loop is
    // pumped; otherwise the retries would go on without a drain.
    auto in_use = surface->mount_table.borrow();
    deliver();
    EXPECT_FALSE(surface->frame_requested);
  }
  EXPECT_FALSE((*surface->pending_post.borrow())->load());
  // No further send: the drain comes by itself once the tree is free.
  EXPECT_TRUE(run_loop::pump_until([&] { return surface->frame_requested; }, 1s));
  EXPECT_FALSE(surface->drain_again);
  // The timer is not set again once it has found the tree free, so none may be left.
  EXPECT_EQ(timer::pending_for_testing(), 0u);
}

TEST_F(DrainTest, ATreeStillInUseWhenTheTimerFiresIsTriedAgainLater) {
  sink->request_frame();
  {
    auto in_use = surface->mount_table.borrow();
    deliver();
    // The condition never holds, so the loop runs for the full 40 ms. With a retry delay of 10 ms
    // the timer has time to fire while the tree is still borrowed and to set itself again.
    run_loop::pump_until([] { return false; }, 40ms);
    EXPECT_FALSE(surface->frame_requested);
  }
  EXPECT_TRUE(run_loop::pump_until([&] { return surface->frame_requested; }, 1s));
}

// Dispatches only the thread's timer messages for up to `limit`, until
// `done` holds; the posted MSG_SURFACE_EVENTS stay queued to be counted.
bool run_timers_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The deadline uses the steady clock, so a change of the system time neither cuts the wait short
  // nor stretches it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    os::window::Msg msg{};
    // The filter admits WM_TIMER alone and the last argument, 1, removes what is found. An empty
    // window handle covers the whole thread, including timers that belong to no window.
    if (os::window::peek_message(msg, os::window::Hwnd{}, os::window::WM_TIMER, os::window::WM_TIMER, 1)) {
      os::window::dispatch_message(msg);
    } else {
      // Peeking does not block, so a short sleep keeps the loop from spinning until the next timer
      // is due.
      std::this_thread::sleep_for(1ms);
    }
  }
  return true;
}

bool surface_events_queued(os::window::Hwnd hwnd) {
  os::window::Msg msg{};
  // The last argument, 0, leaves the message in the queue, so asking again and again does not
  // change what is counted later.
  return os::window::peek_message(msg, hwnd, window::MSG_SURFACE_EVENTS, window::MSG_SURFACE_EVENTS, 0);
}

// Separates the two halves of a retry: the timer only posts, and the events are applied when the
// message is handled. Running timers alone keeps the message in the queue, where the test can see
// it.
TEST_F(DrainTest, ARefusedDrainPostsTheMessageAgainOnlyOnceTheTreeIsFree) {
  sink->request_frame();
  {
    auto in_use = surface->mount_table.borrow();
    deliver();
    // The tree stays in use past several retries: nothing is posted (a post
    // now would come straight back to a nested loop before its input).
    EXPECT_FALSE(run_timers_until([&] { return surface_events_queued(hwnd); }, 40ms));
  }
  ASSERT_TRUE(run_timers_until([&] { return surface_events_queued(hwnd); }, 1s));
  EXPECT_FALSE(surface->frame_requested) << "the retry posts; the message drains";
  // The flag stays true from the post until a drain clears it, and no drain has run since.
  EXPECT_TRUE((*surface->pending_post.borrow())->load());
  EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
  os::window::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
  EXPECT_TRUE(surface->frame_requested);
  EXPECT_FALSE(surface->drain_again);
}

// The first send posts and sets the flag, and the refused drain clears it. The second send
// therefore posts again and sets it anew. When the retry runs, the flag tells it that a message is
// on its way, so the queue holds one message and not two.
TEST_F(DrainTest, ARetryFindingAMessageOnItsWayPostsNoSecond) {
  sink->request_frame();
  {
    auto in_use = surface->mount_table.borrow();
    deliver();
  }
  sink->request_frame();  // posts: the drain cleared the flag
  // No timer pending means that the retry has run and found the tree free, so the count below is
  // final.
  ASSERT_TRUE(run_timers_until([] { return timer::pending_for_testing() == 0; }, 1s));
  EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
}

// What runs inside a drain: sends through the sink, with or without a
// nested drain request, end with exactly one more MSG_SURFACE_EVENTS.
TEST_F(DrainTest, EventsSentDuringADrainPostExactlyOneMoreMessage) {
  // Each case describes what the callable does while the drain is running: how many frame requests
  // it sends, and whether it first asks for a nested drain.
  struct Case {
    const char* name;
    int sends;
    bool nested_drain;
  };
  const Case cases[] = {
      {"one send", 1, false},
      {"three sends", 3, false},
      {"a nested drain and two sends", 2, true},
      {"a nested drain alone", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->run_on_ui([&, c] {
      // The outer drain is running, so this call takes no events: it clears the flag and sets
      // drain_again. With no sends after it, the outer drain posts the one message at its end.
      // With two sends, the first posts, the second finds the flag set, and so does the outer
      // drain.
      if (c.nested_drain) drain_surface_events(*surface);
      for (int i = 0; i < c.sends; ++i) sink->request_frame();
    });
    deliver();
    EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
    surface->frame_requested = false;
    // The message taken stands for the events left: they drain next.
    os::window::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
    // The frame requests were sent after the outer drain had taken its batch, so they are applied
    // only now. After a nested drain alone the channel is empty and the flag stays false.
    EXPECT_EQ(surface->frame_requested, c.sends > 0);
    EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 0);
    surface->frame_requested = false;
  }
}

// The engine logs an error where it arises; the surface hands the text on
// to its hook without a second log line.
TEST_F(DrainTest, ErrorTextsReachTheHookWithoutASecondLogLine) {
  qel_testing::CapturingLogger logger;
  std::vector<std::string> hooked;
  surface->error_hook = [&](std::string_view text) { hooked.emplace_back(text); };
  sink->show_error({.message = "TypeError: boom", .stack = std::nullopt});
  deliver();
  EXPECT_EQ(hooked, std::vector<std::string>{"TypeError: boom"});
  // The streamed front() is evaluated only when the expectation fails, that is when there is a
  // line to show.
  EXPECT_TRUE(logger.lines.empty()) << logger.lines.front();
}

TEST_F(DrainTest, WithoutAutomationClientsTheChangeListIsEmptied) {
  // Put in by hand, so that the list has something to lose; an empty list would pass without being
  // cleared.
  surface->window_tables.borrow_mut()->accessibility_changes.push_back(surface->root_view);
  sink->submit_view_ops(testing::box_with_text());
  deliver();
  auto tables = surface->window_tables.borrow();
  EXPECT_FALSE(tables->accessibility_listening);
  EXPECT_TRUE(tables->accessibility_changes.empty());
  // The batch does create views, but its relevance is recorded only while a client listens.
  EXPECT_FALSE(surface->accessibility_update_seen);
}

TEST_F(DrainTest, WithAClientTheBatchIsSeenAsListenedTo) {
  os::accessibility::testing::set_clients_listening(true);
  sink->submit_view_ops(testing::box_with_text());
  deliver();
  // Whether a client listens is asked anew at the start of the batch, so switching it on after the
  // fixture's setup is enough.
  EXPECT_TRUE(surface->window_tables.borrow()->accessibility_listening);
}

// The automation providers' side as the drain calls it: each batch's views
// (their node ids) with its relevance.
class RecordingProviders final : public AutomationEvents {
 public:
  view::View* element_of(view::View& view) override { return &view; }
  void raise_focus_changed(std::uint64_t, view::View&) override {}
  void raise_view_changes(Surface&, std::span<const view::ViewRef> views, bool relevant_update) override {
    std::vector<vu::NodeId> nodes;
    for (const view::ViewRef& v : views) nodes.push_back(v->node_id);
    // The drain orders the views by address, which differs from run to run; sorting the node ids
    // gives the test a fixed order to compare.
    std::ranges::sort(nodes);
    batches.emplace_back(std::move(nodes), relevant_update);
  }
  // One entry for each call: the sorted node ids, and whether views were created, inserted,
  // removed or released since the last call.
  std::vector<std::pair<std::vector<vu::NodeId>, bool>> batches;
};

// While a client listens, each batch's changed views reach the providers
// once each, with whether views came or went; a batch that changed nothing
// raises nothing, and without a client nothing is raised at all.
TEST_F(DrainTest, TheChangedViewsReachTheProvidersOnceEachWhileAClientListens) {
  RecordingProviders providers;
  set_automation_events(&providers);
  sink->submit_view_ops(testing::box_with_text());
  deliver();
  // The batch created views, yet without a listening client the follow-up returns before it
  // reaches the providers.
  EXPECT_TRUE(providers.batches.empty()) << "nobody listens";

  os::accessibility::testing::set_clients_listening(true);
  const auto label = [](vu::NodeId node, const char* text) {
    auto info = std::make_shared<vu::AccessibilityInfo>();
    info->label = std::make_shared<const std::string>(text);
    return vu::SetAccessibility{node, std::move(info)};
  };
  // Node 3 is changed twice and must be reported once: the three updates give the ids 2 and 3. A
  // label is no update that adds or removes a view, so the relevance is false.
  std::vector<vu::ViewUpdate> labels{label(3, "Hello"), label(2, "Box"), label(3, "Hi")};
  EXPECT_TRUE(apply_view_updates(*surface, labels));
  std::vector<vu::ViewUpdate> created{vu::CreateView{9, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 9}};
  EXPECT_TRUE(apply_view_updates(*surface, created));
  // A new frame neither puts the view on the change list nor counts as relevant, so nothing is
  // raised and the total stays at two batches.
  std::vector<vu::ViewUpdate> moved{vu::SetFrame{{0, 0, 10, 10}, 9}};
  EXPECT_TRUE(apply_view_updates(*surface, moved));
  ASSERT_EQ(providers.batches.size(), 2u);
  // The relevance is reset after each raise. This first entry is false although views were created
  // earlier, because nobody listened at that time.
  EXPECT_EQ(providers.batches[0], (std::pair{std::vector<vu::NodeId>{2, 3}, false}));
  EXPECT_TRUE(providers.batches[1].second) << "a view was created and inserted";
  EXPECT_TRUE(surface->window_tables.borrow()->accessibility_changes.empty());
  // The providers object ends with this test, so it is unregistered before it goes out of scope.
  set_automation_events(nullptr);
}

// With the providers' own side, a batch that creates and inserts views
// invalidates the children of the main window's root for a listening
// client; a batch that only moves a view raises nothing.
TEST_F(DrainTest, ABatchThatAddsViewsInvalidatesTheRootsChildrenForAClient) {
  namespace oa = os::accessibility;
  oa::testing::reset_for_testing();  // the events earlier tests raised
  oa::testing::Client client(hwnd);
  std::vector<vu::ViewUpdate> created{vu::CreateView{9, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 9}};
  EXPECT_TRUE(apply_view_updates(*surface, created));
  std::vector<vu::ViewUpdate> moved{vu::SetFrame{{0, 0, 10, 10}, 9}};
  EXPECT_TRUE(apply_view_updates(*surface, moved));
  std::vector<oa::testing::RaisedEvent> structure;
  for (const auto& e : client.events()) {
    // Other kinds of events may be raised as well; the test counts only changes of structure.
    if (e.event_id == oa::UIA_StructureChangedEventId) structure.push_back(e);
  }
  ASSERT_EQ(structure.size(), 1u);
  EXPECT_EQ(structure[0].change_type, oa::StructureChangeType_ChildrenInvalidated);
  // The 1 is the node that the batch inserted its view under, so the event names the parent whose
  // children changed and not the new view.
  EXPECT_EQ(structure[0].changed_runtime_id, (std::vector<std::int32_t>{oa::UiaAppendRuntimeId, 1}));
}

// A notification request is carried out once every other update of its
// event has been applied, wherever it stands in the event.
TEST_F(DrainTest, ANotificationIsCarriedOutAfterEveryOtherUpdateOfItsEvent) {
  qel_testing::CapturingLogger logger;
  // Builds a command for node 1; without a payload the arguments keep their default.
  const auto command = [](qel_core::messages::ViewCommandKind kind, vu::ViewCommand::Boxed payload = {}) {
    vu::ViewCommand c{qel_core::messages::to_byte(kind), {}};
    if (payload) c.args = std::move(payload);
    return vu::Command{1, std::move(c)};
  };
  // A badge request: the window has no taskbar button, so it leaves a
  // debug record.
  auto badge = std::make_shared<const qel_core::records::NotificationRequest>(
      qel_core::records::NotificationRequest{qel_core::records::NotificationRequest::SetBadge{3}});
  // The notification stands first and the Orientations command last, so carrying them out in plain
  // list order would log them the other way round from what is expected below.
  std::vector<vu::ViewUpdate> batch{command(qel_core::messages::ViewCommandKind::Notification, badge),
                                    vu::CreateView{2, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 2},
                                    command(qel_core::messages::ViewCommandKind::Orientations)};
  EXPECT_TRUE(apply_view_updates(*surface, batch));
  std::vector<std::string> requests;
  for (const std::string& line : logger.lines) {
    if (line.find("is not supported") != std::string::npos || line.find("no badge yet") != std::string::npos) {
      // The badge line is cut before its message text. In the Orientations line the search finds
      // nothing, and substr with npos as its length keeps the whole line.
      requests.push_back(line.substr(0, line.find(": notifications: no badge yet")));
    }
  }
  EXPECT_EQ(requests,
            (std::vector<std::string>{
                "WARN qel_core::platform: windows: Orientations is not supported on this platform and is ignored",
                "DEBUG qel_platform_windows::notifications"}));
  // The count is kept on the surface even though there was no taskbar button to show it on.
  EXPECT_EQ(surface->badge_count, 3u);
  EXPECT_NE(view_of(2), nullptr);
}

// A desktop request finds the views with the animated values bound so far
// in its event; without one they wait for the frame updates.
TEST_F(DrainTest, ADesktopRequestWritesTheBoundValuesIntoTheViewsFirst) {
  // Builds one event that creates a view, binds an opacity to it and, if asked, ends with a
  // desktop request. The request comes last so that the binding is already in the animation graph
  // when it is reached.
  const auto batch = [](vu::NodeId node, bool desktop) {
    std::vector<vu::ViewUpdate> updates{
        vu::CreateView{node, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, node},
        vu::SetAnimationBindings{node, {vu::AnimationBinding{.kind = 0, .value = 77}}}};
    if (desktop) {
      // The main window's attributes, as they are.
      auto window = std::make_shared<const qel_core::messages::WindowCommand>(qel_core::messages::WindowCommand{
          .form = qel_core::messages::kSetAttributesForm,
          .attributes = std::make_shared<const qel_core::style::WindowAttributes>()});
      updates.emplace_back(vu::Command{
          1, vu::ViewCommand{qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::Desktop),
                             vu::ViewCommand::Boxed(window)}});
    }
    return updates;
  };
  // Called directly rather than through a drain, since a drain would go on to the frame updates
  // and write the value anyway.
  EXPECT_TRUE(apply_view_updates(*surface, batch(2, false)));
  ASSERT_NE(view_of(2), nullptr);
  EXPECT_FALSE(view::animated_opacity(*view_of(2))) << "the frame updates write it";
  EXPECT_TRUE(apply_view_updates(*surface, batch(3, true)));
  ASSERT_NE(view_of(3), nullptr);
  EXPECT_TRUE(view::animated_opacity(*view_of(3))) << "written before the request";
  // The step before the request runs over the whole view table, so node 2 gets the value left
  // waiting by the earlier batch.
  EXPECT_TRUE(view::animated_opacity(*view_of(2))) << "every view with bound values";
}

// MountView is answered first; other tags are looked up in the bit mask 114, whose set bits are 1,
// 4, 5 and 6, after 2 is subtracted. A tag value of 3 gives bit 1, which is set; 5 gives bit 3,
// which is clear; 9 gives 7, which is outside the range. Values below 2 are mapped to 12 and so
// fall outside it too.
TEST(AccessibilityRelevance, CreatedInsertedRemovedAndReleasedViewsCount) {
  struct Case {
    vu::ViewUpdateTag tag;
    bool relevant;
  };
  const Case cases[] = {
      {vu::ViewUpdateTag::SetImage, false},     {vu::ViewUpdateTag::SetImageSecondForm, false},
      {vu::ViewUpdateTag::SetTraversalOrder, false}, {vu::ViewUpdateTag::CreateView, true},
      {vu::ViewUpdateTag::SetInputFlags, false}, {vu::ViewUpdateTag::Reserved5, false},
      {vu::ViewUpdateTag::InsertView, true},    {vu::ViewUpdateTag::RemoveView, true},
      {vu::ViewUpdateTag::ReleaseView, true},   {vu::ViewUpdateTag::SetFrame, false},
      {vu::ViewUpdateTag::SetPaint, false},     {vu::ViewUpdateTag::MountView, true},
  };
  for (const Case& c : cases) {
    // The tag's number is printed on failure, since it tells which bit of the mask to look at.
    EXPECT_EQ(is_accessibility_relevant(c.tag), c.relevant) << static_cast<int>(c.tag);
  }
}

TEST_F(DrainTest, WakeMessagesRunTheFrameWorkNowOrOnATimer) {
  sink->request_frame();
  // The message that the send posted is taken away, so that only the wake message can bring about
  // the drain.
  ASSERT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
  os::window::send_message(hwnd, window::MSG_WAKE_SURFACE, 0, 0);
  EXPECT_TRUE(surface->frame_requested);

  surface->frame_requested = false;
  sink->request_frame();
  ASSERT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
  // With 1 as its first parameter the message sets a timer instead of draining at once, so the
  // flag is still false right after the send.
  os::window::send_message(hwnd, window::MSG_WAKE_SURFACE, 1, 0);
  EXPECT_FALSE(surface->frame_requested);
  EXPECT_EQ(timer::pending_for_testing(), 1u);
  EXPECT_TRUE(run_loop::pump_until([&] { return surface->frame_requested; }, 1s));
}

TEST_F(DrainTest, AWakeTimerThatCannotBeSetIsLogged) {
  qel_testing::CapturingLogger logger;
  // Makes the next attempt to set a timer fail, which is the one that the wake message below
  // makes.
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  // The failure is logged and not passed on to the sender: the message still answers 0, and no
  // timer is left pending.
  EXPECT_EQ(os::window::send_message(hwnd, window::MSG_WAKE_SURFACE, 1, 0), 0);
  EXPECT_EQ(logger.lines, std::vector<std::string>{"WARN qel::input: SetTimer failed"});
  EXPECT_EQ(timer::pending_for_testing(), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::surface
