/*
 * Rejects forbidden bytes anywhere first, then walks the segments left to right and returns the
 * first fault.
 */
#include "qel_util/relative_path.h"

namespace qel_util::relative_path {

std::optional<Fault> check(std::string_view path) {
  // The explicit length keeps the leading NUL in the set, which would otherwise be empty.
  if (path.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return Fault::ForbiddenCharacter;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty()) return Fault::EmptySegment;
    if (segment == "." || segment == "..") return Fault::DotSegment;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace qel_util::relative_path
