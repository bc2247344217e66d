// `Scrollbar.setTheme(theme)`: the application's one scroll-bar theme for
// every scroll view. A theme object is decoded at the call (later changes
// to the object do nothing); undefined, null or a missing argument clears
// the theme. The returned operation hands the core a request of kind 52
// with the library's view-scrollbar hook and the boxed theme (or none); the
// core keeps the pair and makes the built-in bars again.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/components/library/library.h"

namespace qel_base::scrollbar {

inline constexpr std::string_view kSetThemeCall = "Scrollbar.setTheme";
inline constexpr std::string_view kThemeArgument = "theme";

// A bad theme gives "Scrollbar.setTheme: `theme`: {the decoder's text}".
std::expected<qel_core::components::library::ModuleOperation, std::string> set_theme(
    std::span<const qel_core::decode::Input> arguments, qel_core::components::library::ViewScrollbarHook hook);

}  // namespace qel_base::scrollbar
