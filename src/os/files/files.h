// Files of the operating system: canonical paths and the roots of the local
// drives, the first operations of the confined file access beneath a root.
//
// Paths are byte strings, UTF-8 by convention and not validated. Failures
// carry the errno value, a kind that callers branch on, and the message
// "strerror text (os error N)".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace os::files {

inline constexpr std::string_view kOutsideRoot = "a path led outside of the filesystem";

enum class IoErrorKind : uint8_t { NotFound, PermissionDenied, NotADirectory, InvalidInput, Other };

struct IoError {
  int errno_value = 0;
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;
  friend bool operator==(const IoError&, const IoError&) = default;
};

// The error of an errno value, with its kind and message.
IoError io_error(int errno_value);

// The absolute path with every symbolic link, "." and ".." resolved; the
// path must exist. An empty path or one holding NUL is invalid input.
std::expected<std::string, IoError> canonicalize(std::string_view path);

// The roots of the machine's local drives: {"/"}.
std::vector<std::string> local_drive_roots();

}  // namespace os::files
