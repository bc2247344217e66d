// The host filter of the op batch: a stage in front of the dispatcher for
// commands aimed at elements that are not plain elements (the host of a
// component, a slot target, the application node). The component runtime
// implements it; the batch only asks it, per command, whether it is engaged
// and, when it is (or when the command concerns the application node), what
// becomes of the command.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "qel_core/commands/tree_error.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::commands {

// What the filter answers for one command: apply a command (the one it
// was given, which the filter may have edited in place, or a replacement
// built for the element that really takes it), the command is handled, or
// it failed with a TreeError. A handled or failed command is consumed.
struct HostOpOutcome {
  enum class Kind : std::uint8_t { Apply, Handled, Failed };
  Kind kind = Kind::Handled;
  // Apply: the replacement; none applies the given command.
  std::optional<messages::OpRecord> command;
  TreeError error;

  // Out of line (batch.cpp): each builds, and may drop, a whole command,
  // which is large to compile in every file that includes the batch.
  static HostOpOutcome pass();
  static HostOpOutcome apply(messages::OpRecord command);
  static HostOpOutcome handled();
  static HostOpOutcome failed(TreeError error);
};

class HostFilter {
 public:
  virtual ~HostFilter() = default;
  // While engaged (a component host exists), every command goes through
  // the filter.
  virtual bool engaged() const = 0;
  // The command is the filter's to edit or consume; it is applied
  // afterwards only on a pass.
  virtual HostOpOutcome filter(messages::OpRecord& command) = 0;
  // Whether `filter` would pass the command as it came, reading only what
  // the filter keeps (never the element tree) and changing nothing. The op
  // batch's runs (batch.cpp) take a style or an insertion through an
  // engaged filter only then; false when unsure.
  virtual bool passes(const messages::OpRecord&) const { return false; }
};

// The event kinds of the application node that the filter serves: back
// presses, key commands and back progress.
inline constexpr std::uint8_t kBackPressEvent = 32;
inline constexpr std::uint8_t kNativeEvent = 47;
inline constexpr std::uint8_t kKeyCommandEvent = 49;
inline constexpr std::uint8_t kBackProgressEvent = 95;

// The commands a host filter serves: style, prop, listening, insert, remove
// and release. Every other command (a node made, a text set, a call, ...)
// it would pass as it came, so the op batch applies those without asking.
bool reaches_host_filter(const messages::OpRecord& command);

// Whether the command goes through the filter even while no component is
// mounted: the keymap (prop kind 103) or listening for a back press, a key
// command or back progress, on the application node.
bool concerns_application_node(const messages::OpRecord& command);

}  // namespace qel_core::commands
