/*
 * Runs each path operation in the same way: open the root, make the confined call through that
 * handle, and turn a failure into an error that names the script's path. The functions block and
 * share no state, so they belong on a worker thread. Creating a folder follows a final link; the
 * others ask for the link itself.
 */
#include "qel_core/fs/path_ops.h"

#include <vector>

#include "os/files/beneath.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_util/path_parts.h"
#include "qel_util/utf.h"

namespace qel_core::fs {

namespace {

using os::files::Dir;
using os::files::IoError;
using os::files::IoErrorKind;

bool is_directory(const Dir& root, std::string_view relative) {
  // A link that leads to a folder counts as one, and a failed lookup reads as no folder.
  auto found = os::files::stat_beneath(root, relative, true);
  return found && found->type == os::files::FileType::Directory;
}

bool no_components(std::string_view relative) { return relative.find_first_not_of("/.") == std::string_view::npos; }

// The folder and every missing one above it. A creation that fails because
// someone else made the folder first counts as done once it is a folder.
std::expected<void, IoError> make_tree(const Dir& root, std::string_view relative) {
  if (no_components(relative)) return {};
  // The deepest folder is tried first and the code climbs only on NotFound. For "a/b/c" with only
  // "a" present, this fails, the recursive call makes "a/b", and the second attempt below makes
  // "a/b/c". A tree that already exists costs one attempt and one lookup.
  auto made = os::files::make_dir_beneath(root, relative, false);
  if (made) return {};
  if (made.error().kind != IoErrorKind::NotFound) {
    // If something other than a folder holds the name, the first error is returned unchanged.
    if (is_directory(root, relative)) return {};
    return made;
  }
  const std::string parent = qel_util::path_parts::folder_of(relative);
  if (no_components(parent)) {
    // The parent is the root itself, which is open yet not found: it was
    // removed after it was opened, and cannot be made beneath itself.
    return std::unexpected(IoError{0, IoErrorKind::Other, std::string(kWholeTreeFailed)});
  }
  if (auto above = make_tree(root, parent); !above) return above;
  // Tried once more, not in a loop: if the parent vanishes again in between, the caller gets that
  // error.
  auto again = os::files::make_dir_beneath(root, relative, false);
  if (again || is_directory(root, relative)) return {};
  return again;
}

}  // namespace

std::expected<void, system::ServiceError> create_directory(const access::CheckedPath& target, bool recursive) {
  auto fail = [&](const IoError& error) { return std::unexpected(io_error_with_path(target, "create", "mkdir", error)); };
  auto opened = open_under_root(target, true);
  if (!opened) return fail(opened.error());
  // Only the recursive branch checks for a folder that is already there and counts it as success.
  auto made = recursive ? make_tree(opened->root, opened->relative)
                        : os::files::make_dir_beneath(opened->root, opened->relative, false);
  if (!made) return fail(made.error());
  return {};
}

std::expected<std::string, system::ServiceError> read_link_target(const access::CheckedPath& target) {
  auto fail = [&](const IoError& error) {
    return std::unexpected(io_error_with_path(target, "read link", "readlink", error));
  };
  // With true here, the link would be resolved first and the read would act on whatever it points
  // to.
  auto opened = open_under_root(target, false);
  if (!opened) return fail(opened.error());
  auto stored = os::files::read_link_beneath(opened->root, opened->relative);
  if (!stored) return fail(stored.error());
  // Returned as data, neither resolved nor checked against the grants; a
  // target that is not UTF-8 reads with U+FFFD for each bad sequence.
  return qel_util::utf::utf8_lossy(*stored);
}

bool path_exists(const access::CheckedPath& target) {
  auto opened = open_under_root(target, false);
  if (!opened) return false;
  return os::files::stat_beneath(opened->root, opened->relative, false).has_value();
}

std::expected<void, system::ServiceError> remove_path(const access::CheckedPath& target, bool directory) {
  const std::string_view syscall = directory ? "rmdir" : "unlink";
  auto fail = [&](const IoError& error) { return std::unexpected(io_error_with_path(target, "remove", syscall, error)); };
  // The final link stays unresolved, so removing a link leaves its target alone.
  auto opened = open_under_root(target, false);
  if (!opened) return fail(opened.error());
  auto removed = directory ? os::files::remove_dir_beneath(opened->root, opened->relative, false)
                           : os::files::remove_file_beneath(opened->root, opened->relative);
  if (!removed) return fail(removed.error());
  return {};
}

// The two paths may lie under different roots, so both handles stay open until the rename is done.
// The source is opened first: if that fails, no missing root has been made for the destination.
std::expected<void, system::ServiceError> rename_path(const access::CheckedPath& from, const access::CheckedPath& to) {
  auto fail = [&](const IoError& error) { return std::unexpected(io_error_with_path(from, "rename", "rename", error)); };
  auto source = open_under_root(from, false);
  if (!source) return fail(source.error());
  auto target = open_under_root(to, false);
  if (!target) return fail(target.error());
  using qel_util::path_parts::without_trailing_slashes;
  // A path may still end in a slash at this point; "new/" is passed on as "new", so that the last
  // part is a plain name.
  auto moved = os::files::rename_beneath(source->root, without_trailing_slashes(source->relative), target->root,
                                         without_trailing_slashes(target->relative));
  if (!moved) return fail(moved.error());
  return {};
}

}  // namespace qel_core::fs
