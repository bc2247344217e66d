// Root templates of the file capabilities ("${dataDir}/notes", "/srv/media"):
// their validation (shared by the manifest reader and the run-time check),
// their resolution into native paths through the host placeholders, the
// expansion of a script's path, the lexical containment test, the
// per-runtime cache of canonical roots, and the canonicalisation that
// tolerates a path whose end does not exist yet.
//
// Paths follow the POSIX rules of this platform: "/" is the one root and
// separator, components compare byte for byte.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/system/service_registry.h"

namespace qel_core::access {

// The runtime's directories that patterns may name; absent ones make their
// patterns grant nothing.
struct RuntimeDirectories {
  std::optional<std::string> plugin;
  std::optional<std::string> home;
  std::optional<std::string> cache;
};

inline constexpr std::string_view kHomeShorthand = "use ${homeDir} for the native home directory";
inline constexpr std::string_view kBadRootTemplate =
    "filesystem roots must use valid host placeholders and contain no traversal";
inline constexpr std::string_view kAnchorUnavailable = "host anchor {} unavailable";
inline constexpr std::string_view kNoRelativeAnchor = "host application directory unavailable for relative filesystem root";
inline constexpr std::string_view kLeavesAnchor = "filesystem root `{}` leaves its anchor";
// A root template that stands for every local drive.
inline constexpr std::string_view kEveryDriveRoot = "/";

// Whether the template may stand in `capabilities.fs`: no home shorthand
// ("~", "$HOME" ... alone or before a separator), no NUL or "*", a leading
// placeholder only among the four and followed by nothing or "/", no other
// "${", and no ".." component ("/" and "\" both separate here, so a
// template written for another platform is judged the same). The message
// of the first rule that fails.
std::expected<void, std::string> check_root_template(std::string_view root_template);

// The template as a native path: validated, its placeholder replaced by its
// directory (which must be present and absolute: "host anchor ${x}
// unavailable"), a relative template anchored at the host application
// directory, and the rest joined component by component ("." skipped).
std::expected<std::string, std::string> resolve_root_template(const RuntimeDirectories& directories,
                                                              std::string_view root_template,
                                                              std::string_view data_dir);

// A script's path as a native path: one that does not begin with "${" is
// taken unchanged; one that does is resolved as a root template, and where
// that fails only for ".." pieces after "/" (and the placeholder alone
// resolves) the pieces are appended as written, so that the confined open
// judges them. The message of the template's failure otherwise.
std::expected<std::string, std::string> expand_placeholders(const RuntimeDirectories& directories,
                                                            std::string_view path, std::string_view data_dir);

// The path beneath `root`, its components joined by "/" ("" when the path
// is the root): both walked component by component ("." and repeated
// separators skipped), each root component equal byte for byte to the
// path's. None when the root is not a whole-component prefix of the path
// (so /data is a root of /data/x but not of /database or /Data/x), and
// when a relative root meets an absolute path.
std::optional<std::string> strip_root(std::string_view path, std::string_view root);

// One resolved root: the native path made from the template and its
// canonical form.
struct ResolvedRoot {
  std::string resolved;
  std::string canonical;
};

// Canonical forms of resolved roots, by resolved path, for one runtime;
// none marks a root whose canonicalisation failed. Entries are added on
// first use and kept (also failures) for the runtime's life.
struct RootCache {
  std::map<std::string, std::optional<std::string>, std::less<>> canonical;
};
std::shared_ptr<RootCache> root_cache_of(system::ServiceRegistry& registry);

// The template resolved and canonicalised through the cache; none for a
// template that does not resolve or a root that cannot be canonicalised
// (such a root is skipped).
std::optional<ResolvedRoot> resolve_root(RootCache& cache, const RuntimeDirectories& directories,
                                         std::string_view data_dir, std::string_view root_template);

inline constexpr std::string_view kNotAbsoluteOrClimbing =
    "filesystem paths must be absolute and contain no parent traversal";
inline constexpr std::string_view kInvalidFilesystemPath = "invalid filesystem path";

// The one form in which a path is compared with the file grants, also for
// a path that does not exist yet: the canonical form of its nearest
// existing ancestor (links resolved) followed by the missing names as
// written. A relative path or one with a ".." component is refused before
// the disk is touched; a failure other than a missing path is the
// operating system's error text. Nothing on disk changes.
std::expected<std::string, std::string> resolve_absolute_path(std::string_view path);

// The same, none on any failure.
std::optional<std::string> canonicalize_existing(std::string_view path);

}  // namespace qel_core::access
