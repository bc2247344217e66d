// Reading the files a person picked, for the picker's answer: each chosen
// path (up to the request's limit) becomes a record with its name, size,
// modification time and contents, and the list is then finished for the
// script (services/picker/finish.h: names, types, image sizes, the size
// limit). A pick never reads a file over its size limit: such a file comes
// back marked, with its size and without bytes. A path that cannot be read
// is skipped, logged for a file pick; an image pick also skips what is not
// an image. Blocking file reads on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/services/picker/finish.h"

namespace qel_core::services {

inline constexpr std::string_view kPickedFilesTarget = "qel_core::services::picked_files";
inline constexpr std::string_view kCannotReadPicked = "cannot read the picked {}: {}";

// The Windows file time of 1970-01-01 (100 ns units since 1601-01-01).
inline constexpr std::uint64_t kUnixEpochFileTime = 116'444'736'000'000'000ull;

// The finished records of the picked paths, in their order.
std::vector<executor::PickedEntry> read_picked_files(std::vector<std::string> paths, const picker::Request& request);

}  // namespace qel_core::services
