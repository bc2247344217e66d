/*
 * Answers the questions about elements that piled up since the last frame, from the tree and the
 * lists as they stand now. Each queue is moved out of the core before its entries are answered, so
 * the walk does not depend on what happens to the core meanwhile. The frame and list position
 * lookups serve both the core's own queues and the script's requests, which wrap the same results
 * as JSON. An element that cannot be measured still gets its reply, in the form of an empty
 * result: not found, no duration, no text or a JSON null.
 */
#include "qel_core/frame/queries/measurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qel_core/services/calls.h"
#include "qel_core/tree/measure.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/list/list_state.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::frame::queries {

namespace {

using qel_util::json::JsonObject;
using qel_util::json::JsonValue;
using Kind = messages::ViewCommandKind;

// The timing kind of a timed (cubic-curve) transition; every other kind is a
// spring.
constexpr std::uint8_t kTimedTransition = 2;

// Answers every entry of a queue taken whole, in order, with `answer`.
template <class T, class Answer>
void answer_queue(state::CoreState& core, std::vector<state::QueryEntry<T>>& field, Answer&& answer) {
  if (field.empty()) return;
  // A moved-from vector has no guaranteed content, hence the explicit clear. Entries added to the
  // field while this batch is answered stay there for a later call.
  std::vector<state::QueryEntry<T>> queue = std::move(field);
  field.clear();
  for (state::QueryEntry<T>& entry : queue) executor::complete_reply(std::move(entry.reply), answer(core, entry.node));
}

JsonValue point(float x, float y) { return JsonObject{{"x", JsonValue(double{x})}, {"y", JsonValue(double{y})}}; }

// The script's measurements, queued by the view commands of kinds 52 and 53:
// those the dispatcher answered at once and those still waiting among the
// view commands (taken out, the others keep their order).
void answer_script_measurements(state::CoreState& core) {
  // These come first in the combined list, so requests the dispatcher has already settled are
  // answered ahead of those still pending.
  std::vector<commands::MeasureAnswer> answers = std::move(core.dispatcher.measure_answers());
  core.dispatcher.measure_answers().clear();
  auto& pending = core.dispatcher.view_commands();
  const auto is_measurement = [](const messages::ViewCommand& c) {
    return c.kind == Kind::Measure || c.kind == Kind::MeasureScrollPosition;
  };
  // Looks before rebuilding, so that a frame without measurements leaves the pending commands
  // untouched. Otherwise a queue of measure, A, scroll measure, B becomes A, B, and the two
  // measurements join `answers` in that order.
  if (std::any_of(pending.begin(), pending.end(), is_measurement)) {
    std::vector<messages::ViewCommand> kept;
    kept.reserve(pending.size());
    for (messages::ViewCommand& c : pending) {
      if (!is_measurement(c)) {
        kept.push_back(std::move(c));
        continue;
      }
      // The operand carries the script's call id; a command with another kind of data falls back
      // to id 0.
      const auto* operand = std::get_if<messages::ViewOperand>(&c.data);
      answers.push_back({c.node, operand ? operand->value : 0, c.kind == Kind::MeasureScrollPosition});
    }
    pending = std::move(kept);
  }
  // Starts only after the pending commands are back in place, and walks a local list, so answering
  // a call cannot disturb the iteration.
  for (const commands::MeasureAnswer& a : answers) {
    JsonValue value = a.scroll_position ? scroll_position_answer(core, a.node) : measure_answer(core, a.node);
    services::answer_script_call(core, a.request, records::CallResult(std::move(value)));
  }
}

}  // namespace

state::FrameAnswer measure_frame(const state::CoreState& core, records::NodeId id) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key) return {};
  const std::optional<std::array<float, 2>> origin = tree::absolute_origin(tree, core.root_key, *key);
  // No origin means that the element cannot be placed in the window, so its frame is withheld as
  // well and the answer says not found.
  if (!origin) return {};
  return {true, tree.element(*key).frame, *origin};
}

state::ListPosition list_position(const state::CoreState& core, records::NodeId id) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key) return {};
  const tree::ElementNode& node = tree.element(*key);
  // The row position is read only for a mounted list that is connected to the root; the test of
  // the parent chain comes last because it has to walk upwards.
  if (node.node_kind != tree::NodeKind::List || !node.mounted || !tree::reaches_root(tree, core.root_key, *key)) {
    return {};
  }
  const auto& lists = core.dispatcher.lists();
  const auto it = lists.find(*key);
  // An entry may exist with an empty pointer, so both are checked before the list state is
  // dereferenced.
  if (it == lists.end() || !it->second) return {};
  const std::optional<std::pair<std::uint32_t, float>> anchor = list::visible_anchor(*it->second);
  if (!anchor) return {};
  return {true, anchor->first, anchor->second};
}

records::Duration saturating_duration_from_millis(double ms) {
  constexpr records::Duration kLongest{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  // Written as a negated comparison so that NaN, which fails every ordering test, also ends here.
  if (!(ms > 0)) return {};
  const double secs = std::floor(ms / 1000.0);
  // 2^64 seconds and beyond (an infinite duration among them) saturate.
  if (!(secs < 18446744073709551616.0)) return kLongest;
  const auto whole = static_cast<std::uint64_t>(secs);
  // The part below a second, in nanoseconds: 1500.25 ms gives 1 whole second and 500.25 * 1e6 =
  // 500,250,000 ns.
  const double rest_ns = std::round((ms - secs * 1000.0) * 1e6);
  // Rounding can fill up the second: 999.9999999 ms has 0 whole seconds and rounds to
  // 1,000,000,000 ns, which becomes {1, 0}. This keeps the nanoseconds below one second, and the
  // check inside keeps the carry from wrapping to 0.
  if (!(rest_ns < 1e9)) {
    if (whole == std::numeric_limits<std::uint64_t>::max()) return kLongest;
    return {whole + 1, 0};
  }
  // The division above may round up to the next whole second and leave a slightly negative rest,
  // which must not be cast to an unsigned type.
  return {whole, rest_ns > 0 ? static_cast<std::uint32_t>(rest_ns) : 0u};
}

records::Duration transition_length(const state::CoreState& core, records::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return {};
  const style::ComputedStyle* s = core.tree().element(*key).computed_style.get();
  if (!s || !s->transition) return {};
  const style::TransitionRecord& t = *s->transition;
  // A timed transition states its length, while a spring's has to be worked out from its
  // parameters.
  const float run = t.timing_kind == kTimedTransition
                        ? t.duration
                        : frame::transitions::spring_settling_ms(t.spring.a, t.spring.b, t.spring.c);
  // A negative or NaN run or delay counts as none.
  const double ms = (run > 0 ? static_cast<double>(run) : 0.0) + (t.delay > 0 ? static_cast<double>(t.delay) : 0.0);
  if (!(ms > 0)) return {};
  return saturating_duration_from_millis(ms);
}

std::string subtree_text(const state::CoreState& core, records::NodeId id) {
  const tree::ElementTree& tree = core.tree();
  std::string out;
  const std::optional<std::uint32_t> start = tree.find(id);
  if (!start) return out;
  // An explicit stack replaces recursion, so a deep tree does not use up the thread's call stack.
  std::vector<std::uint32_t> stack{*start};
  while (!stack.empty()) {
    const std::uint32_t key = stack.back();
    stack.pop_back();
    const tree::ElementNode& node = tree.element(key);
    // Skipping before the children are pushed drops the whole branch, not just this element's own
    // text.
    if (tree::displays_none(tree, node)) continue;
    if (node.node_kind == tree::NodeKind::TextNode) out += *node.text;
    if (node.node_kind == tree::NodeKind::Input && node.input()) out += node.input()->text;
    // A text element's only text child waits in the dispatcher until the
    // element gets a second child.
    if (const std::optional<records::NodeId> deferred = core.dispatcher.deferred_child(key)) {
      // The waiting text is added before the element's children are visited, so it precedes theirs
      // in the result.
      const auto it = core.dispatcher.pending_text().find(*deferred);
      if (it != core.dispatcher.pending_text().end()) out += it->second.text;
    }
    // Pushed last child first, so that the first child is visited next;
    // entries whose element moved elsewhere are stale.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      // The key is checked for life before it is looked up, and the parent test lets an element
      // count only under its current parent, so a moved one is not read twice.
      if (tree.contains(*it) && tree.element(*it).parent == key) stack.push_back(*it);
    }
  }
  return out;
}

JsonValue measure_answer(const state::CoreState& core, records::NodeId id) {
  const state::FrameAnswer a = measure_frame(core, id);
  if (!a.found) return nullptr;
  // `origin` is the position from the element's own frame, whereas `pagePosition` below is its
  // origin in the window.
  JsonObject bounds{{"origin", point(a.frame[0], a.frame[1])},
                    {"size", JsonObject{{"width", JsonValue(double{a.frame[2]})},
                                        {"height", JsonValue(double{a.frame[3]})}}}};
  return JsonObject{{"bounds", std::move(bounds)}, {"pagePosition", point(a.origin[0], a.origin[1])}};
}

JsonValue scroll_position_answer(const state::CoreState& core, records::NodeId id) {
  const state::ListPosition p = list_position(core, id);
  // JSON has no notation for infinity or NaN, so such an offset is answered with null.
  if (!p.found || !std::isfinite(p.offset)) return nullptr;
  return JsonObject{{"index", JsonValue(p.item)}, {"offset", JsonValue(double{p.offset})}};
}

void answer_measurement_queries(state::CoreState& core) {
  answer_queue(core, core.frame_queries, measure_frame);
  answer_queue(core, core.list_position_queries, list_position);
  answer_queue(core, core.transition_queries, transition_length);
  answer_queue(core, core.text_queries, subtree_text);
  answer_script_measurements(core);
}

}  // namespace qel_core::frame::queries
