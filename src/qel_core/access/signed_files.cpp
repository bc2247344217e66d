/*
 * Compares files and bytes with the digests a package signed, and tells where an open file lies in
 * the package's folder. The path `path_in_folder` gives is relative to that folder, the form in
 * which the digests are keyed. File checks work on the open descriptor rather than a name, so a
 * rename between opening and checking cannot swap the file.
 */
#include "qel_core/access/signed_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "qel_core/access/fs_roots.h"
#include "qel_util/crypto.h"

namespace qel_core::access {

SignedFolder::SignedFolder(std::string folder, std::shared_ptr<const SignedDigests> digests)
    : folder(std::move(folder)), digests(std::move(digests)) {
  // The parameters have been moved from and hide the members of the same name, so the body must go
  // through `this->`.
  if (this->digests) canonical = canonicalize_existing(this->folder);
}

SignedFile signed_file_of(std::span<const uint8_t> bytes) {
  return SignedFile{qel_util::crypto::hex_lower(qel_util::crypto::sha256(bytes)), bytes.size()};
}

bool is_signed_bytes(const SignedDigests& digests, std::string_view relative, std::span<const uint8_t> bytes) {
  const auto digest = digests.find(std::string(relative));
  return digest != digests.end() && bytes.size() == digest->second.size &&
         qel_util::crypto::hex_lower(qel_util::crypto::sha256(bytes)) == digest->second.sha256;
}

std::expected<bool, os::files::IoError> is_signed_file(const SignedDigests& digests, std::string_view relative,
                                                       int fd) {
  const auto digest = digests.find(std::string(relative));
  // An unsigned path is an answer, not an error; the error side is left for failed system calls.
  if (digest == digests.end()) return false;
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(os::files::io_error(errno));
  if (static_cast<uint64_t>(info.st_size) != digest->second.size) return false;
  qel_util::crypto::Sha256Stream stream;
  std::array<uint8_t, 65536> piece;
  off_t at = 0;
  for (;;) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so a caller that
    // reads afterwards starts where it would have.
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os::files::io_error(errno));
    }
    if (n == 0) break;
    stream.update(std::span(piece).first(static_cast<size_t>(n)));
    at += n;
    // A file that grew since its size was read is not the signed one.
    if (static_cast<uint64_t>(at) > digest->second.size) return false;
  }
  // A file that shrank after `fstat` ends the loop early, with `at` below the signed size.
  return static_cast<uint64_t>(at) == digest->second.size &&
         qel_util::crypto::hex_lower(stream.digest()) == digest->second.sha256;
}

std::optional<std::string> path_in_folder(int fd, const SignedFolder& package) {
  if (!package.canonical) return std::nullopt;
  // The system names an open file by its path with links resolved, and
  // one whose name was removed or replaced since by its old path marked
  // " (deleted)": still the package's place, so still checked.
  std::array<char, 4096> link;
  const ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", fd).c_str(), link.data(), link.size());
  // `readlink` cuts a long path without an error, so a completely filled buffer is taken as cut
  // and gives none.
  if (n <= 0 || static_cast<size_t>(n) == link.size()) return std::nullopt;
  std::string_view file(link.data(), static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (file.ends_with(kDeleted)) file.remove_suffix(kDeleted.size());
  return strip_root(file, *package.canonical);
}

}  // namespace qel_core::access
