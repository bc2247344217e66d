// TreeError: the one error of every element tree command. The op batch logs
// the recoverable ones and stops the app on the fatal ones.
#pragma once

#include <cstdint>
#include <string>

namespace qel_core::commands {

enum class TreeErrorKind : std::uint8_t {
  UnknownNode,
  DuplicateNode,
  NotAChild,
  BadAnchor,
  Cycle,
  TooManyNodes,
  TooDeep,
  IdOutOfRange,
};

// The deepest chain of nested elements, root included.
inline constexpr std::uint64_t kMaxDepth = 1024;

inline constexpr const char* kInvalidOpLog = "invalid op: {}";
inline constexpr const char* kTooManyNodesFatal = "the app created more than {} nodes and was stopped";
inline constexpr const char* kTooDeepFatal = "the app nested views more than {} deep and was stopped";
inline constexpr const char* kIdOutOfRangeFatal = "the app sent an invalid op ({}) and was stopped";

struct TreeError {
  TreeErrorKind kind = TreeErrorKind::UnknownNode;
  // A node id for most kinds; the limit for TooManyNodes and TooDeep.
  std::uint64_t payload = 0;

  friend bool operator==(const TreeError&, const TreeError&) = default;
};

inline TreeError unknown_node(std::uint32_t id) { return {TreeErrorKind::UnknownNode, id}; }
inline TreeError duplicate_node(std::uint32_t id) { return {TreeErrorKind::DuplicateNode, id}; }
inline TreeError not_a_child(std::uint32_t id) { return {TreeErrorKind::NotAChild, id}; }
inline TreeError bad_anchor(std::uint32_t id) { return {TreeErrorKind::BadAnchor, id}; }
inline TreeError cycle(std::uint32_t id) { return {TreeErrorKind::Cycle, id}; }
inline TreeError too_many_nodes(std::uint64_t limit) { return {TreeErrorKind::TooManyNodes, limit}; }
inline TreeError too_deep() { return {TreeErrorKind::TooDeep, kMaxDepth}; }
inline TreeError id_out_of_range(std::uint32_t id) { return {TreeErrorKind::IdOutOfRange, id}; }

const char* kind_name(TreeErrorKind kind);
// "UnknownNode(42)".
std::string to_string(const TreeError& error);
// The variant name, then the payload on its own line indented by four
// spaces and followed by a comma, then the closing parenthesis.
std::string to_pretty_string(const TreeError& error);
// TooManyNodes, TooDeep and IdOutOfRange stop the app.
bool is_fatal(const TreeError& error);
// The message the app is stopped with; empty for a recoverable error.
std::string fatal_message(const TreeError& error);

}  // namespace qel_core::commands
