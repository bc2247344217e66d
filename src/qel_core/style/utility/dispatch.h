// Utility dispatch: the base of a class token into declarations. It tries,
// in a fixed order, an arbitrary font-feature property, a rewrite of rem
// values for a root font size other than 16, the static utilities, the
// functional utilities of the prefix table with their negative forms, and
// the bare utilities that stand for a functional utility with its default
// value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/style/utility/declaration.h"
#include "qel_core/style/utility/theme.h"

namespace qel_core::style::utility {

// Nothing when the text is not a utility.
std::optional<Declarations> compile_utility(const UtilityTheme& theme, std::string_view text);

// The fixed utility names: nothing, or their declarations (empty for the
// accepted names that set nothing).
std::optional<Declarations> static_utility(std::string_view name);
// How many names static_utility knows.
size_t static_utility_count();

// Every rem number in text (outside quotes) as pixels at the given root
// font size: p-[1.5rem] at 20 becomes p-[30px].
std::string rewrite_rem(std::string_view text, float rem);

// A functional utility of the prefix table; negative when the class began
// with "-". accepted: a row's handler took the value; its declarations are
// then nothing only when they set a property that cannot be negative to a
// negative number.
struct PrefixMatch {
  bool accepted = false;
  std::optional<Declarations> declarations;
};
PrefixMatch lookup_prefix(const UtilityTheme& theme, std::string_view text, bool negative);

// The handler of one prefix row: the value after the prefix and its "-".
using UtilityHandler = std::optional<Declarations> (*)(const UtilityTheme& theme,
                                                       std::string_view value, bool negative);

struct PrefixEntry {
  std::string_view prefix;
  UtilityHandler handler;
};

// The table in its order (151 rows), and whether a prefix accepts a "-".
std::span<const PrefixEntry> prefix_rows();
bool accepts_negative(std::string_view prefix);

}  // namespace qel_core::style::utility
