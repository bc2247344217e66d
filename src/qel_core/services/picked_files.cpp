#include "qel_core/services/picked_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

#include "qel_core/net/mime.h"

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

std::shared_ptr<const std::vector<std::uint8_t>> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return bytes;
}

}  // namespace

std::uint64_t pick_byte_cap(std::optional<std::uint64_t> max_size) {
  return max_size && *max_size < kPickByteCap ? *max_size : kPickByteCap;
}

std::vector<executor::PickedEntry> read_picked_files(std::vector<std::string> paths, std::uint32_t limit,
                                                     std::optional<std::uint64_t> max_size) {
  const std::size_t keep = std::max<std::uint32_t>(limit, 1);
  if (paths.size() > keep) paths.resize(keep);
  std::vector<executor::PickedEntry> entries;
  entries.reserve(paths.size());
  for (std::string& path : paths) {
    executor::PickedEntry entry;
    entry.name = fs::path(path).filename().string();
    entry.mime = std::string(mime::type_for_path(path));
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error) entry.size = size;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (!error) entry.modified = file_time_of(modified);
    if (max_size && entry.size > *max_size) {
      entry.over_limit = true;
    } else {
      entry.contents = read_whole(path);
      if (entry.contents) entry.size = entry.contents->size();
    }
    entry.path = std::move(path);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace qel_core::services
