/*
 * Turns the text of a command into the canonical path of one existing regular file and, for a
 * package with digests, into an open descriptor whose bytes have been compared with them. Ordinary
 * programs go through resolve_program, which checks an absolute path directly or walks PATH; both
 * ways end in check_executable_file. Asset programs go through resolve_asset_program, whose answer
 * open_signed_program then takes as its `path`. Failures come back as ServiceError values, and no
 * state is kept between calls.
 */
#include "qel_core/process/executable.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_core/access/signed_files.h"

namespace qel_core::process {

namespace {

// The `@` is left out, so cutting this prefix from `asset:/@app/tool` leaves `@app/tool`, ready to
// be joined to a root.
constexpr std::string_view kAssetPrefix = "asset:/";

system::ServiceError io_failure(int errno_value) {
  return system::service_error_from_io(os::files::io_error(errno_value));
}

system::ServiceError missing_error(std::string_view format, std::string_view command) {
  system::ServiceError error = system::plain_error(system::ErrorKind::Error, fmt::format(fmt::runtime(format), command));
  system::set_error_prop(error, "code", "ENOENT");
  return error;
}

}  // namespace

std::expected<std::string, system::ServiceError> check_executable_file(std::string_view path) {
  const std::string owned(path);
  struct stat st {};
  // stat follows links, so a link to a regular file passes and a dangling one fails here with
  // ENOENT.
  if (::stat(owned.c_str(), &st) != 0) return std::unexpected(io_failure(errno));
  if (!S_ISREG(st.st_mode)) {
    system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::string(kNotAFile));
    system::set_error_prop(error, "code", "EACCES");
    return std::unexpected(std::move(error));
  }
  auto canonical = os::files::canonicalize(owned);
  if (!canonical) return std::unexpected(system::service_error_from_io(canonical.error()));
  return *canonical;
}

std::expected<std::string, system::ServiceError> search_path(std::string_view name,
                                                             const std::optional<std::string>& path_text) {
  auto not_found = [](std::string message) {
    system::ServiceError error = system::plain_error(system::ErrorKind::Error, std::move(message));
    system::set_error_prop(error, "code", "ENOENT");
    return std::unexpected(std::move(error));
  };
  // Unset and empty differ: an empty PATH goes through the loop as one empty entry and ends in the
  // not-found message.
  if (!path_text) return not_found(std::string(kPathUnset));
  std::string_view rest = *path_text;
  for (;;) {
    const size_t colon = rest.find(':');
    // At the last entry `colon` is npos and substr takes all that is left, so that entry is tried
    // before the break below.
    const std::string_view entry = rest.substr(0, colon);
    // Empty entries, as in `/a::/b`, fail this test too, although a shell would read them as the
    // current folder.
    if (entry.starts_with('/')) {
      std::string candidate(entry);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      if (auto found = check_executable_file(candidate)) return found;  // failed tries are dropped
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return not_found(fmt::format(fmt::runtime(kNotFoundOnPath), name));
}

std::expected<std::string, system::ServiceError> resolve_program(std::string_view program,
                                                                 const std::optional<std::string>& path_text) {
  if (program.starts_with('/')) return check_executable_file(program);
  if (program.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::string(kRelativeWithSeparator)));
  }
  return search_path(program, path_text);
}

std::expected<std::string, system::ServiceError> resolve_asset_program(std::string_view command,
                                                                       const element::AssetRoots& roots) {
  auto missing = [&](std::string_view format) { return std::unexpected(missing_error(format, command)); };
  // The caller must have seen the prefix already: substr throws on a command shorter than it.
  const std::string_view rest = command.substr(kAssetPrefix.size());
  if (rest.empty() || rest[0] != '@') {
    return std::unexpected(
        system::plain_error(system::ErrorKind::TypeError, fmt::format(fmt::runtime(kNotAnAssetProgram), command)));
  }
  // A plain text search, so `@app/a..b` is refused along with a real parent step.
  if (rest.find("..") != std::string_view::npos) {
    return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::string(kAssetParent)));
  }
  using Kind = element::AssetRoots::Kind;
  // Comes before the test for empty directories, since roots served over HTTP may list none and
  // would get the wrong message.
  if (roots.kind == Kind::Http) return missing(kAssetsOverHttp);
  if (roots.kind == Kind::None || roots.directories.empty()) return missing(kNoAssetPaths);
  auto joined = [&](const std::string& root) { return root + (root.ends_with('/') ? "" : "/") + std::string(rest); };
  // If no root holds the name, the last one stays the candidate and fails the lstat after the
  // loop.
  std::string candidate = joined(roots.directories.back());
  for (const std::string& root : roots.directories) {
    struct stat st {};
    // lstat counts a link as holding the name, so a link in an earlier root is refused below
    // instead of giving way to a later root.
    if (::lstat(joined(root).c_str(), &st) == 0) {
      candidate = joined(root);
      break;
    }
  }
  struct stat st {};
  if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return missing(kAppShipsNo);
  // lstat looks at the last component alone; a linked folder on the way shows up in the canonical
  // path.
  auto canonical = os::files::canonicalize(candidate);
  if (!canonical) return missing(kAppShipsNo);
  for (const std::string& root : roots.directories) {
    auto base = os::files::canonicalize(root);
    if (!base) continue;
    // The added slash keeps `/app/assets-old/x` out of the root `/app/assets`. The root `/` needs
    // its own test because `//` begins no canonical path.
    if (*base == "/" || canonical->starts_with(*base + "/")) return *canonical;
  }
  return missing(kAppShipsNo);
}

std::expected<os::UniqueFd, system::ServiceError> open_signed_program(std::string_view command, const std::string& path,
                                                                      const element::AssetRoots& roots) {
  const auto not_shipped = [&] { return std::unexpected(missing_error(kAppShipsNo, command)); };
  const access::SignedFolder& package = roots.package;
  if (!package.digests) return not_shipped();
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a pipe, which fstat then
  // refuses; O_NOFOLLOW fails on a link in the last component.
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return not_shipped();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return not_shipped();
  // Where the opened file lies, not where the path led a moment ago.
  const std::optional<std::string> relative = access::path_in_folder(fd.get(), package);
  if (!relative || !package.digests->contains(*relative)) return not_shipped();
  auto signed_bytes = access::is_signed_file(*package.digests, *relative, fd.get());
  if (!signed_bytes) return std::unexpected(io_failure(signed_bytes.error().errno_value));
  if (!*signed_bytes) {
    return std::unexpected(
        system::plain_error(system::ErrorKind::Error, fmt::format("{}: {}", command, access::kNotTheSignedFile)));
  }
  return fd;
}

}  // namespace qel_core::process
