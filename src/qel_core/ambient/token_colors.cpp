/*
 * Turns ambient state into plain values for host-drawn controls. token_color looks a name up in
 * the current theme and picks the colour for the scheme, and token_color_memo wraps it so the
 * result is recomputed when either changes. Failures of the ambient reads are passed on to the
 * caller.
 */
#include "qel_core/ambient/token_colors.h"

#include <utility>

#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/tokens/hex_text.h"

namespace qel_core::ambient {

std::expected<EnvironmentRead, reactive::Failure> read_environment() {
  std::expected<AmbientEnvironment, reactive::Failure> env = environment();
  if (!env) return std::unexpected(std::move(env.error()));
  return EnvironmentRead{env->os, env->platform_flags[kHostControlsFlagIndex]};
}

bool host_draws_controls(const EnvironmentRead& environment) {
  return (environment.platform == PlatformOs::Ios || environment.platform == PlatformOs::Android) &&
         (environment.host_controls & 1) != 0;
}

std::expected<qel_util::JsonValue, reactive::Failure> token_color(std::string_view name) {
  std::expected<ThemeTokensRef, reactive::Failure> tokens = current_tokens();
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  if (!*tokens || (*tokens)->colors.empty()) return qel_util::JsonValue();
  const std::optional<tokens::SchemeColors> colors = tokens::lookup(**tokens, name);
  if (!colors) return qel_util::JsonValue();
  // Read only once the token is found, so a memo of a missing token does not depend on the scheme.
  std::expected<bool, reactive::Failure> dark = property<bool>(Property::ColorScheme);
  if (!dark) return std::unexpected(std::move(dark.error()));
  // Index 0 is the light colour, 1 the dark one.
  return qel_util::JsonValue(tokens::hsla_hex_text((*colors)[*dark ? 1 : 0]));
}

reactive::ReactiveHandle token_color_memo(std::string name) {
  // The memo owns the name because it runs again after this call has returned.
  return reactive::create_typed_memo<qel_util::JsonValue>(
      [name = std::move(name)]() { return token_color(name); });
}

}  // namespace qel_core::ambient
