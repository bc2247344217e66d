// The lexical rule for relative paths that name a file below a folder the
// runner owns (an application's assets, the files a package carries): a
// "/"-separated list of non-empty segments, none "." or "..", without NUL,
// backslash or ":" anywhere. So such a path names neither a parent, nor an
// absolute path (a leading "/" makes an empty first segment), nor a drive,
// and "a//b" or a final "/" is refused too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel_util::relative_path {

enum class Fault : uint8_t {
  EmptySegment,        // also the empty path, a leading or final "/"
  DotSegment,          // "." or ".."
  ForbiddenCharacter,  // NUL, "\" or ":"
};

// What is wrong with `path`, or nothing when it passes.
std::optional<Fault> check(std::string_view path);

}  // namespace qel_util::relative_path
