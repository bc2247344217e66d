#include "qel_platform_windows/surface/frame_updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "os/clock/source.h"
#include "qel_core/animation/description.h"
#include "qel_core/messages/op_record.h"
#include "qel_engine/engine/engine.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/placement.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

namespace g = qel_platform_windows::graph;
using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;

// Records what the component was told.
class Recorder final : public native::NativeInstance {
 public:
  explicit Recorder(std::vector<std::string>& calls) : calls_(calls) {}
  void frame_value_a(std::string_view name, double value) override {
    calls_.push_back(fmt::format("{}={}", name, value));
  }
  void frame_value_b(std::string_view name, std::uint32_t argb) override {
    calls_.push_back(fmt::format("{}=#{:08X}", name, argb));
  }

 private:
  std::vector<std::string>& calls_;
};

class FrameUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = std::make_shared<Surface>();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  void add_component(g::NodeId node) {
    auto host = native::NativeHostRef::make(surface->key, node);
    host->instance.replace(std::make_unique<Recorder>(calls));
    surface->native_hosts.borrow_mut()->insert_or_assign(node, host);
  }
  g::AnimationGraph& graph() { return *surface->graph.borrow_mut(); }
  // A value node from 0, driven towards `to` over `ms` by a linear timing.
  void drive(std::uint32_t id, float to, float ms, std::uint32_t request, std::optional<float> frame_rate = {}) {
    using qel_core::messages::AnimationOp;
    AnimationOp value(AnimationOp::kValueNode, id);
    AnimationOp drive(AnimationOp::kDrive, id,
                      qel_core::animation::DriveConfig{qel_core::animation::TimingDrive{
                          to, ms, qel_core::animation::Easing::linear(), 0, frame_rate}});
    drive.request = request;
    for (const AnimationOp& op : {value, drive}) {
      g::apply_update(graph(), qel_core::records::AnimationGraphOp{std::make_shared<const AnimationOp>(op)});
    }
  }
  void names(g::NodeId node, std::vector<std::string> list) {
    std::vector<std::shared_ptr<const std::string>> shared;
    for (std::string& n : list) shared.push_back(std::make_shared<const std::string>(std::move(n)));
    g::apply_update(graph(), qel_core::records::SetNativePropNames{node, std::move(shared)});
  }
  void bind(g::NodeId node, std::vector<qel_core::records::AnimationBinding> list) {
    g::apply_update(graph(), qel_core::records::SetAnimationBindings{node, std::move(list)});
  }
  std::uint32_t next_id = 100;
  std::vector<EngineEvent> sent() {
    std::vector<EngineEvent> out;
    while (auto e = engine->try_recv()) out.push_back(std::move(*e));
    return out;
  }

  std::shared_ptr<Surface> surface;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
  std::vector<std::string> calls;
};

// A native component's animated props as the engine sends them: the name
// table, then kind-8 bindings whose keys index it. Each output goes to the
// component once per change, a colour alpha first; a key past the table
// drives nothing and an unknown value reads 0.
TEST_F(FrameUpdatesTest, NativePropsAreSentUnderTheirNamesWhenTheirValueChanges) {
  add_component(7);
  g::set_sample(graph(), 1, g::pack_number(0.5f));
  g::set_sample(graph(), 2, g::pack_colour(0xFF0000FFu));
  names(7, {"opacity", "tint", "unknown"});
  bind(7, {{8, 0, 0, 1}, {8, 0, 1, 2}, {8, 0, 2, 99}, {8, 0, 3, 1}, {0, 0, 0, 1}});
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.5", "tint=#FFFF0000", "unknown=0"}));
  calls.clear();
  // The same value again: no call; a new one, only its prop.
  g::set_sample(graph(), 1, g::pack_number(0.5f));
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  g::set_sample(graph(), 1, g::pack_number(0.75f));
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.75"}));
  calls.clear();
  // A key bound again after a list without it is handed its value anew;
  // keys kept in both lists are not.
  bind(7, {{8, 0, 1, 2}});
  bind(7, {{8, 0, 0, 1}, {8, 0, 1, 2}});
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.75"}));
  calls.clear();
  // A component named again is a new native part: it gets every value.
  g::apply_update(graph(), qel_core::records::SetNativeComponent{7, std::make_shared<const std::string>("Map")});
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.75", "tint=#FFFF0000"}));
  // A released view leaves nothing behind.
  g::apply_update(graph(), qel_core::records::ReleaseView{7});
  EXPECT_FALSE(graph().shared_records.contains(7));
  EXPECT_FALSE(graph().bound_keys.contains(7));
  EXPECT_FALSE(graph().views.views_to_update.contains(7));
}

TEST_F(FrameUpdatesTest, AComponentMadeLaterGetsTheCurrentValue) {
  g::set_sample(graph(), 1, g::pack_number(3));
  names(7, {"size"});
  bind(7, {{8, 0, 0, 1}});
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(graph().views.views_to_update.count(7), 1u) << "kept for the next call";
  // The host exists, its instance not yet.
  surface->native_hosts.borrow_mut()->insert_or_assign(7, native::NativeHostRef::make(surface->key, 7));
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  add_component(7);
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"size=3"}));
  EXPECT_TRUE(graph().views.views_to_update.empty());
}

TEST_F(FrameUpdatesTest, CompletionsGoToTheEngineOnlyWhenThereAreSome) {
  run_frame_updates(*surface);
  EXPECT_TRUE(sent().empty());
  drive(1, 1, 500, 11);
  drive(2, 1, 5000, 12);
  g::step(graph(), 0.0, false);
  g::step(graph(), 1.0, false);
  run_frame_updates(*surface);
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  const auto& results = std::get<qel_core::messages::FrameResultList>(events[0].payload).results;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].has_value);
  EXPECT_EQ(results[0].animation_id, 11u);
  EXPECT_TRUE(results[0].finished);
  EXPECT_FALSE(g::is_idle(graph()));
  // Without an engine link they are dropped.
  surface->engine_handle.replace(std::nullopt);
  g::step(graph(), 10.0, false);
  run_frame_updates(*surface);
  EXPECT_TRUE(graph().core.completions.empty());
}

TEST_F(FrameUpdatesTest, BoundViewsTakeTheirValuesAndLoseThemWhenUnbound) {
  namespace vu = qel_core::records;
  view::ViewRef v = view::new_view(5, vu::ViewKind::Plain);
  surface->mount_table.borrow_mut()->views[5] = v;
  g::set_sample(graph(), 7, g::pack_number(0.25f));
  g::set_sample(graph(), 8, g::pack_colour(0x336699FFu));
  // Opacity from a number, the background from a colour; unknown kinds
  // drive nothing; a view that does not exist yet is sampled once it does.
  g::set_view_bindings(graph(), 5, {{g::kBindOpacity, 0, 0, 7}, {g::kBindBackground, 0, 0, 8}, {9, 0, 0, 7}});
  g::set_view_bindings(graph(), 6, {{g::kBindOpacity, 0, 0, 7}});
  run_frame_updates(*surface);
  EXPECT_EQ(render::effective_opacity(*v), 0.25f);
  EXPECT_EQ(view::animated_background(*v), 0x336699FFu);
  EXPECT_EQ(v->animated_mark, 1);
  EXPECT_EQ(graph().views.affected, (std::unordered_set<g::NodeId>{6})) << "kept for when view 6 is mounted";
  view::ViewRef late = view::new_view(6, vu::ViewKind::Plain);
  surface->mount_table.borrow_mut()->views[6] = late;
  run_frame_updates(*surface);
  EXPECT_EQ(view::animated_opacity(*late), 0.25f);
  EXPECT_TRUE(graph().views.affected.empty());

  // A colour read as an opacity is 0.
  g::set_view_bindings(graph(), 5, {{g::kBindOpacity, 0, 0, 8}});
  run_frame_updates(*surface);
  EXPECT_EQ(render::effective_opacity(*v), 0.0f);
  EXPECT_FALSE(view::animated_background(*v).has_value());

  // An overshooting value is drawn within 0 ... 1.
  g::set_view_bindings(graph(), 5, {{g::kBindOpacity, 0, 0, 7}});
  g::set_sample(graph(), 7, g::pack_number(1.3f));
  run_frame_updates(*surface);
  EXPECT_EQ(render::effective_opacity(*v), 1.0f);

  v->paint_props.edit().opacity = 0.5f;
  g::set_view_bindings(graph(), 5, {});
  run_frame_updates(*surface);
  EXPECT_EQ(v->side->animated, nullptr);
  EXPECT_FALSE(v->side.holds_block()) << "nothing driven: the view holds no side block";
  EXPECT_EQ(render::effective_opacity(*v), 0.5f);
  EXPECT_TRUE(graph().unbound_views.empty());
}

TEST(AnimatorSampling, BindingsGiveNumbersAndWordsAsTheirKindsRead) {
  g::AnimationGraph graph;
  struct Case {
    const char* what;
    std::uint64_t sampled;
    std::uint32_t word;
  } cases[] = {
      {"300.7 truncates", g::pack_number(300.7f), 300},
      {"a negative number", g::pack_number(-5), 0},
      {"NaN", g::pack_number(std::numeric_limits<float>::quiet_NaN()), 0},
      {"above the u32 range", g::pack_number(5e9f), 0xFFFF'FFFFu},
      {"a colour's own bits", g::pack_colour(0x11223344u), 0x11223344u},
  };
  for (const Case& c : cases) {
    g::set_sample(graph, 1, c.sampled);
    const std::vector<qel_core::records::AnimationBinding> bindings{
        {g::kBindBackground, 0, 0, 1}, {g::kBindBorder, 0, 0, 1}, {g::kBindText, 0, 0, 1}};
    const view::AnimatedValues values = sample_bindings(graph, bindings);
    EXPECT_EQ(values.background, c.word) << c.what;
    EXPECT_EQ(values.border, c.word) << c.what;
    EXPECT_EQ(values.text, c.word) << c.what;
  }
  g::set_sample(graph, 1, g::pack_number(0.5f));
  g::set_sample(graph, 2, g::pack_number(0.75f));
  const std::vector<qel_core::records::AnimationBinding> bindings{
      {g::kBindOpacity, 0, 0, 1}, {g::kBindOpacity, 0, 0, 2},     // the later one wins
      {g::kBindTransform, 15, 0, 1}, {g::kBindTransform, 16, 0, 1},  // a 17th step drives nothing
      {g::kBindCanvas, 0, 3, 2},
      // Slots reach the top of the 16-bit range the recording side gives.
      {g::kBindCanvas, 0, 40000, 1}, {g::kBindCanvas, 0, 65535, 2}};
  const view::AnimatedValues values = sample_bindings(graph, bindings);
  EXPECT_EQ(values.opacity, 0.75f);
  EXPECT_EQ(values.transform[15], 0.5f);
  EXPECT_EQ(std::ranges::count_if(values.transform, [](const auto& p) { return p.has_value(); }), 1);
  ASSERT_EQ(values.canvas.size(), 3u);
  EXPECT_EQ(values.canvas[0].index, 3);
  EXPECT_EQ(values.canvas[1].index, 40000);
  EXPECT_EQ(values.canvas[2].index, 65535);
}

// A view moved by an animated transform settles over two steps; one turned
// by it is repainted at each change and never counts as moving.
TEST_F(FrameUpdatesTest, TranslatedViewsSettleTwoStepsLaterAndRotatedOnesNeverMove) {
  namespace vu = qel_core::records;
  using qel_core::style::StepKind;
  const auto make = [&](g::NodeId id, StepKind kind) {
    view::ViewRef v = view::new_view(id, vu::ViewKind::Plain);
    auto t = std::make_shared<vu::NodeTransform>();
    t->steps.push_back({static_cast<std::uint8_t>(kind), 0});
    v->side.edit().transform = std::move(t);
    surface->mount_table.borrow_mut()->views[id] = v;
    return v;
  };
  view::ViewRef slid = make(5, StepKind::TranslateX);
  view::ViewRef turned = make(6, StepKind::RotateZ);
  g::set_view_bindings(graph(), 5, {{g::kBindTransform, 0, 0, 7}});
  g::set_view_bindings(graph(), 6, {{g::kBindTransform, 0, 0, 7}});
  const auto step_to = [&](float value) {
    g::set_sample(graph(), 7, g::pack_number(value));
    graph().views.affected.insert({5, 6});
    step_view_animations(graph(), surface->mount_table.borrow()->views);
  };
  const std::uint64_t content = slid->content_epoch;
  step_to(10);
  EXPECT_EQ(graph().moving_views, (std::vector<g::NodeId>{5}));
  EXPECT_EQ(slid->motion_countdown, 2);
  EXPECT_EQ(slid->content_epoch, content) << "a move keeps the view's picture";
  EXPECT_EQ(view::node_matrix(*slid)->m[12], 10.0f);
  EXPECT_NE(turned->content_epoch, content) << "a turn repaints";
  EXPECT_EQ(turned->motion_countdown, 0);
  EXPECT_FALSE(g::is_idle(graph())) << "settling views keep frames coming";

  // Steps without new values: listed through the next step, gone at the
  // one after.
  step_view_animations(graph(), surface->mount_table.borrow()->views);
  EXPECT_EQ(graph().moving_views, (std::vector<g::NodeId>{5}));
  EXPECT_EQ(slid->motion_countdown, 1);
  step_to(20);
  EXPECT_EQ(slid->motion_countdown, 2) << "a new move starts the count again";
  step_view_animations(graph(), surface->mount_table.borrow()->views);
  step_view_animations(graph(), surface->mount_table.borrow()->views);
  EXPECT_TRUE(graph().moving_views.empty());
  EXPECT_EQ(slid->motion_countdown, 0);
  EXPECT_TRUE(g::is_idle(graph()));
}

TEST_F(FrameUpdatesTest, AFirstFrameThatComesLateStartsOneFrameIn) {
  struct Case {
    const char* name;
    bool from_ticker;
    std::optional<float> frame_rate;
    double late;
    double want;  // the value after the first frame (1 per second)
  };
  const Case cases[] = {
      {"200 ms late from the ticker", true, std::nullopt, 0.2, 1.0 / 60},
      {"within the allowed 50 ms", true, std::nullopt, 0.04, 0.04},
      {"a 10 Hz driver allows two of its frames", true, 10.0f, 0.15, 0.15},
      {"the wake timer does not re-base", false, std::nullopt, 0.2, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double now = surface_now(*surface);
    // Its first frame came `late` seconds ago.
    const std::uint32_t id = next_id += 2;
    drive(id, 10, 10000, 0, c.frame_rate);
    g::step(graph(), now - c.late, false);
    on_frame_tick(*surface, c.from_ticker);
    const float value = *g::value_of(graph(), id);
    EXPECT_NEAR(value, c.want, 0.01);
  }
}

TEST_F(FrameUpdatesTest, WithStatisticsOnTheLineComesOnceASecond) {
  auto perf = std::make_shared<qel_engine::perf::PerfStats>();
  surface->frame_stats.replace(perf);
  EXPECT_TRUE(has_pending_frames(*surface)) << "statistics keep the ticker running";
  qel_testing::CapturingLogger logger;
  on_frame_tick(*surface, true);  // the first summary only starts the clock
  surface->frame_series.borrow_mut()->last_summary = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  on_frame_tick(*surface, true);
  on_frame_tick(*surface, true);
  std::vector<std::string> lines;
  for (const auto& line : logger.lines) {
    if (line.starts_with("INFO qel::fps: fps ")) lines.push_back(line);
  }
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(perf->summarize().process_memory.has_value());
  surface->frame_stats.replace(nullptr);
}

TEST(StatisticsLine, WritesEverySeriesAndFigure) {
  using std::chrono::microseconds;
  StatisticsFigures f;
  f.fps = 59.6f;
  f.refresh_rate = 60;
  f.frame = {microseconds(1500), microseconds(1250), microseconds(3000), microseconds(4000)};
  f.over = 0.25f;
  f.commits = 3;
  f.items = 12.4f;
  f.engine = 7.6f;
  f.memory = 123'456'789;
  f.drawn = 0.5f;
  f.whole = 2;
  EXPECT_EQ(statistics_line(f),
            "fps 60/60 frame 1.50/1.25/3.00/4.00 gap 0.00/0.00/0.00/0.00 over 25% tick 0.00/0.00/0.00/0.00 "
            "drain 0.00/0.00/0.00/0.00 paint 0.00/0.00/0.00/0.00 present 0.00/0.00/0.00/0.00 canvas "
            "0.00/0.00/0.00/0.00 commits 3 js 0.00/0.00/0.00/0.00 core 0.00/0.00/0.00/0.00 items 12 engine 8% cpu - "
            "mem 123.5 MB drawn 50% whole 2");
}

// The whole road of an animated style: the script binds a view's opacity
// and background to animated values, the engine's op batch drives them,
// the frame's view updates carry the operations and the bindings to the UI
// thread, and frame ticks on the manual clock move what the view draws.
class AnimatedStyleTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::clock::install(clock);
    surface = surface_with_window();
    sink = std::make_shared<PlatformSink>(connect_surface_events(*surface));
  }
  void TearDown() override {
    if (state) qel_engine::engine::drop_engine_state(std::move(state), record->receiver);
    surface.reset();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  void start(std::string source) {
    qel_engine::engine::EngineSetup setup;
    setup.kind = qel_engine::engine::AppKind::SourceBundle;
    setup.bundle.assign(source.begin(), source.end());
    setup.root_global = "root";
    setup.clock = clock;
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    // The frame updates answer the engine on its own channel.
    surface->engine_handle.replace(EngineHandle{.sender = tx, .wake_flag = nullptr, .coalescing = nullptr});
    record.emplace(qel_engine::engine::EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = qel_engine::engine::start(*record);
    ASSERT_TRUE(state);
    drain_surface_events(*surface);
  }
  // The op batch's animation commands, applied in one turn, whose frame the
  // UI thread then takes.
  void animate(std::vector<qel_core::messages::AnimationOp> ops) {
    for (auto& op : ops) state->ops.push_back(qel_core::messages::OpRecord{qel_core::messages::Animate{op}});
    qel_engine::engine::run_turn(*state);
    drain_surface_events(*surface);
  }
  // Moves both threads' clock, runs the engine's due work and one frame
  // tick.
  void advance(std::chrono::milliseconds by) {
    ASSERT_TRUE(qel_engine::engine::advance_clock(*state, by, record->receiver, false));
    drain_surface_events(*surface);
    on_frame_tick(*surface, false);
  }
  view::View* box() {
    auto views = surface->mount_table.borrow();
    auto it = views->views.find(kBox);
    return it == views->views.end() ? nullptr : it->second.get();
  }
  float opacity() { return render::effective_opacity(*box()); }

  static constexpr g::NodeId kBox = 2;
  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::Instant{std::chrono::hours(1)});
  std::shared_ptr<PlatformSink> sink;
  std::optional<qel_engine::engine::EngineStart> record;
  std::unique_ptr<qel_engine::engine::EngineState> state;
  SurfaceRef surface;
};

qel_core::messages::AnimationOp value_node(std::uint32_t id, float value) {
  qel_core::messages::AnimationOp op(qel_core::messages::AnimationOp::kValueNode, id);
  op.value = value;
  return op;
}

qel_core::messages::AnimationOp timing_drive(std::uint32_t id, float target, float ms) {
  qel_core::messages::AnimationOp op(
      qel_core::messages::AnimationOp::kDrive, id,
      qel_core::animation::DriveConfig{
          qel_core::animation::TimingDrive{.to = target, .duration_ms = ms, .easing = {}}});
  op.request = 90;
  return op;
}

TEST_F(AnimatedStyleTest, DrivenValuesMoveTheBoundViewOnTheClockUntilTheScriptUnbindsThem) {
  ASSERT_NO_FATAL_FAILURE(start(R"(
    import { element, append, prop } from 'qel:rt';
    const box = element('view');
    prop(box, 'style', { width: 100, height: 50, opacity: { __av: 7 } });
    append(root, box);
    setTimeout(() => prop(box, 'style', { width: 100, height: 50, opacity: 0.25 }), 3000);
  )"));
  ASSERT_NE(box(), nullptr);
  // Bound to a value the graph does not have yet: it reads 0.
  EXPECT_EQ(opacity(), 0.0f);

  animate({value_node(7, 0.5f)});
  EXPECT_EQ(opacity(), 0.5f);
  animate({timing_drive(7, 1.0f, 1000)});
  EXPECT_FALSE(graph::is_idle(*surface->graph.borrow()));
  // The drive's clock starts with its first frame.
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(opacity(), 0.5f);
  advance(std::chrono::milliseconds(500));
  EXPECT_NEAR(opacity(), 0.75f, 1e-4);
  advance(std::chrono::milliseconds(600));
  EXPECT_EQ(opacity(), 1.0f);
  EXPECT_TRUE(graph::is_idle(*surface->graph.borrow()));

  // After the script's new style the view draws its own opacity again.
  advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(opacity(), 0.25f);
  EXPECT_FALSE(view::animated_opacity(*box()).has_value());
}

// A timing on the opacity and a spring on the translation run side by
// side on the frame ticks: half the opacity half-way through the timing,
// the translation overshooting its target once and settling on it.
TEST_F(AnimatedStyleTest, ATimingAndASpringRunTogetherUntilBothSettle) {
  ASSERT_NO_FATAL_FAILURE(start(R"(
    import { element, append, prop } from 'qel:rt';
    const box = element('view');
    prop(box, 'style', { width: 100, height: 50, opacity: { __av: 7 }, transform: [{ translateX: { __av: 9 } }] });
    append(root, box);
  )"));
  ASSERT_NE(box(), nullptr);
  qel_core::messages::AnimationOp spring(
      qel_core::messages::AnimationOp::kDrive, 9,
      qel_core::animation::DriveConfig{qel_core::animation::SpringDrive{.to = 40, .stiffness = 100, .damping = 10}});
  spring.request = 92;
  animate({value_node(7, 0), value_node(9, 0), timing_drive(7, 1.0f, 400), spring});
  const auto translation = [this] { return box()->side->animated ? box()->side->animated->transform[0].value_or(0) : 0.0f; };
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(opacity(), 0.0f);
  advance(std::chrono::milliseconds(200));
  EXPECT_NEAR(opacity(), 0.5f, 1e-4);
  float highest = 0;
  for (int frame = 0; frame < 300 && !graph::is_idle(*surface->graph.borrow()); ++frame) {
    advance(std::chrono::milliseconds(16));
    highest = std::max(highest, translation());
  }
  EXPECT_TRUE(graph::is_idle(*surface->graph.borrow()));
  EXPECT_EQ(opacity(), 1.0f);
  EXPECT_EQ(translation(), 40.0f);
  // Damped at half the critical damping, it passes its target on the way.
  EXPECT_GT(highest, 40.0f);
}

}  // namespace
}  // namespace qel_platform_windows::surface
