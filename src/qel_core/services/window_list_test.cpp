/*
 * Drives the window list through a root flow mounted in a component fixture and checks what comes
 * out: create messages, the host view's children, registry entries and callbacks. The fixture
 * tests share one path: `start` sets the environment and places the flow, `show` replaces the
 * list, and `settle` runs the pending updates. Platform reports are fed straight to
 * `handle_window_report` with a context rebuilt from a registry entry, so no real window is
 * needed. The config and disposed-latch tests do without the fixture and set up a runtime and
 * scope of their own.
 */
#include "qel_core/services/window_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/flow/flow.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::services {
namespace {

namespace c = qel_core::components;
using c::testing::ComponentFixture;
using c::testing::kHost;

constexpr uint8_t kWindowKind = messages::element_kind::kModal;

// The root window flow placed in a host view, on a platform and idiom of
// the test's choosing.
class WindowListTest : public ComponentFixture {
 protected:
  // The environment has to be in place before the flow is built, because each row chooses between
  // a window element and inline content from it. A failed ASSERT_TRUE leaves only this function,
  // so the test body would go on without a placed flow.
  void start(ambient::PlatformOs os = ambient::PlatformOs::Windows, ambient::Idiom idiom = ambient::Idiom::Desktop) {
    ambient::AmbientEnvironment env;
    env.os = os;
    env.idiom = idiom;
    ASSERT_TRUE(ambient::set_environment(runtime, env));
    flow = make_root_window_flow();
    place(kHost, c::testing::list(c::make_builder(c::Custom{flow})));
    settle();
  }
  // Writes to the list or to an open source reach the host's children only through this pass, so a
  // test settles between such a write and its check of the children.
  void settle() { (void)c::run_pending_updates(state); }
  void show(WindowItems items) {
    set_window_items(std::move(items));
    settle();
  }

  // A null `open` means always open, and a null `content` gives an inline row nothing to show. The
  // close callback captures the fixture and writes to one list for all records, so `closes` tells
  // the reason and order of closes but not which window they came from.
  WindowRecordRef record(std::function<bool()> open = nullptr, std::function<RenderResult()> content = nullptr) {
    auto made = std::make_shared<WindowRecord>();
    made->open = std::move(open);
    made->content = std::move(content);
    made->on_close = [this](uint8_t reason) { closes.push_back(reason); };
    return made;
  }
  static WindowItem item(std::string id, WindowRecordRef record) { return {StrRef::copy_of(id), std::move(record), {}, 0}; }

  // Counts creations over the whole test, not windows now present: a removed window is not
  // subtracted, and one shown again counts a second time.
  size_t windows_made() const {
    size_t n = 0;
    for (const auto& made : sent_of<messages::CreateElement>()) n += made.kind == kWindowKind;
    return n;
  }
  // A tracked bool the window's open source reads.
  std::function<bool()> open_source(r::ReactiveHandle signal) {
    // The read is tracked, so a row that evaluates this source follows later writes to the signal.
    return [signal] { return *r::get<bool>(signal); };
  }
  static WindowContext context_of(const WindowEntry& entry) { return {entry.close, entry.id, entry.state}; }

  qel_util::Rc<WindowFlow> flow;
  std::vector<uint8_t> closes;
};

TEST_F(WindowListTest, AnEmptyListMakesNoRowsAndNoWindows) {
  start();
  EXPECT_TRUE(flow->rows().empty());
  EXPECT_EQ(windows_made(), 0u);
  EXPECT_TRUE(children_of(kHost).empty());
  EXPECT_TRUE(window_entries().empty());
}

TEST_F(WindowListTest, WindowsWithEqualIdsKeepTheirOwnRegistryEntries) {
  start();
  WindowRecordRef first = record(), second = record(), other = record();
  const uint32_t owner_index = r::create_owner();
  // The handle pairs the slot's index with its generation, so it stops being live once this owner
  // is disposed, even if the slot is used again.
  const r::OptionalHandle item_owner = r::OptionalHandle::of({owner_index, r::slot_generation(runtime, owner_index)});
  WindowItem with_owner = item("a", first);
  with_owner.owner = item_owner;
  // Two items share the key "a" but hold different records, so the key alone cannot tell their
  // rows apart; `same_item` compares the records.
  show({with_owner, item("a", second), item("b", other)});
  EXPECT_EQ(windows_made(), 3u);
  EXPECT_EQ(children_of(kHost).size(), 3u);
  WindowEntries entries = window_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id.view(), "a");
  EXPECT_EQ(entries[1].id.view(), "a");
  EXPECT_NE(entries[0].id.shared(), entries[1].id.shared()) << "each element keeps its own copy of the id";

  // The first "a" goes: its entry, element and item owner go with it; the
  // second "a" keeps its entry.
  show({item("a", second), item("b", other)});
  EXPECT_FALSE(r::is_live_handle(item_owner));
  EXPECT_EQ(children_of(kHost).size(), 2u);
  entries = window_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id.view(), "a");
  EXPECT_EQ(entries[1].id.view(), "b");
  // Calling the request runs the callback at once. No update pass follows, so the window count
  // below still reflects only the list change above.
  closes.clear();
  (*entries[0].close)(7);
  EXPECT_EQ(closes, std::vector<uint8_t>{7}) << "the entry left is the second window's";
  EXPECT_EQ(windows_made(), 3u) << "kept rows made no new windows";
}

TEST_F(WindowListTest, AClosedWindowStaysHiddenUntilItsSourceTurnsFalseAndTrue) {
  start();
  // The signal compares by value, so writing true over true is no change. The first step further
  // down relies on this.
  const r::ReactiveHandle open = r::create_signal(r::make_value<bool>(true), r::Equality::Custom, r::equal_as<bool>);
  show({item("main", record(open_source(open)))});
  ASSERT_EQ(children_of(kHost).size(), 1u);
  WindowEntries entries = window_entries();
  ASSERT_EQ(entries.size(), 1u);

  // `entries` is a copy of the registry's value, so the context built from it stays usable while
  // the element goes away. The flag callback may be null because a close report goes to the close
  // request instead.
  handle_window_report(context_of(entries[0]), nullptr, WindowReport{.type = WindowReport::kClose, .byte = 4});
  settle();
  EXPECT_EQ(closes, std::vector<uint8_t>{4});
  EXPECT_TRUE(children_of(kHost).empty()) << "the close request hides the window";
  EXPECT_TRUE(window_entries().empty()) << "its element went with it";

  struct Step {
    bool open;
    size_t shown;
  };
  // The source is still true after the close, so writing true changes nothing and 0 windows show.
  // False releases the latch, but the source itself now hides the window, so still 0. The next
  // true finds no latch, and 1 shows.
  for (const Step& step : {Step{true, 0}, Step{false, 0}, Step{true, 1}}) {
    SCOPED_TRACE(step.open);
    ASSERT_TRUE(r::write_typed<bool>(open, step.open));
    settle();
    EXPECT_EQ(children_of(kHost).size(), step.shown);
  }
  EXPECT_EQ(windows_made(), 2u) << "shown again, the window is a new element";
}

TEST_F(WindowListTest, ReportsUpdateTheStateSignalsAndEveryFlagReportNotifies) {
  start();
  WindowRecordRef made = record();
  std::vector<uint8_t> flags;
  made->on_flag_report = [&](uint8_t flag) { flags.push_back(flag); };
  show({item("main", made)});
  const WindowEntries entries = window_entries();
  ASSERT_EQ(entries.size(), 1u);
  const WindowContext window = context_of(entries[0]);
  ASSERT_TRUE(window.state.complete());

  int pulse_runs = 0, state_runs = 0;
  // Each effect exists for its one tracked read, so its counter rises once per notification of
  // that signal. Its result is empty because nothing uses it.
  r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
                     (void)r::get<ambient::WindowEventPulse>(*window.state.flag_report);
                     ++pulse_runs;
                     return r::ValueRef();
                   }));
  r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
                     (void)r::get<std::optional<ambient::WindowState>>(*window.state.state);
                     ++state_runs;
                     return r::ValueRef();
                   }));
  // The effects have already run once to subscribe; resetting the counters leaves only the runs
  // that reports cause.
  pulse_runs = state_runs = 0;

  for (int i = 0; i < 2; ++i) {
    // The pulse carries a count beside the flag, so a repeated flag still makes a different value:
    // two reports with flag 1 bring the count to 2. The callback is passed separately because the
    // context does not hold it.
    handle_window_report(window, made->on_flag_report, WindowReport{.type = WindowReport::kFlag, .byte = 1});
  }
  EXPECT_EQ(pulse_runs, 2) << "the same flag twice notifies twice";
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(r::get<ambient::WindowEventPulse>(*window.state.flag_report, "a signal", false)->count, 2u);

  ambient::WindowState state;
  state.focused = true;
  for (int i = 0; i < 2; ++i) {
    // The first report changes the record and runs the effect; the second carries an equal record
    // and is dropped, hence one run for two reports.
    handle_window_report(window, nullptr, WindowReport{.type = WindowReport::kState, .state = state});
  }
  EXPECT_EQ(state_runs, 1) << "an equal state record notifies nobody";

  handle_window_report(window, nullptr, WindowReport{.type = WindowReport::kInsets, .insets = {1, 2, 3, 4}});
  EXPECT_EQ(*r::get<ambient::Edges>(*window.state.insets, "a signal", false), (ambient::Edges{1, 2, 3, 4}));

  // Content reads its window through the context.
  EXPECT_EQ(r::use_context(r::type_id<WindowContext>()), nullptr) << "not provided above the window element";
}

struct WindowListIdiomCase {
  const char* name;
  ambient::PlatformOs os;
  ambient::Idiom idiom;
  bool native;
};

class WindowListIdiomTest : public WindowListTest, public ::testing::WithParamInterface<WindowListIdiomCase> {};

TEST_P(WindowListIdiomTest, OnlyDesktopPlatformsOutsideTheTerminalMakeWindowsElseTheContentShowsInline) {
  const WindowListIdiomCase& k = GetParam();
  start(k.os, k.idiom);
  const r::ReactiveHandle open = r::create_signal(r::make_value<bool>(true), r::Equality::Custom, r::equal_as<bool>);
  auto content = []() -> RenderResult { return c::testing::list(c::testing::text("hello")); };
  // With native windows both items give a host child, so 2, then 1 once the source of "main" turns
  // false. Inline, only the text of "main" is a child, so 1, then 0.
  show({item("main", record(open_source(open), content)), item("empty", record())});
  EXPECT_EQ(windows_made(), k.native ? 2u : 0u);
  EXPECT_EQ(window_entries().size(), k.native ? 2u : 0u);
  EXPECT_EQ(children_of(kHost).size(), k.native ? 2u : 1u) << "inline, a window without content shows nothing";
  ASSERT_TRUE(r::write_typed<bool>(open, false));
  settle();
  EXPECT_EQ(children_of(kHost).size(), k.native ? 1u : 0u) << "only the window that is always open is left";
}

// Web with the desktop idiom shows that the platform alone can rule windows out, and Linux with
// the terminal idiom that the idiom can. The names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Platforms, WindowListIdiomTest,
    ::testing::Values(WindowListIdiomCase{"WindowsDesktop", ambient::PlatformOs::Windows, ambient::Idiom::Desktop, true},
                      WindowListIdiomCase{"LinuxTerminal", ambient::PlatformOs::Linux, ambient::Idiom::Terminal, false},
                      WindowListIdiomCase{"Web", ambient::PlatformOs::Web, ambient::Idiom::Desktop, false},
                      WindowListIdiomCase{"Phone", ambient::PlatformOs::Ios, ambient::Idiom::Phone, false}),
    [](const ::testing::TestParamInfo<WindowListIdiomCase>& info) { return std::string(info.param.name); });

// Each layer overwrites only the fields it sets. The title goes from "base" to "modified" to
// "pending", `movable` survives from the modifier, and `resizable` goes from 0 to 1 through the
// overrides.
TEST(WindowConfig, BaseModifiersPendingEntriesAndOverridesApplyInThatOrder) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  WindowElementProps props;
  props.base.title = "base";
  props.base.resizable = 0;
  props.modifiers.push_back([](style::WindowAttributes& a) {
    a.title = "modified";
    a.movable = 1;
  });
  style::WindowAttributes ready;
  ready.title = "pending";
  props.pending.push_back(ready);
  // This entry is a function, run when the config is computed. It sets only `closable`, so the
  // title from the ready entry before it stays.
  props.pending.push_back(std::function<style::WindowAttributes()>([] {
    style::WindowAttributes made;
    made.closable = 0;
    return made;
  }));
  style::WindowAttributes written;
  written.resizable = 1;
  const r::ReactiveHandle overrides =
      r::create_signal(r::make_value<style::WindowAttributes>(written), r::Equality::Custom,
                       r::equal_as<style::WindowAttributes>);
  const style::WindowAttributes config = window_config(props, overrides);
  EXPECT_EQ(config.title, "pending");
  EXPECT_EQ(config.movable, 1);
  EXPECT_EQ(config.closable, 0);
  EXPECT_EQ(config.resizable, 1) << "the content's overrides come last";
}

void window_list_close_on_a_disposed_latch() {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  const r::ReactiveHandle latch = r::create_signal(r::make_value<bool>(false), r::Equality::Custom, r::equal_as<bool>);
  r::dispose_node(latch.index);
  // The latch is written before the callback's turn, and no callback is given, so the stop comes
  // from the write to the disposed signal.
  WindowCloseRequest{nullptr, latch}(0);
}

// The statement runs in a child process whose error output must match this text, so changing the
// runtime's message breaks the test.
TEST(WindowRequestClose, ADisposedLatchStopsTheThread) {
  EXPECT_DEATH(window_list_close_on_a_disposed_latch(), "a signal read or written after its owner was disposed");
}

}  // namespace
}  // namespace qel_core::services
