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
  qel_core::animation::graph::NodeOutput output;
};

bool has_instance(Surface& surface, g::NodeId node) {
  const native::NativeHostRef host = native::host_for(surface, node);
  return host && *host->instance.borrow() != nullptr;
}

// The same output, bit for bit (a NaN is the NaN it was).
bool same_output(const qel_core::animation::graph::NodeOutput& a, const qel_core::animation::graph::NodeOutput& b) {
  if (a.is_colour != b.is_colour) return false;
  return a.is_colour ? a.colour == b.colour : std::bit_cast<std::uint32_t>(a.number) == std::bit_cast<std::uint32_t>(b.number);
}

// The kind-8 bindings of the dirty shared views: each output that differs
// from the one last handed over under its key is queued with its record
// (the prop's name). A view without a native part yet waits, with the
// bindings it has left, for the next call.
std::vector<PendingProp> collect(Surface& surface, g::AnimationGraph& graph) {
  std::vector<PendingProp> pending;
  graph.target_scratch.assign(graph.views.views_to_update.begin(), graph.views.views_to_update.end());
  graph.views.views_to_update.clear();
  for (g::NodeId node : graph.target_scratch) {
    const auto bound = graph.view_bindings.find(node);
    const auto records = graph.shared_records.find(node);
    if (bound == graph.view_bindings.end() || records == graph.shared_records.end()) continue;
    for (const qel_core::records::AnimationBinding& b : bound->second) {
      if (b.kind != g::kNativePropBinding || b.key >= records->second.size()) continue;
      const qel_core::animation::graph::NodeOutput output = qel_core::animation::graph::value_of(graph.core, b.value);
      std::vector<g::BoundKey>& kept = graph.bound_keys[node];
      const auto last = std::ranges::find_if(kept, [&](const g::BoundKey& k) { return k.key == b.key; });
      if (last != kept.end() && same_output(last->output, output)) continue;
      if (!has_instance(surface, node)) {
        graph.views.views_to_update.insert(node);
        break;
      }
      if (last != kept.end()) {
        last->output = output;
      } else {
        kept.push_back({b.key, output});
      }
      pending.push_back({records->second[b.key], node, output});
    }
    if (const auto kept = graph.bound_keys.find(node); kept != graph.bound_keys.end() && kept->second.empty()) {
      graph.bound_keys.erase(kept);
    }
  }
  return pending;
}

void deliver(Surface& surface, const PendingProp& prop) {
  const native::NativeHostRef host = native::host_for(surface, prop.node);
  if (!host || !prop.name) return;
  host->with_instance([&](native::NativeInstance& instance) {
    // Components take colours alpha first.
    if (prop.output.is_colour) {
      instance.frame_value_b(*prop.name, std::rotr(prop.output.colour, 8));
    } else {
      instance.frame_value_a(*prop.name, static_cast<double>(prop.output.number));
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
      case g::kBindCanvas: values.canvas.push_back({b.key, canvas_slot(v)}); break;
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
  if (graph.views.affected.empty() && graph.unbound_views.empty() && graph.moving_views.empty()) return;
  for (g::NodeId node : std::exchange(graph.unbound_views, {})) {
    if (view::View* v = view_in(views, node)) view::apply_animated_values(graph.moved_views, *v, {});
  }
  graph.target_scratch.assign(graph.views.affected.begin(), graph.views.affected.end());
  graph.views.affected.clear();
  for (g::NodeId node : graph.target_scratch) {
    auto bound = graph.view_bindings.find(node);
    if (bound == graph.view_bindings.end()) continue;
    view::ViewRef v(view_in(views, node));
    if (!v) {
      // Not mounted yet: sampled once it is.
      graph.views.affected.insert(node);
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
