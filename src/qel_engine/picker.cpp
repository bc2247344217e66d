/*
 * Turns queued paths into file records, reading metadata first so that the size can rule out a
 * file before it is opened. Both public readers share next_record, which consumes paths until one
 * yields a record; they differ in whether unreadable files are logged. The image reader then
 * settles type and dimensions, and keeps pulling records until one is an image.
 */
#include "qel_engine/picker.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "qel_core/image/clipboard.h"
#include "qel_core/net/mime.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_engine::picker {

namespace {

namespace fs = std::filesystem;

struct Metadata {
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ms;
};

// On failure the error code is set as well, so the caller has a reason to log. A directory raises
// no error by itself, so one is assigned to it here.
std::optional<Metadata> read_metadata(const fs::path& path, std::error_code& error) {
  const fs::file_status status = fs::status(path, error);
  if (error) return std::nullopt;
  if (fs::is_directory(status)) {
    error = std::make_error_code(std::errc::is_a_directory);
    return std::nullopt;
  }
  Metadata out;
  out.size = fs::file_size(path, error);
  if (error) return std::nullopt;
  // A separate error code keeps a missing write time from failing the whole file; modified_ms just
  // stays absent.
  std::error_code time_error;
  const fs::file_time_type written = fs::last_write_time(path, time_error);
  if (!time_error) {
    // The file clock may count from its own epoch, so the time is converted to the system clock
    // first. The result is in milliseconds since the Unix epoch.
    const auto since_epoch = fs::file_time_type::clock::to_sys(written).time_since_epoch();
    out.modified_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  }
  return out;
}

// The whole file, or the error's text.
std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // The extra parentheses around the first iterator matter: without them this line would declare a
  // function. Reading runs to the end of the file, so the byte count can differ from the size in
  // the metadata if the file changes in between.
  std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> name_of(const fs::path& path) {
  const fs::path name = path.filename();
  // A path that ends in a separator has an empty filename and so yields no name.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return qel_util::utf::utf8_lossy(name.native());
}

void warn_unreadable(std::string_view path, std::string_view error) {
  QEL_WARN(kLogTarget, fmt::runtime(kCannotRead), path, error);
}

enum class Reading { Logged, Silent };

// The next path that reads as a record, with its bytes or (over the limit)
// without; failures are logged or dropped by `reading`.
std::optional<PickedFileRecord> next_record(PathQueue& paths, std::uint64_t limit, Reading reading) {
  // Each path is taken off the queue before it is examined, so a failing one is not tried again by
  // a later call.
  while (std::optional<std::string> next = paths.next()) {
    const fs::path path(*next);
    std::error_code error;
    std::optional<Metadata> meta = read_metadata(path, error);
    if (!meta) {
      if (reading == Reading::Logged) warn_unreadable(*next, error.message());
      continue;
    }
    std::optional<std::string> name = name_of(path);
    // A path without a usable name is dropped without a log line, even when `reading` asks for
    // logging.
    if (!name) continue;
    PickedFileRecord record;
    record.name = std::move(*name);
    record.size = meta->size;
    record.modified_ms = meta->modified_ms;
    // A file of exactly the limit is still read. This warning appears in both modes, since
    // `reading` governs only failures.
    if (meta->size > limit) {
      QEL_WARN(kLogTarget, fmt::runtime(kNotRead), record.name, limit);
      // An empty vector instead of a null pointer, so a record from this function can have its
      // bytes dereferenced whether or not they were read.
      record.bytes = std::make_shared<const std::vector<std::uint8_t>>();
      record.not_read = true;
      record.refused_size = meta->size;
      return record;
    }
    std::string read_error;
    std::optional<std::vector<std::uint8_t>> bytes = read_whole(path, read_error);
    if (!bytes) {
      if (reading == Reading::Logged) warn_unreadable(*next, read_error);
      continue;
    }
    record.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    return record;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PickedFileRecord> next_picked_file(PathQueue& paths, std::uint64_t limit) {
  return next_record(paths, limit, Reading::Logged);
}

// Values already in the record are kept: the type is filled only when empty, and the size is
// probed only when either dimension is 0. A null byte pointer is treated as an empty file.
bool complete_picked_image(PickedFileRecord& record) {
  const std::span<const std::uint8_t> bytes = record.bytes ? std::span<const std::uint8_t>(*record.bytes)
                                                           : std::span<const std::uint8_t>();
  if (record.mime.empty()) {
    std::optional<std::string_view> sniffed = qel_core::image::sniff_image_type(bytes);
    record.mime = std::string(sniffed ? *sniffed : qel_core::mime::type_for_path(record.name));
  }
  if (record.width == 0 || record.height == 0) {
    if (std::optional<qel_core::image::SniffedImage> image = qel_core::image::sniff_image(bytes)) {
      record.width = image->width;
      record.height = image->height;
    }
  }
  // The type alone decides. An image whose dimensions could not be probed still passes, with width
  // and height unchanged.
  return record.mime.starts_with("image/");
}

std::optional<PickedFileRecord> next_picked_image(PathQueue& paths, std::uint64_t limit) {
  // The limit is the only thing checked before the contents are loaded, so a file that turns out
  // not to be an image has been read in full before it is dropped.
  while (std::optional<PickedFileRecord> record = next_record(paths, limit, Reading::Silent)) {
    // An unread image keeps the type its name gives; its bytes are not there
    // to sniff or probe.
    if (record->not_read) {
      record->mime = std::string(qel_core::mime::type_for_path(record->name));
      // With no bytes to consult, an oversized image whose name does not map to an image type is
      // skipped. One that is returned has width and height 0.
      if (record->mime.starts_with("image/")) return record;
      continue;
    }
    if (complete_picked_image(*record)) return record;
  }
  return std::nullopt;
}

}  // namespace qel_engine::picker
