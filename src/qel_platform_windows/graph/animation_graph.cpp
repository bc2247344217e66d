#include "qel_platform_windows/graph/animation_graph.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel_core/animation/drive.h"
#include "qel_core/messages/op_record.h"

namespace qel_platform_windows::graph {

namespace {

namespace vu = qel_core::records;
using qel_core::messages::AnimationOp;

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
const GraphValue* slot(const AnimationGraph& graph, std::uint32_t value_id) {
  auto it = graph.value_slots.find(value_id);
  return it == graph.value_slots.end() ? nullptr : &graph.values[it->second];
}

// Ends the drive of a value, if one runs, answering that it was stopped.
void stop_driver(AnimationGraph& graph, std::uint32_t value_id) {
  auto it = std::find_if(graph.drivers.begin(), graph.drivers.end(),
                         [&](const Driver& d) { return d.value_id == value_id; });
  if (it == graph.drivers.end()) return;
  graph.completions.push_back({0, 0, it->callback_id, 0});
  graph.drivers.erase(it);
}

float number_or_zero(std::uint64_t sampled) { return (sampled & 1) == kTagNumber ? number_of(sampled) : 0.0f; }

// A value node's number and offset, changed by `change`; dirty when the
// stored bits changed.
template <class Change>
void change_number(AnimationGraph& graph, std::uint32_t value_id, Change change) {
  GraphValue* v = slot(graph, value_id);
  if (!v || v->empty) return;
  float value = number_or_zero(v->current);
  float offset = v->offset;
  change(value, offset);
  const std::uint64_t packed = pack_number(value);
  if (packed == v->current && std::bit_cast<std::uint32_t>(offset) == std::bit_cast<std::uint32_t>(v->offset)) return;
  v->current = packed;
  v->offset = offset;
  v->dirty = 1;
}

void start_timing(AnimationGraph& graph, const AnimationOp& op, const qel_core::animation::TimingDrive& t, double now) {
  GraphValue* v = slot(graph, op.id);
  if (!v || v->empty) return;
  Driver driver;
  driver.value_id = op.id;
  driver.from = pack_number(number_or_zero(v->current));
  driver.to = pack_number(t.to);
  driver.start = now;
  driver.last_sample = now;
  driver.duration = std::max(0.0, static_cast<double>(t.duration_ms) / 1000.0);
  driver.frame_rate = t.frame_rate;
  driver.callback_id = op.request;
  driver.easing = t.easing;
  drive(graph, driver);
}

void release_value(AnimationGraph& graph, std::uint32_t value_id) {
  auto it = graph.value_slots.find(value_id);
  if (it == graph.value_slots.end()) return;
  stop_driver(graph, value_id);
  const std::size_t index = it->second;
  graph.value_slots.erase(it);
  graph.values[index] = GraphValue{.empty = true};
  graph.free_slots.push_back(index);
  // What was bound to it reads 0 from now on.
  if (auto views = graph.bound_views.find(value_id); views != graph.bound_views.end()) {
    graph.dirty_views.insert(views->second.begin(), views->second.end());
  }
  if (auto nodes = graph.dependants.find(value_id); nodes != graph.dependants.end()) {
    graph.native_targets.insert(nodes->second.begin(), nodes->second.end());
  }
}

void unbind_view(AnimationGraph& graph, NodeId view) {
  auto it = graph.view_bindings.find(view);
  if (it == graph.view_bindings.end()) return;
  for (const vu::AnimationBinding& b : it->second) {
    auto bound = graph.bound_views.find(b.value);
    if (bound == graph.bound_views.end()) continue;
    std::erase(bound->second, view);
    if (bound->second.empty()) graph.bound_views.erase(bound);
  }
  graph.view_bindings.erase(it);
}

}  // namespace

std::uint64_t pack_number(float value) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(value)} << 32) | kTagNumber;
}
std::uint64_t pack_colour(std::uint32_t rgba) { return (std::uint64_t{rgba} << 32) | kTagColour; }
float number_of(std::uint64_t sampled) { return std::bit_cast<float>(static_cast<std::uint32_t>(sampled >> 32)); }
std::uint32_t colour_of(std::uint64_t sampled) { return static_cast<std::uint32_t>(sampled >> 32); }

bool is_idle(const AnimationGraph& graph) {
  // Views still settling after an animated move want their frames too.
  return graph.drivers.empty() && graph.composite_drivers.empty() && graph.pending_drives.empty() &&
         graph.moving_views.empty();
}

std::optional<double> next_frame_time(const AnimationGraph& graph, double now) {
  if (is_idle(graph)) return std::nullopt;
  return now;
}

void set_value(AnimationGraph& graph, std::uint32_t value_id, std::uint64_t sampled) {
  GraphValue* v = slot(graph, value_id);
  if (!v) {
    std::size_t index = graph.values.size();
    if (!graph.free_slots.empty()) {
      index = graph.free_slots.back();
      graph.free_slots.pop_back();
      graph.values[index] = GraphValue{};
    } else {
      graph.values.emplace_back();
    }
    graph.value_slots.emplace(value_id, index);
    v = &graph.values[index];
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
  stop_driver(graph, driver.value_id);
  if (driver.frame_rate && !(std::isfinite(*driver.frame_rate) && *driver.frame_rate > 0)) driver.frame_rate.reset();
  if (!slot(graph, driver.value_id)) set_value(graph, driver.value_id, driver.from);
  graph.drivers.push_back(driver);
}

std::uint64_t sample(AnimationGraph&, const GraphValue& value) {
  if ((value.current & 1) == kTagColour || value.offset == 0) return value.current;
  return pack_number(number_of(value.current) + value.offset);
}

void step(AnimationGraph& graph, double now) {
  std::erase_if(graph.drivers, [&](Driver& d) {
    const double t = d.duration > 0 ? std::clamp((now - d.start) / d.duration, 0.0, 1.0) : 1.0;
    d.last_sample = now;
    // The ends are exact whatever the easing; between them a number may
    // overshoot, a colour stays between its ends.
    double eased = t;
    if (t > 0 && t < 1) {
      eased = qel_core::animation::evaluate(d.easing, static_cast<float>(t));
      if ((d.to & 1) == kTagColour) eased = std::clamp(eased, 0.0, 1.0);
    }
    GraphValue* v = slot(graph, d.value_id);
    const std::uint64_t next = mix(d.from, d.to, eased);
    if (!v || v->current != next) set_value(graph, d.value_id, next);
    if (t < 1) return false;
    const bool number = (d.to & 1) == kTagNumber;
    graph.completions.push_back({1, number ? number_of(d.to) : 0.0f, d.callback_id, 1});
    return true;
  });
}

void propagate(AnimationGraph& graph) {
  for (const auto& [value_id, index] : graph.value_slots) {
    if (graph.values[index].dirty == 0) continue;
    if (auto it = graph.dependants.find(value_id); it != graph.dependants.end()) {
      for (NodeId node : it->second) graph.native_targets.insert(node);
    }
    if (auto it = graph.bound_views.find(value_id); it != graph.bound_views.end()) {
      graph.dirty_views.insert(it->second.begin(), it->second.end());
    }
  }
}

std::uint64_t resolve(AnimationGraph& graph, std::uint32_t value_id) {
  GraphValue* value = slot(graph, value_id);
  if (!value || value->empty) return pack_number(0);
  if (value->dirty == 0) return value->cached;
  const std::uint8_t was = graph.sampling_volatile;
  graph.sampling_volatile = 0;
  const std::uint64_t sampled = sample(graph, *value);
  if (graph.sampling_volatile == 0) {
    value->cached = sampled;
    value->dirty = 0;
  }
  if (was != 0) graph.sampling_volatile = 1;
  return sampled;
}

std::optional<float> value_of(const AnimationGraph& graph, std::uint32_t value_id) {
  const GraphValue* v = slot(graph, value_id);
  if (!v || v->empty) return std::nullopt;
  return number_or_zero(v->current) + v->offset;
}

void apply_op(AnimationGraph& graph, const AnimationOp& op, double now) {
  switch (op.sub_kind) {
    case AnimationOp::kValueNode:
      // A value made again starts afresh: no drive, no offset.
      stop_driver(graph, op.id);
      set_value(graph, op.id, pack_number(op.value));
      slot(graph, op.id)->offset = 0;
      break;
    case AnimationOp::kSetValue:
      if (!slot(graph, op.id)) break;
      stop_driver(graph, op.id);
      change_number(graph, op.id, [&](float& value, float&) { value = op.value; });
      break;
    case AnimationOp::kDrive:
      // Timing drives run here; springs and decays are not driven by this
      // graph: such a drive replaces the running one and is answered at
      // once as not finished, so what waits for its end is not left
      // waiting.
      if (const auto* config = std::get_if<qel_core::animation::DriveConfig>(&op.operands);
          config && std::holds_alternative<qel_core::animation::TimingDrive>(*config)) {
        start_timing(graph, op, std::get<qel_core::animation::TimingDrive>(*config), now);
      } else if (slot(graph, op.id)) {
        stop_driver(graph, op.id);
        graph.completions.push_back({0, 0, op.request, 0});
      }
      break;
    case AnimationOp::kStopNode: stop_driver(graph, op.id); break;
    case AnimationOp::kReleaseValue: release_value(graph, op.id); break;
    case AnimationOp::kSetOffset:
      change_number(graph, op.id, [&](float&, float& offset) { offset = op.value; });
      break;
    case AnimationOp::kFlattenOffset:
      change_number(graph, op.id, [](float& value, float& offset) {
        value += offset;
        offset = 0;
      });
      break;
    case AnimationOp::kExtractOffset:
      change_number(graph, op.id, [](float& value, float& offset) {
        offset += value;
        value = 0;
      });
      break;
    case AnimationOp::kReadBack:
      graph.completions.push_back({1, value_of(graph, op.id).value_or(0.0f), op.request, 1});
      break;
    default: break;
  }
}

void set_view_bindings(AnimationGraph& graph, NodeId view, std::vector<vu::AnimationBinding> bindings) {
  const bool had = graph.view_bindings.contains(view);
  unbind_view(graph, view);
  if (bindings.empty()) {
    graph.dirty_views.erase(view);
    if (had && std::find(graph.unbound_views.begin(), graph.unbound_views.end(), view) == graph.unbound_views.end()) {
      graph.unbound_views.push_back(view);
    }
    return;
  }
  std::erase(graph.unbound_views, view);
  for (const vu::AnimationBinding& b : bindings) {
    std::vector<NodeId>& views = graph.bound_views[b.value];
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  graph.view_bindings.insert_or_assign(view, std::move(bindings));
  graph.dirty_views.insert(view);
}

void remove_view(AnimationGraph& graph, NodeId view) {
  unbind_view(graph, view);
  graph.dirty_views.erase(view);
  std::erase(graph.unbound_views, view);
}

void apply_update(AnimationGraph& graph, const vu::ViewUpdate& update, double now) {
  if (const auto* op = update.get_if<vu::AnimationGraphOp>()) {
    if (op->op) apply_op(graph, *op->op, now);
  } else if (const auto* bindings = update.get_if<vu::SetAnimationBindings>()) {
    set_view_bindings(graph, bindings->node, bindings->bindings);
  } else if (const auto* released = update.get_if<vu::ReleaseView>()) {
    remove_view(graph, released->node);
    graph.gestures.erase(released->node);
    std::erase(graph.sticky_nodes, released->node);
  } else if (const auto* sticky = update.get_if<vu::SetStickyList>()) {
    // A scroll view is listed while one of its sticky entries is animated.
    const bool animated =
        std::ranges::any_of(sticky->entries, [](const auto& e) { return e && e->animated; });
    const bool listed = std::ranges::find(graph.sticky_nodes, sticky->node) != graph.sticky_nodes.end();
    if (animated && !listed) graph.sticky_nodes.push_back(sticky->node);
    if (!animated && listed) std::erase(graph.sticky_nodes, sticky->node);
  } else if (const auto* gesture = update.get_if<vu::SetGesture>()) {
    const auto id_of = [](const vu::GestureBinding& b) -> std::optional<std::uint32_t> {
      return b.enabled != 0 ? std::optional(b.id) : std::nullopt;
    };
    GestureBindings bindings{{id_of(gesture->pan[0]), id_of(gesture->pan[1])}, id_of(gesture->pinch),
                             id_of(gesture->rotation)};
    if (bindings.pan[0] || bindings.pan[1] || bindings.pinch || bindings.rotation) {
      graph.gestures.insert_or_assign(gesture->node, bindings);
    } else {
      graph.gestures.erase(gesture->node);
    }
  } else if (const auto* created = update.get_if<vu::CreateView>()) {
    // A view made again takes its bound values anew.
    if (graph.view_bindings.contains(created->node)) graph.dirty_views.insert(created->node);
  }
}

namespace {

GestureBindings* gestures_of(AnimationGraph& graph, NodeId node) {
  const auto it = graph.gestures.find(node);
  return it == graph.gestures.end() ? nullptr : &it->second;
}

// Makes a bound value read `number` (its offset counted), when the value
// exists.
void set_bound_number(AnimationGraph& graph, const std::optional<std::uint32_t>& id, float number) {
  if (!id) return;
  const GraphValue* v = slot(graph, *id);
  if (v == nullptr || v->empty) return;
  set_value(graph, *id, pack_number(number - v->offset));
}

}  // namespace

void pan_began(AnimationGraph& graph, NodeId node) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  for (int axis = 0; axis < 2; ++axis) {
    if (g->pan[axis]) g->pan_base[axis] = value_of(graph, *g->pan[axis]).value_or(0.0f);
  }
}

void pan_moved(AnimationGraph& graph, NodeId node, float dx, float dy) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  set_bound_number(graph, g->pan[0], g->pan_base[0] + dx);
  set_bound_number(graph, g->pan[1], g->pan_base[1] + dy);
}

std::array<std::optional<float>, 2> pan_values(const AnimationGraph& graph, NodeId node) {
  const auto it = graph.gestures.find(node);
  if (it == graph.gestures.end()) return {};
  std::array<std::optional<float>, 2> out;
  for (int axis = 0; axis < 2; ++axis) {
    if (it->second.pan[axis]) out[axis] = value_of(graph, *it->second.pan[axis]);
  }
  return out;
}

void gesture_began(AnimationGraph& graph, NodeId node, std::uint8_t which) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  if (which == kGesturePinch && g->pinch) g->pinch_base = value_of(graph, *g->pinch).value_or(1.0f);
  if (which == kGestureRotation && g->rotation) g->rotation_base = value_of(graph, *g->rotation).value_or(0.0f);
}

void gesture_moved(AnimationGraph& graph, NodeId node, std::uint8_t which, float amount) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  if (which == kGesturePinch) set_bound_number(graph, g->pinch, g->pinch_base * amount);
  if (which == kGestureRotation) set_bound_number(graph, g->rotation, g->rotation_base + amount);
}

}  // namespace qel_platform_windows::graph
