// Version texts read as (major, minor, patch), for comparing the version a
// package needs with this runtime's. Reading never fails: what is not a
// number counts 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_package::version {

struct Triple {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  friend bool operator==(const Triple&, const Triple&) = default;
  friend auto operator<=>(const Triple&, const Triple&) = default;
};

// The text up to its first "-" or "+" (a pre-release or build part is
// ignored), split at "."; the first three fields count, missing ones are 0.
// A field is its decimal value when it is all digits and fits in 64 bits,
// else 0 (so is an empty field).
Triple parse_triple(std::string_view text);

}  // namespace qel_package::version
