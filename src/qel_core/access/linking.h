// The links an application claims in its manifest: URL schemes that open
// it (`"schemes"`) and web links it opens instead of the browser
// (`"links"`, a host with the paths it claims), and the launch record that
// a second start hands to the running instance. The reader is lenient: an
// entry it cannot accept is left out with a warning that says why; it never
// fails the manifest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::access {

// A claimed web link. `host` is a lower-case ASCII domain (non-ASCII labels
// in Punycode), or "*." and one for its subdomains; `paths` are decoded,
// begin with "/" and may end with one "*" (a prefix); empty means every
// path of the host.
struct LinkRule {
  std::string host;
  std::vector<std::string> paths;
  friend bool operator==(const LinkRule&, const LinkRule&) = default;
};

struct Linking {
  std::vector<std::string> schemes;  // lower-cased, each once, manifest order
  std::vector<LinkRule> links;       // each host once, manifest order
  friend bool operator==(const Linking&, const Linking&) = default;
};

struct LinkingResult {
  Linking linking;
  // Those of `schemes` first, then those of `links`, each in manifest order.
  std::vector<std::string> warnings;
};

inline constexpr size_t kMaxLinkPathBytes = 16384;

// Reads `schemes` and `links` of a manifest object; any other value, or an
// object without them, gives an empty record and no warnings.
LinkingResult parse_linking(const qel_util::JsonValue& manifest);

// Whether an ASCII host has at most 253 bytes, two labels at least, a last
// label with a letter, and labels of 1 to 63 letters, digits and "-" that
// neither begin nor end with "-".
bool host_labels_valid(std::string_view host);

// A launch's command line and working directory (empty when not known), as
// the second start of a single-instance app hands them over.
struct LaunchArgs {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const LaunchArgs&, const LaunchArgs&) = default;
};

// {"args": [...], "cwd": "..."}.
qel_util::JsonValue launch_args_to_json(const LaunchArgs& args);
// None unless the value is an object whose `args` is an array of strings;
// `cwd` is the `cwd` string, else empty.
std::optional<LaunchArgs> launch_args_from_json(const qel_util::JsonValue& value);

}  // namespace qel_core::access
