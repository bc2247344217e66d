// What host-drawn controls read of the ambient state: the platform and
// whether the host draws native controls, read once without subscribing,
// and a memo per theme token name whose value follows the theme tokens and
// the colour scheme, as the CSS hex text a native prop carries ("#RRGGBB",
// or "#RRGGBBAA" when not opaque), or null when the theme has no such
// token. Engine thread only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qel_core/ambient/ambient.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_core::ambient {

// The platform flag byte whose bit 0 says the host draws native mobile
// controls.
inline constexpr size_t kHostControlsFlagIndex = 1;

struct EnvironmentRead {
  PlatformOs platform = PlatformOs::Linux;
  uint8_t host_controls = 0;
};
// The two fields of the current environment, untracked; no environment:
// "the core sets the environment".
std::expected<EnvironmentRead, reactive::Failure> read_environment();
// Whether the host draws the platform's own controls: ios or android with
// bit 0 of the host-controls byte set.
bool host_draws_controls(const EnvironmentRead& environment);

// One run: reads the tokens and, when the token exists, the colour scheme
// (both tracked). No tokens signal: "the core sets the tokens"; no
// environment: "the core sets the environment before components run".
std::expected<qel_util::JsonValue, reactive::Failure> token_color(std::string_view name);

// A memo of `token_color(name)` under the current owner (a JsonValue).
reactive::ReactiveHandle token_color_memo(std::string name);

}  // namespace qel_core::ambient
