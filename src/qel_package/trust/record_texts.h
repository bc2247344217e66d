// The expectations that the package and trust records' readers name in
// their invalid-type errors ("invalid type: integer `1`, expected a
// string"), and the nesting they allow.
#pragma once

#include <cstddef>
#include <string_view>

namespace qel_package::trust::record_texts {

inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";
inline constexpr std::string_view kU32 = "u32";

// Arrays and objects nested this deep, the record itself counting as the
// first level, fail with "recursion limit exceeded".
inline constexpr size_t kNestingLimit = 128;

}  // namespace qel_package::trust::record_texts
