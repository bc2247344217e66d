/*
 * Carries animated values from the engine's updates, gestures and scrolling to the views that show
 * them. `apply_update` files each update in the core graph or in the maps kept per view, and the
 * gesture and scroll functions write into the value nodes bound to them. For a frame, `step`
 * samples the drivers, then `propagate` follows the changed nodes to the views that must be
 * updated. `view_bindings` (view to values) and `views.dependents` (value to views) describe the
 * same links from both ends and have to change together.
 */
#include "qel_platform_windows/graph/animation_graph.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel_core/messages/op_record.h"

namespace qel_platform_windows::graph {

namespace {

namespace vu = qel_core::records;
using qel_core::messages::AnimationOp;

namespace core = qel_core::animation::graph;

std::uint64_t packed(core::NodeOutput out) {
  return out.is_colour ? pack_colour(out.colour) : pack_number(out.number);
}

// Removes the view from both ends of its links. A view may bind one value twice: the first pass
// can already drop that value's list, so not finding it on the second is normal. Marks such as
// `affected` and `bound_keys` are left for the caller to deal with.
void unbind_view(AnimationGraph& graph, NodeId view) {
  auto it = graph.view_bindings.find(view);
  if (it == graph.view_bindings.end()) return;
  for (const vu::AnimationBinding& b : it->second) {
    auto bound = graph.views.dependents.find(b.value);
    if (bound == graph.views.dependents.end()) continue;
    std::erase(bound->second, view);
    // Empty lists are dropped, so a value has an entry only while a view is bound to it.
    if (bound->second.empty()) graph.views.dependents.erase(bound);
  }
  graph.view_bindings.erase(it);
}

}  // namespace

// Keeps the float's exact bits in the upper half: 1.0 is 0x3F800000 and packs to
// 0x3F80000000000000.
std::uint64_t pack_number(float value) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(value)} << 32) | kTagNumber;
}
// The tag in bit 0 tells it from a number with the same payload: 0xFF0000FF packs to
// 0xFF0000FF00000001.
std::uint64_t pack_colour(std::uint32_t rgba) { return (std::uint64_t{rgba} << 32) | kTagColour; }
// Drops the tag without looking at it, so the caller has to test bit 0 first, as `set_sample`
// does. A colour read this way would give a meaningless number.
float number_of(std::uint64_t sampled) { return std::bit_cast<float>(static_cast<std::uint32_t>(sampled >> 32)); }
std::uint32_t colour_of(std::uint64_t sampled) { return static_cast<std::uint32_t>(sampled >> 32); }

bool is_idle(const AnimationGraph& graph) {
  // Views still settling after an animated move want their frames too.
  return core::is_idle(graph.core) && graph.moving_views.empty();
}

// Moving views need a frame right away, even when the core has a later deadline or none at all.
std::optional<double> next_frame_time(const AnimationGraph& graph, double now) {
  if (!graph.moving_views.empty()) return now;
  return core::next_deadline(graph.core, now);
}

void step(AnimationGraph& graph, double now, bool late_start) {
  // Must come before the sampling, which would otherwise run on times not yet corrected for the
  // stall.
  if (late_start) core::compensate_stalls(graph.core, now);
  core::step_frame(graph.core, now);
}

// Meant to run after `step`. The changed nodes become the pending list, from which the collection
// walks `dependents` and marks the views in `affected` and `views_to_update`.
void propagate(AnimationGraph& graph) {
  core::take_changed_nodes(graph.core, graph.views.pending);
  graph.views.changes = graph.core.mark_stamp;
  (void)qel_core::animation::collect_dependents(graph.views);
}

std::uint64_t resolve(const AnimationGraph& graph, std::uint32_t value_id) {
  return packed(core::value_of(graph.core, value_id));
}

std::optional<float> value_of(const AnimationGraph& graph, std::uint32_t value_id) {
  // Reading a missing node gives number 0, so without this check the caller could not tell it from
  // a real 0.
  if (core::find(graph.core, value_id) == nullptr) return std::nullopt;
  return core::value_of(graph.core, value_id).as_number();
}

void set_value(AnimationGraph& graph, std::uint32_t value_id, float value) {
  // A base value is there only when the id already names a value node. For other ids an operation
  // puts a value node holding `value` in place.
  if (core::base_value(graph.core, value_id)) {
    core::set_value(graph.core, value_id, value);
    return;
  }
  AnimationOp op(AnimationOp::kValueNode, value_id);
  op.value = value;
  core::apply_op(graph.core, op);
}

void set_view_bindings(AnimationGraph& graph, NodeId view, std::vector<vu::AnimationBinding> bindings) {
  // Read now because `unbind_view` below erases the entry.
  const bool had = graph.view_bindings.contains(view);
  const auto is_native = [](const vu::AnimationBinding& b) { return b.kind == kNativePropBinding; };
  // The outputs handed over under keys the new list no longer binds are
  // forgotten, so that a key bound again is handed its value.
  if (const auto kept = graph.bound_keys.find(view); kept != graph.bound_keys.end()) {
    std::erase_if(kept->second, [&](const BoundKey& k) {
      // Only native bindings are compared, since `key` counts something else in the other kinds.
      // With outputs held for keys 0 and 2 and a new list that binds just 2, key 0 is forgotten
      // and key 2 keeps its last output.
      return std::ranges::none_of(bindings, [&](const vu::AnimationBinding& b) { return is_native(b) && b.key == k.key; });
    });
    if (kept->second.empty()) graph.bound_keys.erase(kept);
  }
  // The old links go before new ones are made; otherwise a value the view no longer uses would
  // still mark it.
  unbind_view(graph, view);
  // Updates still due are cancelled, as there are no values left to apply. The view is queued once
  // to go back to its own props, and only if it had bindings before.
  if (bindings.empty()) {
    graph.views.affected.erase(view);
    graph.views.views_to_update.erase(view);
    if (had && std::find(graph.unbound_views.begin(), graph.unbound_views.end(), view) == graph.unbound_views.end()) {
      graph.unbound_views.push_back(view);
    }
    return;
  }
  // The view may have lost its bindings earlier and not been served yet. Left in the list, it
  // would be put back to its own props despite the new bindings.
  std::erase(graph.unbound_views, view);
  for (const vu::AnimationBinding& b : bindings) {
    std::vector<NodeId>& views = graph.views.dependents[b.value];
    // Two props driven by one value still list the view once.
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  if (std::ranges::any_of(bindings, is_native)) graph.views.views_to_update.insert(view);
  // Moves the list away, so the reads of `bindings` above have to stay before it.
  graph.view_bindings.insert_or_assign(view, std::move(bindings));
  // Marked even though no value has changed, so that the new bindings show their present values.
  graph.views.affected.insert(view);
}

void set_shared_records(AnimationGraph& graph, NodeId view, std::vector<std::shared_ptr<const std::string>> records) {
  graph.shared_records.insert_or_assign(view, std::move(records));
  graph.views.bound_views.insert_or_assign(view, view);
  // Covers bindings that arrived before the records. In the other order `set_view_bindings` sets
  // the mark itself.
  if (graph.view_bindings.contains(view)) graph.views.views_to_update.insert(view);
}

// Unlike an empty binding list, this does not queue the view in `unbound_views`: it is gone and
// has no props to return to. Gesture, scroll, pull and sticky entries are erased by the
// ReleaseView branch of `apply_update`.
void remove_view(AnimationGraph& graph, NodeId view) {
  unbind_view(graph, view);
  graph.views.affected.erase(view);
  graph.views.views_to_update.erase(view);
  graph.shared_records.erase(view);
  graph.views.bound_views.erase(view);
  graph.bound_keys.erase(view);
  std::erase(graph.unbound_views, view);
}

// Bit 0 decides: 0x00FF00FF00000001 has tag 1 and becomes a node with the constant colour
// 0x00FF00FF, while a sample with tag 0 goes to the value node.
void set_sample(AnimationGraph& graph, std::uint32_t value_id, std::uint64_t sampled) {
  if ((sampled & 1) == kTagNumber) {
    set_value(graph, value_id, number_of(sampled));
    return;
  }
  // One stop: the output is the colour whatever the input reads.
  qel_core::messages::InterpolateOperands constant;
  constant.input_range = {0};
  constant.output = qel_core::messages::InterpolateOperands::Colours{colour_of(sampled)};
  core::apply_op(graph.core, AnimationOp(AnimationOp::kInterpolateColours, value_id, constant));
}

// An update holds one alternative, so at most one branch runs. The scroll, sticky and gesture
// branches take their update as the complete state: a binding it leaves out is removed.
void apply_update(AnimationGraph& graph, const vu::ViewUpdate& update) {
  if (const auto* op = update.get_if<vu::AnimationGraphOp>()) {
    if (op->op) core::apply_op(graph.core, *op->op);
  } else if (const auto* bindings = update.get_if<vu::SetAnimationBindings>()) {
    set_view_bindings(graph, bindings->node, bindings->bindings);
  } else if (const auto* released = update.get_if<vu::ReleaseView>()) {
    remove_view(graph, released->node);
    graph.gestures.erase(released->node);
    graph.scroll_offset_bindings.erase(released->node);
    graph.pull_bindings.erase(released->node);
    std::erase(graph.sticky_nodes, released->node);
  } else if (const auto* scroll = update.get_if<vu::SetScrollSettings>()) {
    if (scroll->offset_value) {
      graph.scroll_offset_bindings.insert_or_assign(scroll->node,
                                                    ScrollOffsetBinding{*scroll->offset_value, scroll->horizontal});
    } else {
      graph.scroll_offset_bindings.erase(scroll->node);
    }
    // Only a vertical view is pulled.
    if (scroll->pull_value && scroll->horizontal == 0) {
      graph.pull_bindings.insert_or_assign(scroll->node, *scroll->pull_value);
    } else {
      graph.pull_bindings.erase(scroll->node);
    }
  } else if (const auto* sticky = update.get_if<vu::SetStickyList>()) {
    // A scroll view is listed while one of its sticky entries is animated.
    const bool animated =
        std::ranges::any_of(sticky->entries, [](const auto& e) { return e && e->animated; });
    // Looked up first so that repeated updates neither list the view twice nor change its place.
    const bool listed = std::ranges::find(graph.sticky_nodes, sticky->node) != graph.sticky_nodes.end();
    if (animated && !listed) graph.sticky_nodes.push_back(sticky->node);
    if (!animated && listed) std::erase(graph.sticky_nodes, sticky->node);
  } else if (const auto* gesture = update.get_if<vu::SetGesture>()) {
    // A disabled binding counts as none, whatever id it carries.
    const auto id_of = [](const vu::GestureBinding& b) -> std::optional<std::uint32_t> {
      return b.enabled != 0 ? std::optional(b.id) : std::nullopt;
    };
    GestureBindings bindings{{id_of(gesture->pan[0]), id_of(gesture->pan[1])}, id_of(gesture->pinch),
                             id_of(gesture->rotation)};
    if (bindings.pan[0] || bindings.pan[1] || bindings.pinch || bindings.rotation) {
      // A binding given new values keeps the start values of its gestures.
      GestureBindings& kept = graph.gestures[gesture->node];
      // Only the ids are copied. Assigning the whole struct would reset the start values and make
      // a gesture under way jump.
      kept.pan = bindings.pan;
      kept.pinch = bindings.pinch;
      kept.rotation = bindings.rotation;
    } else {
      graph.gestures.erase(gesture->node);
    }
  } else if (const auto* names = update.get_if<vu::SetNativePropNames>()) {
    set_shared_records(graph, names->node, names->names);
  } else if (const auto* named = update.get_if<vu::SetNativeComponent>()) {
    // A named component gets a new native part, which has been handed
    // nothing yet: every bound output goes to it.
    const NodeId view = named->node;
    // Without bindings there is nothing to hand over yet; `set_view_bindings` marks the view when
    // they arrive.
    if (graph.view_bindings.contains(view)) {
      graph.views.affected.insert(view);
      graph.bound_keys.erase(view);
      if (graph.shared_records.contains(view)) graph.views.views_to_update.insert(view);
    }
  } else if (update.get_if<vu::CreateView>() || update.get_if<vu::MountView>() || update.get_if<vu::SetCanvas>() ||
             update.get_if<vu::SetShader>()) {
    // A view made again, or given a new canvas or shader record, takes its
    // bound values anew. (Transforms keep their animated steps in the view
    // and never reach the graph: a frame carries thousands of them.)
    const NodeId view = vu::view_update_node(update);
    if (graph.view_bindings.contains(view)) graph.views.affected.insert(view);
  }
}

namespace {

// Looks up without creating, so a gesture on a node with no bindings leaves no empty entry behind.
GestureBindings* gestures_of(AnimationGraph& graph, NodeId node) {
  const auto it = graph.gestures.find(node);
  return it == graph.gestures.end() ? nullptr : &it->second;
}

// Sets a bound value node, its driver stopped.
void set_bound(AnimationGraph& graph, const std::optional<std::uint32_t>& id, float value) {
  if (id) core::set_value(graph.core, *id, value);
}

// A bound value node's value without offset, or `otherwise`.
float start_of(const AnimationGraph& graph, const std::optional<std::uint32_t>& id, float otherwise) {
  // Falls back both when nothing is bound and when the bound id has no base value.
  return id ? core::base_value(graph.core, *id).value_or(otherwise) : otherwise;
}

}  // namespace

void pan_began(AnimationGraph& graph, NodeId node) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  for (int axis = 0; axis < 2; ++axis) g->pan_base[axis] = start_of(graph, g->pan[axis], 0.0f);
}

// `dx` and `dy` are totals since the pan began, not steps since the last call. From a start of 40,
// moves of 15 and then 20 give 55 and then 60, not 75.
void pan_moved(AnimationGraph& graph, NodeId node, float dx, float dy) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  set_bound(graph, g->pan[0], g->pan_base[0] + dx);
  set_bound(graph, g->pan[1], g->pan_base[1] + dy);
}

bool scroll_moved(AnimationGraph& graph, NodeId view, std::array<float, 2> offset, float pull) {
  bool bound = false;
  if (const auto it = graph.scroll_offset_bindings.find(view); it != graph.scroll_offset_bindings.end()) {
    // A horizontal binding reads x at index 0, a vertical one y at index 1: an offset of {0, 120}
    // with axis 0 sets 120.
    core::set_value(graph.core, it->second.value, offset[it->second.axis != 0 ? 0 : 1]);
    bound = true;
  }
  if (const auto it = graph.pull_bindings.find(view); it != graph.pull_bindings.end()) {
    // A negative pull is stored as 0, so the value stays at rest until the content is really
    // pulled past its start.
    core::set_value(graph.core, it->second, std::max(pull, 0.0f));
    bound = true;
  }
  return bound;
}

std::size_t scroll_ended(AnimationGraph& graph, NodeId view) {
  const auto it = graph.scroll_offset_bindings.find(view);
  if (it == graph.scroll_offset_bindings.end()) return 0;
  return core::start_scroll_snaps(graph.core, it->second.value);
}

// An axis is none when it has no binding or its value node does not exist, which callers can tell
// from a pan value of 0.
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
  // The fallbacks leave the first movement unchanged: 1 for a scale that multiplies, 0 for an
  // angle that is added.
  if (which == kGesturePinch) g->pinch_base = start_of(graph, g->pinch, 1.0f);
  if (which == kGestureRotation) g->rotation_base = start_of(graph, g->rotation, 0.0f);
}

// `amount` is measured from the gesture's start: a pinch from 1.5 by 2 gives 3, a rotation from 30
// by 15 gives 45. `gesture_began` has to come first, because an unset `pinch_base` is 0 and would
// turn any scale into 0.
void gesture_moved(AnimationGraph& graph, NodeId node, std::uint8_t which, float amount) {
  GestureBindings* g = gestures_of(graph, node);
  if (g == nullptr) return;
  if (which == kGesturePinch) set_bound(graph, g->pinch, g->pinch_base * amount);
  if (which == kGestureRotation) set_bound(graph, g->rotation, g->rotation_base + amount);
}

}  // namespace qel_platform_windows::graph
