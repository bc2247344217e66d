// Reports a failure that stops the start-up: logged at error level first,
// then shown in a modal message box titled "qel" with the error icon.
#pragma once

#include <string_view>

namespace runner {

inline constexpr std::string_view kErrorLogTarget = "qel_platform_windows::app";
inline constexpr std::u16string_view kErrorBoxTitle = u"qel";

void show_error(std::string_view message);

}  // namespace runner
