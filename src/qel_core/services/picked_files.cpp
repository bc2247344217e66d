#include "qel_core/services/picked_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "os/files/beneath.h"
#include "os/unique_fd.h"
#include "qel_core/net/mime.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_core::services {

namespace {

// The file time of a modification time, none before 1601.
std::optional<std::uint64_t> file_time_of(const struct timespec& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(time.tv_sec) * 10'000'000 + time.tv_nsec / 100;
  if (ticks < -static_cast<std::int64_t>(kUnixEpochFileTime)) return std::nullopt;
  return static_cast<std::uint64_t>(ticks + static_cast<std::int64_t>(kUnixEpochFileTime));
}

// At most `cap` + 1 bytes of the open file (one more than the cap shows
// that it is over it), or the error's text.
std::optional<std::vector<std::uint8_t>> read_bounded(int fd, std::uint64_t cap, std::string& error) {
  std::vector<std::uint8_t> out;
  constexpr std::size_t kChunk = 1 << 16;
  while (out.size() <= cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap + 1 - out.size()));
    const std::size_t at = out.size();
    out.resize(at + want);
    std::expected<std::size_t, os::files::IoError> got =
        os::files::read_some(fd, std::span(out.data() + at, want), kPickedFilesTarget);
    if (!got) {
      error = got.error().message;
      return std::nullopt;
    }
    out.resize(at + *got);
    if (*got == 0) break;
  }
  return out;
}

// The picked path opened once, everything read of it read through the one
// descriptor (so no file put in its place meanwhile is read instead), and
// its status: a named pipe does not block the open, and only a regular
// file is read.
std::expected<std::pair<os::UniqueFd, struct stat>, std::string> open_picked(const std::string& path) {
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(os::files::kNotRegularFile));
  return std::pair{std::move(fd), info};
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
    auto opened = open_picked(path);
    if (!opened) {
      if (files) QEL_WARN(kPickedFilesTarget, fmt::runtime(kCannotReadPicked), path, opened.error());
      continue;
    }
    const auto& [fd, status] = *opened;
    executor::PickedEntry entry;
    // The whole path: finishing keeps its last piece.
    entry.name = qel_util::utf::utf8_lossy(path);
    entry.modified = file_time_of(status.st_mtim);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > cap) {
      // Not read: the size its open descriptor reports says it is over.
      entry.size = size;
      entry.over_limit = true;
      QEL_WARN(picker::kLogTarget, fmt::runtime(picker::kNotRead), entry.name, cap);
    } else {
      // An unknown size reads at most one byte past the cap.
      std::string read_error;
      std::optional<std::vector<std::uint8_t>> bytes = read_bounded(fd.get(), cap, read_error);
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
