// The theme provider hook: the component library's reader of theme texts,
// which the engine hands to the core (its `uiTheme` reader, the built-in
// scroll bars' theme) and which the script's theme functions call.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/tokens/tokens.h"

namespace qel_core::tokens {

// A theme a provider made: its token record and the warnings about the
// parts of the text it refused.
struct ProvidedTheme {
  std::shared_ptr<const Tokens> tokens;
  std::vector<std::string> warnings;
};

// Optional theme text in (none: the provider's default theme); the theme,
// or the message of why the text is no theme, out.
using ThemeProviderHook = std::function<std::expected<ProvidedTheme, std::string>(std::optional<std::string_view> theme)>;

}  // namespace qel_core::tokens
