// The files of a running package: only the paths it signed serve, each
// with the SHA-256 its header names, checked each time a file is read
// (asset requests, images and fonts, programs started from the assets and
// the file operations' reads of its folder), so that a file changed on
// the disk during the run is refused, never taken for the package's own.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/files/files.h"

namespace qel_core::access {

inline constexpr std::string_view kNotTheSignedFile = "the file is not the one its package signed";

// What the package signed for one of its files: the SHA-256 (64 lower-case
// hex digits) and the size in bytes, which is compared first, so that a
// file of another size is refused before a byte of it is read.
struct SignedFile {
  std::string sha256;
  uint64_t size = 0;
  friend bool operator==(const SignedFile&, const SignedFile&) = default;
};

// Paths beneath the package's assets folder ("img/a.png") to what the
// package signed for them.
using SignedDigests = std::map<std::string, SignedFile>;

// The folder the running package's files are served from, with their
// digests; without digests nothing is checked.
struct SignedFolder {
  SignedFolder() = default;
  // Resolves the folder's links once, here: every later check compares
  // with that form.
  SignedFolder(std::string folder, std::shared_ptr<const SignedDigests> digests);
  std::string folder;
  // `folder` with links resolved when this was made (see
  // `canonicalize_existing`); none without digests or when it could not
  // be told.
  std::optional<std::string> canonical;
  std::shared_ptr<const SignedDigests> digests;
};

// What a package signs for a file of these bytes.
SignedFile signed_file_of(std::span<const uint8_t> bytes);

// Whether `bytes` are what the package signed at `relative` (a path that
// is not one of its files never is).
bool is_signed_bytes(const SignedDigests& digests, std::string_view relative, std::span<const uint8_t> bytes);

// The same for the open file `fd`, read from its start in pieces once its
// size is the signed one.
std::expected<bool, os::files::IoError> is_signed_file(const SignedDigests& digests, std::string_view relative,
                                                       int fd);

// Where the open file `fd` lies beneath the package's folder (both with
// links resolved), also after its name was removed or replaced: its path
// there, none when it lies elsewhere or its place cannot be told.
std::optional<std::string> path_in_folder(int fd, const SignedFolder& package);

}  // namespace qel_core::access
