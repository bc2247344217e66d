// Which texts may name a program, and how the command a script gives
// becomes the path of one existing file: a bare name is searched along the
// runner's own PATH (the child's environment plays no part), an absolute
// path is checked as it is, and an asset program (`asset:/@<package>/<file>`)
// names a file the application ships. The same form check validates the
// manifest's `capabilities.process.execute` entries.
//
// Here PATH splits at ":", relative entries are skipped, and a bare name is
// tried exactly as written (no extensions are added).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/element/value_host.h"
#include "qel_core/system/service_error.h"
#include "os/unique_fd.h"

namespace qel_core::process {

inline constexpr std::string_view kNotGranted = "`{}` is not granted by capabilities.process.execute";
inline constexpr std::string_view kNotFoundOnPath = "executable `{}` was not found in the host PATH";
inline constexpr std::string_view kNotAFile = "executable is not a file";
inline constexpr std::string_view kPathUnset = "host PATH is unset";
inline constexpr std::string_view kRelativeWithSeparator = "use a bare executable name or an absolute path";
inline constexpr std::string_view kNotAnAssetProgram =
    "`{}` is not an asset program: run asset:/@<package>/<file> of a file the app ships";
inline constexpr std::string_view kAssetParent = "an asset program path may not contain `..`";
inline constexpr std::string_view kNoAssetPaths =
    "`{}` names a bundled file, and this host resolves no asset paths (run the packaged app)";
inline constexpr std::string_view kAssetsOverHttp =
    "`{}` names a bundled file, and in development the app's assets are served over HTTP: run the packaged app";
inline constexpr std::string_view kAppShipsNo = "the app ships no `{}`";

using access::is_executable_spec;

// The path must exist and, links followed, be a regular file: a directory
// (or a link that still names a link) is EACCES "executable is not a
// file". Answers the canonical path.
std::expected<std::string, system::ServiceError> check_executable_file(std::string_view path);

// The first PATH entry (absolute ones only, in order) holding `name` as a
// file; `path_text` is the runner's PATH, none when it is unset.
std::expected<std::string, system::ServiceError> search_path(std::string_view name,
                                                             const std::optional<std::string>& path_text);

// A program that is not an asset program: an absolute path is checked, a
// relative one with a separator refused, a bare name searched on PATH.
std::expected<std::string, system::ServiceError> resolve_program(std::string_view program,
                                                                 const std::optional<std::string>& path_text);

// An asset program (`asset:/@<package>/<file>`, the form and `..` checked
// first) as the canonical path of the regular file the application ships
// under one of its asset roots (with several roots, the first that holds
// the name); a link, a folder, a missing file or one whose real path leaves
// the roots is ENOENT "the app ships no ...".
std::expected<std::string, system::ServiceError> resolve_asset_program(std::string_view command,
                                                                       const element::AssetRoots& roots);

// A running package's asset program at `path` (resolve_asset_program's
// answer), opened and hashed through that descriptor, which is what then
// runs: a file that is not one of the package's is ENOENT "the app ships
// no ...", one whose bytes are not the signed ones the Error
// "{command}: the file is not the one its package signed".
std::expected<os::UniqueFd, system::ServiceError> open_signed_program(std::string_view command, const std::string& path,
                                                                      const element::AssetRoots& roots);

}  // namespace qel_core::process
