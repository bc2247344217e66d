// The fuzz targets as the seeds test sees them: each target's entry point
// (its LLVMFuzzerTestOneInput, renamed) and the folder of its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel_testing::fuzz {

struct SeededTarget {
  const char* name;
  int (*entry)(const std::uint8_t* data, std::size_t size);
  const char* seeds;
};

// Every target of the build, in the order cmake/fuzz.cmake met them
// (defined in the table it generates).
std::span<const SeededTarget> fuzz_targets();

}  // namespace qel_testing::fuzz
