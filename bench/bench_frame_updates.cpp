// Surface frame updates: 1,000 native-component props animated by the
// graph (each frame samples, compares and sends every one), 1,000 views
// whose transform step is animated (a translation moves each view, a turn
// repaints it), and the same call over an idle graph.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/view/view.h"

namespace {

namespace pw = qel_platform_windows;
namespace g = pw::graph;

class Sink final : public pw::native::NativeInstance {
 public:
  void frame_value_a(std::string_view, double value) override { sum += value; }
  void frame_value_b(std::string_view, std::uint32_t argb) override { sum += argb; }
  double sum = 0;
};

// A value node from 0, driven to `to` over a time no run reaches: it changes
// at every frame.
void drive_for_ever(g::AnimationGraph& graph, std::uint32_t value, float to) {
  using qel_core::messages::AnimationOp;
  AnimationOp node(AnimationOp::kValueNode, value);
  AnimationOp drive(AnimationOp::kDrive, value,
                    qel_core::animation::DriveConfig{
                        qel_core::animation::TimingDrive{to, 1e12f, qel_core::animation::Easing::linear(), 0, {}}});
  for (const AnimationOp& op : {node, drive}) {
    g::apply_update(graph, qel_core::records::AnimationGraphOp{std::make_shared<const AnimationOp>(op)});
  }
}

// One frame at `now` (seconds): the graph's step, then the frame updates.
void frame(pw::surface::Surface& surface, double now) {
  g::step(*surface.graph.borrow_mut(), now, false);
  pw::surface::run_frame_updates(surface);
}

// A frame each iteration, 1/60 s apart, 1,000 items each; the last frame's
// time.
double run_frames(benchmark::State& state, pw::surface::Surface& surface) {
  double now = 1;
  for (auto _ : state) frame(surface, now += 1.0 / 60);
  state.SetItemsProcessed(state.iterations() * 1'000);
  return now;
}

void BM_FrameUpdatesWith1000AnimatedProps(benchmark::State& state) {
  pw::surface::Surface surface;
  {
    auto graph = surface.graph.borrow_mut();
    auto hosts = surface.native_hosts.borrow_mut();
    // 250 components of four props each: the name table, then kind-8
    // bindings whose keys index it, each prop bound to a value of its own.
    for (std::uint32_t c = 0; c < 250; ++c) {
      const g::NodeId node = 10 + c;
      auto host = pw::native::NativeHostRef::make(surface.key, node);
      host->instance.replace(std::make_unique<Sink>());
      hosts->emplace(node, host);
      std::vector<std::shared_ptr<const std::string>> names;
      std::vector<qel_core::records::AnimationBinding> bindings;
      for (std::uint16_t k = 0; k < 4; ++k) {
        const std::uint32_t value = c * 4 + k + 1;
        names.push_back(std::make_shared<const std::string>("prop" + std::to_string(k)));
        bindings.push_back({g::kNativePropBinding, 0, k, value});
        drive_for_ever(*graph, value, 1);
      }
      g::apply_update(*graph, qel_core::records::SetNativePropNames{node, std::move(names)});
      g::apply_update(*graph, qel_core::records::SetAnimationBindings{node, std::move(bindings)});
    }
  }
  (void)run_frames(state, surface);
}
BENCHMARK(BM_FrameUpdatesWith1000AnimatedProps);

// 1,000 views in one window, each with one transform step of `kind`
// bound to a value of its own driven over a long time, so that every
// frame changes every view's value. Counts the views whose content one
// more frame repaints (a move keeps it).
void run_animated_views(benchmark::State& state, qel_core::style::StepKind kind) {
  namespace vu = qel_core::records;
  pw::surface::Surface surface;
  const pw::view::ViewRef root = pw::view::new_view(1, vu::ViewKind::Plain);
  pw::view::set_repaint_hook(*root, pw::view::RepaintHookRef::make([](const pw::view::RepaintRequest&) {}));
  {
    auto graph = surface.graph.borrow_mut();
    auto mount = surface.mount_table.borrow_mut();
    for (std::uint32_t i = 0; i < 1'000; ++i) {
      const g::NodeId node = 10 + i;
      pw::view::ViewRef v = pw::view::new_view(node, vu::ViewKind::Plain);
      v->frame = {static_cast<float>(i % 40) * 20, static_cast<float>(i / 40) * 20, 16, 16};
      auto t = std::make_shared<vu::NodeTransform>();
      t->steps.push_back({static_cast<std::uint8_t>(kind), 0});
      t->width = t->height = 16;
      v->side.edit().transform = std::move(t);
      pw::view::insert_child(*root, *v, nullptr);
      mount->views[node] = v;
      g::set_view_bindings(*graph, node, {{g::kBindTransform, 0, 0, i + 1}});
      drive_for_ever(*graph, i + 1, 100);
    }
  }
  const double now = run_frames(state, surface);
  std::vector<std::uint64_t> content;
  for (const pw::view::ViewRef& v : root->children()) content.push_back(v->content_epoch);
  frame(surface, now + 1.0 / 60);
  std::size_t repainted = 0, i = 0;
  for (const pw::view::ViewRef& v : root->children()) repainted += v->content_epoch != content[i++];
  state.counters["repainted"] = static_cast<double>(repainted);
}

void BM_FrameUpdatesWith1000MovingViews(benchmark::State& state) {
  run_animated_views(state, qel_core::style::StepKind::TranslateX);
}
BENCHMARK(BM_FrameUpdatesWith1000MovingViews);

void BM_FrameUpdatesWith1000TurningViews(benchmark::State& state) {
  run_animated_views(state, qel_core::style::StepKind::RotateZ);
}
BENCHMARK(BM_FrameUpdatesWith1000TurningViews);

void BM_FrameUpdatesWithAnIdleGraph(benchmark::State& state) {
  pw::surface::Surface surface;
  for (auto _ : state) pw::surface::run_frame_updates(surface);
}
BENCHMARK(BM_FrameUpdatesWithAnIdleGraph);

}  // namespace

BENCHMARK_MAIN();
