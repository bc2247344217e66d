// The normal text form of a path.
#pragma once

#include <string>
#include <string_view>

namespace qel_core::path {

// The path with its components joined by single "/" and "." components
// dropped; ".." is kept (only canonicalisation may resolve it through
// links). An absolute path stays absolute; the empty path stays empty.
std::string normal_form(std::string_view path);

}  // namespace qel_core::path
