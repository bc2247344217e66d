#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "qel_core/messages/prop_value.h"
#include "qel_core/style/layout_style.h"
#include "qel_util/log.h"
#include "qel_core/commands/dispatcher.h"

namespace qel_core::commands {

namespace {

using messages::OpTag;
using messages::to_word;

}  // namespace

bool changes_tree(std::uint32_t tag) {
  return tag == to_word(OpTag::CreateElement) || tag == to_word(OpTag::CreateText) ||
         tag == to_word(OpTag::RemoveChild);
}

HostOpOutcome HostOpOutcome::pass() {
  HostOpOutcome out;
  out.kind = Kind::Apply;
  return out;
}

HostOpOutcome HostOpOutcome::apply(messages::OpRecord command) {
  HostOpOutcome out;
  out.kind = Kind::Apply;
  out.command.emplace(std::move(command));
  return out;
}

HostOpOutcome HostOpOutcome::handled() { return {}; }

HostOpOutcome HostOpOutcome::failed(TreeError error) {
  HostOpOutcome out;
  out.kind = Kind::Failed;
  out.error = error;
  return out;
}

bool reaches_host_filter(const messages::OpRecord& command) {
  const auto& p = command.payload;
  return std::holds_alternative<messages::SetStyle>(p) || std::holds_alternative<messages::InsertChild>(p) ||
         std::holds_alternative<qel_util::OutOfLine<messages::SetNativeProp>>(p) ||
         std::holds_alternative<messages::SetEventListening>(p) || std::holds_alternative<messages::RemoveChild>(p) ||
         std::holds_alternative<messages::ReleaseNodeRecord>(p);
}

bool concerns_application_node(const messages::OpRecord& command) {
  if (const auto* prop = command.get_if<messages::SetNativeProp>()) {
    return prop->node == records::kRootNode && prop->value.kind == messages::to_byte(messages::PropKind::Keymap);
  }
  if (const auto* listen = command.get_if<messages::SetEventListening>()) {
    return listen->node == records::kRootNode &&
           (listen->event == kBackPressEvent || listen->event == kKeyCommandEvent ||
            listen->event == kBackProgressEvent);
  }
  return false;
}

// The work the plain styles applied ahead of their places queued, taken off
// the queues once the run's styles are applied and put back, style by
// style, when the batch reaches each one's place, so that every queue holds
// its entries in command order. Each style is of a view made in the same
// run that nothing of the run has named before it: a node without parent or
// children, whose style reads nothing that the insertions queued before it
// change, and changes nothing they read but these queues (and the text
// epoch, a stamp that an insertion's restyle may record, held back too). Of
// its work only these can be queued: its node's dirty bits and text block,
// the pointer-events lists of the dispatcher and of the style resolver, the
// sticky and hosting requests and the overlay roots. Its layout node, made
// in the run, has no last layout, so it is no relayout boundary, and having
// no parent it marks no other node: the relayout roots stay as they are.
// What the layout tree counts across nodes and an insertion reads (the
// baseline alignments) is left alone: a style that asks for one is not
// applied ahead, nor is one with environment insets, which note their node
// with the window's insets host.
class HeldStyleWork {
 public:
  // Before the run's first style is applied ahead. In plain order the
  // run's first style or insertion drains the stale child lists before
  // anything of the run is queued.
  void start(Dispatcher& d) {
    d.tree_.drain_stale_parents();
    base_ = lengths(queues(d));
    last_ = base_;
    epoch_ = d.tree_.class_context().text_epoch;
  }

  // Applies the style now, as `set_plain_style` would at its place, and
  // notes what it queued; false, with nothing applied, for a style that is
  // not plain or not one to apply ahead.
  bool apply_ahead(Dispatcher& d, messages::SetStyle& command) {
    const style::ComputedStyle* precomputed = command.precomputed.get();
    if (precomputed == nullptr || style::asks_baseline(*precomputed) || has_env_insets(*precomputed)) return false;
    const std::uint32_t epoch = d.tree_.class_context().text_epoch;
    if (!d.set_plain_style(command)) return false;
    Held held;
    const std::array<std::size_t, kQueues> now = lengths(queues(d));
    for (std::size_t i = 0; i < kQueues; ++i) held.counts[i] = static_cast<std::uint32_t>(now[i] - last_[i]);
    last_ = now;
    held.epoch_steps = d.tree_.class_context().text_epoch - epoch;
    styles_.push_back(held);
    return true;
  }

  // After the run's styles: what they queued is taken off the queues, and
  // the text epoch is as it was before them.
  void hold(Dispatcher& d) {
    if (styles_.empty()) return;
    take_all(queues(d), std::make_index_sequence<kQueues>{});
    d.tree_.class_context().text_epoch = epoch_;
  }

  // At the place of the next style applied ahead: what it queued goes to the
  // queues' ends.
  void put_back(Dispatcher& d) {
    const Held& held = styles_[next_++];
    put_all(queues(d), held, std::make_index_sequence<kQueues>{});
    d.tree_.class_context().text_epoch += held.epoch_steps;
  }

  // For the next run, once everything held was put back.
  void clear() {
    styles_.clear();
    next_ = 0;
    std::apply([](auto&... queue) { (queue.clear(), ...); }, held_);
  }

 private:
  static constexpr std::size_t kQueues = 7;
  using Keys = std::vector<std::uint32_t>;
  using Hosting = std::vector<std::pair<std::uint32_t, records::NodeId>>;
  using Queues = std::tuple<Keys*, Keys*, Keys*, Keys*, Keys*, Keys*, Hosting*>;

  static Queues queues(Dispatcher& d) {
    tree::classes::ClassContext& cx = d.tree_.class_context();
    return {&d.tree_.dirty_nodes_mut(), &d.tree_.dirty_text_blocks_mut(), &d.flags_.pointer_events_dirty,
            &cx.pointer_events_changed, &cx.sticky_changed, &d.tree_.overlays().dirty_roots, &cx.hosting_requests};
  }
  static std::array<std::size_t, kQueues> lengths(const Queues& q) {
    return std::apply([](const auto*... queue) { return std::array<std::size_t, kQueues>{queue->size()...}; }, q);
  }
  static bool has_env_insets(const style::ComputedStyle& s) {
    const auto none = [](const std::array<std::uint8_t, 4>& a) {
      return std::ranges::all_of(a, [](std::uint8_t b) { return b == style::kNoEnvInset; });
    };
    return !none(s.padding_env_insets) || !none(s.margin_env_insets);
  }

  // One queue's held entries, in the order queued, and the first not yet
  // put back.
  template <class T>
  struct HeldQueue {
    std::vector<T> entries;
    std::size_t next = 0;
    // Takes the queue's entries from `from` on off it.
    void take(std::vector<T>& queue, std::size_t from) {
      if (queue.size() == from) return;
      entries.assign(queue.begin() + static_cast<std::ptrdiff_t>(from), queue.end());
      queue.resize(from);
    }
    void put_back(std::vector<T>& queue, std::uint32_t n) {
      if (n == 0) return;
      if (n == 1) {
        queue.push_back(entries[next++]);
        return;
      }
      const auto at = entries.begin() + static_cast<std::ptrdiff_t>(next);
      queue.insert(queue.end(), at, at + n);
      next += n;
    }
    void clear() {
      entries.clear();
      next = 0;
    }
  };
  // What one style queued: its entries in each queue and its steps of the
  // text epoch.
  struct Held {
    std::array<std::uint32_t, kQueues> counts{};
    std::uint32_t epoch_steps = 0;
  };

  template <std::size_t... I>
  void take_all(const Queues& q, std::index_sequence<I...>) {
    (std::get<I>(held_).take(*std::get<I>(q), base_[I]), ...);
  }
  template <std::size_t... I>
  void put_all(const Queues& q, const Held& held, std::index_sequence<I...>) {
    (std::get<I>(held_).put_back(*std::get<I>(q), held.counts[I]), ...);
  }

  std::tuple<HeldQueue<std::uint32_t>, HeldQueue<std::uint32_t>, HeldQueue<std::uint32_t>, HeldQueue<std::uint32_t>,
             HeldQueue<std::uint32_t>, HeldQueue<std::uint32_t>, HeldQueue<std::pair<std::uint32_t, records::NodeId>>>
      held_;
  // The queues' lengths before the run's styles and after the last of them
  // so far, and the text epoch before them.
  std::array<std::size_t, kQueues> base_{};
  std::array<std::size_t, kQueues> last_{};
  std::uint32_t epoch_ = 0;
  std::vector<Held> styles_;
  std::size_t next_ = 0;
};

namespace {

// A native call's id, after its work was released; none for another
// command (a call-ready mark carries no call).
std::optional<std::uint32_t> release_native_call(messages::OpRecord& command) {
  auto* call = command.get_if<messages::CoreCall>();
  if (call == nullptr || call->kind == messages::CoreCallKind::MarkCallReady) return std::nullopt;
  call->call.reset();
  call->run.reset();
  return static_cast<std::uint32_t>(call->operand);
}

using Payload = decltype(messages::OpRecord::payload);

// Which alternatives of a command's payload own something to release.
template <std::size_t... I>
constexpr std::array<bool, sizeof...(I)> owning_payloads(std::index_sequence<I...>) {
  return {!std::is_trivially_destructible_v<std::variant_alternative_t<I, Payload>>...};
}
constexpr auto kOwningPayloads = owning_payloads(std::make_index_sequence<std::variant_size_v<Payload>>{});
static_assert(std::is_trivially_destructible_v<messages::CreateElement>);

// Applies the command where it lies in the buffer. What it still owns
// afterwards is released at once, as a command moved out of the buffer
// was released at the end of its application; the records that own
// nothing (the element, insert and remove commands) are left as they are
// for the buffer to drop with their block.
OpResult apply_one(Dispatcher& dispatcher, messages::OpRecord& command, HostFilter* filter) {
  OpResult result;
  if (filter == nullptr || !reaches_host_filter(command) ||
      (!filter->engaged() && !concerns_application_node(command))) {
    result = dispatcher.apply_op_in_place(command);
  } else {
    HostOpOutcome outcome = filter->filter(command);
    switch (outcome.kind) {
      case HostOpOutcome::Kind::Apply:
        result = outcome.command ? dispatcher.apply_op(std::move(*outcome.command))
                                 : dispatcher.apply_op_in_place(command);
        break;
      case HostOpOutcome::Kind::Handled: result = {}; break;
      case HostOpOutcome::Kind::Failed: result = std::unexpected(outcome.error); break;
    }
  }
  if (kOwningPayloads[command.payload.index()]) command.payload.emplace<messages::CreateElement>();
  return result;
}

// A run of plain commands (views made, styles set, children inserted at
// the end) applied by kind: the views it makes are made as the run is
// read, then the plain styles of those views are set, ahead of the
// insertions queued before them, which then follow in their order. A batch
// of many small boxes (a view, a style and an insertion each) so runs the
// code of one kind many times in a row instead of all three in turn for
// each box, and keeps more of it in the instruction cache.
//
// The result is that of plain order. A view made ahead changes only what
// the other commands of the run never read: its own new node and layout
// node (the ids and slots are taken in the same order either way, since
// nothing else in a run takes one), the id table's entry of an id that no
// command of the run before it names, and the dispatcher's counts. So the
// run admits:
//   - a CreateElement only of a view whose making cannot fail
//     (`Dispatcher::create_ahead`): its failure, logged or fatal, would
//     come after the commands before it;
//   - a SetStyle or InsertChild only when every node it names exists when
//     the run reaches it, before anything of the run is applied: a node
//     made later in the run would exist ahead of its time;
//   - an InsertChild only at the end of the children, of a child with no
//     parent and no children, and while the run's insertions cannot reach
//     the depth limit (the chains above the parents and the insertions'
//     count bound every depth the run makes): a fatal TooDeep would stop
//     the batch before views already made;
//   - through an engaged host filter, only a style or an insertion that
//     the filter passes as it came (`HostFilter::passes`), which it answers
//     from its own records: the run changes none of them, so its answers
//     are those of plain order;
//   - nothing while a text is deferred or an overlay is anchored by id
//     (`Dispatcher::creates_may_run_ahead`).
// Any other command ends the run and is applied in its place.
//
// A style is applied ahead only while every style of the run before it
// was (so the styles keep their order among themselves), only when it is
// of a view made in the run that no insertion of the run before it names
// (as parent or child: the node is then still alone, as it is at the
// style's place), and only when it takes the short path of a plain style
// (`HeldStyleWork`, which also keeps what it queued apart until the style's
// place is reached). Any other style stays in its place, and so do the
// run's styles after it.
class CreatesAhead {
 public:
  // The most commands a run reads ahead: enough for the code of a kind to
  // stay in the cache, few enough for the nodes made to stay in the data
  // cache until their styles and insertions reach them.
  static constexpr std::size_t kRunCommands = 256;

  CreatesAhead(Dispatcher& dispatcher, HostFilter* filter) : dispatcher_(dispatcher), filter_(filter) {}

  // Whether the command reached belongs to a run: one the filter, if
  // engaged, was asked about as the run was read and passes.
  bool in_run() const { return in_run_; }

  // Whether the command was applied ahead (it is then counted already). A
  // style's queued work goes back to the queues here, at its place, and
  // what its payload still holds is released.
  bool made_ahead(messages::OpRecord& command) {
    if (next_made_ != made_.size() && made_[next_made_] == &command) {
      ++next_made_;
      return true;
    }
    if (next_styled_ == styled_.size() || styled_[next_styled_] != &command) return false;
    ++next_styled_;
    held_.put_back(dispatcher_);
    command.payload.emplace<messages::CreateElement>();
    return true;
  }

  // Before `reached`, at `at`, is applied: once the last run is over, reads
  // the next one from there and makes its views. A position that is not the
  // record's own (the buffer grew under the batch) reads no run.
  void reach(const messages::OpRecord& reached, messages::OpList::iterator at, messages::OpList::iterator end,
             BatchCounters& counters, BatchOutcome& outcome) {
    if (left_ != 0) {
      --left_;
      in_run_ = true;
      return;
    }
    in_run_ = false;
    if (!made_.empty()) {
      made_.clear();
      made_nodes_.clear();
      styled_.clear();
      held_.clear();
    }
    next_made_ = 0;
    next_styled_ = 0;
    // Most commands of a usual turn start no run: they are told apart by
    // their kind before anything else is asked.
    if (!starts_run(reached) || at == end || &*at != &reached || !dispatcher_.creates_may_run_ahead()) return;
    // An engaged filter sees the styles and insertions first; the run takes
    // only those it passes as they came, which it answers from its own
    // records, so that a view made ahead cannot change its answer.
    const HostFilter* filter = filter_ != nullptr && filter_->engaged() ? filter_ : nullptr;
    const tree::ElementTree& tree = dispatcher_.tree();
    std::uint64_t inserts = 0;
    std::uint64_t deepest = 0;
    std::uint32_t last_parent = layout::kNoNode;
    unnamed_from_ = 0;
    bool styles_ahead = true;
    std::size_t read = 0;
    for (; at != end && read < kRunCommands; ++at, ++read) {
      messages::OpRecord& command = *at;
      if (const auto* create = std::get_if<messages::CreateElement>(&command.payload)) {
        if (!dispatcher_.create_ahead(*create)) break;
        counters.tree_changed = true;
        counted(counters, outcome);
        made_.push_back(&command);
        made_nodes_.push_back(create->node);
      } else if (const auto* style = std::get_if<messages::SetStyle>(&command.payload)) {
        if (!tree.find(style->node) || (filter && !filter->passes(command))) break;
        styles_ahead = styles_ahead && made_alone(style->node);
        if (styles_ahead) styled_.push_back(&command);
      } else if (const auto* insert = std::get_if<messages::InsertChild>(&command.payload)) {
        if (insert->anchor_present == 1) break;
        const std::optional<std::uint32_t> parent = tree.find(insert->parent);
        const std::optional<std::uint32_t> child = tree.find(insert->child);
        if (!parent || !child || (filter && !filter->passes(command))) break;
        const tree::ElementNode& c = tree.element(*child);
        if (c.parent != layout::kNoNode || !c.children.empty()) break;
        if (*parent != last_parent) {
          last_parent = *parent;
          std::uint64_t chain = 0;
          for (std::uint32_t k = *parent; k != layout::kNoNode && chain <= kMaxDepth; k = tree.element(k).parent) {
            ++chain;
          }
          deepest = std::max(deepest, chain);
        }
        ++inserts;
        if (deepest + 2 * inserts > kMaxDepth) break;
        named(insert->child);
        named(insert->parent);
      } else {
        break;
      }
    }
    // The styles after the views, each kind's code run for all of them in
    // turn; the first that is not applied ahead keeps the rest in place.
    if (!styled_.empty()) held_.start(dispatcher_);
    for (std::size_t i = 0; i < styled_.size(); ++i) {
      messages::OpRecord& command = *styled_[i];
      if (!held_.apply_ahead(dispatcher_, std::get<messages::SetStyle>(command.payload))) {
        styled_.resize(i);
        break;
      }
      counted(counters, outcome);
    }
    held_.hold(dispatcher_);
    // The command at `at` is the run's first; the rest follow.
    left_ = read == 0 ? 0 : read - 1;
    in_run_ = read != 0;
  }

 private:
  // The kinds a run takes.
  static bool starts_run(const messages::OpRecord& command) {
    const auto& p = command.payload;
    return std::holds_alternative<messages::CreateElement>(p) || std::holds_alternative<messages::SetStyle>(p) ||
           std::holds_alternative<messages::InsertChild>(p);
  }

  static void counted(BatchCounters& counters, BatchOutcome& outcome) {
    ++counters.applied;
    ++outcome.applied;
  }

  // Where the view made in the run lies among those made, searched from the
  // last made back to the first that no insertion read so far names; none
  // when it is not among them.
  std::optional<std::size_t> unnamed_made(records::NodeId node) const {
    for (std::size_t i = made_nodes_.size(); i > unnamed_from_; --i) {
      if (made_nodes_[i - 1] == node) return i - 1;
    }
    return std::nullopt;
  }
  // Whether the node is a view made in the run that no insertion read so
  // far names.
  bool made_alone(records::NodeId node) const { return unnamed_made(node).has_value(); }
  // An insertion names the node: it and the views made before it are no
  // longer alone for the styles read after it.
  void named(records::NodeId node) {
    if (const std::optional<std::size_t> i = unnamed_made(node)) unnamed_from_ = *i + 1;
  }

  Dispatcher& dispatcher_;
  HostFilter* filter_;
  // The commands applied ahead in the current run, views made and styles
  // set, each kind in order, and the next of each to come.
  std::vector<const messages::OpRecord*> made_;
  std::vector<messages::OpRecord*> styled_;
  std::size_t next_made_ = 0;
  std::size_t next_styled_ = 0;
  // The views made in the current run, in order, and how many of the first
  // of them an insertion read so far may name.
  std::vector<records::NodeId> made_nodes_;
  std::size_t unnamed_from_ = 0;
  // What the styles applied ahead queued.
  HeldStyleWork held_;
  // The commands of the current run still to come after the one reached.
  std::size_t left_ = 0;
  // Whether the command reached is one of the current run's.
  bool in_run_ = false;
};

}  // namespace

BatchOutcome apply_batch(Dispatcher& dispatcher, messages::OpList& ops, BatchCounters& counters,
                         HostFilter* filter) {
  BatchOutcome outcome;
  outcome.taken = ops.size();
  // Each block of commands applied leaves the buffer at once, so the
  // tree's records made from a long buffer reuse its storage.
  CreatesAhead ahead(dispatcher, filter);
  // In step with the records `consume` hands over, for the runs to read
  // ahead from; it is always past the block being consumed once that
  // block's last record is reached, so no freed block is read.
  messages::OpList::iterator at = ops.begin();
  const messages::OpList::iterator end = ops.end();
  auto next = ops.consume([&](messages::OpRecord& command) {
    ahead.reach(command, at, end, counters, outcome);
    ++at;
    if (ahead.made_ahead(command)) return true;
    if (changes_tree(command.tag())) counters.tree_changed = true;
    ++counters.applied;
    // A run's styles and insertions are the filter's to pass as they came:
    // it answered for them as the run was read, and nothing since changed
    // its answer.
    OpResult result = apply_one(dispatcher, command, ahead.in_run() ? nullptr : filter);
    if (result) {
      ++outcome.applied;
      return true;
    }
    if (is_fatal(result.error())) {
      outcome.fatal = result.error();
      outcome.fatal_message = commands::fatal_message(result.error());
      return false;
    }
    ++outcome.failed;
    QEL_ERROR(kBatchLogTarget, fmt::runtime(kInvalidOpLog), to_string(result.error()));
    return true;
  });
  // The commands not applied are released here, with what they own; the
  // native calls among them first, so their callers can be answered.
  if (outcome.fatal) {
    for (; next != ops.end(); ++next) {
      if (std::optional<std::uint32_t> id = release_native_call(*next)) outcome.dropped_calls.push_back(*id);
    }
  }
  // What a fatal command left is destroyed; the kept blocks stay for the
  // next batches.
  ops.clear();
  return outcome;
}

}  // namespace qel_core::commands
