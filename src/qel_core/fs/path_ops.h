// The one-step members of `fs/promises`: `mkdir`, `readlink`, `exists`,
// `unlink`, `rmdir` and `rename`. Each is one blocking step on another
// thread while one unit of `fs.pending` is held; the step resolves its
// paths beneath their roots and acts through the opened parent folder by
// name (os/files/beneath.h), never through a path string rebuilt after
// the check, so a component swapped for a link meanwhile cannot lead the
// action outside the root.
#pragma once

#include <expected>
#include <string>

#include "qel_core/access/fs_check.h"
#include "qel_core/fs/operation.h"

namespace qel_core::fs {

inline constexpr std::string_view kWholeTreeFailed = "failed to create whole tree";

// The blocking steps. Failures are built by `io_error_with_path` with the
// words "create"/"mkdir", "read link"/"readlink", "remove"/"unlink" or
// "rmdir", "rename"/"rename" (every rename failure names `from`).
std::expected<void, system::ServiceError> create_directory(const access::CheckedPath& target, bool recursive);
std::expected<std::string, system::ServiceError> read_link_target(const access::CheckedPath& target);
// Whether anything (a dangling link too) is at the path; any failure,
// a missing root included, is false and nothing is made.
bool path_exists(const access::CheckedPath& target);
std::expected<void, system::ServiceError> remove_path(const access::CheckedPath& target, bool directory);
std::expected<void, system::ServiceError> rename_path(const access::CheckedPath& from,
                                                      const access::CheckedPath& to);

}  // namespace qel_core::fs
