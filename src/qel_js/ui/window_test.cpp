/*
 * Checks how window and display reports reach script: through the environment slots (12 the
 * current window, 13 the displays), through each window's state and title bar signals, and through
 * the event listeners. `WindowStateTest` writes records into the context state and calls
 * `update_displays`, which recomputes the values from them. `WindowEventTest` builds on it, adds
 * one window with a listener for each event, and sends reports through `dispatch_element_event`;
 * what the listeners heard collects in the script array `heard`. The last tests cover two
 * scheduler entries that store a value without entering JS.
 */
#include "qel_js/ui/window.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/ambient/ambient.h"
#include "qel_core/records/element_event.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/ui/events.h"
#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::window {
namespace {

using qel_js::testing::HostFixture;

class WindowStateTest : public HostFixture {
 protected:
  // JSON of a reactive node's value.
  std::string node_json(signals::ReactiveHandle handle) {
    std::string out;
    // The value, its JSON and the text are all released inside the callback, while the context is
    // entered; only the copy in `out` leaves it.
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value v(ctx, signals::current_value(ctx, context_state(), handle));
      handles::Value json(ctx, JS_JSONStringify(ctx, v.get(), JS_UNDEFINED, JS_UNDEFINED));
      handles::CString text(ctx, json.get());
      out = text.str();
    });
    return out;
  }
  std::string slot(size_t i) { return node_json(context_state().environment_slots[i]); }

  // Everything follows from the id and the scale: id 2 gives the name "D2" and a display that is
  // not primary, as only id 1 is. The visible area is 10 shorter than the full one, so mixing up
  // the two would show.
  static DisplayRecord display(uint64_t id, double scale) {
    DisplayRecord d;
    d.name = "D" + std::to_string(id);
    d.id = id;
    d.bounds = {0, 0, 100, 50};
    d.visible_bounds = {0, 0, 100, 40};
    d.scale_factor = scale;
    d.primary = id == 1;
    d.refresh_rate = 60;
    return d;
  }
};

TEST_F(WindowStateTest, OneRefreshRunsWhatReadsSeveralSlotsOnce) {
  host::enter_js(host(), [&](JSContext* ctx) {
    state::JsContextState& st = context_state();
    handles::Value global = handles::global_object(ctx);
    // `JS_SetPropertyStr` takes over the reference it is given, so the signal is duplicated to
    // leave the context state its own.
    JS_SetPropertyStr(ctx, global.get(), "slot12", JS_DupValue(ctx, st.environment_signals[12].get()));
    JS_SetPropertyStr(ctx, global.get(), "slot13", JS_DupValue(ctx, st.environment_signals[13].get()));
    auto reader = host::evaluate(ctx, "globalThis.runs = 0; () => { runs++; return [slot12(), slot13()]; }",
                                 "reader.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(reader.has_value());
    // The memo runs once as it is created, which accounts for the first count of 1.
    JS_SetPropertyStr(ctx, global.get(), "both", signals::new_memo_object(ctx, st, reader->get()));
  });
  EXPECT_EQ(eval_string("runs"), "1");
  // Both slots change (undefined to null, [] to one display) in one batch.
  host::update_displays(host(), {display(1, 1)});
  // Read from left to right: `runs` is already 2 before `both()` is called, so the update itself
  // ran the memo. The null window joins as empty text, there is one display, and the final 2 shows
  // that reading did not run it again.
  EXPECT_EQ(eval_string("[runs, both()[0], both()[1].length, runs].join()"), "2,,1,2");
}

TEST_F(WindowStateTest, NoWindowAndNoDisplays) {
  host::update_displays(host(), {});
  EXPECT_EQ(slot(13), "[]");
  // No current window is null, not the undefined the slot starts with; script can rely on null
  // after the first update.
  EXPECT_EQ(slot(12), "null");
}

TEST_F(WindowStateTest, CurrentWindowFollowsItsDisplay) {
  WindowStateRecord w;
  w.has_display = true;
  w.display_id = 2;
  w.mode = WindowMode::FullScreen;
  w.scale_factor = 1.5f;
  w.visible = true;
  w.bounds = {1, 2, 3, 4};
  // Replacing the record tells nobody. The slot changes only with `update_displays` below, so the
  // record has to be in place first.
  context_state().windows.current.replace(w);
  // The window names its display by id and gets the whole record of the second one. The two scales
  // stay apart: the display says 2, the window 1.5.
  host::update_displays(host(), {display(1, 1), display(2, 2)});
  EXPECT_EQ(slot(12),
            R"({"mode":"fullScreen","minimized":false,"visible":true,"focused":false,)"
            R"("bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},)"
            R"("contentBounds":{"origin":{"x":0,"y":0},"size":{"width":0,"height":0}},)"
            R"("placement":{"mode":"normal","bounds":{"origin":{"x":0,"y":0},"size":{"width":0,"height":0}}},)"
            R"("display":{"id":"0000000000000002","bounds":{"origin":{"x":0,"y":0},"size":{"width":100,"height":50}},)"
            R"("visibleBounds":{"origin":{"x":0,"y":0},"size":{"width":100,"height":40}},"primary":false,)"
            R"("name":"D2","scaleFactor":2,"refreshRate":60,"cutouts":[]},"scaleFactor":1.5})");
  // The first 26 characters reach just past the id of the first display, enough to check the order
  // of the list and the sixteen-digit form of an id.
  EXPECT_EQ(slot(13).substr(0, 26), R"([{"id":"0000000000000001",)");
}

TEST_F(WindowStateTest, RegisteredWindowWithUnknownDisplayGetsNull) {
  WindowStateRecord w;
  w.has_display = true;
  w.display_id = 77;
  w.scale_factor = 2;
  host::enter_js(host(), [&](JSContext* ctx) { add_window(ctx, "w", 7, false, JS_UNDEFINED, JS_UNDEFINED); });
  // Writes the state straight into the entry that `add_window` just appended, with no event, so
  // only the update below can carry it to the signal.
  context_state().windows.windows.borrow_mut()->back().state = w;
  host::update_displays(host(), {display(1, 1)});
  const std::string json = node_json(context_state().windows.windows.borrow()->back().state_signal);
  // `has_display` is true, but the list has no display 77. The window then reports null, while its
  // own scale factor of 2 is kept.
  EXPECT_NE(json.find(R"("display":null,"scaleFactor":2})"), std::string::npos) << json;
}

namespace ev = qel_core::records;
namespace ambient = qel_core::ambient;

// A window the script opened (node 9) on two displays, with a listener of
// every window event that notes "number:data" in `heard`.
class WindowEventTest : public WindowStateTest {
 protected:
  static constexpr uint32_t kWindow = 9;

  void SetUp() override {
    WindowStateTest::SetUp();
    // The displays come first, since a display change can only be told for a display that is in
    // the list.
    host::update_displays(host(), {display(1, 1), display(2, 2)});
    host::enter_js(host(), [&](JSContext* ctx) { add_window(ctx, "w", kWindow, false, JS_UNDEFINED, JS_UNDEFINED); });
    run("globalThis.heard = [];");
    // Subscribes once to each of the six event numbers. The number leads every note, so "2:" marks
    // a focus change and "4:" a bounds change.
    for (uint8_t n = 0; n <= 5; ++n) {
      listen(static_cast<WindowEventNumber>(n),
             "(e) => heard.push('" + std::to_string(n) + ":' + JSON.stringify(e))");
    }
  }
  void listen(WindowEventNumber event, const std::string& source, uint32_t node = kWindow) {
    with(source, [&](JSContext* ctx, JSValueConst f) { add_window_listener(ctx, node, event, f); });
  }
  // The fixture has no main window in its table, so the last entry is the window opened in
  // `SetUp`. Read from it at once; the reference is good only while the table stays as it is.
  const WindowEntry& entry() { return context_state().windows.windows.borrow()->back(); }
  void send(ev::WindowEvent event, uint32_t node = kWindow) {
    host::dispatch_element_event(host(), node, 76, event);
  }
  void send_state(const ambient::WindowState& state, uint32_t node = kWindow) {
    // Each event gets its own copy of the state, so a test can go on changing its variable without
    // touching what was already sent.
    send({.code = ev::WindowEvent::kState, .state = std::make_shared<const ambient::WindowState>(state)}, node);
  }
  std::string take_heard() {
    std::string out = eval_string("heard.join(' | ')");
    // Assigns a new array. The listeners look up the global `heard` on each call, so their next
    // notes land in it.
    run("heard = [];");
    return out;
  }
};

TEST_F(WindowEventTest, TheFirstStateCallsNoListenerAndLaterOnesTellWhatChanged) {
  // Null until the first report arrives; the entry exists before its state is known.
  EXPECT_EQ(node_json(entry().state_signal), "null");
  ambient::WindowState state;
  state.display = 1;
  state.bounds = {10, 20, 300, 200};
  state.visible = true;
  // The steps share one `state`, so each change adds to those before it and is compared with the
  // last state sent.
  struct Step {
    const char* name;
    void (*change)(ambient::WindowState&);
    const char* heard;  // a prefix of what the listeners heard
  };
  const Step steps[] = {
      {"the first state", [](ambient::WindowState&) {}, ""},
      {"the same state again", [](ambient::WindowState&) {}, ""},
      {"focus alone", [](ambient::WindowState& s) { s.focused = true; }, R"(2:{"focused":true})"},
      {"bounds alone", [](ambient::WindowState& s) { s.bounds.x = 11; },
       R"(4:{"bounds":{"origin":{"x":11,"y":20},"size":{"width":300,"height":200}}})"},
      {"focus, mode and bounds in their order",
       [](ambient::WindowState& s) {
         // Three things change in one report and give three calls, in the order of the event
         // numbers and not of these assignments.
         s.focused = false;
         s.mode = 1;
         s.bounds.width = 400;
       },
       R"(2:{"focused":false} | 3:{"mode":"maximized","minimized":false} | 4:{"bounds":)"},
      {"minimised", [](ambient::WindowState& s) { s.minimized = true; }, R"(3:{"mode":"maximized","minimized":true})"},
      {"content bounds and scale tell nothing", [](ambient::WindowState& s) {
         // These two fields reach the state signal but belong to no event, so no listener is
         // called.
         s.content_bounds = {1, 2, 3, 4};
         s.scale_factor = 2;
       }, ""},
      {"another display", [](ambient::WindowState& s) { s.display = 2; },
       R"(5:{"display":{"id":"0000000000000002")"},
      {"no display at all", [](ambient::WindowState& s) { s.display.reset(); }, ""},
      {"a display after none", [](ambient::WindowState& s) { s.display = 1; },
       R"(5:{"display":{"id":"0000000000000001")"},
      {"a display the list lacks", [](ambient::WindowState& s) { s.display = 77; }, ""},
  };
  for (const Step& step : steps) {
    step.change(state);
    send_state(state);
    const std::string heard = take_heard();
    // An empty text demands full silence. It needs its own branch, because as a prefix it would
    // match whatever was heard.
    if (std::string_view(step.heard).empty()) {
      EXPECT_EQ(heard, "") << step.name;
    } else {
      EXPECT_EQ(heard.substr(0, std::string_view(step.heard).size()), step.heard) << step.name << ": " << heard;
    }
  }
  // The state signal holds the last state's value.
  const std::string json = node_json(entry().state_signal);
  // The signal follows the reports that no listener heard as well, so it shows the state after the
  // last step.
  EXPECT_NE(json.find(R"("mode":"maximized","minimized":true,"visible":true,"focused":false)"), std::string::npos)
      << json;
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowEventTest, TitleBarsAndCloseRequestsAndOtherWindows) {
  EXPECT_EQ(node_json(entry().title_bar_signal), R"({"height":0,"left":0,"right":0})");
  // The first value is the height, the second the right inset and the fourth the left one: 32, 138
  // and 12.5. The third does not show in the signal.
  send({.code = ev::WindowEvent::kTitleBar, .metrics = {32, 138, 0, 12.5f}});
  EXPECT_EQ(node_json(entry().title_bar_signal), R"({"height":32,"left":12.5,"right":138})");
  // Title bar metrics travel by their signal alone; there is no event for them.
  EXPECT_EQ(take_heard(), "");

  send({.code = ev::WindowEvent::kCloseRequested, .argument = 2});
  EXPECT_EQ(take_heard(), R"(0:{"reason":"menu"})");
  // Argument 2 above has the name "menu"; 9 has none, so the listener gets an object whose JSON
  // shows no reason.
  send({.code = ev::WindowEvent::kCloseRequested, .argument = 9});
  EXPECT_EQ(take_heard(), "0:{}");
  // Session ends are not the listeners' to hear.
  send({.code = ev::WindowEvent::kSessionEnding});
  EXPECT_EQ(take_heard(), "");

  // A window the script did not open keeps no state; another window's
  // listener hears only its own window.
  listen(WindowEventNumber::FocusChange, "(e) => heard.push('other')", 4);
  // Window 4 was never added to the table. Its two reports differ in focus, yet nothing is heard,
  // because no earlier state is kept to compare with.
  ambient::WindowState state;
  send_state(state, 4);
  state.focused = true;
  send_state(state, 4);
  EXPECT_EQ(take_heard(), "");
  // The first report for window 9 is only a starting point, here with focus, and stays silent. The
  // next one, without focus, is what its listener hears.
  send_state(state);
  state.focused = false;
  send_state(state);
  EXPECT_EQ(take_heard(), R"(2:{"focused":false})");

  // The platform closed the window: the close flow runs once, the window
  // leaves the table with its listeners, and later reports reach nobody.
  send({.code = ev::WindowEvent::kHidden, .argument = 1});
  // The close listener is called without data, which is why the note ends in "undefined" and
  // carries no reason.
  EXPECT_EQ(take_heard(), "1:undefined");
  EXPECT_TRUE(context_state().windows.windows.borrow()->empty());
  // The window has left the table, so neither a second close nor a changed state finds a listener.
  send({.code = ev::WindowEvent::kHidden});
  state.focused = true;
  send_state(state);
  EXPECT_EQ(take_heard(), "");
}

TEST_F(WindowEventTest, AThrowingListenerIsReportedAndTheNextStillRuns) {
  // Removes the six listeners from `SetUp`, so that only the two added here can answer.
  context_state().windows.listeners.borrow_mut()->clear();
  listen(WindowEventNumber::FocusChange, "() => { throw new Error('first'); }");
  listen(WindowEventNumber::FocusChange, "(e) => heard.push(e.focused)");
  ambient::WindowState state;
  // Uses up the silent first state; without it the focus change below would be the first one and
  // call nobody.
  send_state(state);
  state.focused = true;
  send_state(state);
  // The second listener ran after the first had thrown, and the error below was reported exactly
  // once.
  EXPECT_EQ(take_heard(), "true");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("first"), std::string::npos) << errors[0].text;
}

TEST(WindowModeTest, Names) {
  EXPECT_STREQ(mode_name(WindowMode::Normal), "normal");
  EXPECT_STREQ(mode_name(WindowMode::Maximized), "maximized");
  EXPECT_STREQ(mode_name(WindowMode::FullScreen), "fullScreen");
}

class LockOnlyEntryTest : public HostFixture {};

TEST_F(LockOnlyEntryTest, ContextFlagAndEnvironmentRecordAreStored) {
  standard::scheduler::set_context_flag(host(), 7);
  EXPECT_EQ(context_state().culling, 7);
  auto record = std::make_shared<int>(5);
  standard::scheduler::set_environment_record(host(), 42, record);
  // One reference is the test's own, the other the one stored in the environment.
  EXPECT_EQ(record.use_count(), 2);
  // Storing null has to release the earlier record while the new number, 43, is still kept.
  standard::scheduler::set_environment_record(host(), 43, nullptr);
  // The earlier record's reference was released; none is stored now.
  EXPECT_EQ(record.use_count(), 1);
  EXPECT_EQ(context_state().environment.borrow()->value, 43u);
  EXPECT_EQ(context_state().environment.borrow()->record, nullptr);
  // Lock-only entries touch neither the depth nor the deadline.
  EXPECT_EQ(host().depth, 0u);
  EXPECT_FALSE(host().cells->deadline.has_value());
}

TEST_F(LockOnlyEntryTest, AfterTeardownTheyStopWithLiveJsContext) {
  host::shut_down_vm(host());
  // The death check runs its statement in a child process, so the abort does not end the test run;
  // the text must appear in what the child prints.
  EXPECT_DEATH(standard::scheduler::set_context_flag(host(), 1), "live JS context");
}

}  // namespace
}  // namespace qel_js::ui::window
