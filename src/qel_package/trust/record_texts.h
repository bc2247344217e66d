// The expectations that the trust records' readers name in their
// invalid-type errors ("invalid type: integer `1`, expected a string").
#pragma once

#include <string_view>

namespace qel_package::trust::record_texts {

inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";

}  // namespace qel_package::trust::record_texts
