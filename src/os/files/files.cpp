#include "os/files/files.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace os::files {

namespace {

constexpr std::string_view kRootDrive = "/";

IoErrorKind kind_of(int e) {
  switch (e) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EINVAL: return IoErrorKind::InvalidInput;
    default: return IoErrorKind::Other;
  }
}

}  // namespace

IoError io_error(int e) { return IoError{e, kind_of(e), fmt::format("{} (os error {})", std::strerror(e), e)}; }

std::expected<std::string, IoError> canonicalize(std::string_view path) {
  if (path.empty()) return std::unexpected(io_error(ENOENT));
  if (path.find('\0') != std::string_view::npos) return std::unexpected(io_error(EINVAL));
  std::string owned(path);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(owned.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(io_error(errno));
  return std::string(resolved.get());
}

std::vector<std::string> local_drive_roots() { return {std::string(kRootDrive)}; }

}  // namespace os::files
