#include "qel_core/services/picked_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "qel_core/net/mime.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_core::services {

namespace {

namespace fs = std::filesystem;

// The file time of a modification time, none before 1601.
std::optional<std::uint64_t> file_time_of(fs::file_time_type time) {
  const auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(time).time_since_epoch());
  const std::int64_t ticks = since_unix.count() / 100;
  if (ticks < -static_cast<std::int64_t>(kUnixEpochFileTime)) return std::nullopt;
  return static_cast<std::uint64_t>(ticks + static_cast<std::int64_t>(kUnixEpochFileTime));
}

// At most `cap` + 1 bytes of the file (one more than the cap shows that it
// is over it), or the error's text.
std::optional<std::vector<std::uint8_t>> read_bounded(const fs::path& path, std::uint64_t cap, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  constexpr std::size_t kChunk = 1 << 16;
  while (in && out.size() <= cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap + 1 - out.size()));
    const std::size_t at = out.size();
    out.resize(at + want);
    in.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(want));
    out.resize(at + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return out;
}

// An image pick answers images only: by the bytes, else by the name.
bool is_image(const executor::PickedEntry& entry) {
  if (entry.contents && picker::sniff_type(*entry.contents)) return true;
  const std::string_view name = picker::last_piece(entry.name);
  if (mime::image_type_for_name(name)) return true;
  return mime::for_picked_name(name).value_or("").starts_with("image/");
}

}  // namespace

std::vector<executor::PickedEntry> read_picked_files(std::vector<std::string> paths, const picker::Request& request) {
  const auto* files = std::get_if<executor::FilePickerOptions>(&request);
  const std::uint32_t limit = files ? files->limit : std::get<executor::ImagePickerOptions>(request).limit;
  // Images are held to the ceiling too: a photo library can hold files of
  // any size.
  const std::uint64_t cap = picker::effective_limit(files ? files->max_size : std::nullopt);
  const std::size_t keep = std::max<std::uint32_t>(limit, 1);
  std::vector<executor::PickedEntry> entries;
  entries.reserve(std::min(paths.size(), keep));
  for (std::string& path : paths) {
    if (entries.size() == keep) break;
    const fs::path file(path);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!error && fs::is_directory(status)) error = std::make_error_code(std::errc::is_a_directory);
    if (error) {
      if (files) QEL_WARN(kPickedFilesTarget, fmt::runtime(kCannotReadPicked), path, error.message());
      continue;
    }
    executor::PickedEntry entry;
    // The whole path: finishing keeps its last piece.
    entry.name = qel_util::utf::utf8_lossy(path);
    if (const fs::file_time_type modified = fs::last_write_time(file, error); !error) {
      entry.modified = file_time_of(modified);
    }
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error && size > cap) {
      // Not opened: the size alone says it is over.
      entry.size = size;
      entry.over_limit = true;
      QEL_WARN(picker::kLogTarget, fmt::runtime(picker::kNotRead), entry.name, cap);
    } else {
      // An unknown size reads at most one byte past the cap.
      std::string read_error;
      std::optional<std::vector<std::uint8_t>> bytes = read_bounded(file, cap, read_error);
      if (!bytes) {
        if (files) QEL_WARN(kPickedFilesTarget, fmt::runtime(kCannotReadPicked), path, read_error);
        continue;
      }
      entry.size = bytes->size();
      if (entry.size > cap) {
        // The size query failed and the read went past the cap: the bytes
        // read so far are dropped, for an image pick as for a file pick.
        entry.over_limit = true;
        QEL_WARN(picker::kLogTarget, fmt::runtime(picker::kNotRead), entry.name, cap);
      } else {
        entry.contents = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      }
    }
    if (!files && !is_image(entry)) continue;
    entry.path = std::move(path);
    entries.push_back(std::move(entry));
  }
  return picker::finish_results(request, std::move(entries));
}

}  // namespace qel_core::services
