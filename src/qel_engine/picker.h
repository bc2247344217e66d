// Picked files read into records for the script: the readers the picker
// service runs, one path at a time, on the thread that takes the dialog's
// answer. Both readers share one byte limit: a file larger than the limit
// comes back as a record without bytes, with its size and the "not read"
// flag, and is never opened (an image picker's photo library can hold
// files of any size, so images are held to the same limit as files).
//
// Log target `qel_engine::picker`: a file whose metadata or bytes cannot be
// read is logged and skipped; the next path is tried.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_engine::picker {

inline constexpr std::string_view kLogTarget = "qel_engine::picker";
inline constexpr std::string_view kCannotRead = "cannot read the picked {}: {}";
inline constexpr std::string_view kNotRead = "the picked {} is not read: larger than {} bytes";

struct PickedFileRecord {
  // The path's last component, lossy for names that are not UTF-8.
  std::string name;
  // Empty while not known.
  std::string mime;
  // Shared so that the record can cross to the engine thread.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  bool not_read = false;
  // The refused size, only for a record that was not read.
  std::optional<std::uint64_t> refused_size;
  // From the file's metadata, absent when it could not be read.
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> modified_ms;
  // Probed for images; 0 when unknown.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The paths of a picker's answer, consumed front to back.
class PathQueue {
 public:
  explicit PathQueue(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::optional<std::string> next() {
    if (at_ == paths_.size()) return std::nullopt;
    return std::move(paths_[at_++]);
  }

 private:
  std::vector<std::string> paths_;
  std::size_t at_ = 0;
};

// The next readable path as a record with its bytes (or, over the limit,
// without them) and an empty MIME type; none when the paths are used up.
std::optional<PickedFileRecord> next_picked_file(PathQueue& paths, std::uint64_t limit);

// The next readable image as a record with its MIME type and pixel size;
// a file that is not an image is skipped, one over the limit comes back
// unread as from next_picked_file.
std::optional<PickedFileRecord> next_picked_image(PathQueue& paths, std::uint64_t limit);

// Fills an empty MIME type (from the bytes when they name an image format,
// else from the name's extension) and probes an image's width and height.
// False when the record is not an image (the image reader skips it).
bool complete_picked_image(PickedFileRecord& record);

}  // namespace qel_engine::picker
