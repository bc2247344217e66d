#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "qel_core/messages/prop_value.h"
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
// read, ahead of the styles and insertions queued before them, which then
// follow in their order. A batch of many small boxes (a view, a style and
// an insertion each) so runs the code of one kind many times in a row
// instead of all three in turn for each box, and keeps more of it in the
// instruction cache.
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

  // Whether the command was applied ahead (it is then counted already).
  bool made_ahead(const messages::OpRecord& command) {
    if (next_ == made_.size() || made_[next_] != &command) return false;
    ++next_;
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
    made_.clear();
    next_ = 0;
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
    std::size_t read = 0;
    for (; at != end && read < kRunCommands; ++at, ++read) {
      messages::OpRecord& command = *at;
      if (const auto* create = std::get_if<messages::CreateElement>(&command.payload)) {
        if (!dispatcher_.create_ahead(*create)) break;
        counters.tree_changed = true;
        ++counters.applied;
        ++outcome.applied;
        made_.push_back(&command);
      } else if (const auto* style = std::get_if<messages::SetStyle>(&command.payload)) {
        if (!tree.find(style->node) || (filter && !filter->passes(command))) break;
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
      } else {
        break;
      }
    }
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

  Dispatcher& dispatcher_;
  HostFilter* filter_;
  // The commands made ahead in the current run, in order, and the next of
  // them to come.
  std::vector<const messages::OpRecord*> made_;
  std::size_t next_ = 0;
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
