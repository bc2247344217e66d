#include "qel_platform_windows/graph/animation_graph.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qel_platform_windows::graph {

namespace {

std::uint64_t mix(std::uint64_t from, std::uint64_t to, double t) {
  if ((to & 1) == kTagColour) {
    const std::uint32_t a = colour_of(from), b = colour_of(to);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      out |= static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return pack_colour(out);
  }
  const double a = number_of(from), b = number_of(to);
  return pack_number(static_cast<float>(a + (b - a) * t));
}

GraphValue* slot(AnimationGraph& graph, std::uint32_t value_id) {
  auto it = graph.value_slots.find(value_id);
  return it == graph.value_slots.end() ? nullptr : &graph.values[it->second];
}

}  // namespace

std::uint64_t pack_number(float value) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(value)} << 32) | kTagNumber;
}
std::uint64_t pack_colour(std::uint32_t rgba) { return (std::uint64_t{rgba} << 32) | kTagColour; }
float number_of(std::uint64_t sampled) { return std::bit_cast<float>(static_cast<std::uint32_t>(sampled >> 32)); }
std::uint32_t colour_of(std::uint64_t sampled) { return static_cast<std::uint32_t>(sampled >> 32); }

bool is_idle(const AnimationGraph& graph) {
  return graph.drivers.empty() && graph.composite_drivers.empty() && graph.pending_drives.empty();
}

std::optional<double> next_frame_time(const AnimationGraph& graph, double now) {
  if (is_idle(graph)) return std::nullopt;
  return now;
}

void set_value(AnimationGraph& graph, std::uint32_t value_id, std::uint64_t sampled) {
  GraphValue* v = slot(graph, value_id);
  if (!v) {
    graph.value_slots.emplace(value_id, graph.values.size());
    graph.values.emplace_back();
    v = &graph.values.back();
  }
  v->empty = false;
  v->current = sampled;
  v->dirty = 1;
}

void bind_native_prop(AnimationGraph& graph, NodeId node, std::string name, std::uint32_t value_id) {
  auto& names = graph.native_prop_names[node];
  const auto index = static_cast<std::uint16_t>(names.size());
  names.push_back(std::move(name));
  graph.bindings[node].push_back({kNativePropBinding, index, value_id});
  graph.dependants[value_id].push_back(node);
  graph.native_targets.insert(node);
}

void drive(AnimationGraph& graph, Driver driver) {
  for (auto it = graph.drivers.begin(); it != graph.drivers.end(); ++it) {
    if (it->value_id == driver.value_id) {
      graph.completions.push_back({0, 0, it->callback_id, 0});
      graph.drivers.erase(it);
      break;
    }
  }
  if (driver.frame_rate && !(std::isfinite(*driver.frame_rate) && *driver.frame_rate > 0)) driver.frame_rate.reset();
  if (!slot(graph, driver.value_id)) set_value(graph, driver.value_id, driver.from);
  graph.drivers.push_back(driver);
}

std::uint64_t sample(AnimationGraph&, const GraphValue& value) { return value.current; }

void step(AnimationGraph& graph, double now) {
  std::erase_if(graph.drivers, [&](Driver& d) {
    const double t = d.duration > 0 ? std::clamp((now - d.start) / d.duration, 0.0, 1.0) : 1.0;
    d.last_sample = now;
    set_value(graph, d.value_id, mix(d.from, d.to, t));
    if (t < 1) return false;
    const bool number = (d.to & 1) == kTagNumber;
    graph.completions.push_back({1, number ? number_of(d.to) : 0.0f, d.callback_id, 1});
    return true;
  });
}

void propagate(AnimationGraph& graph) {
  for (const auto& [value_id, index] : graph.value_slots) {
    if (graph.values[index].dirty == 0) continue;
    auto it = graph.dependants.find(value_id);
    if (it == graph.dependants.end()) continue;
    for (NodeId node : it->second) graph.native_targets.insert(node);
  }
}

}  // namespace qel_platform_windows::graph
