#include "qel_core/commands/batch.h"

#include <fmt/format.h>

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
    OpResult result = apply_one(dispatcher, command, filter);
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
