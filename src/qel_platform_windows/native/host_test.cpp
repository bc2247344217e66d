/*
 * Drives native hosts the way the view tree does: batches of update records are applied to a
 * surface with a window, and a recording component writes down each call it receives. The tests
 * then compare that list, the host's fields and the state of the windows. All instances of a
 * fixture write to one shared list, so many tests clear it after mounting to drop the creation
 * line. Pointers to instances are borrowed from their hosts and hold only until the host drops or
 * replaces the instance.
 */
#include "qel_platform_windows/native/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/input/wheel.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/native/child_window.h"
#include "qel_platform_windows/native/registry.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::native {
namespace {

namespace vu = qel_core::records;
using qel_util::JsonValue;

// Update records carry their names as shared strings, so each literal is wrapped in one.
std::shared_ptr<const std::string> text(std::string_view s) { return std::make_shared<const std::string>(s); }

// What the instances of a recording component were told, one line per
// call, "node: call".
struct Calls {
  std::vector<std::string> lines;
};

// Writes each call into a list it does not own, so that the lines outlive the instance, the one
// from its destructor included. The public fields let a test set the answers and hook into a call
// while it runs.
class RecordingInstance final : public NativeInstance {
 public:
  RecordingInstance(Calls& calls, std::uint32_t node) : calls_(calls), node_(node) {}
  void set_prop(std::string_view name, const JsonValue* value) override {
    // Values are written as JSON text: the string red appears in quotes, the number 3 bare, and a
    // null value, which means a removed prop, as "absent".
    calls_.lines.push_back(fmt::format("{}: {} = {}", node_, name, value ? qel_util::json::to_string(*value) : "absent"));
    if (on_prop) on_prop();
  }
  void command(std::string_view name, const JsonValue& args) override {
    calls_.lines.push_back(fmt::format("{}: command {} {}", node_, name, qel_util::json::to_string(args)));
  }
  bool wheel(const NativeWheel& w) override {
    calls_.lines.push_back(fmt::format("{}: wheel {} {} lines {}", node_, w.x, w.dy, w.lines_y));
    return true;
  }
  std::function<void()> on_prop;
  // Leaves no line in the list. The point is kept in `cursor_at`, so cursor queries do not disturb
  // the comparisons of recorded calls.
  std::int8_t cursor(float x, float y) override {
    cursor_at = {x, y};
    return cursor_code;
  }
  bool pointer(const NativePointer& p) override {
    calls_.lines.push_back(fmt::format("{}: pointer {} at {} {}", node_, p.phase, p.x, p.y));
    // Runs after the line is written, so anything a nested call records comes behind the event
    // that caused it.
    if (on_pointer) on_pointer();
    return true;
  }
  std::uint64_t query(double a, float b, float c, float d) override {
    calls_.lines.push_back(fmt::format("{}: query {} {} {} {}", node_, a, b, c, d));
    return query_answer;
  }
  // Makes the moment of destruction visible in the list, which the teardown tests compare with the
  // other calls.
  ~RecordingInstance() override { calls_.lines.push_back(fmt::format("{}: dropped", node_)); }
  std::int8_t cursor_code = -1;
  std::optional<std::pair<float, float>> cursor_at;
  std::function<void()> on_pointer;
  std::uint64_t query_answer = 0;

  // As a component with a visual of its own: the visual it answers (none:
  // it cannot compose) and the frames it is given.
  bool uses_visual() override { return composes; }
  os::Ref<os::gfx::comp::Visual> make_visual(compose::WindowComposition& composition) override {
    calls_.lines.push_back(fmt::format("{}: make visual", node_));
    // The visual is made once and then returned for every later composition too. The test of a
    // remade composition depends on this: the second time, the visual belongs to the earlier
    // device.
    if (!visual && !refuse_visual) visual = *composition.device->create_visual();
    return refuse_visual ? os::Ref<os::gfx::comp::Visual>() : visual;
  }
  void set_visual_frame(const render::PixelPlacement* frame) override {
    // Records only the width, as in "frame 40", or "frame none" when the host takes the frame
    // away.
    calls_.lines.push_back(fmt::format("{}: frame {}", node_, frame ? std::to_string(frame->width) : "none"));
  }
  bool composes = false;
  bool refuse_visual = false;
  // A reference of the instance's own, in addition to those the host keeps.
  os::Ref<os::gfx::comp::Visual> visual;

 private:
  Calls& calls_;
  std::uint32_t node_;
};

class RecordingComponent final : public NativeComponent {
 public:
  explicit RecordingComponent(Calls& calls) : calls_(calls) {}
  std::unique_ptr<NativeInstance> create(const NativeContext& context) override {
    calls_.lines.push_back(fmt::format("{}: created", context.view_id));
    auto made = std::make_unique<RecordingInstance>(calls_, context.view_id);
    // Set before the instance is handed back, because `mount_component` asks `uses_visual` once,
    // right after `create`. Changing the component later does not affect instances already made.
    made->composes = composes;
    return made;
  }
  bool composes = false;

 private:
  Calls& calls_;
};

// Gives each test a surface with two registered names, "recorder" and "composer", which differ
// only in whether their instances show a visual of their own. Both write to the same list.
class NativeHostTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    auto table = std::make_shared<ComponentTable>();
    table->emplace("recorder", std::make_shared<RecordingComponent>(calls));
    auto composer = std::make_shared<RecordingComponent>(calls);
    composer->composes = true;
    table->emplace("composer", composer);
    // Kept in the fixture as well, so that a test can give the identical pair to a second surface.
    tables = {table, std::make_shared<WarnedNames>()};
    surface->native_components.replace(tables);
    // Mounting does nothing without an engine handle on the surface. The receiver is held until
    // teardown.
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    // The engine's receiver and the surface are released before the base fixture is torn down.
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
  }

  void apply(std::vector<vu::ViewUpdate> batch) { (void)surface::apply_view_updates(*surface, batch); }
  // A native component view named `name` under the root.
  void mount(vu::NodeId node, std::string_view name, vu::ViewKind kind = vu::ViewKind::NativeComponent) {
    // The order matters: creating the view gives it its host, and naming the component needs that
    // host to be in the table. Node 1 is the root.
    apply({vu::CreateView{node, kind}, vu::InsertView{std::nullopt, 1, node}, vu::SetNativeComponent{node, text(name)}});
  }
  // A recorder's view of `frame` under the root: its instance and host.
  std::pair<RecordingInstance*, NativeHostRef> mount_recorder(vu::NodeId node, vu::RectF frame) {
    mount(node, "recorder");
    apply({vu::SetFrame{frame, node}});
    // The pointer does not keep the instance alive; the returned host does, until it is detached
    // or given another instance.
    return {instance_of(node), host_for(*surface, node)};
  }
  RecordingInstance* instance_of(vu::NodeId node) {
    NativeHostRef host = host_for(*surface, node);
    // The cast holds because this fixture registers recording components only. The result is null
    // without a host, with an empty cell, and while the instance is running.
    return host ? static_cast<RecordingInstance*>(host->instance.borrow()->get()) : nullptr;
  }

  // Declared before the surface and so destroyed after it: instances write their last line here
  // from their destructors.
  Calls calls;
  ComponentTables tables;
  surface::SurfaceRef surface;
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> engine;
};

TEST_F(NativeHostTest, ANamedViewMountsItsComponentAndReceivesItsPropsInOrder) {
  mount(4, "recorder");
  // The second prop has a null value, which stands for its removal and must keep its place between
  // the other two.
  apply({vu::SetNativeProps{4, {{text("size"), std::make_shared<const JsonValue>(3)},
                                {text("label"), nullptr},
                                {text("tint"), std::make_shared<const JsonValue>("red")}}}});
  EXPECT_EQ(calls.lines, (std::vector<std::string>{"4: created", "4: size = 3", "4: label = absent",
                                                    "4: tint = \"red\""}));
  // The host is the view's hosted content, filling its frame.
  apply({vu::SetFrame{{0, 0, 40, 30}, 4}});
  // The host was attached when the view was created, before this frame was set, so the rectangle
  // shows that it follows later frame changes.
  auto views = surface->mount_table.borrow();
  const view::View& v = *views->views.at(4);
  ASSERT_EQ(v.side->hosted.size(), 1u);
  EXPECT_EQ(v.side->hosted[0].content.get(), host_for(*surface, 4).get());
  EXPECT_EQ(v.side->hosted[0].rect, (view::RectF{0, 0, 40, 30}));
}

TEST_F(NativeHostTest, AnUnregisteredNameLeavesTheViewEmptyAndIsReportedOncePerTable) {
  qel_testing::CapturingLogger log;
  // Two views ask for the same missing name, yet one line is expected: the set of warned names
  // remembers the first.
  mount(2, "missing");
  mount(4, "missing");
  const std::string warning =
      "WARN qel_platform_windows::native: no native component is registered as `missing`: it renders an empty view";
  EXPECT_EQ(log.lines, std::vector<std::string>{warning});
  // The host exists because creating the view attached it. Only the instance is missing.
  EXPECT_TRUE(host_for(*surface, 2));
  EXPECT_EQ(instance_of(2), nullptr);
  // Props for it go nowhere.
  apply({vu::SetNativeProps{2, {{text("a"), std::make_shared<const JsonValue>(1)}}}});
  EXPECT_TRUE(calls.lines.empty());

  // A second surface given the same pair reports nothing; one with a table
  // of its own reports again.
  log.lines.clear();
  const surface::SurfaceRef shared = surface_with_window();
  shared->native_components.replace(tables);
  auto shared_engine = link_engine(*shared);
  const surface::SurfaceRef fresh = surface_with_window();
  // Shares the component table but brings a new set of warned names, which shows that the set
  // alone decides whether a name is reported again.
  fresh->native_components.replace({tables.components, std::make_shared<WarnedNames>()});
  auto fresh_engine = link_engine(*fresh);
  for (const surface::SurfaceRef& s : {shared, fresh}) {
    // Applied directly, because the fixture's `apply` always goes to its own surface.
    std::vector<vu::ViewUpdate> batch{vu::CreateView{2, vu::ViewKind::NativeComponent},
                                      vu::InsertView{std::nullopt, 1, 2}, vu::SetNativeComponent{2, text("missing")}};
    (void)surface::apply_view_updates(*s, batch);
  }
  // One line for the two surfaces: the shared pair has already reported the name, and the fresh
  // set reports it once.
  EXPECT_EQ(log.lines, std::vector<std::string>{warning});
}

// A host whose view names no registered component draws nothing, claims
// no point, asks for no cursor, takes no pointer and is never composited.
TEST_F(NativeHostTest, AHostWithoutAComponentDrawsNothingAndAnswersNothing) {
  // Captures the warning about the missing name, which is not compared in this test.
  qel_testing::CapturingLogger log;
  mount(2, "missing");
  apply({vu::SetFrame{{0, 0, 40, 30}, 2}});
  const NativeHostRef host = host_for(*surface, 2);
  ASSERT_TRUE(host);
  testing::DrawTarget target{40, 40};
  EXPECT_TRUE(target.record([&](render::RenderPass& pass) { host->draw(pass, 40, 30); }).empty());
  EXPECT_FALSE(host->hit_test(5, 5, 40, 30));
  EXPECT_EQ(host->cursor(5, 5), std::nullopt);
  EXPECT_FALSE(host->pointer_event(view::LayerPointerInput{.x = 5, .y = 5}));
  EXPECT_FALSE(host->composited(std::nullopt));
  EXPECT_FALSE(host->composited(os::Hwnd{7}));
  EXPECT_EQ(host->visual(), nullptr);
  EXPECT_EQ(host->component_query(1, 2, 3, 4), 0u);
  EXPECT_FALSE(host->live_content());
  EXPECT_FALSE(host->keeps_focus());
}

// A query reaches the component with its four values and comes back with
// the component's answer, both unchanged.
TEST_F(NativeHostTest, AQueryPassesThroughToTheComponentUnchanged) {
  const auto [instance, host] = mount_recorder(4, {0, 0, 40, 30});
  ASSERT_NE(instance, nullptr);
  calls.lines.clear();
  // The answer uses more significant bits than the 53 a double can hold, so a detour through a
  // floating-point value would change it. The call goes through the base class, as the view tree
  // makes it.
  instance->query_answer = 0xFEDCBA9876543210u;
  view::Host& any = *host;
  EXPECT_EQ(any.component_query(0.1, -2.5f, 1e30f, 0), 0xFEDCBA9876543210u);
  // A first argument narrowed to float on the way would be recorded as 0.10000000149011612 instead
  // of 0.1.
  EXPECT_EQ(calls.lines, std::vector<std::string>{fmt::format("4: query {} {} {} {}", 0.1, -2.5f, 1e30f, 0.0f)});
  // Borrowed for a change, the cell answers nothing and asks nothing.
  calls.lines.clear();
  {
    // While this exclusive borrow lasts, `is_borrowed_mut` is true and the query returns 0 before
    // it touches the instance.
    auto held = host->instance.borrow_mut();
    EXPECT_EQ(host->component_query(1, 2, 3, 4), 0u);
  }
  EXPECT_TRUE(calls.lines.empty());
}

// The component's cursor code over a point picks the window's cursor; -1
// and 0 leave the choice to the views, 16 hides the cursor.
TEST_F(NativeHostTest, TheComponentsCursorCodeChoosesTheCursorOverIt) {
  const auto [instance, host] = mount_recorder(4, {10, 10, 40, 30});
  ASSERT_NE(instance, nullptr);
  struct Case {
    std::int8_t code;
    std::optional<view::CursorChoice> choice;
  };
  // Covers each code from 1 to 28, and around them the values without a choice: -1, 0, the
  // negative -5, and 29, the first one past the table's end.
  const Case cases[] = {{-1, std::nullopt}, {0, std::nullopt}, {1, 0},  {2, 1},  {9, 1},   {3, 2},  {7, 3},
                        {12, 3},            {13, 3},           {8, 4},  {10, 4}, {11, 5},  {14, 6}, {19, 6},
                        {22, 6},            {24, 6},           {15, 7}, {20, 7}, {21, 7},  {23, 7}, {17, 8},
                        {26, 8},            {27, 8},           {18, 9}, {25, 9}, {28, 9},  {4, 10}, {5, 11},
                        {6, 12},            {16, 13},          {29, std::nullopt}, {-5, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    instance->cursor_code = c.code;
    EXPECT_EQ(host->cursor(3, 4), c.choice);
    EXPECT_EQ(instance->cursor_at, (std::pair{3.0f, 4.0f}));
  }
  // Over the window: the point reaches the component relative to its view.
  view::ViewRef root = surface->mount_table.borrow()->views.at(1);
  instance->cursor_code = 16;
  // The view starts at (10, 10), so the window point (15, 20) reaches the component as (5, 10).
  EXPECT_EQ(input::cursor_at(*root, 15, 20).kind, input::CursorShape::Kind::Hidden);
  EXPECT_EQ(instance->cursor_at, (std::pair{5.0f, 10.0f}));
  instance->cursor_code = 0;
  // The point (80, 80) lies outside the component, which spans 10 to 50 across and 10 to 40 down,
  // so it gives the cursor the views choose by themselves.
  EXPECT_EQ(input::cursor_at(*root, 15, 20), input::cursor_at(*root, 80, 80)) << "the views' own choice";
  instance->cursor_code = 3;
  EXPECT_EQ(input::cursor_at(*root, 15, 20), (input::CursorShape{input::CursorShape::Kind::System, os::window::IDC_IBEAM, {}}));
}

// While the component takes a pointer event, a draw, a cursor query or a
// second event of its host finds no component and does nothing.
TEST_F(NativeHostTest, WhileTheComponentTakesAPointerEventItsHostFindsNoComponent) {
  const auto [instance, host] = mount_recorder(4, {0, 0, 40, 30});
  ASSERT_NE(instance, nullptr);
  instance->cursor_code = 2;
  testing::DrawTarget target{40, 40};
  instance->query_answer = 5;
  // Each of these starts with a value other than the expected one, so the test fails if the hook
  // does not run.
  bool nested_pointer = true;
  std::size_t nested_ops = 1;
  std::optional<view::CursorChoice> nested_cursor = 0;
  std::uint64_t nested_query = 1;
  bool nested = false;
  instance->on_pointer = [&] {
    // Stops the recursion if the nested event should reach the instance after all; without it a
    // failure would recurse without end.
    if (std::exchange(nested, true)) return;
    nested_ops = target.record([&](render::RenderPass& pass) { host->draw(pass, 40, 30); }).size();
    nested_cursor = host->cursor(1, 1);
    nested_query = host->component_query(1, 1, 1, 1);
    nested_pointer = host->pointer_event(view::LayerPointerInput{.x = 2, .y = 2});
  };
  calls.lines.clear();
  EXPECT_TRUE(host->pointer_event(view::LayerPointerInput{.x = 6, .y = 7, .phase = 0}));
  EXPECT_EQ(nested_ops, 0u);
  EXPECT_EQ(nested_cursor, std::nullopt);
  EXPECT_EQ(nested_query, 0u);
  EXPECT_FALSE(nested_pointer);
  // A single line: neither the nested query nor the nested event reached the instance, as each
  // would have added its own.
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: pointer 0 at 6 7"});
  // Put back afterwards.
  EXPECT_EQ(instance_of(4), instance);
  // Cursor code 2 maps to choice 1, so the instance is answering again from its cell.
  EXPECT_EQ(host->cursor(1, 1), 1);
}

// A component claims the points of its rectangle only: a point beside it
// (which the hit walk offers the content of a view that does not clip)
// goes to the views under it.
TEST_F(NativeHostTest, AComponentClaimsOnlyThePointsOfItsRectangle) {
  const auto [instance, host] = mount_recorder(4, {10, 10, 40, 30});
  ASSERT_NE(instance, nullptr);
  struct Case {
    float x, y;
    bool claimed;
  };
  // The size is 40 by 30. The origin and (39.5, 29.5) are inside, x = 40 and y = 30 are the
  // excluded edges, and NaN compares false with every bound.
  const Case cases[] = {{0, 0, true},   {39.5f, 29.5f, true}, {40, 5, false}, {5, 30, false},
                        {-0.5f, 5, false}, {5, -1, false},    {NAN, 5, false}};
  for (const Case& c : cases) EXPECT_EQ(host->hit_test(c.x, c.y, 40, 30), c.claimed) << c.x << ", " << c.y;
  // Through the window's hit walk: beside the view, under a view that
  // does not clip, the point is the parent's.
  apply({vu::CreateView{6, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 6}, vu::SetFrame{{0, 0, 200, 200}, 6},
         vu::RemoveView{4}, vu::InsertView{std::nullopt, 6, 4}});
  view::ViewRef root = surface->mount_table.borrow()->views.at(1);
  // The point is inside the 200 by 200 parent but beyond the component's right and bottom edges at
  // 50 and 40.
  const view::HitResult beside = view::hit_test(*root, 100, 100, true);
  EXPECT_FALSE(beside.content);
  const view::HitResult on = view::hit_test(*root, 20, 20, true);
  ASSERT_TRUE(on.content);
  // Removing the view and inserting it under another parent keeps its host, so the pointer taken
  // before the move still matches.
  EXPECT_EQ(on.content->content.get(), host.get());
}

TEST_F(NativeHostTest, NothingMountsBeforeTheEngineStarts) {
  // Takes away the handle that the fixture's setup linked.
  surface->engine_handle.replace(std::nullopt);
  mount(4, "recorder");
  // Not even a creation line: `mount_component` returns before it calls the component.
  EXPECT_TRUE(calls.lines.empty());
  EXPECT_EQ(instance_of(4), nullptr);
}

TEST_F(NativeHostTest, AnInstanceThatReplacesItselfWhileItRunsIsPutBack) {
  mount(4, "recorder");
  RecordingInstance* first = instance_of(4);
  ASSERT_NE(first, nullptr);
  NativeHostRef host = host_for(*surface, 4);
  // Called from inside `set_prop`, when `with_instance` has already taken the instance out.
  first->on_prop = [&] {
    // The cell is empty while the instance runs; what it stores is lost.
    EXPECT_EQ(host->instance.borrow()->get(), nullptr);
    // Uses node 99 to be told apart from the first instance. It is dropped when `with_instance`
    // puts the running one back.
    host->instance.replace(std::make_unique<RecordingInstance>(calls, 99));
  };
  apply({vu::SetNativeProps{4, {{text("a"), std::make_shared<const JsonValue>(1)}}}});
  EXPECT_EQ(instance_of(4), first);
}

TEST_F(NativeHostTest, CommandsReachTheComponentOfTheirView) {
  mount(4, "recorder");
  apply({vu::CreateView{6, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 6}});
  const auto command = [](vu::NodeId node, std::string_view name, JsonValue args) {
    // Boxed as exactly the type that `apply_native_update` casts back to, since that cast is not
    // checked.
    auto boxed = std::make_shared<const qel_core::messages::NativeCommand>(
        qel_core::messages::NativeCommand{text(name), std::move(args)});
    return vu::Command{node, vu::ViewCommand{qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::Native),
                                             vu::ViewCommand::Boxed(boxed)}};
  };
  calls.lines.clear();
  // Three targets: a mounted component, a plain view that has no host, and a node that was never
  // created. The last two are passed over silently.
  apply({command(4, "play", JsonValue(2)), command(6, "ignored", JsonValue(1)), command(8, "nobody", JsonValue(1))});
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: command play 2"});
}

TEST_F(NativeHostTest, PropsForAViewOfAnotherKindAreOnlyLogged) {
  apply({vu::CreateView{6, vu::ViewKind::WebView}, vu::InsertView{std::nullopt, 1, 6}});
  qel_testing::CapturingLogger log;
  // The name is a registered one, so it is the view's kind, not a failed lookup, that keeps the
  // component from mounting.
  apply({vu::SetNativeProps{6, {{text("a"), std::make_shared<const JsonValue>(1)}}},
         vu::SetNativeComponent{6, text("recorder")}});
  EXPECT_EQ(log.lines, std::vector<std::string>{"DEBUG qel_platform_windows::native: native: props for a view of another kind"});
  EXPECT_TRUE(calls.lines.empty()) << "only native component views mount components";
  EXPECT_TRUE(host_for(*surface, 6)) << "a web view has a host all the same";
}

TEST_F(NativeHostTest, TheFirstVideoViewReportsThatVideoIsMissing) {
  // The flag belongs to the process, so a video view made by an earlier test would otherwise have
  // used up the report.
  reset_video_notice_for_testing();
  qel_testing::CapturingLogger log;
  // Both views arrive in one batch, and the second finds the flag set. Each still gets a host.
  apply({vu::CreateView{2, vu::ViewKind::Video}, vu::CreateView{4, vu::ViewKind::Video}});
  EXPECT_EQ(log.lines, std::vector<std::string>{"WARN qel_platform_windows::native: a Video shows nothing: this "
                                                "runtime was built without the feature `media`"});
  EXPECT_TRUE(host_for(*surface, 4));
}

TEST_F(NativeHostTest, AViewMadeAgainGetsAFreshHost) {
  mount(4, "recorder");
  // Holding the first host keeps its memory in use, so the new one cannot have the same address
  // and comparing the pointers is meaningful.
  const NativeHostRef first = host_for(*surface, 4);
  apply({vu::ReleaseView{4}});
  EXPECT_FALSE(host_for(*surface, 4));
  mount(4, "recorder");
  const NativeHostRef second = host_for(*surface, 4);
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_NE(instance_of(4), nullptr);
}

TEST_F(NativeHostTest, AWheelReachesTheComponentInLines) {
  // Resets the wheel line count, so that a value left by another test does not enter the
  // calculation.
  input::reset_wheel_lines_for_testing();
  mount(4, "recorder");
  calls.lines.clear();
  const NativeHostRef host = host_for(*surface, 4);
  input::WheelInput wheel;
  wheel.dy = -96;
  // A line is 16 pixels times the system's wheel scroll lines.
  const float lines = -96.0f / (16.0f * static_cast<float>(input::wheel_scroll_lines()));
  // The point is passed separately; the `x` and `y` inside `wheel` are not used by this call.
  EXPECT_TRUE(forward_wheel(*host, 5, 6, wheel));
  EXPECT_EQ(calls.lines, std::vector<std::string>{fmt::format("4: wheel 5 -96 lines {}", lines)});
  // A host made directly, outside the surface's table and without an instance, so there is nobody
  // to handle the turn.
  const NativeHostRef empty = NativeHostRef::make(surface->key, 9);
  EXPECT_FALSE(forward_wheel(*empty, 5, 6, wheel));

  // The wheel dispatch offers the turn to the component under the point,
  // at the point in the view's own coordinates.
  calls.lines.clear();
  apply({vu::SetFrame{{10, 10, 40, 30}, 4}});
  wheel.x = 30;
  wheel.y = 20;
  // The view starts at (10, 10), so the window's x of 30 is recorded as 20.
  input::wheel_input(*surface, wheel);
  EXPECT_EQ(calls.lines, std::vector<std::string>{fmt::format("4: wheel 20 -96 lines {}", lines)});
}

TEST_F(NativeHostTest, AComposingComponentShowsItsVisualInItsWindowAndIsPaintedWhereItCannot) {
  mount(4, "composer");
  const NativeHostRef host = host_for(*surface, 4);
  const os::Hwnd main = surface->window_cell->get();
  // Held so that the window's composition can be examined and later taken away from outside the
  // host.
  const std::shared_ptr<render::WindowRender> render = app_window::window_data_of(main)->render;
  EXPECT_TRUE(host->composited(main));
  EXPECT_TRUE(host->live_content()) << "no kept picture of its view stays true";
  calls.lines.clear();
  render::PixelPlacement at;
  // The width is the part of the frame that the recorder writes down, hence "frame 40" below.
  at.width = 40;
  ASSERT_TRUE(compose(*host, main, &at));
  ASSERT_TRUE(render->hosts.composition) << "the window's composition is made for it";
  EXPECT_EQ(render::layer_link(render->hosts), render->hosts.composition) << "its frames start layers";
  EXPECT_EQ(host->visual(), instance_of(4)->visual.get());
  // Attached: later frames only move it; a frame without it takes it away.
  EXPECT_TRUE(compose(*host, main, &at));
  // Without a frame the visual is not attached, so the answer is false although nothing failed.
  EXPECT_FALSE(compose(*host, main, nullptr));
  // One "make visual" for three calls: the host keeps the visual and asks for it only the first
  // time.
  EXPECT_EQ(calls.lines, (std::vector<std::string>{"4: make visual", "4: frame 40", "4: frame 40", "4: frame none"}));

  // The window's composition made again: the same visual is refused.
  qel_testing::CapturingLogger log;
  // The host and the window each hold the composition. Both must let go, or the next call would
  // find the old one instead of making a new one.
  host->attachment.reset();
  render->hosts.composition.reset();
  EXPECT_FALSE(compose(*host, main, &at));
  EXPECT_EQ(log.lines, std::vector<std::string>{"WARN qel_platform_windows::native: native: component returned a "
                                                "visual created for another window composition"});
  EXPECT_FALSE(host->composited(main)) << "painted in this window from now on";
  EXPECT_TRUE(host->composited(os::Hwnd{})) << "but not elsewhere";

  // No visual at all: painted too.
  mount(6, "composer");
  const NativeHostRef other = host_for(*surface, 6);
  // Set after mounting but in time, since the visual is not asked for until `compose` runs.
  instance_of(6)->refuse_visual = true;
  EXPECT_FALSE(compose(*other, main, &at));
  EXPECT_FALSE(other->composited(main));
  EXPECT_EQ(other->visual(), nullptr);
}

TEST_F(NativeHostTest, ClosingTheWindowOfAHostedChildWindowMovesItHiddenUnderTheMainWindow) {
  namespace w = os::window;
  mount(4, "recorder");
  const NativeHostRef host = host_for(*surface, 4);
  ASSERT_TRUE(w::register_class({u"NativeHostTestWindow", 0, w::def_window_proc}));
  const w::Hwnd closing = w::create_window({0, u"NativeHostTestWindow", u"", w::WS_POPUP, 0, 0, 200, 100}).value();
  const w::Hwnd child = w::create_window({0, u"NativeHostTestWindow", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
  ASSERT_TRUE(host_child_window(child, closing));
  (void)w::show_window(child, w::SW_SHOWNOACTIVATE);
  // These fields are filled by hand, as though the component had brought this window and a frame
  // had shown it. The failed window is listed too, to check that closing it removes the entry.
  host->child_window = child;
  host->host_window = closing;
  host->placement.shown = true;
  host->failed_windows = {closing};
  forget_window(*surface, closing);
  // The child has a new parent but stays hidden until the main window places it, hence the cleared
  // `shown` flag.
  EXPECT_EQ(host->host_window, surface->window_cell->get());
  EXPECT_FALSE(host->placement.shown);
  EXPECT_FALSE(w::is_window_visible(child));
  EXPECT_TRUE(host->failed_windows.empty());
  (void)w::destroy_window(child);
  (void)w::destroy_window(closing);
}

// A component's child window is placed only by the app window that shows
// its view: another window's frames leave it alone, a view moved into
// another app window takes the child along on that window's first
// placement (placed afresh there), and a view giving its host up hides it.
TEST_F(NativeHostTest, OnlyTheWindowThatShowsTheViewPlacesItsComponentsWindow) {
  namespace w = os::window;
  const auto [instance, host] = mount_recorder(4, {10, 10, 40, 30});
  ASSERT_NE(instance, nullptr);
  const w::Hwnd main = surface->window_cell->get();
  ASSERT_TRUE(w::register_class({u"NativeHostPlacement", 0, w::def_window_proc}));
  const w::Hwnd child = w::create_window({0, u"NativeHostPlacement", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
  // Starts as a child of the main window but not yet shown, as after a mount.
  ASSERT_TRUE(host_child_window(child, main));
  host->child_window = child;
  host->host_window = main;
  const auto [element, other] = testing::open_app_window(*surface, 9, 300, 200);
  ASSERT_TRUE(other);
  const view::ViewRef v = surface->mount_table.borrow()->views.at(4);

  // Left, top, right and bottom: the view's 40 by 30 frame at (10, 10) ends at 50 and 40.
  const view::HostPixels at{10, 10, 50, 40};
  struct Step {
    const char* what;
    std::function<void()> act;
    w::Hwnd parent;
    bool shown;
  };
  // The steps build on each other, each starting from the parent and visibility that the one
  // before left, so they cannot be reordered or run alone.
  const Step steps[] = {
      {"the main window places it", [&] { host->place_native(main, at); }, main, true},
      {"another window's frame does not move it", [&] { host->place_native(other, view::HostPixels{0, 0, 5, 5}); },
       main, true},
      {"nor does that window not drawing it", [&] { host->place_native(other, std::nullopt); }, main, true},
      {"moved into the other window, the main window places it no more",
       [&] {
         // Moves the view in the tree without a placement, so the child window stays under its old
         // parent until the new window's frame comes.
         view::remove_from_parent(*v);
         view::insert_child(*element, *v, nullptr);
         host->place_native(main, view::HostPixels{0, 0, 20, 20});
       },
       main, true},
      {"the other window's first placement takes it along, at the same rectangle",
       [&] { host->place_native(other, at); }, other, true},
      {"the main window not drawing it leaves it there", [&] { host->place_native(main, std::nullopt); }, other, true},
      {"its own window not drawing it hides it", [&] { host->place_native(other, std::nullopt); }, other, false},
      {"placed by its view", [&] { host->place_native_by_view(at); }, other, true},
      {"the view gives its host up", [&] { view::detach_host(*v, *host); }, other, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(w::get_ancestor(child, w::GA_PARENT), step.parent);
    // Reads the style bit of the child itself, because `is_window_visible` also requires each of
    // its parents to be visible.
    const bool visible = (static_cast<std::uint32_t>(w::get_window_long(child, w::GWL_STYLE)) & w::WS_VISIBLE) != 0;
    EXPECT_EQ(visible, step.shown);
    EXPECT_EQ(host->placement.shown, step.shown);
    // The calls that must be ignored pass other rectangles, such as one from (0, 0) to (5, 5), so
    // a wrong placement would show in these edges.
    if (step.shown) {
      EXPECT_EQ(host->placement.left, 10);
      EXPECT_EQ(host->placement.bottom, 40);
    }
  }
  EXPECT_TRUE(v->side->hosted.empty());
  // Closes the second app window before the surface is torn down.
  app_window::close_all_windows(*surface);
  (void)w::destroy_window(child);
}

// Tearing a host down drops its component and forgets what it showed: its
// visual, the windows where it was painted and its child window, hidden.
TEST_F(NativeHostTest, ADiscardedHostLetsGoOfItsComponentAndItsWindows) {
  namespace w = os::window;
  mount(4, "composer");
  // Not const, since the reference is moved into `discard_host` below.
  NativeHostRef host = host_for(*surface, 4);
  const w::Hwnd main = surface->window_cell->get();
  render::PixelPlacement at;
  at.width = 40;
  ASSERT_TRUE(compose(*host, main, &at));
  ASSERT_TRUE(w::register_class({u"NativeHostDiscard", 0, w::def_window_proc}));
  const w::Hwnd child = w::create_window({0, u"NativeHostDiscard", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
  (void)w::show_window(child, w::SW_SHOWNOACTIVATE);
  host->child_window = child;
  host->placement.shown = true;
  // An arbitrary handle value, there to make the list non-empty so that its clearing can be seen.
  host->failed_windows = {os::Hwnd{77}};
  calls.lines.clear();
  NativeHost& record = *host;  // the view's list keeps it alive
  discard_host(std::move(host));
  EXPECT_FALSE(host);
  // The instance is dropped without first being told to take its frame away: the host lets go of
  // the visual by itself.
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: dropped"});
  EXPECT_EQ(record.instance.borrow()->get(), nullptr);
  EXPECT_FALSE(record.attachment);
  EXPECT_EQ(record.visual(), nullptr);
  EXPECT_FALSE(record.visual_made);
  EXPECT_TRUE(record.failed_windows.empty());
  EXPECT_FALSE(record.child_window);
  EXPECT_FALSE(record.placement.shown);
  EXPECT_FALSE(w::is_window_visible(child));
  EXPECT_FALSE(record.composited(main)) << "nothing left to compose";
  (void)w::destroy_window(child);
}

// A host that never showed its component's window leaves the window as
// the component made it: its release shows or hides nothing.
TEST_F(NativeHostTest, ReleasingAHostThatNeverShowedItsWindowLeavesTheWindowAlone) {
  namespace w = os::window;
  mount(4, "recorder");
  const NativeHostRef host = host_for(*surface, 4);
  ASSERT_TRUE(w::register_class({u"NativeHostNeverShown", 0, w::def_window_proc}));
  const w::Hwnd child = w::create_window({0, u"NativeHostNeverShown", u"", w::WS_POPUP, 0, 0, 10, 10}).value();
  (void)w::show_window(child, w::SW_SHOWNOACTIVATE);
  // The window is visible, but `placement.shown` is still false because the host did not show it.
  // That flag, not the window's state, decides whether it gets hidden.
  host->child_window = child;
  calls.lines.clear();
  apply({vu::ReleaseView{4}});
  EXPECT_TRUE(w::is_window_visible(child));
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: dropped"});
  // The handle is forgotten all the same, even though the window was not touched.
  EXPECT_FALSE(host->child_window);
  // A second detach finds nothing left.
  detach_component_host(*host);
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: dropped"});
  EXPECT_TRUE(w::is_window_visible(child));
  (void)w::destroy_window(child);
}

// The composition a host joined lives on while the host holds it, though
// its window let it go, and goes with the host's detaching, before the
// visual the component gave it.
TEST_F(NativeHostTest, AJoinedCompositionKeepsItsDeviceUntilTheHostDetaches) {
  mount(4, "composer");
  const NativeHostRef host = host_for(*surface, 4);
  const os::Hwnd main = surface->window_cell->get();
  const std::shared_ptr<render::WindowRender> render = app_window::window_data_of(main)->render;
  render::PixelPlacement at;
  at.width = 40;
  ASSERT_TRUE(compose(*host, main, &at));
  // A weak pointer watches the composition without prolonging its life.
  const std::weak_ptr<compose::WindowComposition> joined = render->hosts.composition;
  // An additional reference, taken so that the visual can still be inspected after the instance is
  // gone.
  const os::Ref<os::gfx::comp::Visual> given = instance_of(4)->visual;
  ASSERT_TRUE(given);
  // The window's own reference goes, which leaves the host's attachment as the one that keeps the
  // composition alive.
  render->hosts.composition.reset();
  ASSERT_FALSE(joined.expired());
  EXPECT_TRUE(joined.lock()->device) << "the device stays while the host is joined";
  calls.lines.clear();
  apply({vu::ReleaseView{4}});
  // The test still holds the host, so it is the detaching, not the host's destructor, that
  // released the composition.
  EXPECT_TRUE(joined.expired());
  EXPECT_EQ(calls.lines, std::vector<std::string>{"4: dropped"});
  EXPECT_FALSE(host->attachment);
  EXPECT_EQ(host->visual(), nullptr);
  // The instance, the host's `visual_made` and its attachment have each given up their reference.
  EXPECT_EQ(given->ref_count_for_testing(), 1u) << "only the test's own reference is left";
  EXPECT_FALSE(host->composited(main)) << "nothing left to compose";
}

TEST(NativeRegistryTest, TheRegisteredComponentsMakeEachSurfacesTable) {
  // Registrations are shared beyond a single test, so leftovers would change the table sizes
  // checked here.
  clear_registrations_for_testing();
  Calls calls;
  register_component("a", std::make_shared<RecordingComponent>(calls));
  const ComponentTables first = registered_components();
  register_component("b", std::make_shared<RecordingComponent>(calls));
  const ComponentTables second = registered_components();
  // The later registration of "b" must not appear in the table obtained before it.
  EXPECT_EQ(first.components->size(), 1u) << "a table is a copy of what was registered then";
  EXPECT_EQ(second.components->size(), 2u);
  // Each call brings its own set of warned names, so surfaces set up from separate calls report a
  // missing name separately.
  EXPECT_NE(first.warned_names, second.warned_names);
  // The registered components refer to the local `calls`, so they have to go before it does.
  clear_registrations_for_testing();
}

}  // namespace
}  // namespace qel_platform_windows::native
