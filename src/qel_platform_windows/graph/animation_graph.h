// A surface's animation graph, as the frame loop drives it: the animated
// values of `qel_core::animation::graph` (nodes, drivers, answers) and the
// bookkeeping that carries changed values to views and to native-component
// props.
//
// Values are sampled into a u64: bit 0 is the tag (0 number, 1 colour) and
// bits 32 to 63 the payload (an f32, or a colour as 0xRRGGBBAA).
//
// The engine's frames carry the script's animation operations and the
// views' animated bindings as view updates, which `apply_update` applies
// in order. After a step, `propagate` turns the nodes whose output changed
// into dirty views and native targets; the surface's frame updates write
// their values into the views.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/animation/dependents.h"
#include "qel_core/animation/graph.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_core::animation {
struct AnimationOp;
}

namespace qel_platform_windows::graph {

using qel_core::records::NodeId;

inline constexpr std::uint64_t kTagNumber = 0;
inline constexpr std::uint64_t kTagColour = 1;

std::uint64_t pack_number(float value);
std::uint64_t pack_colour(std::uint32_t rgba);
float number_of(std::uint64_t sampled);
std::uint32_t colour_of(std::uint64_t sampled);

// Kind 8: a native component's prop, the binding's `key` the index of its
// name among the view's shared records (its `SetNativePropNames` table).
inline constexpr std::uint8_t kNativePropBinding = 8;

// The output last handed to a view's native part under one key.
struct BoundKey {
  std::uint16_t key = 0;
  qel_core::animation::graph::NodeOutput output;
};

// The animated values a node's gestures drive (from its SetGesture): pan x
// and y, pinch scale and rotation, each with the value it had when its
// gesture began.
struct GestureBindings {
  std::array<std::optional<std::uint32_t>, 2> pan{};
  std::optional<std::uint32_t> pinch;
  std::optional<std::uint32_t> rotation;
  std::array<float, 2> pan_base{0, 0};
  float pinch_base = 0.0f;
  float rotation_base = 0.0f;
};

// The animated value a scroll view's offset drives, and its axis (non-zero:
// horizontal).
struct ScrollOffsetBinding {
  std::uint32_t value = 0;
  std::uint8_t axis = 0;
  friend bool operator==(const ScrollOffsetBinding&, const ScrollOffsetBinding&) = default;
};

// Which gesture of a node: 0 pinch, 1 rotation.
inline constexpr std::uint8_t kGesturePinch = 0;
inline constexpr std::uint8_t kGestureRotation = 1;

using AnimationCompletion = qel_core::animation::graph::AnimationCompletion;

struct AnimationGraph {
  // Reading a value fills its cache, so readers holding the graph shared
  // read through it too.
  mutable qel_core::animation::graph::AnimationGraph core;
  std::unordered_map<NodeId, GestureBindings> gestures;
  // Native components' bound props: each view's shared records (its prop
  // names, as the engine sent them) and the outputs last handed to its
  // native part per key.
  std::unordered_map<NodeId, std::vector<std::shared_ptr<const std::string>>> shared_records;
  std::unordered_map<NodeId, std::vector<BoundKey>> bound_keys;
  // Scroll views' values: the offset on the view's axis, and how far a
  // vertical view's content is pulled past its start.
  std::unordered_map<NodeId, ScrollOffsetBinding> scroll_offset_bindings;
  std::unordered_map<NodeId, std::uint32_t> pull_bindings;
  std::vector<NodeId> target_scratch;
  // Scroll views with an animated sticky entry: served at every frame.
  std::vector<NodeId> sticky_nodes;
  // Views' animated bindings, and the views that lost their bindings and go
  // back to their own props.
  std::unordered_map<NodeId, std::vector<qel_core::records::AnimationBinding>> view_bindings;
  std::vector<NodeId> unbound_views;
  // Where changed values go, as `propagate` collects them: `dependents`
  // lists the views bound to each value (each once); `affected` holds the
  // views whose animated props must be applied again; `bound_views` names
  // the views that hold shared records (each under its own id), and
  // `views_to_update` those of them whose kind-8 bindings must be read
  // again.
  qel_core::animation::DependentGraph views;
  // Views whose animated translation is still settling (each once, in the
  // order they first moved), and those moved by the current step: the
  // motion cache draws them from their captures while they are listed.
  std::vector<NodeId> moving_views;
  std::vector<NodeId> moved_views;
};

// The binding kinds of a view's animated values (view/animated_values.h):
// opacity, background, border and text colours, a transform step's value
// (`slot` the step's index) and a canvas parameter (`key` its index).
// Other kinds drive nothing.
inline constexpr std::uint8_t kBindOpacity = 0;
inline constexpr std::uint8_t kBindBackground = 1;
inline constexpr std::uint8_t kBindBorder = 2;
inline constexpr std::uint8_t kBindText = 3;
inline constexpr std::uint8_t kBindTransform = 4;
inline constexpr std::uint8_t kBindCanvas = 5;

bool is_idle(const AnimationGraph& graph);
// The earliest time a running driver needs a frame: `now` while any runs.
std::optional<double> next_frame_time(const AnimationGraph& graph, double now);
// Runs the stall compensation (`late_start`: the frame came from the
// ticker) and samples every running driver at `now`.
void step(AnimationGraph& graph, double now, bool late_start);
// Every view bound to a value whose output changed becomes a dirty view,
// and one that holds shared records a dirty shared view too.
void propagate(AnimationGraph& graph);

// Applies one view update of the engine's frame: an animation operation,
// a view's animated bindings, shared records, scroll, sticky and gesture
// bindings, a released view's removal, or a change that makes a bound view
// apply its values again; the others leave the graph alone.
void apply_update(AnimationGraph& graph, const qel_core::records::ViewUpdate& update);
// Replaces a view's animated bindings; an empty list unbinds it.
void set_view_bindings(AnimationGraph& graph, NodeId view, std::vector<qel_core::records::AnimationBinding> bindings);
// The view's shared records, replacing those it had.
void set_shared_records(AnimationGraph& graph, NodeId view, std::vector<std::shared_ptr<const std::string>> records);
// Forgets every binding of a view that went away.
void remove_view(AnimationGraph& graph, NodeId view);
// The value's sample (number 0 for a value that does not exist), cached
// until the value changes again.
std::uint64_t resolve(const AnimationGraph& graph, std::uint32_t value_id);
// --- Gestures ---

// A node's pan started: its bound values restart from where they are.
void pan_began(AnimationGraph& graph, NodeId node);
// The pan's translation since it began: each bound value becomes its
// start plus the translation on its axis.
void pan_moved(AnimationGraph& graph, NodeId node, float dx, float dy);
// The current numbers of the values bound to the node's pan x and y.
std::array<std::optional<float>, 2> pan_values(const AnimationGraph& graph, NodeId node);
// A node's pinch (kGesturePinch) or rotation began: its bound value's start
// is its current number (1 for a pinch, 0 for a rotation without one).
void gesture_began(AnimationGraph& graph, NodeId node, std::uint8_t which);
// The gesture's scale (a pinch: the value becomes its start times it) or
// angle in degrees (a rotation: its start plus it).
void gesture_moved(AnimationGraph& graph, NodeId node, std::uint8_t which, float amount);

// --- Scroll views ---

// The scroll view moved: its offset value becomes `offset` on the binding's
// axis, its pull value `pull`. Whether the view has either binding.
bool scroll_moved(AnimationGraph& graph, NodeId view, std::array<float, 2> offset, float pull);
// The scroll view's scroll ended: every snapping diffClamp that reads its
// offset value glides to its nearer bound. How many started.
std::size_t scroll_ended(AnimationGraph& graph, NodeId view);

// The number of a node's output, or none without that node.
std::optional<float> value_of(const AnimationGraph& graph, std::uint32_t value_id);
// Makes a value node with `value`, or sets the one there.
void set_value(AnimationGraph& graph, std::uint32_t value_id, float value);
// Makes the node read `sampled`: a number sets a value node, a colour
// becomes a node whose output is that colour.
void set_sample(AnimationGraph& graph, std::uint32_t value_id, std::uint64_t sampled);

}  // namespace qel_platform_windows::graph
