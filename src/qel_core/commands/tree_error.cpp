#include "qel_core/commands/tree_error.h"

#include <fmt/format.h>

namespace qel_core::commands {

const char* kind_name(TreeErrorKind kind) {
  switch (kind) {
    case TreeErrorKind::UnknownNode: return "UnknownNode";
    case TreeErrorKind::DuplicateNode: return "DuplicateNode";
    case TreeErrorKind::NotAChild: return "NotAChild";
    case TreeErrorKind::BadAnchor: return "BadAnchor";
    case TreeErrorKind::Cycle: return "Cycle";
    case TreeErrorKind::TooManyNodes: return "TooManyNodes";
    case TreeErrorKind::TooDeep: return "TooDeep";
    case TreeErrorKind::IdOutOfRange: return "IdOutOfRange";
  }
  return "UnknownNode";
}

std::string to_string(const TreeError& error) {
  return fmt::format("{}({})", kind_name(error.kind), error.payload);
}

std::string to_pretty_string(const TreeError& error) {
  return fmt::format("{}(\n    {},\n)", kind_name(error.kind), error.payload);
}

bool is_fatal(const TreeError& error) {
  return error.kind == TreeErrorKind::TooManyNodes || error.kind == TreeErrorKind::TooDeep ||
         error.kind == TreeErrorKind::IdOutOfRange;
}

std::string fatal_message(const TreeError& error) {
  switch (error.kind) {
    case TreeErrorKind::TooManyNodes: return fmt::format(fmt::runtime(kTooManyNodesFatal), error.payload);
    case TreeErrorKind::TooDeep: return fmt::format(fmt::runtime(kTooDeepFatal), error.payload);
    case TreeErrorKind::IdOutOfRange: return fmt::format(fmt::runtime(kIdOutOfRangeFatal), to_string(error));
    default: return {};
  }
}

}  // namespace qel_core::commands
