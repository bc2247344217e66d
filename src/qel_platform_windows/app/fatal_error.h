// A failure that stops the application, shown to the person: logged at
// error level first, then shown in a modal message box without an owner,
// captioned "qel", with the error icon.
#pragma once

#include <string_view>

namespace qel_platform_windows::app {

inline constexpr std::u16string_view kFatalErrorCaption = u"qel";

void show_fatal_error(std::string_view message);

}  // namespace qel_platform_windows::app
