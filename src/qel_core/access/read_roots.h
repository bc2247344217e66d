// The roots under which `capabilities.fs.read` lets the runtime load local
// files for the application (images, media). A file must be granted by the
// manifest and, when the running package's header carries capabilities, by
// those too, so the roots are resolved for each. Resolved once per runtime,
// on first use; engine thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_roots.h"

namespace qel_core::access {

// The `fs.read` pattern lists of the manifest and of the package header.
struct ReadPatterns {
  std::vector<std::string> manifest;
  std::optional<std::vector<std::string>> package;
};

struct ReadRoots {
  std::vector<std::string> manifest;
  std::optional<std::vector<std::string>> package;  // none without package capabilities
  friend bool operator==(const ReadRoots&, const ReadRoots&) = default;
};

// Each pattern in order; "/" stands for every local drive root; patterns
// that do not resolve grant nothing. Not enabled: nothing, without looking.
ReadRoots resolve_read_roots(const ReadPatterns& patterns, std::string_view data_dir,
                             const access::RuntimeDirectories& directories, bool enabled);

// The read roots of a runtime's grants: the manifest's `fs.read` and, when
// the package names capabilities, the package's; none under grants that
// allow everything. `${dataDir}` stands for `data_dir` (none: such a root
// grants nothing).
ReadRoots read_roots_of(const GrantScope& grants, const RuntimeDirectories& directories,
                        std::string_view data_dir);

// The pattern expanded, in normal form, and canonicalised as far as it
// exists.
std::optional<std::string> resolve_root_pattern(const access::RuntimeDirectories& directories,
                                                std::string_view data_dir, std::string_view pattern);

}  // namespace qel_core::access
