#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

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

OpResult apply_one(Dispatcher& dispatcher, messages::OpRecord command, HostFilter* filter) {
  if (filter == nullptr || (!filter->engaged() && !concerns_application_node(command))) {
    return dispatcher.apply_op(std::move(command));
  }
  HostOpOutcome outcome = filter->filter(command);
  switch (outcome.kind) {
    case HostOpOutcome::Kind::Apply:
      return dispatcher.apply_op(outcome.command ? std::move(*outcome.command) : std::move(command));
    case HostOpOutcome::Kind::Handled: return {};
    case HostOpOutcome::Kind::Failed: break;
  }
  return std::unexpected(outcome.error);
}

}  // namespace

BatchOutcome apply_batch(Dispatcher& dispatcher, messages::OpList& ops, BatchCounters& counters,
                         HostFilter* filter) {
  BatchOutcome outcome;
  outcome.taken = ops.size();
  // Each block of commands applied leaves the buffer at once, so the
  // tree's records made from a long buffer reuse its storage.
  auto next = ops.consume([&](messages::OpRecord& command) {
    if (changes_tree(command.tag())) counters.tree_changed = true;
    ++counters.applied;
    OpResult result = apply_one(dispatcher, std::move(command), filter);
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
