/*
 * Turns a checked path into an open root handle and a path beneath it, which callers pass on to
 * the confined file calls. open_root does the search for all three entry points, which differ in
 * whether links are followed at the end and whether a missing root may be made. The rewriting of
 * links beforehand works on path text and only helps the confined calls accept more paths; it does
 * not replace their own walk from the handle.
 */
#include "qel_core/fs/open_under_root.h"

#include <optional>

#include <fmt/format.h>

namespace qel_core::fs {

namespace {

using os::files::IoError;
using os::files::IoErrorKind;

std::string joined(std::string_view root, std::string_view relative) {
  // The root itself gets no suffix; otherwise exactly one slash is ensured between the parts, so
  // "/" and "a" give "/a", not "//a".
  if (relative == "." || relative.empty()) return std::string(root);
  std::string out(root);
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return out;
}

// The relative path with links inside the root resolved as far as they
// exist (so an absolute link that stays inside becomes a path the confined
// resolver accepts); unchanged when that leads elsewhere or fails.
std::string resolved_relative(std::string_view root, std::string_view relative, bool follow_final) {
  std::string_view walked = relative;
  std::string_view kept;
  // For "a/link" the folder "a" is resolved and "link" kept aside; if "a" is a link to "b" in the
  // same root, the result is "b/link". A bare "link" resolves "." instead, which is the root.
  if (!follow_final && relative != ".") {
    const size_t slash = relative.rfind('/');
    kept = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    walked = slash == std::string_view::npos ? std::string_view(".") : relative.substr(0, slash);
  }
  std::optional<std::string> canonical = access::canonicalize_existing(joined(root, walked));
  if (!canonical) return std::string(relative);
  std::optional<std::string> inside = access::strip_root(*canonical, root);
  // The path goes back as it was written, so the confined call, not this function, decides what
  // becomes of it.
  if (!inside) return std::string(relative);
  std::string out = std::move(*inside);
  if (!kept.empty()) {
    // The rest is empty when the folder is the root; a slash added then would make the path
    // absolute.
    if (!out.empty()) out += '/';
    out += kept;
  }
  return out.empty() ? std::string(".") : out;
}

}  // namespace

// The one reader of a checked path's places.
class RootOpener {
 public:
  static const std::vector<access::PathCandidate>& candidates(const access::CheckedPath& path) {
    return path.candidates_;
  }
};

namespace {

// The first root that opens settles the choice. Later candidates are not tried even if the path
// turns out to be missing beneath it.
std::expected<OpenedRoot, IoError> open_root(const access::CheckedPath& target, bool follow_final, bool make_missing) {
  const std::vector<access::PathCandidate>& candidates = RootOpener::candidates(target);
  if (candidates.empty()) return std::unexpected(os::files::io_error_of_kind(IoErrorKind::NotFound));
  std::optional<IoError> first_failure;
  for (const access::PathCandidate& candidate : candidates) {
    auto opened = os::files::open_dir(candidate.root);
    if (opened) {
      return OpenedRoot{std::move(*opened), resolved_relative(candidate.root, candidate.relative, follow_final)};
    }
    // A missing root is passed over silently. With one root missing and the next one denied, the
    // denial is what gets reported, and no root is made even in write mode.
    if (opened.error().kind != IoErrorKind::NotFound && !first_failure) first_failure = std::move(opened.error());
  }
  if (first_failure) return std::unexpected(std::move(*first_failure));
  if (target.mode != access::FsMode::Write || !make_missing) {
    return std::unexpected(os::files::io_error_of_kind(IoErrorKind::NotFound));
  }
  // A write under a root that does not exist yet makes the root first.
  const access::PathCandidate& first = candidates.front();
  auto top = os::files::open_dir("/");
  if (!top) return std::unexpected(std::move(top.error()));
  // The folder is made beneath a handle on "/", so the path must be relative: "/srv/data" becomes
  // "srv/data", and a root of slashes alone becomes ".".
  const size_t name_start = first.root.find_first_not_of('/');
  const std::string_view below_top =
      name_start == std::string::npos ? std::string_view(".") : std::string_view(first.root).substr(name_start);
  if (auto made = os::files::make_dir_beneath(*top, below_top, true); !made) {
    return std::unexpected(std::move(made.error()));
  }
  auto opened = os::files::open_dir(first.root);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Links are not resolved here, since the root was missing during the search and had nothing
  // beneath it.
  return OpenedRoot{std::move(*opened), first.relative};
}

}  // namespace

// In write mode this can leave a newly made root behind even when the operation that follows
// fails.
std::expected<OpenedRoot, IoError> open_under_root(const access::CheckedPath& target, bool follow_final) {
  return open_root(target, follow_final, true);
}

std::expected<os::files::Dir, IoError> open_folder(const access::CheckedPath& target) {
  auto opened = open_root(target, true, false);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return os::files::open_dir_beneath(opened->root, opened->relative);
}

std::expected<os::files::Stat, IoError> stat_under_root(const access::CheckedPath& target, bool follow_final) {
  auto opened = open_root(target, follow_final, false);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The flag is needed in both calls: had the first one resolved a final link, this one would
  // describe the link's target whatever it was told.
  return os::files::stat_beneath(opened->root, opened->relative, follow_final);
}

system::ServiceError io_error_with_path(const access::CheckedPath& target, std::string_view operation,
                                        std::string_view syscall, const IoError& error) {
  system::ServiceError out = system::plain_error(
      system::ErrorKind::Error, fmt::format("cannot {} `{}`: {}", operation, target.display, error.message));
  if (std::optional<std::string_view> code = system::errno_code_of_io_error(error)) {
    system::set_error_prop(out, "code", std::string(*code));
  }
  system::set_error_prop(out, "syscall", std::string(syscall));
  system::set_error_prop(out, "path", target.script_path);
  return out;
}

}  // namespace qel_core::fs
