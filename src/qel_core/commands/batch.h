// The op batch: applies every queued command of the op buffer in order. A
// recoverable TreeError is logged and the batch goes on; a fatal one stops
// the batch, and the commands still queued are released unapplied.
//
// The op buffer is the engine's and keeps its blocks between batches (up
// to kKeptOpCapacity records' worth), so a steady stream of commands
// allocates nothing per command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/commands/dispatcher_fwd.h"
#include "qel_core/commands/host_filter.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/messages/op_list.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::commands {

// The log target of failed commands is the engine's: the batch is part of
// its turn.
inline constexpr const char* kBatchLogTarget = "qel_engine";

// An op buffer that grew past this many records' worth of blocks gives the
// rest back after the batch.
using messages::kKeptOpCapacity;

// What the batch keeps between batches.
struct BatchCounters {
  // Set by commands that change the tree's shape (CreateElement, CreateText,
  // RemoveChild): the engine collects the script's garbage when quiet.
  bool tree_changed = false;
  std::uint64_t applied = 0;  // every command taken, applied or not
};

struct BatchOutcome {
  std::size_t taken = 0;    // the commands the batch took
  std::size_t applied = 0;  // commands that succeeded
  std::size_t failed = 0;   // recoverable failures, each logged
  std::optional<TreeError> fatal;
  // The message the app is stopped with, when `fatal` is set.
  std::string fatal_message;
  // The call ids (0: nobody waits) of the native calls that a fatal command
  // kept from running, in command order; each is owed the answer
  // kStoppedBeforeCall.
  std::vector<std::uint32_t> dropped_calls;
};

// The answer of a native call that a fatal command kept from running, and
// its error kind.
inline constexpr const char* kStoppedBeforeCall = "the script stopped before the call ran";
inline constexpr std::uint32_t kStoppedBeforeCallKind = 2;

// Whether a command of this tag changes the tree's shape.
bool changes_tree(std::uint32_t tag);

// Consumes the commands: `ops` is empty afterwards, its blocks kept (at
// most kKeptOpCapacity records' worth). With a host filter, a command it serves
// (`reaches_host_filter`) goes through it first while it is engaged, or when
// it concerns the application node; its
// `Handled` counts as applied and its `Failed` as the dispatcher's error.
// After a fatal command the rest is released unapplied: a native call
// among them (a CoreCall that runs a call or spawns one) is released first
// and its id goes to `dropped_calls`.
BatchOutcome apply_batch(Dispatcher& dispatcher, messages::OpList& ops, BatchCounters& counters,
                         HostFilter* filter = nullptr);

}  // namespace qel_core::commands
