// The first step of every file operation, on its worker thread: the
// granted root of a `CheckedPath` opened as a directory handle and the path
// beneath it that the confined resolver (os/files/beneath.h) then walks, so
// that no step may leave the root. Also the error of a failed operation,
// which names the path as its messages show it, never a host directory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "os/files/beneath.h"
#include "qel_core/access/fs_check.h"
#include "qel_core/system/service_error.h"

namespace qel_core::fs {

struct OpenedRoot {
  os::files::Dir root;
  // Beneath `root`; "." for the root itself.
  std::string relative;
};

// Opens the first candidate root that exists (links followed). A root
// that exists but cannot be opened is remembered and the search goes on;
// with none opened, that first failure, or in write mode the first
// candidate's root made with its missing parents, or else NotFound. With
// `follow_final` false the final component is kept aside while the rest is
// resolved, so that the operation acts on a final link itself.
std::expected<OpenedRoot, os::files::IoError> open_under_root(const access::CheckedPath& target, bool follow_final);

// The folder the path names, opened beneath its root (links followed
// without leaving it) as a handle of its own; a root that does not exist is
// NotFound and is not made.
std::expected<os::files::Dir, os::files::IoError> open_folder(const access::CheckedPath& target);

// What the path names, found beneath its root now (the final link followed
// with `follow_final`): a ".." or a link that leads out of the root fails
// with kOutsideRoot. For the services that hand a granted path to the
// platform, which acts on it by name: they go on only where this finds the
// path inside its root.
std::expected<os::files::Stat, os::files::IoError> stat_under_root(const access::CheckedPath& target,
                                                                   bool follow_final);

// The Error "cannot <operation> `<display>`: <system error text>" with
// `code` (when the failure's kind has one), `syscall` and `path` (the
// script's text), in that order.
system::ServiceError io_error_with_path(const access::CheckedPath& target, std::string_view operation,
                                        std::string_view syscall, const os::files::IoError& error);

}  // namespace qel_core::fs
