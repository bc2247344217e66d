/*
 * Keeps a graph of animated values and of nodes computed from them, and advances it frame by
 * frame. Nodes live in reusable slots found through an id map; a change pushes dirty marks to the
 * readers, and value_of later computes and caches what is asked for. Operations build nodes, start
 * drivers or start composite runs, which are trees of sequences, parallels, delays and loops that
 * start drivers of their own. step_frame samples the drivers, moves the runs on and then steps the
 * snaps. Drivers and runs report their ends through completions; negative requests stay internal
 * and feed the runs.
 */
#include "qel_core/animation/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel_core/animation/op.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::animation::graph {

namespace {


constexpr std::string_view kSlotOutOfRange = "an animation node's slot lies outside the node store";
constexpr double kSnapSeconds = 0.2;
// A snap counts as done a hair below 1, so that rounding in the time arithmetic cannot cost an
// extra frame.
constexpr double kSnapDone = 0.99999997;
constexpr double kStallGap = 0.05;
constexpr double kOneFrame = 1.0 / 60.0;
// With at most 16 live nodes the store is compacted from 65 slots on, which spares small graphs
// the work.
constexpr std::size_t kCompactFloor = 16;

// Relies on the order of DescriptionKind: the first four kinds drive a single value, and switches
// in this file handle them in their default branch.
bool step_drive_kind(DescriptionKind kind) { return static_cast<std::uint32_t>(kind) <= 3; }

// Compares bits and not numbers, so an unchanged NaN does not count as a change in each frame,
// while 0 and -0 do differ.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The slot of a live id; a slot outside the node vector is a broken
// invariant of the store.
std::optional<std::uint32_t> slot_of(const AnimationGraph& graph, std::uint32_t id) {
  const auto it = graph.ids.find(id);
  if (it == graph.ids.end()) return std::nullopt;
  if (it->second >= graph.nodes.size()) qel_util::invariant_stop(kSlotOutOfRange);
  return it->second;
}

// The pointer leads into the node vector: inserting a node may reallocate it and compaction moves
// nodes, so it must not be kept across either.
GraphNode* node_at(AnimationGraph& graph, std::uint32_t id) {
  const auto slot = slot_of(graph, id);
  return slot ? &*graph.nodes[*slot] : nullptr;
}

ValueNode* value_node(AnimationGraph& graph, std::uint32_t id) {
  GraphNode* node = node_at(graph, id);
  return node ? std::get_if<ValueNode>(&node->kind) : nullptr;
}

std::optional<std::uint32_t> resolve(AnimationGraph& graph, NodeRef& ref) {
  // The stored slot is a hint. Slots are reused after a release and renumbered by compaction, so
  // the id has to match before the hint is believed; otherwise the id map gives the slot and the
  // hint is refreshed.
  if (ref.slot < graph.nodes.size() && graph.nodes[ref.slot] && graph.nodes[ref.slot]->id == ref.id) return ref.slot;
  const auto slot = slot_of(graph, ref.id);
  if (slot) ref.slot = *slot;
  return slot;
}

float read_number(AnimationGraph& graph, NodeRef& ref, int depth) {
  // A chain that is too deep, or a cycle, ends here with 0. The flag tells the value_of calls
  // above that their result is not to be cached.
  if (depth > kMaxDepth) {
    graph.depth_overflow = true;
    return 0;
  }
  return resolve(graph, ref) ? value_of(graph, ref.id, depth).as_number() : 0.0f;
}

float read_operand(AnimationGraph& graph, NodeOperand& operand, int depth) {
  return operand.is_node ? read_number(graph, operand.ref, depth) : operand.constant;
}

// The ids a node reads, each once.
std::vector<std::uint32_t> inputs_of(const NodeKind& kind) {
  std::vector<std::uint32_t> out;
  const auto add = [&out](std::uint32_t id) {
    // A node that reads the same input twice, as in a + a, gets one link, so one unlink takes it
    // away completely.
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  if (const auto* i = std::get_if<InterpolationNode>(&kind)) add(i->input.id);
  if (const auto* d = std::get_if<DiffClampNode>(&kind)) {
    add(d->input.id);
    if (d->min.is_node) add(d->min.ref.id);
    if (d->max.is_node) add(d->max.ref.id);
  }
  if (const auto* a = std::get_if<ArithmeticNode>(&kind)) {
    if (a->a.is_node) add(a->a.ref.id);
    if (a->b.is_node) add(a->b.ref.id);
  }
  return out;
}

void link_input(AnimationGraph& graph, std::uint32_t input, std::uint32_t slot, std::uint32_t own_id) {
  // A node that reads itself gets no link, since it would otherwise appear among its own
  // dependents.
  if (input == own_id) return;
  if (GraphNode* in = node_at(graph, input)) {
    if (std::find(in->dependents.begin(), in->dependents.end(), slot) == in->dependents.end()) {
      in->dependents.push_back(slot);
    }
    return;
  }
  // The input does not exist yet. The reader waits under its id and not its slot, because
  // compaction may renumber slots before the input arrives.
  auto& waiting = graph.pending_dependents[input];
  if (std::find(waiting.begin(), waiting.end(), own_id) == waiting.end()) waiting.push_back(own_id);
}

void unlink_input(AnimationGraph& graph, std::uint32_t input, std::uint32_t slot, std::uint32_t own_id) {
  if (GraphNode* in = node_at(graph, input)) {
    auto& deps = in->dependents;
    if (auto it = std::find(deps.begin(), deps.end(), slot); it != deps.end()) {
      *it = deps.back();
      deps.pop_back();
    }
    return;
  }
  const auto it = graph.pending_dependents.find(input);
  if (it == graph.pending_dependents.end()) return;
  std::erase(it->second, own_id);
  // An empty waiting list is dropped, so the map holds no entries for inputs that nobody waits
  // for.
  if (it->second.empty()) graph.pending_dependents.erase(it);
}

void stop_driver(AnimationGraph& graph, std::uint32_t id, bool keep);

void insert_node(AnimationGraph& graph, std::uint32_t id, NodeKind kind) {
  // Taken before the kind is moved into the store, since the links are made after that move.
  const std::vector<std::uint32_t> inputs = inputs_of(kind);
  std::uint32_t slot = 0;
  if (const auto existing = slot_of(graph, id)) {
    slot = *existing;
    // A driver of the node it replaces is answered as stopped.
    stop_driver(graph, id, false);
    GraphNode& old = *graph.nodes[slot];
    // The old links must go while the old kind is still there to name them. The slot itself is
    // kept, so the entries of the node's own readers stay valid.
    for (std::uint32_t input : inputs_of(old.kind)) unlink_input(graph, input, slot, id);
    // Its dirty mark stays as it was, so that the propagation below
    // reaches the readers of a node that was read since it was reported.
    graph.nodes[slot]->kind = std::move(kind);
  } else {
    if (!graph.free_slots.empty()) {
      slot = graph.free_slots.back();
      graph.free_slots.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(graph.nodes.size());
      graph.nodes.emplace_back();
    }
    GraphNode node;
    node.kind = std::move(kind);
    node.id = id;
    // Readers that were created before this node, or that outlived an earlier node with this id,
    // are connected now by their present slots.
    if (auto waiting = graph.pending_dependents.extract(id)) {
      for (std::uint32_t reader : waiting.mapped()) {
        const auto reader_slot = slot_of(graph, reader);
        if (reader_slot &&
            std::find(node.dependents.begin(), node.dependents.end(), *reader_slot) == node.dependents.end()) {
          node.dependents.push_back(*reader_slot);
        }
      }
    }
    graph.nodes[slot] = std::move(node);
    graph.ids[id] = slot;
  }
  for (std::uint32_t input : inputs) link_input(graph, input, slot, id);
  // Comes after the waiting readers are connected, so that those which read 0 while the node was
  // absent are marked as well.
  mark_dirty(graph, slot);
  graph.nodes[slot]->dirty = true;
}

void compact(AnimationGraph& graph) {
  // Maps old slots to new ones. With slots A, empty, B the result is 0, kNoSlot, 1, and a
  // dependent entry of 2 becomes 1.
  std::vector<std::uint32_t> moved(graph.nodes.size(), kNoSlot);
  std::uint32_t next = 0;
  for (std::uint32_t slot = 0; slot < graph.nodes.size(); ++slot) {
    if (!graph.nodes[slot]) continue;
    moved[slot] = next;
    // The target is never ahead of the slot being read, so a move cannot overwrite a live node
    // that is still to come.
    if (next != slot) graph.nodes[next] = std::move(graph.nodes[slot]);
    graph.ids[graph.nodes[next]->id] = next;
    ++next;
  }
  graph.nodes.resize(next);
  for (auto& node : graph.nodes) {
    // Dependents are plain slots and must be rewritten here. The slot hints in NodeRef are left
    // alone, because resolve notices a wrong one and repairs it.
    for (std::uint32_t& dep : node->dependents) dep = moved[dep];
  }
  const std::size_t live = next;
  if (graph.nodes.capacity() > std::max(2 * live, graph.nodes.size())) graph.nodes.shrink_to_fit();
  // The live nodes now fill the vector without gaps, so old free slots would point at live nodes
  // or past the end.
  graph.free_slots.clear();
  graph.free_slots.shrink_to_fit();
  graph.free_slots.reserve(live);
  graph.ids.rehash(0);
  graph.pending_dependents.rehash(0);
}

// Answers and removes the node's driver; without `keep` the velocity goes.
void stop_driver(AnimationGraph& graph, std::uint32_t id, bool keep) {
  ValueNode* v = value_node(graph, id);
  if (v == nullptr) return;
  if (!keep) {
    v->velocity = 0;
  } else if (v->velocity != 0 &&
             std::find(graph.velocity_to_clear.begin(), graph.velocity_to_clear.end(), id) ==
                 graph.velocity_to_clear.end()) {
    // The velocity is kept for a driver that is about to take over. The id is noted so that
    // step_frame can set the velocity to 0 if none has come by then.
    graph.velocity_to_clear.push_back(id);
  }
  if (v->driver) {
    // The last field says whether the drive finished; 0 answers it as stopped.
    graph.completions.push_back({0, 0, v->driver->request, 0});
    v->driver.reset();
  }
  std::erase(graph.active_drivers, id);
}

// Starts a driver on a value node; `start` is given by composites.
bool start_driver(AnimationGraph& graph, std::uint32_t id, std::int32_t request, const DriveConfig& config,
                  std::optional<double> start = std::nullopt) {
  ValueNode* v = value_node(graph, id);
  if (v == nullptr) return false;
  // Prepared from the present value and velocity, so a new drive carries on from the motion it
  // interrupts.
  driver::DriverState state = driver::prepare(config, request, v->value, v->velocity);
  // A replacing drive continues from the previous one's last frame.
  state.start = start ? start : v->driver ? v->driver->last_sample : std::nullopt;
  // The replaced driver is answered before it is overwritten, since its request number is lost
  // with it.
  if (v->driver) graph.completions.push_back({0, 0, v->driver->request, 0});
  v->driver = std::move(state);
  // A replacement finds the id already listed; a second entry would sample the driver twice in a
  // frame.
  if (std::find(graph.active_drivers.begin(), graph.active_drivers.end(), id) == graph.active_drivers.end()) {
    graph.active_drivers.push_back(id);
  }
  return true;
}

// Samples the node's driver at `now`; answers whether it finished.
bool step_driver(AnimationGraph& graph, std::uint32_t id, double now) {
  const auto slot = slot_of(graph, id);
  // A missing node or driver answers true as well, so that the caller drops the id from the active
  // list.
  if (!slot) return true;
  auto* v = std::get_if<ValueNode>(&graph.nodes[*slot]->kind);
  if (v == nullptr || !v->driver) return true;
  const driver::Sample s = driver::sample(*v->driver, now);
  const bool changed = !same_bits(v->value, s.value);
  v->value = s.value;
  v->velocity = s.velocity;
  if (s.finished) {
    const std::int32_t request = v->driver->request;
    if (request < 0) {
      const std::optional<double> end = driver::timing_end(*v->driver);
      // An internal drive reports when it really ended and not when the frame noticed. If it was
      // due at 1.000 and the frame comes at 1.010, the next part of a sequence starts from 1.000
      // and loses no time.
      graph.internal_completions.push_back({request, true, end ? std::min(now, *end) : now});
    } else {
      graph.completions.push_back({0, 0, request, 1});
    }
    v->driver.reset();
  }
  if (changed) mark_dirty(graph, *slot);
  return s.finished;
}

template <class Change>
void change_offset(AnimationGraph& graph, std::uint32_t id, Change change) {
  const auto slot = slot_of(graph, id);
  if (!slot) return;
  auto* v = std::get_if<ValueNode>(&graph.nodes[*slot]->kind);
  if (v == nullptr) return;
  // The callback answers whether the shown value may have changed. Neither the driver nor the runs
  // are touched, so an offset can be set in the middle of an animation.
  if (change(*v)) mark_dirty(graph, *slot);
}

// --- Composite animations ---

void flush_internal_completions(AnimationGraph& graph) {
  // With no run left and no stepping under way nobody would read these ends, so they are dropped.
  // While stepping they are kept even if the run list is empty.
  if (!graph.runs.empty() || graph.stepping) {
    for (const AnimationCompletion& c : graph.completions) {
      if (c.request < 0) graph.internal_completions.push_back({c.request, c.finished == 1, 0});
    }
  }
  // Internal ids never reach the script.
  std::erase_if(graph.completions, [](const AnimationCompletion& c) { return c.request < 0; });
}

std::int32_t take_internal_id(AnimationGraph& graph) {
  const std::int32_t id = graph.next_internal_id;
  // Counts up and wraps from -1 to the lowest 32-bit number, so an id sequence that starts
  // negative never reaches 0 or the positive numbers.
  graph.next_internal_id = id == -1 ? std::numeric_limits<std::int32_t>::min() : id + 1;
  return id;
}

bool runs_driver(const AnimationGraph& graph, std::uint32_t node, std::int32_t id) {
  const GraphNode* n = find(graph, node);
  const auto* v = n ? std::get_if<ValueNode>(&n->kind) : nullptr;
  // The request must match too: the node may by now run a driver that someone else started.
  return v != nullptr && v->driver && v->driver->request == id;
}

LiveAnimation build_live(const AnimationDescription& d) {
  LiveAnimation live;
  live.kind = d.kind;
  // Drives are the leaves of the tree. The configuration is copied, so the live tree does not
  // depend on the description it was built from.
  if (const std::optional<DriveConfig> config = step_drive(d)) {
    live.config = *config;
    live.target = d.value_id;
    return live;
  }
  switch (d.kind) {
    case DescriptionKind::Sequence:
    case DescriptionKind::Parallel:
      for (const AnimationDescription& child : d.children) live.children.push_back(build_live(child));
      live.status.assign(live.children.size(), PartStatus::Running);
      live.end_times.assign(live.children.size(), 0);
      live.stop_together = d.stop_together;
      break;
    // A NaN delay would never compare as elapsed, so it becomes 0; check_spec logs the warning.
    case DescriptionKind::Delay: live.delay_ms = std::isnan(d.duration_ms) ? 0 : d.duration_ms; break;
    case DescriptionKind::Loop:
      if (!d.children.empty()) {
        // The loop keeps its own copy of the child description, from which step_live builds a
        // fresh child for each further iteration.
        live.loop_template = std::make_shared<const AnimationDescription>(d.children.front());
        live.children.push_back(build_live(d.children.front()));
      } else {
        // A loop around nothing is a delay of no time.
        live.kind = DescriptionKind::Delay;
      }
      live.iterations = d.loop_count;
      live.reset = d.reset;
      break;
    default: break;
  }
  return live;
}

// Every value a description drives, each once, in order.
void collect_targets(const AnimationDescription& d, std::vector<std::uint32_t>& out) {
  if (step_drive(d)) {
    // The order of first appearance is kept. A value driven by several parts must appear once, or
    // it would be recorded and restored more than once.
    if (std::find(out.begin(), out.end(), d.value_id) == out.end()) out.push_back(d.value_id);
    return;
  }
  for (const AnimationDescription& child : d.children) collect_targets(child, out);
}

bool description_drives(const AnimationDescription& d, std::uint32_t node) {
  if (step_drive(d)) return d.value_id == node;
  return std::ranges::any_of(d.children, [node](const AnimationDescription& c) { return description_drives(c, node); });
}

void check_spec(const AnimationDescription& d) {
  if (const std::optional<DriveConfig> config = step_drive(d)) {
    driver::check_config(*config);
    return;
  }
  // The description is accepted all the same; this walk runs once, when the composite starts, and
  // not in each frame.
  if (d.kind == DescriptionKind::Delay && std::isnan(d.duration_ms)) QEL_WARN(kLogTarget, "{}", kNanDelayMessage);
  for (const AnimationDescription& child : d.children) check_spec(child);
}

void collect_rates(const AnimationDescription& d, bool& all, float& largest, bool& any) {
  if (const std::optional<DriveConfig> config = step_drive(d)) {
    any = true;
    const std::optional<float> rate = std::visit([](const auto& c) { return c.frame_rate; }, *config);
    if (rate && std::isfinite(*rate) && *rate > 0) {
      // The largest rate counts only if each drive has a usable one: 30 and 60 give 60, but a
      // third drive without a rate leaves the run without one. Delays have no say.
      largest = std::max(largest, *rate);
    } else {
      all = false;
    }
    return;
  }
  for (const AnimationDescription& child : d.children) collect_rates(child, all, largest, any);
}

// Why running animations are examined: a value was set, stopped or
// released (none); a drive is about to take `node`; a composite with `spec`
// is starting; or a part that is itself being stopped, with the cause that
// stops it.
struct StopCause {
  enum class Kind : std::uint8_t { None, Node, Spec, Part };
  Kind kind = Kind::None;
  std::uint32_t node = 0;
  // These pointers are borrowed. A cause lives on the stack of the call that examines the runs and
  // must not be stored beyond it.
  const AnimationDescription* spec = nullptr;
  const StopCause* inner = nullptr;
  const LiveAnimation* part = nullptr;
};

enum class Interruption : std::uint8_t { Untouched, Affected, Stopped };

// Limits the iterations a loop may complete in one step, so that a body without duration cannot
// hold up the frame; the loop goes on with the next step.
constexpr std::uint32_t kMaxLoopCompletions = 64;

bool contains_drive(const AnimationDescription& d) {
  return step_drive_kind(d.kind) || std::ranges::any_of(d.children, contains_drive);
}

bool drive_takes_no_time(const DriveConfig& config) {
  const auto* t = std::get_if<TimingDrive>(&config);
  // Written as not greater than 0, so that a NaN duration or delay also counts as no time. Drives
  // other than timing drives are taken to need some.
  return t != nullptr && !(t->duration_ms > 0) && !(t->delay_ms > 0);
}

// Whether the description ends in the frame it starts in.
bool takes_no_time(const AnimationDescription& d) {
  if (const std::optional<DriveConfig> config = step_drive(d)) return drive_takes_no_time(*config);
  switch (d.kind) {
    case DescriptionKind::Delay: return !(d.duration_ms > 0);
    case DescriptionKind::Sequence:
    case DescriptionKind::Parallel: return std::ranges::all_of(d.children, takes_no_time);
    case DescriptionKind::Loop:
      // A loop without a count, or with more iterations than one step allows, does not end in its
      // first frame even if its body takes no time.
      return d.loop_count && *d.loop_count <= kMaxLoopCompletions && std::ranges::all_of(d.children, takes_no_time);
    default: return false;
  }
}

// Whether the description drives `node` in the frame it starts in.
bool drives_from_start(const AnimationDescription& d, std::uint32_t node) {
  if (step_drive(d)) return d.value_id == node;
  switch (d.kind) {
    case DescriptionKind::Sequence:
      for (const AnimationDescription& child : d.children) {
        if (drives_from_start(child, node)) return true;
        // The walk passes a child only if it ends at once: after a delay of 0 ms the next drive
        // starts in the same frame, after 100 ms it does not.
        if (!takes_no_time(child)) return false;
      }
      return false;
    case DescriptionKind::Parallel:
    case DescriptionKind::Loop:
      return std::ranges::any_of(d.children, [node](const AnimationDescription& c) { return drives_from_start(c, node); });
    default: return false;
  }
}

// The running iteration is not counted yet, hence the + 1. With 3 iterations and 1 completed, 2 <
// 3 allows another; with 2 completed it does not.
bool iterates_again(const LiveAnimation& loop) { return !loop.iterations || loop.completed + 1 < *loop.iterations; }

// Whether any leaf of the part, started or not, targets `node`.
bool live_drives(const LiveAnimation& part, std::uint32_t node) {
  if (step_drive_kind(part.kind)) return part.target == node;
  // The live child is replaced in each iteration, so the template is asked as well.
  if (part.kind == DescriptionKind::Loop && part.loop_template && description_drives(*part.loop_template, node)) {
    return true;
  }
  return std::ranges::any_of(part.children, [node](const LiveAnimation& c) { return live_drives(c, node); });
}

// Whether the part still has drives to run.
bool pending_drive_work(const LiveAnimation& part) {
  if (step_drive_kind(part.kind)) return true;
  switch (part.kind) {
    case DescriptionKind::Sequence:
      // A finished sequence has its position one past the last child; the minimum keeps the
      // iterator within the vector.
      return std::any_of(part.children.begin() + static_cast<std::ptrdiff_t>(std::min(part.current, part.children.size())),
                         part.children.end(), pending_drive_work);
    case DescriptionKind::Parallel:
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        // Children that have finished or were interrupted have nothing left to run, although their
        // subtrees are still in the list.
        if (part.status[i] == PartStatus::Running && pending_drive_work(part.children[i])) return true;
      }
      return false;
    case DescriptionKind::Loop:
      if (!part.children.empty() && pending_drive_work(part.children.front())) return true;
      return iterates_again(part) && part.loop_template && contains_drive(*part.loop_template);
    default: return false;
  }
}

// Whether the part's remaining work will drive `node`.
bool will_drive(const LiveAnimation& part, std::uint32_t node) {
  switch (part.kind) {
    case DescriptionKind::Sequence: {
      bool pending = false;
      for (std::size_t i = part.current; i < part.children.size(); ++i) {
        if (will_drive(part.children[i], node)) return true;
        pending = pending || pending_drive_work(part.children[i]);
      }
      // Finished children count only when no drive work is left. In a sequence of a drive on X and
      // a delay, X still belongs to the sequence during the delay; if a drive on Y follows
      // instead, X is free.
      if (pending) return false;
      for (std::size_t i = 0; i < std::min(part.current, part.children.size()); ++i) {
        if (live_drives(part.children[i], node)) return true;
      }
      return false;
    }
    case DescriptionKind::Parallel:
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] == PartStatus::Running && will_drive(part.children[i], node)) return true;
      }
      return false;
    case DescriptionKind::Delay: return false;
    case DescriptionKind::Loop:
      if (!part.children.empty() && will_drive(part.children.front(), node)) return true;
      return iterates_again(part) && part.loop_template && description_drives(*part.loop_template, node);
    default: return part.target == node;
  }
}

bool covers(const StopCause& cause, std::uint32_t node) {
  switch (cause.kind) {
    case StopCause::Kind::Node: return cause.node == node;
    case StopCause::Kind::Spec: return drives_from_start(*cause.spec, node);
    // A part that is being cut short may still drive the node itself, so both the outer cause and
    // the part's remaining work are asked.
    case StopCause::Kind::Part: return covers(*cause.inner, node) || will_drive(*cause.part, node);
    default: return false;
  }
}

// Whether a started leaf of the part holds the node's driver, or has its
// end waiting among the internal completions.
bool holds_driver(const AnimationGraph& graph, const LiveAnimation& part, std::uint32_t node) {
  if (step_drive_kind(part.kind)) {
    if (!part.started || part.target != node) return false;
    if (runs_driver(graph, node, part.driver_id)) return true;
    // A driver that ended but whose end the run has not read yet still counts as held, because the
    // run will act on that end at its next step.
    return std::ranges::any_of(graph.internal_completions,
                               [&](const InternalCompletion& c) { return c.id == part.driver_id; });
  }
  return std::ranges::any_of(part.children, [&](const LiveAnimation& c) { return holds_driver(graph, c, node); });
}

// A value that no driver moves and that nothing is about to drive rests.
void settle_velocity(AnimationGraph& graph, std::uint32_t node, const StopCause& cause) {
  // Something is about to drive the node, and it should start with the present velocity.
  if (covers(cause, node)) return;
  ValueNode* v = value_node(graph, node);
  if (v != nullptr && !v->driver) v->velocity = 0;
}

// Stops what the part still runs; a value that the cause is about to drive
// keeps its velocity for the driver that takes it over.
void stop_live(AnimationGraph& graph, LiveAnimation& part, const StopCause& cause) {
  switch (part.kind) {
    case DescriptionKind::Sequence:
      // Children before the current one have ended and own no driver, so stopping begins at the
      // current one.
      for (std::size_t i = part.current; i < part.children.size(); ++i) stop_live(graph, part.children[i], cause);
      break;
    case DescriptionKind::Parallel:
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] == PartStatus::Running) stop_live(graph, part.children[i], cause);
      }
      break;
    case DescriptionKind::Delay: break;
    case DescriptionKind::Loop:
      if (!part.children.empty()) stop_live(graph, part.children.front(), cause);
      break;
    default:
      if (!part.started) {
        settle_velocity(graph, part.target, cause);
      } else if (runs_driver(graph, part.target, part.driver_id)) {
        stop_driver(graph, part.target, covers(cause, part.target));
      }
      break;
  }
}

// What becomes of the part when `node` is taken from it: untouched; affected
// (a parallel lost a child and runs on without it); or stopped.
Interruption examine(AnimationGraph& graph, LiveAnimation& part, std::uint32_t node, const StopCause& cause) {
  switch (part.kind) {
    case DescriptionKind::Delay: return Interruption::Untouched;
    case DescriptionKind::Sequence: {
      // A sequence past its last child has nothing left that could be taken away.
      if (part.current >= part.children.size()) return Interruption::Untouched;
      LiveAnimation& current = part.children[part.current];
      const Interruption r = examine(graph, current, node, cause);
      const auto stop_later = [&](const StopCause& c) {
        for (std::size_t i = part.current + 1; i < part.children.size(); ++i) stop_live(graph, part.children[i], c);
      };
      if (r == Interruption::Stopped) {
        // The current child is gone, so the sequence cannot reach the later ones; what they would
        // have driven comes to rest.
        stop_later(cause);
        return Interruption::Stopped;
      }
      if (r == Interruption::Affected) {
        // The current child lost a part but runs on. It will end as interrupted, so the later
        // children never start and are stopped now. The wider cause spares the velocity of values
        // that the current child will still drive.
        const StopCause within{StopCause::Kind::Part, 0, nullptr, &cause, &current};
        stop_later(within);
        return Interruption::Affected;
      }
      // The driver is running right now: when it is stopped or replaced, the sequence learns of it
      // from the completion at its next step.
      if (holds_driver(graph, current, node)) return Interruption::Untouched;
      bool later = false, pending = false, earlier = false;
      for (std::size_t i = part.current + 1; i < part.children.size(); ++i) {
        later = later || will_drive(part.children[i], node);
      }
      for (std::size_t i = part.current; i < part.children.size(); ++i) {
        pending = pending || pending_drive_work(part.children[i]);
      }
      for (std::size_t i = 0; i < part.current; ++i) earlier = earlier || live_drives(part.children[i], node);
      // The sequence ends if a later child drives the node, or if just delays remain after a child
      // that drove it. With Y running before a drive on X, taking X stops it; with X done and Y
      // still running, taking X changes nothing.
      if (!later && (pending || !earlier)) return Interruption::Untouched;
      stop_live(graph, part, cause);
      return Interruption::Stopped;
    }
    case DescriptionKind::Parallel: {
      bool stopped = false, affected = false;
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] != PartStatus::Running) continue;
        const Interruption r = examine(graph, part.children[i], node, cause);
        if (r == Interruption::Stopped) {
          // Set before the group may be stopped below, since stop_live passes over children that
          // are no longer running.
          part.status[i] = PartStatus::Interrupted;
          part.end_times[i] = 0;
          stopped = true;
        }
        affected = affected || r == Interruption::Affected;
      }
      const bool running = std::ranges::find(part.status, PartStatus::Running) != part.status.end();
      if (stopped && part.stop_together) {
        stop_live(graph, part, cause);
        return Interruption::Stopped;
      }
      if (stopped) return running ? Interruption::Affected : Interruption::Stopped;
      // A child lost in an earlier examination still makes the group affected, because it can no
      // longer end as finished.
      const bool lost = std::ranges::find(part.status, PartStatus::Interrupted) != part.status.end();
      return affected || lost ? Interruption::Affected : Interruption::Untouched;
    }
    case DescriptionKind::Loop: {
      if (part.children.empty()) return Interruption::Untouched;
      const Interruption r = examine(graph, part.children.front(), node, cause);
      if (r != Interruption::Untouched) return r;
      // The present iteration has not been stopped by the loss. The loop ends only if a further
      // iteration would drive the node again.
      if (holds_driver(graph, part.children.front(), node) || !iterates_again(part)) return Interruption::Untouched;
      if (!part.loop_template || !description_drives(*part.loop_template, node)) return Interruption::Untouched;
      stop_live(graph, part.children.front(), cause);
      return Interruption::Stopped;
    }
    default:
      // A started leaf is judged by its driver and not here; one that has not started loses its
      // target and with it its purpose.
      if (part.started || part.target != node) return Interruption::Untouched;
      settle_velocity(graph, node, cause);
      return Interruption::Stopped;
  }
}

// Ends the runs that would drive `node` from now on; a run whose driver
// the node runs now is kept: stopping that driver interrupts it at its
// next step. A parallel group that does not stop together loses only the
// children that would drive the node.
void interrupt_runs(AnimationGraph& graph, std::uint32_t node, const StopCause& cause = {}) {
  for (std::size_t i = 0; i < graph.runs.size();) {
    CompositeRun& run = graph.runs[i];
    // holds_driver must be asked first, because examine already stops parts of the run and changes
    // their status while it answers.
    if (holds_driver(graph, run.root, node) || examine(graph, run.root, node, cause) != Interruption::Stopped) {
      ++i;
      continue;
    }
    // Copied out first, since erasing the run leaves the reference pointing at another run or past
    // the end. The index stays, as the next run moves into this place.
    const std::uint32_t run_id = run.run_id;
    graph.runs.erase(graph.runs.begin() + static_cast<std::ptrdiff_t>(i));
    graph.completions.push_back({0, 0, static_cast<std::int32_t>(run_id), 0});
  }
}

// A loop's reset: the value is put back without touching the runs.
void restore_value(AnimationGraph& graph, std::uint32_t id, float value) {
  const auto slot = slot_of(graph, id);
  if (!slot) return;
  auto* v = std::get_if<ValueNode>(&graph.nodes[*slot]->kind);
  // A driven value is left to its driver. set_value is no choice here, because it would interrupt
  // the very loop that is resetting.
  if (v == nullptr || v->driver) return;
  const bool changed = !same_bits(v->value, value);
  v->value = value;
  v->velocity = 0;
  if (changed) mark_dirty(graph, *slot);
}

std::vector<std::pair<std::uint32_t, float>> record_values(const AnimationGraph& graph,
                                                           const AnimationDescription& d) {
  std::vector<std::uint32_t> targets;
  collect_targets(d, targets);
  std::vector<std::pair<std::uint32_t, float>> out;
  for (std::uint32_t id : targets) {
    // Records the value without its offset. Targets that do not exist at this moment are left out
    // and thus not restored later.
    if (const std::optional<float> v = base_value(graph, id)) out.emplace_back(id, *v);
  }
  return out;
}

struct StepResult {
  PartStatus status = PartStatus::Running;
  // For a finished part this is the moment it ended, which may lie before the current frame.
  double time = 0;
};

// Steps a part that was due to start at s. Time is handed on from part to part and not taken from
// the frame: if a sequence starts at 10.0 with a delay of 100 ms and the frame comes at 10.12, the
// delay ends at 10.1 and the next drive is started as of 10.1, already 0.02 s into its course.
StepResult step_live(AnimationGraph& graph, LiveAnimation& part, double now, double s) {
  switch (part.kind) {
    case DescriptionKind::Sequence: {
      if (!part.start) part.start = s;
      double last = *part.start;
      for (; part.current < part.children.size(); ++part.current) {
        const StepResult r = step_live(graph, part.children[part.current], now, *part.start);
        // An interrupted child ends the whole sequence as interrupted, without a look at the
        // children after it.
        if (r.status != PartStatus::Finished) return {r.status, now};
        part.start = last = r.time;
      }
      return {PartStatus::Finished, last};
    }
    case DescriptionKind::Parallel: {
      if (!part.start) part.start = s;
      bool interrupted_now = false;
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] != PartStatus::Running) continue;
        const StepResult r = step_live(graph, part.children[i], now, *part.start);
        part.status[i] = r.status;
        part.end_times[i] = r.time;
        if (r.status == PartStatus::Interrupted) interrupted_now = true;
      }
      // The first interrupted child takes the others with it, but after the loop, so that children
      // that ended in this same step keep their result.
      if (interrupted_now && part.stop_together) {
        for (std::size_t i = 0; i < part.children.size(); ++i) {
          if (part.status[i] == PartStatus::Running) stop_live(graph, part.children[i], {});
        }
        return {PartStatus::Interrupted, now};
      }
      if (std::ranges::find(part.status, PartStatus::Running) != part.status.end()) return {PartStatus::Running, now};
      // The group ends with its latest child and never before its own start. One interrupted child
      // is enough for the whole group to count as interrupted.
      double end = *part.start;
      for (double t : part.end_times) {
        if (!std::isnan(t)) end = std::max(end, t);
      }
      const bool all = std::ranges::all_of(part.status, [](PartStatus st) { return st == PartStatus::Finished; });
      return {all ? PartStatus::Finished : PartStatus::Interrupted, end};
    }
    case DescriptionKind::Delay:
      // For a delay, start holds the moment it ends and not the one it began; part_deadline relies
      // on this.
      if (!part.start) part.start = s + part.delay_ms / 1000.0;
      if (now < *part.start) return {PartStatus::Running, now};
      return {PartStatus::Finished, *part.start};
    case DescriptionKind::Loop: {
      // Recorded once, before the first iteration, so that later iterations all go back to the
      // values from the start of the loop.
      if (part.reset && !part.recorded) part.recorded = record_values(graph, *part.loop_template);
      if (!part.start) part.start = s;
      for (std::uint32_t i = 0; i < kMaxLoopCompletions; ++i) {
        const StepResult r = step_live(graph, part.children.front(), now, *part.start);
        if (r.status != PartStatus::Finished) return {r.status, now};
        ++part.completed;
        if (part.iterations && part.completed >= *part.iterations) return {PartStatus::Finished, r.time};
        if (part.recorded) {
          // Restored before the child is rebuilt and stepped, so that its drivers are prepared
          // from the restored values.
          for (const auto& [id, value] : *part.recorded) restore_value(graph, id, value);
        }
        // A live tree is used up by running, with its positions and statuses, so each iteration
        // gets a new one. It starts where the last one ended.
        part.children.front() = build_live(*part.loop_template);
        part.start = r.time;
      }
      return {PartStatus::Running, now};
    }
    default: {
      if (!part.started) {
        const std::int32_t id = take_internal_id(graph);
        // Fails if the target is missing or is no value node; the leaf then counts as interrupted
        // and ends what contains it accordingly.
        if (!start_driver(graph, part.target, id, part.config, s)) return {PartStatus::Interrupted, now};
        part.started = true;
        part.driver_id = id;
        // Lets step_composites sample the new driver in this very frame and not one frame late.
        graph.started_this_round.push_back(part.target);
        return {PartStatus::Running, now};
      }
      auto& done = graph.internal_completions;
      const auto it = std::ranges::find_if(done, [&](const InternalCompletion& c) { return c.id == part.driver_id; });
      // No end has been reported for this id, so the driver is still running.
      if (it == done.end()) return {PartStatus::Running, now};
      const StepResult r{it->finished ? PartStatus::Finished : PartStatus::Interrupted, it->finished ? it->end_time : now};
      *it = done.back();
      done.pop_back();
      return r;
    }
  }
}

void shift_live(AnimationGraph& graph, LiveAnimation& part, double delta) {
  if (part.start) *part.start += delta;
  if (step_drive_kind(part.kind)) {
    if (!part.started) return;
    const GraphNode* n = find(graph, part.target);
    if (n == nullptr || !runs_driver(graph, part.target, part.driver_id)) return;
    auto& d = *std::get_if<ValueNode>(&graph.nodes[*slot_of(graph, part.target)]->kind)->driver;
    // The driver keeps absolute times of its own, and both have to move by the same amount as the
    // tree.
    if (d.start) *d.start += delta;
    if (d.last_sample) *d.last_sample += delta;
    return;
  }
  if (part.kind == DescriptionKind::Sequence) {
    // Later children have no times yet; they get theirs from the end of the child before them.
    if (part.current < part.children.size()) shift_live(graph, part.children[part.current], delta);
    return;
  }
  for (std::size_t i = 0; i < part.children.size(); ++i) {
    if (part.kind == DescriptionKind::Parallel) {
      // End times of finished children are absolute as well and decide when the group ends, so
      // they move even though those children do not run.
      part.end_times[i] += delta;
      if (part.status[i] != PartStatus::Running) continue;
    }
    shift_live(graph, part.children[i], delta);
  }
}

void start_composite(AnimationGraph& graph, std::uint32_t run_id, std::uint32_t composite_id,
                     const AnimationDescription& spec) {
  check_spec(spec);
  std::vector<std::uint32_t> targets;
  collect_targets(spec, targets);
  const StopCause starting{StopCause::Kind::Spec, 0, &spec};
  // Older runs that would drive the same values give way before the new one exists, so the new run
  // cannot interrupt itself. Values it drives at once keep their velocity.
  for (std::uint32_t id : targets) interrupt_runs(graph, id, starting);
  ValueSnapshot snapshot{composite_id, record_values(graph, spec)};
  const auto old = std::ranges::find_if(graph.snapshots,
                                        [&](const ValueSnapshot& v) { return v.composite_id == composite_id; });
  // There is one snapshot for each composite id, and a restart overwrites it: a reset goes back to
  // the values of the latest start.
  if (old != graph.snapshots.end()) {
    *old = std::move(snapshot);
  } else {
    graph.snapshots.push_back(std::move(snapshot));
  }
  CompositeRun run;
  run.root = build_live(spec);
  bool all = true, any = false;
  float largest = 0;
  collect_rates(spec, all, largest, any);
  // A description without drives, made up of delays for example, leaves the run without a rate.
  if (all && any) run.frame_rate = largest;
  run.run_id = run_id;
  run.composite_id = composite_id;
  // Nothing is driven yet: the run has no start time until step_composites first steps it.
  graph.runs.push_back(std::move(run));
}

// Removes the runs `which` selects (all of them, or only the first),
// stopping their drivers; each is answered as not finished.
template <class Which>
void stop_runs(AnimationGraph& graph, Which which, bool only_first) {
  for (std::size_t i = 0; i < graph.runs.size();) {
    if (!which(graph.runs[i])) {
      ++i;
      continue;
    }
    const std::uint32_t run_id = graph.runs[i].run_id;
    // Stopped with an empty cause, so the values come to rest instead of keeping their velocity
    // for a successor.
    stop_live(graph, graph.runs[i].root, {});
    graph.runs.erase(graph.runs.begin() + static_cast<std::ptrdiff_t>(i));
    graph.completions.push_back({0, 0, static_cast<std::int32_t>(run_id), 0});
    if (only_first) return;
  }
}

void step_composites(AnimationGraph& graph, double now) {
  constexpr int kMaxRounds = 16;
  graph.stepping = true;
  // A driver started in this frame may already be over, as when its start lies before now. Another
  // round lets its run read that end and start the next part in the same frame. The rounds stop
  // when no driver was started, or after 16.
  for (int round = 0; round < kMaxRounds; ++round) {
    flush_internal_completions(graph);
    for (std::size_t i = 0; i < graph.runs.size();) {
      CompositeRun& run = graph.runs[i];
      if (!run.start) {
        // Time begins with the first frame that steps the run and not with the operation that
        // created it. first_step stays set until a later frame, which compensate_stalls relies on.
        run.start = now;
        run.first_step = now;
      } else if (run.first_step && now > *run.first_step) {
        run.first_step.reset();
      }
      const StepResult r = step_live(graph, graph.runs[i].root, now, *graph.runs[i].start);
      if (r.status == PartStatus::Running) {
        ++i;
        continue;
      }
      const auto run_id = static_cast<std::int32_t>(graph.runs[i].run_id);
      graph.runs.erase(graph.runs.begin() + static_cast<std::ptrdiff_t>(i));
      graph.completions.push_back({0, 0, run_id, static_cast<std::uint8_t>(r.status == PartStatus::Finished)});
    }
    // Taken out of the graph, so that the next round starts with an empty list and sees just its
    // own drivers.
    const std::vector<std::uint32_t> started = std::exchange(graph.started_this_round, {});
    for (std::uint32_t id : started) {
      // Drivers that need more frames stay in the active list, and step_frame samples them from
      // the next frame on.
      if (step_driver(graph, id, now)) std::erase(graph.active_drivers, id);
    }
    if (started.empty()) break;
  }
  graph.stepping = false;
  flush_internal_completions(graph);
  // Without runs nobody is left to read these ends, and they would pile up.
  if (graph.runs.empty()) graph.internal_completions.clear();
}

void release_node(AnimationGraph& graph, std::uint32_t id) {
  const auto slot = slot_of(graph, id);
  if (!slot) return;
  interrupt_runs(graph, id);
  stop_driver(graph, id, false);
  // Must happen while the node still has its dependents, since they are how the readers learn that
  // their input is going away.
  mark_dirty(graph, *slot);
  GraphNode node = std::move(*graph.nodes[*slot]);
  graph.nodes[*slot].reset();
  graph.ids.erase(id);
  for (std::uint32_t input : inputs_of(node.kind)) unlink_input(graph, input, *slot, id);
  std::vector<std::uint32_t> readers;
  for (std::uint32_t dep : node.dependents) {
    // The readers are kept by id. They read 0 from now on, and insert_node connects them again if
    // a node with this id returns.
    if (dep < graph.nodes.size() && graph.nodes[dep]) readers.push_back(graph.nodes[dep]->id);
  }
  if (readers.empty()) {
    graph.pending_dependents.erase(id);
  } else {
    graph.pending_dependents[id] = std::move(readers);
  }
  graph.free_slots.push_back(*slot);
  std::erase(graph.snapping, id);
  // With 100 live nodes this takes more than 400 slots. It has to come last, because it renumbers
  // the slots used above.
  if (graph.nodes.size() > 4 * std::max(live_count(graph), kCompactFloor)) compact(graph);
}

// The slot is unknown at this point; the first read looks it up and stores it.
NodeOperand operand(const Operand& o) { return {o.is_node, o.constant, {o.node, kNoSlot}}; }

NodeKind interpolation(const InterpolateOperands& in) {
  InterpolationNode node;
  node.inputs = in.input_range;
  if (const auto* numbers = std::get_if<InterpolateOperands::Numbers>(&in.output)) {
    node.outputs = *numbers;
  } else {
    node.outputs = std::get<InterpolateOperands::Colours>(in.output);
  }
  node.input = {in.input, kNoSlot};
  node.easing = in.easing;
  node.left = in.left;
  node.right = in.right;
  // Decides whether the segment may be found by binary search. Equal neighbours are allowed, but a
  // NaN would break the ordering the search needs.
  node.ascending = std::is_sorted(node.inputs.begin(), node.inputs.end(), [](float a, float b) { return a < b; }) &&
                   std::ranges::none_of(node.inputs, [](float x) { return std::isnan(x); });
  return node;
}

std::uint32_t mix_colour(std::uint32_t lo, std::uint32_t hi, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((lo >> shift) & 0xFF), b = static_cast<float>((hi >> shift) & 0xFF);
    // Each byte is mixed by itself, whatever channel it holds: halfway between 0 and 255 is 127.5,
    // which rounds to 128.
    const float c = std::clamp(std::round(a + t * (b - a)), 0.0f, 255.0f);
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

NodeOutput evaluate_interpolation(AnimationGraph& graph, InterpolationNode& node, int depth) {
  const float x = read_number(graph, node.input, depth + 1);
  const auto* numbers = std::get_if<std::vector<float>>(&node.outputs);
  const auto* colours = std::get_if<std::vector<std::uint32_t>>(&node.outputs);
  const std::size_t outs = numbers ? numbers->size() : colours->size();
  // The shorter of the two lists decides; surplus inputs or outputs are ignored.
  const std::size_t n = std::min(node.inputs.size(), outs);
  const auto output = [&](std::size_t i) {
    return numbers ? NodeOutput::of((*numbers)[i]) : NodeOutput::of_colour((*colours)[i]);
  };
  if (n == 0) return NodeOutput::of(x);
  if (n == 1) return output(0);
  const std::vector<float>& in = node.inputs;
  // Extend needs no case of its own: it falls through, and the first segment is continued below
  // its start.
  if (x < in[0]) {
    if (node.left == Extrapolate::Identity) return NodeOutput::of(x);
    if (node.left == Extrapolate::Clamp) return output(0);
  }
  if (node.right != Extrapolate::Extend && x > in[n - 1]) {
    if (node.right == Extrapolate::Identity) return NodeOutput::of(x);
    return output(n - 1);
  }
  std::size_t d = 0;
  if (node.ascending && !std::isnan(x)) {
    const auto first_not_below = std::lower_bound(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t k = static_cast<std::size_t>(first_not_below - in.begin());
    // With inputs 0, 10, 20 an x of 10 finds index 1 and uses segment 0 with t = 1, while 15 finds
    // index 2 and uses segment 1 with t = 0.5.
    d = k == 0 ? 0 : k - 1;
  } else {
    while (d < n - 2 && !(x <= in[d + 1])) ++d;
  }
  // Beyond the last input the search runs past the end; the last segment is then extended, so an x
  // of 25 over 0, 10, 20 gives t = 1.5.
  d = std::min(d, n - 2);
  // Two equal inputs make a segment without width, which takes its first output instead of
  // dividing by zero.
  float t = in[d + 1] == in[d] ? 0.0f : (x - in[d]) / (in[d + 1] - in[d]);
  // Extrapolated parts stay straight; the easing shapes the inside of a segment alone.
  if (node.easing.kind != Kind::Linear && t >= 0 && t <= 1) t = evaluate(node.easing, t);
  if (numbers) return NodeOutput::of((*numbers)[d] + t * ((*numbers)[d + 1] - (*numbers)[d]));
  // Numbers may extrapolate, but colours stop at the ends of their segment.
  return NodeOutput::of_colour(mix_colour((*colours)[d], (*colours)[d + 1], std::clamp(t, 0.0f, 1.0f)));
}

NodeOutput evaluate_diff_clamp(AnimationGraph& graph, DiffClampNode& node, int depth) {
  float x = read_number(graph, node.input, depth + 1);
  if (node.transition) {
    NodeRef key{node.transition->key_node, kNoSlot};
    const float key_now = read_number(graph, key, depth + 1);
    // The key moved since the snap began, so the snap is given up, and the output follows the
    // input again from wherever the snap had brought it.
    if (key_now != node.transition->key_value) {
      node.transition.reset();
    } else {
      // The last input follows x, so the difference below is 0 and the output stays at what
      // step_snap wrote.
      if (node.has_last_input) node.last_input = x;
      // A finished snap is kept until this read, so that its final value is seen before ordinary
      // tracking resumes.
      if (node.transition->done) node.transition.reset();
    }
  }
  // A NaN bound counts as absent.
  float lo = read_operand(graph, node.min, depth + 1);
  float hi = read_operand(graph, node.max, depth + 1);
  if (std::isnan(lo)) lo = -std::numeric_limits<float>::infinity();
  if (std::isnan(hi)) hi = std::numeric_limits<float>::infinity();
  // If the bounds cross, the lower one wins; std::clamp requires them in order.
  hi = std::max(hi, lo);
  // Adds the input's movement to the previous output and then clamps. With bounds 0 and 50 the
  // inputs 0, 100, 90 give 0, 50, 40: the way back starts from the bound at once. The first
  // evaluation uses the input itself.
  const float raw = node.has_last_input ? node.last_output + x - node.last_input : x;
  const float out = std::isnan(raw) ? raw : std::clamp(raw, lo, hi);
  node.last_input = x;
  node.has_last_input = true;
  node.last_output = out;
  return NodeOutput::of(out);
}

NodeOutput evaluate_arithmetic(AnimationGraph& graph, ArithmeticNode& node, int depth) {
  const float a = read_operand(graph, node.a, depth + 1);
  const float b = read_operand(graph, node.b, depth + 1);
  switch (node.op) {
    case Operator::Add: return NodeOutput::of(a + b);
    case Operator::Subtract: return NodeOutput::of(a - b);
    case Operator::Multiply: return NodeOutput::of(a * b);
    case Operator::Divide: return NodeOutput::of(b == 0 ? 0.0f : a / b);
    // The second fmod gives the result the sign of the divisor: -1 modulo 5 becomes -1 + 5 = 4. A
    // divisor of 0 gives 0, as in the division above.
    case Operator::Modulo: return NodeOutput::of(b == 0 ? 0.0f : std::fmod(std::fmod(a, b) + b, b));
  }
  return NodeOutput::of(0);
}

void step_snap(DiffClampNode& node, double now) {
  SnapTransition& s = *node.transition;
  // The time runs from the first frame that steps the snap, not from the call that started it.
  if (!s.start) s.start = now;
  const double t = std::clamp((now - *s.start) / kSnapSeconds, 0.0, 1.0);
  const float e = evaluate(Easing::preset(Kind::EaseOut), static_cast<float>(t));
  node.last_input = s.input;
  node.has_last_input = true;
  // Writes the node's accumulated state directly. The next evaluation finds no input movement and
  // returns this value, clamped to the bounds.
  node.last_output = s.from + e * (s.to - s.from);
  s.done = t >= kSnapDone;
}

bool valid_rate(const std::optional<float>& rate) { return rate && std::isfinite(*rate) && *rate > 0; }

std::optional<float> frame_rate_of(const DriveConfig& config) {
  return std::visit([](const auto& c) { return c.frame_rate; }, config);
}

void apply_one(AnimationGraph& graph, const AnimationOp& op);

}  // namespace

const GraphNode* find(const AnimationGraph& graph, std::uint32_t id) {
  const auto slot = slot_of(graph, id);
  return slot ? &*graph.nodes[*slot] : nullptr;
}

std::size_t live_count(const AnimationGraph& graph) { return graph.ids.size(); }

// The value without its offset; value_of gives the sum of both.
std::optional<float> base_value(const AnimationGraph& graph, std::uint32_t id) {
  const GraphNode* node = find(graph, id);
  const auto* v = node ? std::get_if<ValueNode>(&node->kind) : nullptr;
  return v ? std::optional(v->value) : std::nullopt;
}

void mark_dirty(AnimationGraph& graph, std::uint32_t slot) {
  if (slot >= graph.nodes.size() || !graph.nodes[slot]) return;
  // A node is reported if it was put into changed_nodes since the list was last taken.
  const auto reported = [&graph](const GraphNode& n) { return n.visit_stamp > graph.collect_stamp; };
  // A node that is dirty and reported has passed its mark on already. Both are needed: a node read
  // since then is clean again, and one marked before the list was taken has to be listed anew.
  if (graph.nodes[slot]->dirty && reported(*graph.nodes[slot])) return;
  ++graph.mark_stamp;
  graph.mark_stack.push_back(slot);
  // An explicit stack keeps long chains off the call stack. A visited node is dirty and reported,
  // so a cycle among the nodes comes to an end.
  while (!graph.mark_stack.empty()) {
    const std::uint32_t s = graph.mark_stack.back();
    graph.mark_stack.pop_back();
    if (s >= graph.nodes.size() || !graph.nodes[s]) continue;
    GraphNode& n = *graph.nodes[s];
    const bool was_reported = reported(n);
    if (n.dirty && was_reported) continue;
    n.dirty = true;
    if (!was_reported) graph.changed_nodes.push_back(n.id);
    n.visit_stamp = graph.mark_stamp;
    graph.mark_stack.insert(graph.mark_stack.end(), n.dependents.begin(), n.dependents.end());
  }
}

NodeOutput value_of(AnimationGraph& graph, std::uint32_t id, int depth) {
  if (depth > kMaxDepth) {
    // Cuts off cycles as well as very deep chains.
    graph.depth_overflow = true;
    return NodeOutput::of(0);
  }
  const auto slot = slot_of(graph, id);
  if (!slot) return NodeOutput::of(0);
  if (!graph.nodes[*slot]->dirty) return graph.nodes[*slot]->cached;
  const bool saved = graph.depth_overflow;
  // Cleared so that the flag afterwards tells about this node's inputs alone; the caller's earlier
  // state is merged back in at the end.
  graph.depth_overflow = false;
  // Evaluation adds no node, so the slot stays where it is.
  GraphNode& node = *graph.nodes[*slot];
  NodeOutput out = std::visit(
      [&](auto& kind) -> NodeOutput {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ValueNode>) return NodeOutput::of(kind.value + kind.offset);
        if constexpr (std::is_same_v<K, InterpolationNode>) return evaluate_interpolation(graph, kind, depth);
        if constexpr (std::is_same_v<K, DiffClampNode>) return evaluate_diff_clamp(graph, kind, depth);
        if constexpr (std::is_same_v<K, ArithmeticNode>) return evaluate_arithmetic(graph, kind, depth);
      },
      node.kind);
  // A value cut off by the depth limit depends on where the read began. It is returned but not
  // cached, and the node stays dirty, so a read from nearer can still get the full value.
  if (!graph.depth_overflow) {
    node.cached = out;
    node.dirty = false;
  }
  graph.depth_overflow = graph.depth_overflow || saved;
  return out;
}

void set_value(AnimationGraph& graph, std::uint32_t id, float value) {
  // Runs are examined while the driver is still in place. A run that holds it is kept and learns
  // of the stop from the completion that stop_driver queues; one that would drive the node later
  // ends here.
  interrupt_runs(graph, id);
  stop_driver(graph, id, false);
  flush_internal_completions(graph);
  const auto slot = slot_of(graph, id);
  if (!slot) return;
  auto* v = std::get_if<ValueNode>(&graph.nodes[*slot]->kind);
  if (v == nullptr) return;
  const bool changed = !same_bits(v->value, value);
  v->value = value;
  v->velocity = 0;
  if (changed) mark_dirty(graph, *slot);
}

void take_changed_nodes(AnimationGraph& graph, std::vector<std::uint32_t>& out) {
  out.clear();
  // Swapping hands over the list and keeps the buffer of out for the next round.
  std::swap(out, graph.changed_nodes);
  // Moves the limit up to the latest mark, so that each node counts as unreported again.
  graph.collect_stamp = graph.mark_stamp;
}

bool depends_on(AnimationGraph& graph, std::uint32_t a, std::uint32_t b) {
  if (find(graph, a) == nullptr) return false;
  if (a == b) return true;
  // Depth-first over the inputs, at most 65 links from `a`.
  std::vector<std::pair<std::uint32_t, int>> stack{{a, 0}};
  while (!stack.empty()) {
    const auto [id, links] = stack.back();
    stack.pop_back();
    if (id == b) return true;
    const GraphNode* node = find(graph, id);
    // A missing node ends its path, and the limit on links ends cycles. The id is compared before
    // this check, so a link to b counts even if b does not exist.
    if (node == nullptr || links >= kMaxDepth + 1) continue;
    for (std::uint32_t input : inputs_of(node->kind)) stack.emplace_back(input, links + 1);
  }
  return false;
}

void start_snap(AnimationGraph& graph, std::uint32_t id, std::uint32_t key) {
  const auto slot = slot_of(graph, id);
  if (!slot) return;
  auto* d = std::get_if<DiffClampNode>(&graph.nodes[*slot]->kind);
  if (d == nullptr || !d->snap) return;
  // Both bounds are read once and fixed into the target; later changes to them do not redirect the
  // snap.
  const float lo = read_operand(graph, d->min, 1);
  const float hi = std::max(read_operand(graph, d->max, 1), lo);
  NodeRef input = d->input;
  const float x = read_number(graph, input, 1);
  const float key_value = value_of(graph, key).as_number();
  d = std::get_if<DiffClampNode>(&graph.nodes[*slot]->kind);
  // From the middle upwards the snap goes to the upper bound: with bounds 0 and 50 an output of 25
  // goes to 50, and 24 goes to 0.
  const float to = d->last_output - lo >= (hi - lo) / 2 ? hi : lo;
  // The key's value is stored with the snap, so that evaluate_diff_clamp can tell when the key
  // moves and give the snap up.
  d->transition = SnapTransition{std::nullopt, d->last_output, to, key, key_value, x, false};
  if (std::find(graph.snapping.begin(), graph.snapping.end(), id) == graph.snapping.end()) graph.snapping.push_back(id);
  mark_dirty(graph, *slot);
}

std::size_t start_scroll_snaps(AnimationGraph& graph, std::uint32_t key) {
  // Scroll ends are rare next to frames: a pass over the store costs less
  // than keeping a list of snapping nodes up to date.
  std::vector<std::uint32_t> snaps;
  for (const std::optional<GraphNode>& node : graph.nodes) {
    const auto* d = node ? std::get_if<DiffClampNode>(&node->kind) : nullptr;
    if (d != nullptr && d->snap) snaps.push_back(node->id);
  }
  std::size_t started = 0;
  for (std::uint32_t id : snaps) {
    const GraphNode* node = find(graph, id);
    // Nodes whose input has nothing to do with the key that stopped are left alone.
    if (node == nullptr || !depends_on(graph, std::get<DiffClampNode>(node->kind).input.id, key)) continue;
    // The snap starts from what the node shows now.
    (void)value_of(graph, id);
    start_snap(graph, id, key);
    ++started;
  }
  return started;
}

void apply_op(AnimationGraph& graph, const AnimationOp& op) {
  apply_one(graph, op);
  // Stopping a composite's driver queues an answer with a negative request; it has to be moved to
  // the internal list before the caller reads the completions.
  flush_internal_completions(graph);
}

namespace {
void apply_one(AnimationGraph& graph, const AnimationOp& op) {
  switch (op.sub_kind) {
    case AnimationOp::kValueNode: insert_node(graph, op.id, ValueNode{std::nullopt, op.value, 0, 0}); break;
    case AnimationOp::kInterpolateNumbers:
    case AnimationOp::kInterpolateColours:
      // Operands of another type leave the graph as it is.
      if (const auto* in = std::get_if<InterpolateOperands>(&op.operands)) {
        insert_node(graph, op.id, interpolation(*in));
      }
      break;
    case AnimationOp::kDiffClamp:
      if (const auto* d = std::get_if<DiffClampOperands>(&op.operands)) {
        DiffClampNode node;
        node.input = {d->input, kNoSlot};
        node.min = operand(d->min);
        node.max = operand(d->max);
        node.snap = d->snap;
        insert_node(graph, op.id, std::move(node));
      }
      break;
    case AnimationOp::kArithmetic:
      if (const auto* a = std::get_if<ArithmeticOperands>(&op.operands)) {
        insert_node(graph, op.id, ArithmeticNode{operand(a->a), operand(a->b), a->op});
      }
      break;
    case AnimationOp::kSetValue: set_value(graph, op.id, op.value); break;
    case AnimationOp::kDrive: {
      const auto* config = std::get_if<DriveConfig>(&op.operands);
      const auto request = static_cast<std::int32_t>(op.request);
      if (config) driver::check_config(*config);
      // Must precede start_driver, which replaces the driver that holds_driver looks for. The
      // cause keeps the velocity of the node for the new drive.
      interrupt_runs(graph, op.id, StopCause{StopCause::Kind::Node, op.id});
      // A drive that cannot start is answered as stopped, so that what
      // waits for it is settled.
      if (config == nullptr || !start_driver(graph, op.id, request, *config)) {
        graph.completions.push_back({0, 0, request, 0});
      }
      break;
    }
    case AnimationOp::kStopNode:
      // A run that holds the node's driver is not ended here; it is interrupted at its next step.
      interrupt_runs(graph, op.id);
      stop_driver(graph, op.id, false);
      break;
    case AnimationOp::kCompositeStart:
      if (const auto* spec = std::get_if<AnimationDescription>(&op.operands)) {
        start_composite(graph, op.request, op.id, *spec);
      }
      break;
    case AnimationOp::kCompositeStop:
      // Searched by run and not by composite, and the search ends with the first match.
      stop_runs(graph, [&](const CompositeRun& r) { return r.run_id == op.request; }, true);
      break;
    case AnimationOp::kCompositeReset: {
      stop_runs(graph, [&](const CompositeRun& r) { return r.composite_id == op.id; }, false);
      const auto it = std::ranges::find_if(graph.snapshots,
                                           [&](const ValueSnapshot& v) { return v.composite_id == op.id; });
      if (it == graph.snapshots.end()) break;
      const ValueSnapshot snapshot = std::move(*it);
      // Removed before the values are set, so a second reset without a new start changes nothing.
      graph.snapshots.erase(it);
      // Setting a value also interrupts other runs that would drive it and stops its driver.
      for (const auto& [id, value] : snapshot.values) set_value(graph, id, value);
      break;
    }
    case AnimationOp::kCompositeRelease:
      // Forgets just the values for a reset; runs of the composite go on.
      std::erase_if(graph.snapshots, [&](const ValueSnapshot& v) { return v.composite_id == op.id; });
      break;
    case AnimationOp::kReleaseValue: release_node(graph, op.id); break;
    case AnimationOp::kSetOffset:
      change_offset(graph, op.id, [&](ValueNode& v) {
        if (same_bits(v.offset, op.value)) return false;
        v.offset = op.value;
        return true;
      });
      break;
    case AnimationOp::kFlattenOffset:
      change_offset(graph, op.id, [](ValueNode& v) {
        // The sum that readers see stays the same apart from rounding: 30 with an offset of 5
        // becomes 35 with an offset of 0.
        v.value += v.offset;
        v.offset = 0;
        return true;
      });
      break;
    case AnimationOp::kExtractOffset:
      change_offset(graph, op.id, [](ValueNode& v) {
        // The reverse of flattening: 30 with an offset of 5 becomes 0 with an offset of 35.
        v.offset += v.value;
        v.value = 0;
        return true;
      });
      break;
    case AnimationOp::kReadBack:
      // The leading 1 tells this answer from the ends of drives and runs, which carry 0 there. The
      // number includes the offset.
      graph.completions.push_back({1, value_of(graph, op.id).as_number(), static_cast<std::int32_t>(op.request), 1});
      break;
    default: break;
  }
}
}  // namespace

// Moves the start of an animation forward when its second frame comes late, so that it does not
// jump ahead. Started at 10.0 with the next frame at 10.3, it is shifted by 0.3 - 1/60 and
// continues as if one frame had passed. It has to run before step_frame with the same time, which
// clears first_step in older runs.
void compensate_stalls(AnimationGraph& graph, double now) {
  for (std::uint32_t id : graph.active_drivers) {
    ValueNode* v = value_node(graph, id);
    if (v == nullptr || !v->driver || !v->driver->first_sample) continue;
    driver::DriverState& d = *v->driver;
    // Cleared whether or not a shift follows, so each driver is considered once.
    d.first_sample = false;
    if (!d.start || d.start != d.last_sample) continue;
    const std::optional<float> rate = frame_rate_of(d.config);
    // A drive with a low rate has long gaps by design: at 10 frames per second 0.2 s are allowed
    // instead of 0.05.
    const double gap = valid_rate(rate) ? std::max(2.0 / *rate, kStallGap) : kStallGap;
    if (now - *d.start <= gap) continue;
    const double shift = now - *d.start - kOneFrame;
    *d.start += shift;
    *d.last_sample += shift;
  }
  for (CompositeRun& run : graph.runs) {
    if (!run.first_step) continue;
    const double first = *std::exchange(run.first_step, std::nullopt);
    const double gap = valid_rate(run.frame_rate) ? std::max(2.0 / *run.frame_rate, kStallGap) : kStallGap;
    if (now - first <= gap) continue;
    const double shift = now - first - kOneFrame;
    if (run.start) *run.start += shift;
    // Moving the run's start is not enough, because parts that have started keep absolute times of
    // their own.
    shift_live(graph, run.root, shift);
  }
}

void step_frame(AnimationGraph& graph, double now) {
  for (std::size_t i = 0; i < graph.active_drivers.size();) {
    if (step_driver(graph, graph.active_drivers[i], now)) {
      // The last id takes the free place and is looked at next, so the index stays.
      graph.active_drivers[i] = graph.active_drivers.back();
      graph.active_drivers.pop_back();
    } else {
      ++i;
    }
  }
  // Runs come after the drivers, so that ends reported in this frame already start the next parts.
  if (!graph.runs.empty()) step_composites(graph, now);
  // By now a successor has had its chance to start; a value still without a driver is at rest.
  for (std::uint32_t id : std::exchange(graph.velocity_to_clear, {})) {
    ValueNode* v = value_node(graph, id);
    if (v != nullptr && !v->driver) v->velocity = 0;
  }
  if (graph.snapping.empty()) return;
  std::vector<std::uint32_t> advanced;
  std::erase_if(graph.snapping, [&](std::uint32_t id) {
    GraphNode* node = node_at(graph, id);
    auto* d = node ? std::get_if<DiffClampNode>(&node->kind) : nullptr;
    if (d == nullptr || !d->transition) return true;
    step_snap(*d, now);
    advanced.push_back(id);
    // The node leaves the list, but its transition stays until the node is next evaluated.
    return d->transition->done;
  });
  for (std::uint32_t id : advanced) {
    // The stepped output lies in the node's state, and without the mark readers would go on using
    // the cached value.
    if (const auto slot = slot_of(graph, id)) mark_dirty(graph, *slot);
  }
}

std::pair<bool, double> driver_deadline(const AnimationGraph& graph, std::uint32_t id, double now) {
  const GraphNode* node = find(graph, id);
  const auto* v = node ? std::get_if<ValueNode>(&node->kind) : nullptr;
  // The flag says whether the time means anything; false stands for an end that is not known.
  if (v == nullptr || !v->driver) return {false, now};
  return driver::deadline(*v->driver, now);
}

namespace {

std::pair<bool, double> part_deadline(const AnimationGraph& graph, const LiveAnimation& part, double now) {
  switch (part.kind) {
    case DescriptionKind::Sequence:
      if (part.current >= part.children.size()) return {true, now};
      return part_deadline(graph, part.children[part.current], now);
    case DescriptionKind::Parallel: {
      std::pair<bool, double> earliest{false, now};
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] != PartStatus::Running) continue;
        const auto [known, at] = part_deadline(graph, part.children[i], now);
        // The earliest known end counts, since the group has to be stepped then; children with an
        // unknown end do not hide it.
        if (known && (!earliest.first || at < earliest.second)) earliest = {true, at};
      }
      return earliest;
    }
    // The start of a delay is the moment it ends, as step_live sets it. A delay not stepped yet is
    // due at once.
    case DescriptionKind::Delay: return {true, part.start.value_or(now)};
    case DescriptionKind::Loop:
      if (part.children.empty()) return {true, now};
      return part_deadline(graph, part.children.front(), now);
    default: {
      // A leaf that has not started needs a step to start it.
      if (!part.started) return {true, now};
      const GraphNode* node = find(graph, part.target);
      const auto* v = node ? std::get_if<ValueNode>(&node->kind) : nullptr;
      if (v == nullptr || !v->driver) return {false, now};
      // A driver that replaced the leaf's: the run hears of it next frame.
      if (v->driver->request != part.driver_id) return {true, now};
      return driver::deadline(*v->driver, now);
    }
  }
}

bool has_interrupted_parallel(const LiveAnimation& part) {
  if (part.kind == DescriptionKind::Parallel &&
      std::ranges::find(part.status, PartStatus::Interrupted) != part.status.end()) {
    return true;
  }
  return std::ranges::any_of(part.children, has_interrupted_parallel);
}

bool part_loops_forever(const LiveAnimation& part) {
  switch (part.kind) {
    case DescriptionKind::Loop:
      // A loop whose body lost a child of a parallel ends as interrupted when that body ends, so
      // it has an end to wait for after all.
      return !part.iterations && !part.children.empty() && !has_interrupted_parallel(part.children.front());
    case DescriptionKind::Sequence:
      return part.current < part.children.size() && part_loops_forever(part.children[part.current]);
    case DescriptionKind::Parallel: {
      bool any = false;
      for (std::size_t i = 0; i < part.children.size(); ++i) {
        if (part.status[i] != PartStatus::Running) continue;
        // One running child with an end is enough to give the group something to wait for.
        if (!part_loops_forever(part.children[i])) return false;
        any = true;
      }
      return any;
    }
    default: return false;
  }
}

}  // namespace

std::pair<bool, double> run_deadline(const AnimationGraph& graph, const CompositeRun& run, double now) {
  return part_deadline(graph, run.root, now);
}

bool run_loops_forever(const CompositeRun& run) { return part_loops_forever(run.root); }

// Tells the caller when the graph needs attention next: now means the very next frame, and an
// empty result means that there is no end to wait for.
std::optional<double> next_deadline(const AnimationGraph& graph, double now) {
  // Snaps are stepped every frame.
  if (!graph.snapping.empty()) return now;
  std::optional<double> earliest;
  const auto take = [&](std::pair<bool, double> d) {
    if (d.first) earliest = std::min(earliest.value_or(d.second), d.second);
  };
  bool unknown = false;
  for (std::uint32_t id : graph.active_drivers) take(driver_deadline(graph, id, now));
  // A run that loops forever has no end to wait for; the drivers it runs
  // keep their own deadlines. A run that cannot tell (a driver of its was
  // stopped, its end not stepped yet) needs the next frame.
  for (const CompositeRun& run : graph.runs) {
    if (!run.start) {
      // Not stepped yet: its first step starts it.
      unknown = true;
      continue;
    }
    if (run_loops_forever(run)) continue;
    const std::pair<bool, double> d = run_deadline(graph, run, now);
    unknown = unknown || !d.first;
    take(d);
  }
  // Drivers are running but none of them knows its end, so the graph has to be looked at in each
  // frame.
  if (unknown || (!graph.active_drivers.empty() && !earliest)) return now;
  return earliest;
}

bool is_idle(const AnimationGraph& graph) {
  // Changed nodes or completions may still be waiting to be collected; idle means just that no
  // frame is needed to move anything.
  return graph.active_drivers.empty() && graph.snapping.empty() && graph.runs.empty();
}

}  // namespace qel_core::animation::graph
