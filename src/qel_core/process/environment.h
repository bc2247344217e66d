// The two filters over the host environment: what the script's
// `process.env` shows, and the whole environment a child process receives.
//
// The script sees the presentation-only variables of the built-in
// allow-list (how to format text and time, never who the user is or where
// the user's files live) and the names the manifest grants in
// `capabilities.process.env`. A child sees a fixed set of system variables
// that ordinary programs need (PATH, HOME, the temporary folders, LANG and
// every LC_ name) and the granted names. A name is granted when the main
// set lists it and, when there is a second set, that set lists it too.
// Names compare ignoring ASCII case everywhere; a pair that passes keeps
// the host's spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/access/capabilities.h"

namespace qel_core::process {

using EnvPair = std::pair<std::string, std::string>;

// The allow-list, one upper-case name a line, `#` comments; the child's
// fixed names live in code instead.
extern const std::string_view kEnvAllowList;

// The lines of a text: split at LF, one CR before an LF dropped.
std::vector<std::string_view> lines(std::string_view text);

// The next pair from `*index` on (host order) that the script may see;
// advances `*index` past it. None at the end.
std::optional<EnvPair> next_visible_env_var(const std::vector<EnvPair>& host, size_t* index,
                                            const access::GrantScope& grants);
std::optional<EnvPair> next_child_env_var(const std::vector<EnvPair>& host, size_t* index,
                                          const access::GrantScope& grants);

// Every pair of the host that the script may see, in host order.
std::vector<EnvPair> visible_environment(const std::vector<EnvPair>& host, const access::GrantScope& grants);
// A child's whole environment from a fresh snapshot of ours, host order.
std::vector<EnvPair> child_environment(const access::GrantScope& grants);
std::vector<EnvPair> child_environment_of(const std::vector<EnvPair>& host, const access::GrantScope& grants);

// Orders by name in byte order (a prefix first); of equal names the last
// one of the input stays.
void sort_env_pairs(std::vector<EnvPair>& pairs);

}  // namespace qel_core::process
