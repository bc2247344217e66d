// Finishing the pickers' results before they reach the script: the list is
// cut to the requested number, files over the size limit lose their bytes
// and are marked, each file gets a bare file name and a MIME type, and each
// picked image gets its pixel size and a file name whose extension matches
// its type.
//
// Log target `qel_core::services::picker`: one warning for each file over
// the limit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::services::picker {

inline constexpr std::string_view kLogTarget = "qel_core::services::picker";
inline constexpr std::string_view kNotRead = "the picked {} is not read: larger than {} bytes";
// The name of a file whose name has no last piece, and the stem of an image
// whose name has none.
inline constexpr std::string_view kFileName = "file";
inline constexpr std::string_view kImageStem = "image";

// The most bytes of one picked file that reach the script: a file pick's
// own `maxSize` below it holds, any larger one (and none) is this.
inline constexpr std::uint64_t kSizeCeiling = 536'870'912;  // 512 MiB
std::uint64_t effective_limit(std::optional<std::uint64_t> max_size);

// What the script asked for: the result limit and, for files, `maxSize`.
using Request = std::variant<executor::ImagePickerOptions, executor::FilePickerOptions>;

// The image path for image requests, the file path otherwise.
std::vector<executor::PickedEntry> finish_results(const Request& request,
                                                  std::vector<executor::PickedEntry> list);
std::vector<executor::PickedEntry> finish_files(std::uint32_t limit, std::optional<std::uint64_t> max_size,
                                                std::vector<executor::PickedEntry> list);
std::vector<executor::PickedEntry> finish_images(std::uint32_t limit, std::vector<executor::PickedEntry> list);
// Type, pixel size and name of one image record.
void finish_image(executor::PickedEntry& record);

// The type of a byte string from its leading bytes: BMP, GIF, AVIF, HEIC,
// JPEG, PNG, TIFF and WebP; none for anything else.
std::optional<std::string_view> sniff_type(std::span<const std::uint8_t> bytes);

// The last piece of `name` split at "/" and "\" (picked names are names,
// not paths, and a platform may send either separator).
std::string_view last_piece(std::string_view name);

}  // namespace qel_core::services::picker
