// Reading the files a person picked, for the picker's answer: each chosen
// path becomes an entry with its file name, its MIME type (by its
// extension), its size, its modification time and its contents. A file
// over the pick's size limit is not read and is marked so. Blocking file
// reads on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::services {

// The Windows file time of 1970-01-01 (100 ns units since 1601-01-01).
inline constexpr std::uint64_t kUnixEpochFileTime = 116'444'736'000'000'000ull;

// The most bytes of one picked file that a file pick reads: a pick's own
// `maxSize` below it holds, any larger one (and none) is this.
inline constexpr std::uint64_t kPickByteCap = 536'870'912;  // 512 MiB
std::uint64_t pick_byte_cap(std::optional<std::uint64_t> max_size);

// The entries of the picked paths, in their order, at most `limit` of them
// (at least one).
std::vector<executor::PickedEntry> read_picked_files(std::vector<std::string> paths, std::uint32_t limit,
                                                     std::optional<std::uint64_t> max_size);

}  // namespace qel_core::services
