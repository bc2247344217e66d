// The animation graph of one surface, on the UI thread: the native home of
// the script's animated values. The script's changes arrive as animation
// operations, in order with the frame's view updates; the frame step moves
// the running drivers; values are read on demand while views redraw.
// Answers for the script (a drive ended or was stopped, a value was read)
// wait in `completions` until the surface sends them after the frame.
//
// Nodes sit in one vector of slots reused through a free list; the script's
// ids map to slots through a hash map, and every reference between nodes
// (`NodeRef`) caches the slot it found last, so that evaluation rarely
// hashes. A node's output is cached until a propagation marks it dirty; the
// frame step touches only the running drivers and snap transitions.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/driver.h"
#include "qel_core/animation/easing.h"
#include "qel_core/animation/reach.h"

namespace qel_core::animation {
struct AnimationOp;
}

namespace qel_core::animation::graph {

inline constexpr std::string_view kLogTarget = "qel_core::animation::graph";
// Deeper evaluations read 0 and are not cached, so a cycle of inputs ends.
inline constexpr int kMaxDepth = 64;
inline constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// A node's output: a number, or a colour packed 0xRRGGBBAA.
struct NodeOutput {
  bool is_colour = false;
  float number = 0;
  std::uint32_t colour = 0;
  static NodeOutput of(float x) { return {false, x, 0}; }
  static NodeOutput of_colour(std::uint32_t rgba) { return {true, 0, rgba}; }
  // Where a number is expected, a colour is 0.
  float as_number() const { return is_colour ? 0.0f : number; }
  friend bool operator==(const NodeOutput&, const NodeOutput&) = default;
};

// A reference to another node by id, with the slot it was last found in.
struct NodeRef {
  std::uint32_t id = 0;
  std::uint32_t slot = kNoSlot;
};

struct NodeOperand {
  bool is_node = false;
  float constant = 0;
  NodeRef ref;
};

struct ValueNode {
  std::optional<driver::DriverState> driver;
  float value = 0;
  float offset = 0;
  float velocity = 0;  // written by the driver, 0 otherwise
};

struct InterpolationNode {
  std::variant<std::vector<float>, std::vector<std::uint32_t>> outputs;
  std::vector<float> inputs;
  NodeRef input;
  Easing easing;
  Extrapolate left = Extrapolate::Extend;
  Extrapolate right = Extrapolate::Extend;
  bool ascending = true;
};

// A diffClamp node's 200 ms ease-out move to one of its bounds after a
// scroll ended, dropped when the key node moves again.
struct SnapTransition {
  std::optional<double> start;
  float from = 0;
  float to = 0;
  std::uint32_t key_node = 0;
  float key_value = 0;
  float input = 0;
  bool done = false;
};

struct DiffClampNode {
  NodeRef input;
  std::optional<SnapTransition> transition;
  bool has_last_input = false;
  float last_input = 0;
  float last_output = 0;
  NodeOperand min, max;
  bool snap = false;
};

struct ArithmeticNode {
  NodeOperand a, b;
  Operator op = Operator::Add;
};

using NodeKind = std::variant<ValueNode, InterpolationNode, DiffClampNode, ArithmeticNode>;

struct GraphNode {
  NodeKind kind;
  std::vector<std::uint32_t> dependents;  // slots of the nodes that read this one
  NodeOutput cached;
  std::uint64_t visit_stamp = 0;
  std::uint32_t id = 0;
  bool dirty = true;
};

// One answer for the script: a value read back (has_value 1) or the end of
// a drive (finished 1, or 0 when it was replaced or stopped).
struct AnimationCompletion {
  std::uint8_t has_value = 0;
  float value = 0;
  std::int32_t request = 0;
  std::uint8_t finished = 0;
  friend bool operator==(const AnimationCompletion&, const AnimationCompletion&) = default;
};

enum class PartStatus : std::uint8_t { Running, Finished, Interrupted };

// One part of a running composite animation, made from its description
// when the run starts: a drive (a leaf), a sequence, a parallel group, a
// delay or a loop.
struct LiveAnimation {
  DescriptionKind kind = DescriptionKind::Timing;
  // Leaves: the drive, its target and the internal id of the driver it
  // started.
  DriveConfig config;
  std::uint32_t target = 0;
  bool started = false;
  std::int32_t driver_id = 0;
  // Sequences, parallels and loops: when the current child started;
  // delays: when they end.
  std::optional<double> start;
  std::vector<LiveAnimation> children;  // a loop's one child
  std::size_t current = 0;              // sequences
  std::vector<PartStatus> status;       // parallels, per child
  std::vector<double> end_times;        // parallels, per child
  bool stop_together = true;
  float delay_ms = 0;
  // Loops: the child's description, made again for each iteration.
  std::shared_ptr<const AnimationDescription> loop_template;
  std::optional<std::uint32_t> iterations;
  std::uint32_t completed = 0;
  bool reset = false;
  std::optional<std::vector<std::pair<std::uint32_t, float>>> recorded;
};

struct CompositeRun {
  std::optional<double> start;
  std::optional<double> first_step;  // for the stall compensation
  LiveAnimation root;
  std::optional<float> frame_rate;
  std::uint32_t run_id = 0;
  std::uint32_t composite_id = 0;
};

// The end of a driver that a composite started (a negative id).
struct InternalCompletion {
  std::int32_t id = 0;
  bool finished = false;
  double end_time = 0;
};

// The values of a composite's targets when it last started, restored by
// its reset.
struct ValueSnapshot {
  std::uint32_t composite_id = 0;
  std::vector<std::pair<std::uint32_t, float>> values;
};

inline constexpr std::string_view kNanDelayMessage = "animation delay out of range (NaN): no delay";

struct AnimationGraph {
  std::vector<std::optional<GraphNode>> nodes;
  std::vector<std::uint32_t> free_slots;  // reused last in, first out
  std::unordered_map<std::uint32_t, std::uint32_t> ids;
  // Ids that do not exist yet, with the ids of the nodes that read them.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> pending_dependents;
  std::vector<std::uint32_t> active_drivers;
  std::vector<std::uint32_t> velocity_to_clear;
  std::vector<std::uint32_t> snapping;
  std::vector<std::uint32_t> mark_stack;
  // Ids whose output changed since the view side last collected them.
  std::vector<std::uint32_t> changed_nodes;
  std::uint64_t mark_stamp = 0;
  std::uint64_t collect_stamp = 0;
  bool depth_overflow = false;
  std::vector<AnimationCompletion> completions;
  // Composite animations.
  std::vector<CompositeRun> runs;
  std::vector<InternalCompletion> internal_completions;
  std::vector<std::uint32_t> started_this_round;
  std::vector<ValueSnapshot> snapshots;
  std::int32_t next_internal_id = std::numeric_limits<std::int32_t>::min();
  bool stepping = false;
};

// Applies one animation operation; ops naming missing nodes, nodes of the
// wrong kind or unknown composites change nothing.
void apply_op(AnimationGraph& graph, const AnimationOp& op);
// Runs the stall compensation: a driver whose first sample came and whose
// second frame is late loses one 60 Hz frame, not the gap.
void compensate_stalls(AnimationGraph& graph, double now);
// Advances the running drivers and snap transitions to `now` (seconds).
void step_frame(AnimationGraph& graph, double now);

// The node's output (number 0 for a missing node).
NodeOutput value_of(AnimationGraph& graph, std::uint32_t id, int depth = 0);
// A value node's value without offset, when the id names one.
std::optional<float> base_value(const AnimationGraph& graph, std::uint32_t id);
// Stops the node's driver (answered not finished) and sets a value node's value.
void set_value(AnimationGraph& graph, std::uint32_t id, float value);
void mark_dirty(AnimationGraph& graph, std::uint32_t slot);
// Moves the changed ids into `out` (emptied first) and starts a new
// collection period.
void take_changed_nodes(AnimationGraph& graph, std::vector<std::uint32_t>& out);
// Whether `a` reads `b`, directly or through its inputs (at most 65 links).
bool depends_on(AnimationGraph& graph, std::uint32_t a, std::uint32_t b);
// Starts a snap of the diffClamp node `id` towards its nearer bound, keyed
// to the node `key`'s current value.
void start_snap(AnimationGraph& graph, std::uint32_t id, std::uint32_t key);

// Starts a snap on every diffClamp node with `snap` whose input reads the
// node `key` (a scroll view's offset value, at the end of its scroll);
// answers how many started.
std::size_t start_scroll_snaps(AnimationGraph& graph, std::uint32_t key);

// When the node's driver is expected to end: (known, time).
std::pair<bool, double> driver_deadline(const AnimationGraph& graph, std::uint32_t id, double now);
// When the run's current part is expected to need its next step: (known,
// time); a leaf not started yet, or a delay whose end is unknown, needs the
// next frame.
std::pair<bool, double> run_deadline(const AnimationGraph& graph, const CompositeRun& run, double now);
// Whether the run's current part is an endless loop (reached through the
// current child of sequences and parallels whose running children all are).
bool run_loops_forever(const CompositeRun& run);
// The earliest deadline of every running driver, run and snap (a run that
// loops forever left out); none when idle.
std::optional<double> next_deadline(const AnimationGraph& graph, double now);
bool is_idle(const AnimationGraph& graph);

// The live node of an id, or null.
const GraphNode* find(const AnimationGraph& graph, std::uint32_t id);
std::size_t live_count(const AnimationGraph& graph);

}  // namespace qel_core::animation::graph
