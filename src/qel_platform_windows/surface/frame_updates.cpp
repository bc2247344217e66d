#include "qel_platform_windows/surface/frame_updates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"

namespace qel_platform_windows::surface {

namespace {

namespace g = qel_platform_windows::graph;

struct PendingProp {
  std::shared_ptr<const std::string> name;
  g::NodeId node = 0;
  std::uint32_t tag = 0;
  std::uint32_t argb = 0;
  double number = 0;
};

bool has_instance(Surface& surface, g::NodeId node) {
  const native::NativeHostRef host = native::host_for(surface, node);
  return host && *host->instance.borrow() != nullptr;
}

std::vector<PendingProp> collect(Surface& surface, g::AnimationGraph& graph) {
  std::vector<PendingProp> pending;
  graph.target_scratch.assign(graph.native_targets.begin(), graph.native_targets.end());
  graph.native_targets.clear();
  for (g::NodeId node : graph.target_scratch) {
    auto bound = graph.bindings.find(node);
    if (bound == graph.bindings.end()) continue;
    auto names = graph.native_prop_names.find(node);
    if (names == graph.native_prop_names.end()) continue;
    bool retry = false;
    for (const g::PropBinding& b : bound->second) {
      if (b.kind != g::kNativePropBinding || b.index >= names->second.size()) continue;
      const std::uint64_t sampled = g::resolve(graph, b.value_id);
      g::AppliedValue applied;
      applied.tag = static_cast<std::uint32_t>(sampled & 1);
      if (applied.tag == g::kTagColour) {
        applied.argb = std::rotr(g::colour_of(sampled), 8);
      } else {
        applied.number = static_cast<double>(g::number_of(sampled));
      }
      const g::NodeProp key{node, b.index};
      if (auto last = graph.last_applied.find(key); last != graph.last_applied.end()) {
        const g::AppliedValue& l = last->second;
        const bool same = l.tag == applied.tag &&
                          (applied.tag == g::kTagColour ? l.argb == applied.argb
                                                        : std::bit_cast<std::uint64_t>(l.number) ==
                                                              std::bit_cast<std::uint64_t>(applied.number));
        if (same) continue;
      }
      if (!has_instance(surface, node)) {
        retry = true;
        continue;
      }
      graph.last_applied[key] = applied;
      pending.push_back({std::make_shared<const std::string>(names->second[b.index]), node, applied.tag, applied.argb,
                         applied.number});
    }
    if (retry) graph.native_targets.insert(node);
  }
  return pending;
}

void deliver(Surface& surface, const PendingProp& prop) {
  const native::NativeHostRef host = native::host_for(surface, prop.node);
  if (!host) return;
  host->with_instance([&](native::NativeInstance& instance) {
    if (prop.tag == g::kTagColour) {
      instance.frame_value_b(*prop.name, prop.argb);
    } else {
      instance.frame_value_a(*prop.name, prop.number);
    }
  });
}

// A sampled value as a number (a colour reads as 0) and as a word (a
// colour's bits; a number truncated into u32, saturating, NaN and negatives
// giving 0).
float number_form(std::uint64_t sampled) { return (sampled & 1) == g::kTagColour ? 0.0f : g::number_of(sampled); }

std::uint32_t word_form(std::uint64_t sampled) {
  if ((sampled & 1) == g::kTagColour) return g::colour_of(sampled);
  const float f = g::number_of(sampled);
  if (!(f > 0)) return 0;
  if (f > 4.294967e9f) return 0xFFFF'FFFFu;
  return static_cast<std::uint32_t>(f);
}

// A sampled value as a canvas slot: a colour's bits, or a number's.
qel_core::paint::CanvasSlot canvas_slot(std::uint64_t sampled) {
  if ((sampled & 1) == g::kTagColour) return {qel_core::paint::kSlotColor, g::colour_of(sampled)};
  return {qel_core::paint::kSlotNumber, std::bit_cast<std::uint32_t>(g::number_of(sampled))};
}

view::View* view_in(const mount::ViewTable& views, g::NodeId node) {
  auto it = views.find(node);
  return it == views.end() ? nullptr : it->second.get();
}

}  // namespace

view::AnimatedValues sample_bindings(g::AnimationGraph& graph,
                                     std::span<const qel_core::records::AnimationBinding> bindings) {
  view::AnimatedValues values;
  for (const qel_core::records::AnimationBinding& b : bindings) {
    const std::uint64_t v = g::resolve(graph, b.value);
    switch (b.kind) {
      case g::kBindOpacity: values.opacity = number_form(v); break;
      case g::kBindBackground: values.background = word_form(v); break;
      case g::kBindBorder: values.border = word_form(v); break;
      case g::kBindText: values.text = word_form(v); break;
      case g::kBindTransform:
        if (b.slot < view::kAnimatedTransformParams) values.transform[b.slot] = number_form(v);
        break;
      case g::kBindCanvas: values.canvas.push_back({static_cast<std::int16_t>(b.key), canvas_slot(v)}); break;
      default: break;
    }
  }
  return values;
}

bool still_moving(const std::vector<g::NodeId>& moved, const mount::ViewTable& views, g::NodeId node) {
  if (std::ranges::binary_search(moved, node)) return true;
  view::View* v = view_in(views, node);
  if (v == nullptr || v->motion_countdown == 0) return false;
  if (--v->motion_countdown > 0) return true;
  if (v->in_motion_cache) {
    if (view::MotionCacheLink* cache = view::thread_motion_cache()) cache->forget_view(*v);
  }
  return false;
}

void step_view_animations(g::AnimationGraph& graph, const mount::ViewTable& views) {
  graph.moved_views.clear();
  if (graph.dirty_views.empty() && graph.unbound_views.empty() && graph.moving_views.empty()) return;
  for (g::NodeId node : std::exchange(graph.unbound_views, {})) {
    if (view::View* v = view_in(views, node)) view::apply_animated_values(graph.moved_views, *v, {});
  }
  graph.target_scratch.assign(graph.dirty_views.begin(), graph.dirty_views.end());
  graph.dirty_views.clear();
  for (g::NodeId node : graph.target_scratch) {
    auto bound = graph.view_bindings.find(node);
    if (bound == graph.view_bindings.end()) continue;
    view::ViewRef v(view_in(views, node));
    if (!v) {
      // Not mounted yet: sampled once it is.
      graph.dirty_views.insert(node);
      continue;
    }
    view::apply_animated_values(graph.moved_views, *v, sample_bindings(graph, bound->second));
  }
  // Both lists are kept sorted and without repeats, so that a frame of a
  // thousand moving views costs no more than sorting their ids.
  std::vector<g::NodeId>& moved = graph.moved_views;
  std::ranges::sort(moved);
  moved.erase(std::ranges::unique(moved).begin(), moved.end());
  std::erase_if(graph.moving_views, [&](g::NodeId node) { return !still_moving(moved, views, node); });
  graph.target_scratch.clear();
  std::ranges::set_union(graph.moving_views, moved, std::back_inserter(graph.target_scratch));
  std::swap(graph.moving_views, graph.target_scratch);
}

void run_frame_updates(Surface& surface) {
  std::vector<PendingProp> pending;
  std::vector<g::AnimationCompletion> completions;
  {
    auto graph = surface.graph.borrow_mut();
    g::propagate(*graph);
    pending = collect(surface, *graph);
    step_view_animations(*graph, surface.mount_table.borrow()->views);
    completions = std::exchange(graph->core.completions, {});
  }
  for (const PendingProp& prop : pending) deliver(surface, prop);
  // Sticky views whose sticking point is animated follow their values on
  // every call, whether or not a value changed.
  const std::vector<g::NodeId> sticky = surface.graph.borrow()->sticky_nodes;
  for (g::NodeId node : sticky) {
    view::ViewRef scroll_view;
    {
      auto state = surface.mount_table.borrow();
      auto it = state->views.find(node);
      if (it == state->views.end()) continue;
      scroll_view = it->second;
    }
    scroll::apply_sticky_offsets(surface, *scroll_view);
  }
  if (completions.empty()) return;
  // With nothing left running, the motion cache lets go of the pictures
  // that no animation can use any more.
  if (g::is_idle(*surface.graph.borrow())) {
    if (view::MotionCacheLink* cache = view::thread_motion_cache()) cache->prune_window(surface.window_cell->get().value);
  }
  qel_core::messages::FrameResultList results;
  results.results.reserve(completions.size());
  for (const g::AnimationCompletion& c : completions) {
    results.results.push_back({c.has_value == 1, c.value, static_cast<std::uint32_t>(c.request), c.finished == 1});
  }
  auto handle = surface.engine_handle.borrow();
  if (*handle) (void)(*handle)->sender.send(std::move(results));
}

}  // namespace qel_platform_windows::surface
