// The two texts a link shows for its target address: the head (scheme,
// user, host and port) and the tail (path, query and fragment). The texts
// are made safe to show (control, invisible and direction-changing
// characters appear as percent escapes) and the tail is shortened with an
// ellipsis so that the pair fits in 64 characters. Nothing is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

struct LinkDisplay {
  std::string head;
  std::string tail;
  friend bool operator==(const LinkDisplay&, const LinkDisplay&) = default;
};

// Characters (Unicode scalar values) of the head and tail together.
inline constexpr size_t kLinkDisplayBudget = 64;
// A shortened tail keeps at least this many characters besides "…".
inline constexpr size_t kLinkTailMinimum = 12;

// The parts of a target; none when it is empty after trimming.
std::optional<LinkDisplay> display_parts(std::string_view target);

}  // namespace qel_core::access
