#include "qel_platform_windows/surface/frame_updates.h"

#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "qel_platform_windows/scroll/scroll.h"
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

// The animated value a binding gives its view: opacity as f32 bits, a
// colour as 0xRRGGBBAA; none when the value is not of the binding's kind.
std::optional<std::uint32_t> bound_value(std::uint8_t kind, std::uint64_t sampled) {
  const bool colour = (sampled & 1) == g::kTagColour;
  if (kind == g::kBindOpacity) return std::bit_cast<std::uint32_t>(colour ? 0.0f : g::number_of(sampled));
  if (colour) return g::colour_of(sampled);
  return std::nullopt;
}

}  // namespace

void step_view_animations(g::AnimationGraph& graph, const mount::ViewTable& views) {
  if (graph.dirty_views.empty() && graph.unbound_views.empty()) return;
  const auto write = [&](g::NodeId node, const std::array<std::optional<std::uint32_t>, 2>& values) {
    auto it = views.find(node);
    if (it == views.end()) return;
    view::View& v = *it->second;
    if (v.animated_values == values) return;
    v.animated_values = values;
    v.animated_mark = 1;
    view::mark_dirty(v);
  };
  for (g::NodeId node : std::exchange(graph.unbound_views, {})) write(node, {});
  graph.target_scratch.assign(graph.dirty_views.begin(), graph.dirty_views.end());
  graph.dirty_views.clear();
  for (g::NodeId node : graph.target_scratch) {
    auto bound = graph.view_bindings.find(node);
    if (bound == graph.view_bindings.end()) continue;
    std::array<std::optional<std::uint32_t>, 2> values{};
    for (const qel_core::records::AnimationBinding& b : bound->second) {
      if (b.kind < g::kViewBindingKinds) values[b.kind] = bound_value(b.kind, g::resolve(graph, b.value));
    }
    write(node, values);
  }
}

void run_frame_updates(Surface& surface) {
  std::vector<PendingProp> pending;
  std::vector<g::AnimationCompletion> completions;
  {
    auto graph = surface.graph.borrow_mut();
    g::propagate(*graph);
    pending = collect(surface, *graph);
    step_view_animations(*graph, surface.mount_table.borrow()->views);
    completions = std::exchange(graph->completions, {});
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
    results.results.push_back({c.has_value == 1, c.value, c.callback_id, c.finished == 1});
  }
  auto handle = surface.engine_handle.borrow();
  if (*handle) (void)(*handle)->sender.send(std::move(results));
}

}  // namespace qel_platform_windows::surface
