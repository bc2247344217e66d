// Perspective drawing: a window frame with a panel of 100 boxes turned in
// perspective (its subtree drawn into an offscreen layer and warped into
// the window) against the same panel turned flat (drawn directly), and the
// warp alone: one 600 x 400 bitmap drawn through a perspective matrix.
// Decorations: frames of 1,000 rounded views with a blurred box shadow and
// a linear gradient, with the decoration cache cold (every shadow blurred
// again) and warm (every shadow drawn from its bitmap); and a blurred view
// whose opacity changes every frame.
// Canvases: the replay of a 5,000-operation display list into its picture;
// the damage walk of a 5,000-operation list with 10 changed slots; and the
// damage index answering for the same 10 slots (its per-slot regions
// cached after the first frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "bench_window.h"
#include "qel_core/style/transform_values.h"
#include "qel_core/css/gradient.h"
#include "qel_core/style/shared_style.h"
#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/canvas/damage_index.h"
#include "qel_platform_windows/canvas/damage_walk.h"
#include "qel_platform_windows/canvas/replay.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/view/image_state.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/graph/animation_graph.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/frame_updates.h"

namespace {

namespace pw = qel_platform_windows;
namespace vu = qel_core::records;
using qel_core::style::StepKind;

// A 600 x 400 panel of 10 x 10 boxes in a 1920 x 1080 window, turned 30
// degrees about its vertical axis, seen from 800 DIPs away or flat.
struct Scene : bench::HeadlessWindow {
  explicit Scene(bool perspective) {
    pw::view::ViewRef panel = pw::view::new_view(2, pw::view::ViewKind::Plain);
    panel->frame = {660, 340, 600, 400};
    panel->paint_props.edit().background_color = 0xEEEEEEFFu;
    auto t = std::make_shared<vu::NodeTransform>();
    if (perspective) t->steps.push_back({static_cast<std::uint8_t>(StepKind::Perspective), 800});
    t->steps.push_back({static_cast<std::uint8_t>(StepKind::RotateY), 30});
    t->width = 600;
    t->height = 400;
    panel->side.edit().transform = std::move(t);
    pw::view::insert_child(root(), *panel, nullptr);
    for (int i = 0; i < 100; ++i) {
      pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 3), pw::view::ViewKind::Plain);
      v->frame = {static_cast<float>((i % 10) * 60 + 5), static_cast<float>((i / 10) * 40 + 5), 50, 30};
      v->paint_props.edit().background_color = 0x336699FFu + static_cast<std::uint32_t>(i % 7) * 0x100;
      pw::view::insert_child(*panel, *v, nullptr);
    }
  }
};

// Times whole frames of `scene`: `prepare` (untimed) changes what the next
// frame draws, then the frame is drawn; the mean drawing time goes into
// the "draw_us" counter.
template <class Prepare>
void time_frames(benchmark::State& state, bench::HeadlessWindow& scene, Prepare prepare) {
  double draw = 0;
  int count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(count);
    scene.make_ready();
    state.ResumeTiming();
    const pw::render::FrameReport r = scene.frame();
    draw += static_cast<double>(r.draw.count());
    ++count;
  }
  state.counters["draw_us"] = draw / count / 1000.0;
}

void frames(benchmark::State& state, bool perspective) {
  Scene scene(perspective);
  time_frames(state, scene, [&](int) { pw::surface::mark_full_redraw(scene.render().pending); });
}

void BM_FrameWithAPerspectivePanel(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_FrameWithAPerspectivePanel)->Unit(benchmark::kMillisecond);

void BM_FrameWithTheSamePanelFlat(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_FrameWithTheSamePanelFlat)->Unit(benchmark::kMillisecond);

// The warp alone: a 600 x 400 bitmap through a 30 degree turn seen from 800
// away, into a 1920 x 1080 target.
void BM_PerspectiveBitmap600x400(benchmark::State& state) {
  auto device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
  auto context = *os::draw::create_device_context(device);
  auto source = *context->create_bitmap({600, 400}, {}, 0, {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
  auto target = *context->create_bitmap({1920, 1080}, {}, 0, {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
  auto brush = *context->create_solid_color_brush({0.2f, 0.4f, 0.6f, 1});
  context->set_target(source.get());
  context->begin_draw();
  context->fill_rectangle({0, 0, 600, 400}, *brush);
  (void)context->end_draw();
  // Turned about its middle column, w growing to the right, placed near
  // the middle of the target.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  os::draw::Matrix4x4 m;
  m.m = {c, 0, -s, s / 800, 0, 1, 0, 0, s, 0, c, -c / 800, -300 * c + 300 + 660, 340, 300 * s, 1 - 300 * s / 800};
  const os::draw::RectF dest{0, 0, 600, 400};
  context->set_target(target.get());
  for (auto _ : state) {
    context->begin_draw();
    context->draw_bitmap(*source, &dest, 1, os::draw::InterpolationMode::linear, nullptr, &m);
    (void)context->end_draw();
  }
  state.SetItemsProcessed(state.iterations() * 600 * 400);
}
BENCHMARK(BM_PerspectiveBitmap600x400)->Unit(benchmark::kMicrosecond);

// 1,000 views of 40 x 24 in a 40 x 25 grid, radius 6, a shadow of blur 8
// and a two-stop linear gradient over their colour. The shadows' offsets
// take 20 values, so the 1,000 views share 20 shadow bitmaps.
struct DecoratedScene : bench::HeadlessWindow {
  DecoratedScene() {
    std::vector<std::shared_ptr<qel_core::style::SharedStyle>> styles;
    qel_core::css::Gradient g;
    g.kind = qel_core::css::GradientKind::Linear;
    g.geometry[0] = 3.1415927f;  // downwards
    g.stops = {{qel_core::css::StopPosition::Fraction, 0, 0xFFFFFF80u}, {qel_core::css::StopPosition::Fraction, 1, 0x00000040u}};
    for (int k = 0; k < 20; ++k) {
      auto style = std::make_shared<qel_core::style::SharedStyle>();
      style->box_shadows = {{0, 1.0f + static_cast<float>(k) * 0.25f, 8, 0, 0x00000060u, 0}};
      style->background_images = {g};
      styles.push_back(std::move(style));
    }
    for (int i = 0; i < 1000; ++i) {
      pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 2), pw::view::ViewKind::Plain);
      v->frame = {static_cast<float>((i % 40) * 48 + 4), static_cast<float>((i / 40) * 42 + 8), 40, 24};
      v->paint_props.edit().background_color = 0x3366AAFFu + static_cast<std::uint32_t>(i % 5) * 0x110000;
      v->paint_props.edit().radii = {6, 6, 6, 6};
      v->paint_props.edit().decorations = styles[static_cast<std::size_t>(i % 20)];
      pw::view::insert_child(root(), *v, nullptr);
    }
  }
};

void decorated_frames(benchmark::State& state, bool cold) {
  DecoratedScene scene;
  time_frames(state, scene, [&](int) {
    if (cold) pw::decor::purge_cache();
    pw::surface::mark_full_redraw(scene.render().pending);
  });
  state.counters["cached_bitmaps"] = static_cast<double>(pw::decor::cache_entries());
}

void BM_Frame1000ShadowedGradientViewsColdCache(benchmark::State& state) { decorated_frames(state, true); }
BENCHMARK(BM_Frame1000ShadowedGradientViewsColdCache)->Unit(benchmark::kMillisecond);

void BM_Frame1000ShadowedGradientViewsWarmCache(benchmark::State& state) { decorated_frames(state, false); }
BENCHMARK(BM_Frame1000ShadowedGradientViewsWarmCache)->Unit(benchmark::kMillisecond);

// A 400 x 300 view with a blur of 6 over 20 boxes, its opacity changing
// every frame; only its area is redrawn.
void BM_BlurredViewAnimatingItsOpacity(benchmark::State& state) {
  bench::HeadlessWindow scene;
  scene.root().paint_props.edit().background_color = 0xFFFFFFFFu;
  pw::view::ViewRef blurred = pw::view::new_view(2, pw::view::ViewKind::Plain);
  blurred->frame = {760, 390, 400, 300};
  blurred->paint_props.edit().background_color = 0xDDEEFFFFu;
  auto style = std::make_shared<qel_core::style::SharedStyle>();
  style->filters = {{qel_core::css::FilterKind::Blur, 6}};
  blurred->paint_props.edit().decorations = style;
  pw::view::insert_child(scene.root(), *blurred, nullptr);
  for (int i = 0; i < 20; ++i) {
    pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 3), pw::view::ViewKind::Plain);
    v->frame = {static_cast<float>((i % 5) * 80 + 10), static_cast<float>((i / 5) * 70 + 10), 60, 50};
    v->paint_props.edit().background_color = 0x993366FFu;
    pw::view::insert_child(*blurred, *v, nullptr);
  }
  time_frames(state, scene, [&](int count) {
    blurred->paint_props.edit().opacity = 0.3f + 0.6f * static_cast<float>(count % 10) / 10.0f;
    pw::view::mark_dirty(*blurred);
  });
}
BENCHMARK(BM_BlurredViewAnimatingItsOpacity)->Unit(benchmark::kMillisecond);

// A 5,000-operation list: 1,000 groups of a fill colour (every 10th from a
// slot), a rectangle, a new path of one rectangle and its fill; slots 0 to
// 99.
class CanvasList final : public qel_core::records::CanvasDisplayList {
 public:
  CanvasList() {
    namespace cp = qel_core::paint;
    for (std::uint32_t i = 0; i < 100; ++i) list.slots.push_back({cp::kSlotColor, 0x336699FFu + i});
    for (int i = 0; i < 1000; ++i) {
      const float x = static_cast<float>((i % 40) * 24), y = static_cast<float>((i / 40) * 24);
      cp::CanvasOp style;
      style.kind = cp::OpKind::FillStyle;
      style.paint = i % 10 == 0 ? cp::Paint{cp::PaintKind::Slot, static_cast<std::uint32_t>(i / 10), nullptr}
                                : cp::Paint{cp::PaintKind::Color, 0x993366FFu, nullptr};
      cp::CanvasOp rect;
      rect.kind = cp::OpKind::FillRect;
      rect.values = {x, y, 20, 20, 0, 0};
      cp::CanvasOp begin;
      begin.kind = cp::OpKind::BeginPath;
      cp::CanvasOp path;
      path.kind = cp::OpKind::Path;
      auto p = std::make_shared<cp::CanvasPath>();
      p->elements.push_back({cp::PathVerb::Rect, false, {x + 4, y + 4, 12, 12}});
      path.payload = std::move(p);
      cp::CanvasOp fill;
      fill.kind = cp::OpKind::Fill;
      list.ops.insert(list.ops.end(), {style, rect, begin, path, fill});
    }
  }
  std::span<const std::string> image_sources() const override { return {}; }
  const qel_core::paint::DisplayList* display_list() const override { return &list; }
  qel_core::paint::DisplayList list;
};

void BM_CanvasReplay5000Ops(benchmark::State& state) {
  CanvasList canvas;
  auto device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
  pw::gfx::GraphicsDevice graphics{device, *os::draw::create_factory(), *os::draw::create_device_context(device)};
  pw::canvas::CanvasTextCache text;
  pw::canvas::ImageTable images;
  for (auto _ : state) {
    auto picture = pw::canvas::replay({graphics, canvas.list.ops, 0, canvas.list.slots, &images, text, std::nullopt});
    benchmark::DoNotOptimize(picture);
  }
  state.counters["ops"] = static_cast<double>(canvas.list.ops.size());
}
BENCHMARK(BM_CanvasReplay5000Ops)->Unit(benchmark::kMicrosecond);

// Ten slots change each frame: the full walk of the list, then the index.
void canvas_damage(benchmark::State& state, bool index) {
  auto canvas = std::make_shared<CanvasList>();
  pw::view::CanvasState view;
  view.list = canvas;
  view.slots = canvas->list.slots;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    view.changed.clear();
    for (std::uint32_t k = 0; k < 10; ++k) view.changed.push_back((frame * 10 + k) % 100);
    ++frame;
    if (index) {
      benchmark::DoNotOptimize(pw::canvas::damage_from_index(view));
    } else {
      benchmark::DoNotOptimize(pw::canvas::damage_walk(view));
    }
  }
}

void BM_CanvasDamageWalk5000Ops10Slots(benchmark::State& state) { canvas_damage(state, false); }
BENCHMARK(BM_CanvasDamageWalk5000Ops10Slots)->Unit(benchmark::kMicrosecond);

void BM_CanvasDamageIndex5000Ops10Slots(benchmark::State& state) { canvas_damage(state, true); }
BENCHMARK(BM_CanvasDamageIndex5000Ops10Slots)->Unit(benchmark::kMicrosecond);

// Motion: 100 subtrees of 50 views (a 180 x 100 card with 49 boxes) in a
// 10 x 10 grid, each moved one DIP sideways every frame, drawn from their
// captures (cached) or view by view (live).
struct MovingCards : bench::HeadlessWindow {
  MovingCards() {
    for (int i = 0; i < 100; ++i) {
      pw::view::ViewRef card = pw::view::new_view(static_cast<pw::view::NodeId>(2 + i * 50), pw::view::ViewKind::Plain);
      card->frame = {static_cast<float>((i % 10) * 190 + 4), static_cast<float>((i / 10) * 105 + 4), 180, 100};
      card->paint_props.edit().background_color = 0xF3F4F6FFu;
      for (int k = 0; k < 49; ++k) {
        pw::view::ViewRef box =
            pw::view::new_view(static_cast<pw::view::NodeId>(3 + i * 50 + k), pw::view::ViewKind::Plain);
        box->frame = {static_cast<float>((k % 7) * 25 + 4), static_cast<float>((k / 7) * 13 + 4), 20, 10};
        box->paint_props.edit().background_color = 0x336699FFu + static_cast<std::uint32_t>(k % 5) * 0x100;
        pw::view::insert_child(*card, *box, nullptr);
      }
      pw::view::insert_child(root(), *card, nullptr);
      cards.push_back(card);
    }
  }
  std::vector<pw::view::ViewRef> cards;
};

void moving_cards(benchmark::State& state, bool cached) {
  MovingCards scene;
  time_frames(state, scene, [&](int n) {
    for (const pw::view::ViewRef& card : scene.cards) {
      card->frame.x += n % 2 == 0 ? 1.0f : -1.0f;
      card->motion_countdown = cached ? 2 : 0;
      pw::view::mark_moved(*card);
    }
  });
}

void BM_FrameOf100MovingSubtreesCached(benchmark::State& state) { moving_cards(state, true); }
BENCHMARK(BM_FrameOf100MovingSubtreesCached)->Unit(benchmark::kMillisecond);

void BM_FrameOf100MovingSubtreesLive(benchmark::State& state) { moving_cards(state, false); }
BENCHMARK(BM_FrameOf100MovingSubtreesLive)->Unit(benchmark::kMillisecond);

// The animator step over 1,000 views whose translation is bound to one
// value that changes every step.
void BM_AnimatorStep1000BoundViews(benchmark::State& state) {
  namespace g = pw::graph;
  g::AnimationGraph graph;
  pw::mount::ViewTable views;
  pw::view::ViewRef top = pw::view::new_view(1, pw::view::ViewKind::Plain);
  for (pw::view::NodeId id = 2; id < 1002; ++id) {
    pw::view::ViewRef v = pw::view::new_view(id, pw::view::ViewKind::Plain);
    auto t = std::make_shared<vu::NodeTransform>();
    t->steps.push_back({static_cast<std::uint8_t>(StepKind::TranslateX), 0});
    v->side.edit().transform = std::move(t);
    pw::view::insert_child(*top, *v, nullptr);
    views[id] = v;
    g::set_view_bindings(graph, id, {{g::kBindTransform, 0, 0, 7}});
  }
  float x = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g::set_value(graph, 7, g::pack_number(x += 1));
    for (pw::view::NodeId id = 2; id < 1002; ++id) graph.views.affected.insert(id);
    state.ResumeTiming();
    pw::surface::step_view_animations(graph, views);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AnimatorStep1000BoundViews)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
