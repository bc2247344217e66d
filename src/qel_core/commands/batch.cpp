#include "qel_core/commands/batch.h"

#include <fmt/format.h>

#include <utility>

#include "qel_core/messages/prop_value.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace {

using op_record::OpTag;
using op_record::to_word;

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

HostOpOutcome HostOpOutcome::apply(op_record::OpRecord command) {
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

bool concerns_application_node(const op_record::OpRecord& command) {
  if (const auto* prop = command.get_if<op_record::SetNativeProp>()) {
    return prop->node == node_id::kRootNode && prop->value.kind == prop_value::to_byte(prop_value::PropKind::Keymap);
  }
  if (const auto* listen = command.get_if<op_record::SetEventListening>()) {
    return listen->node == node_id::kRootNode && (listen->event == kBackPressEvent ||
                                                  listen->event == kKeyCommandEvent ||
                                                  listen->event == kBackProgressEvent);
  }
  return false;
}

namespace {

OpResult apply_one(Dispatcher& dispatcher, op_record::OpRecord command, HostFilter* filter) {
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

BatchOutcome apply_batch(Dispatcher& dispatcher, std::vector<op_record::OpRecord>& ops, BatchCounters& counters,
                         HostFilter* filter) {
  BatchOutcome outcome;
  outcome.taken = ops.size();
  for (op_record::OpRecord& command : ops) {
    if (changes_tree(command.tag())) counters.tree_changed = true;
    ++counters.applied;
    OpResult result = apply_one(dispatcher, std::move(command), filter);
    if (result) {
      ++outcome.applied;
      continue;
    }
    if (is_fatal(result.error())) {
      outcome.fatal = result.error();
      outcome.fatal_message = commands::fatal_message(result.error());
      break;
    }
    ++outcome.failed;
    QEL_ERROR(kBatchLogTarget, fmt::runtime(kInvalidOpLog), to_string(result.error()));
  }
  // The commands not applied are released here, with what they own.
  ops.clear();
  if (ops.capacity() > kKeptOpCapacity) {
    std::vector<op_record::OpRecord> smaller;
    smaller.reserve(kKeptOpCapacity);
    ops.swap(smaller);
  }
  return outcome;
}

}  // namespace qel_core::commands
