#include "os/env/env.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "os/env/user_folders.h"
#include "qel_util/utf.h"
#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace os::env {
namespace {

std::atomic<bool> g_folder_mapping{true};
// 0: no version set by a test.
std::atomic<uint64_t> g_test_os_version{0};

// The Windows folder variables and the folder each stands for while unset
// (user_folders.h holds the rules).
struct FolderMapping {
  std::string_view windows_name;
  std::optional<std::filesystem::path> (*folder)();
};

constexpr FolderMapping kFolderMappings[] = {
    {"APPDATA", &config_home},
    {"LOCALAPPDATA", &data_home},
    // Consulted only while USERPROFILE is unset or empty: HOME, then.
    {"USERPROFILE", &home_folder},
};

Read classify(std::string value) {
  if (value.empty()) return Read{};
  // Well-formed UTF-8 is exactly what converts to UTF-16; checking it needs
  // no converted copy.
  const bool unicode = qel_util::utf::is_valid_utf8(value);
  return Read{unicode ? ReadKind::value : ReadKind::not_unicode, std::move(value)};
}

}  // namespace

std::optional<std::string> get_raw(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Read get(std::string_view name) {
  Read read = classify(get_raw(name).value_or(std::string()));
  if (read.kind != ReadKind::absent || !folder_mapping()) return read;
  for (const auto& mapping : kFolderMappings) {
    if (mapping.windows_name != name) continue;
    if (auto folder = mapping.folder()) return classify(folder->string());
  }
  return read;
}

void set_folder_mapping(bool enabled) { g_folder_mapping.store(enabled, std::memory_order_relaxed); }
bool folder_mapping() { return g_folder_mapping.load(std::memory_order_relaxed); }

void remove_before_threads(std::string_view name) {
  const std::string key(name);
  if (thread_count() > 1) {
    qel_util::invariant_stop(fmt::format("cannot remove {}: other threads are running", key));
  }
  if (::unsetenv(key.c_str()) != 0) {
    qel_util::invariant_stop(fmt::format("cannot remove {}: {}", key, std::strerror(errno)));
  }
}

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return path.string();
}

void name_thread(std::string_view full_name) { qel_util::thread::set_current_name(full_name); }

std::string thread_name() { return qel_util::thread::current_name(); }

size_t thread_count() {
  std::error_code ec;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return ec ? 0 : count;
}

uint64_t os_version() {
  if (const uint64_t set = g_test_os_version.load(std::memory_order_relaxed); set != 0) return set;
  uint32_t build = kDefaultWindowsBuild;
  if (const Read read = get(kWindowsBuildVariable); read.has_value()) {
    uint32_t parsed = 0;
    const char* end = read.value.data() + read.value.size();
    const auto [ptr, ec] = std::from_chars(read.value.data(), end, parsed);
    if (ec == std::errc() && ptr == end && parsed != 0) build = parsed;
  }
  return pack_os_version(build, kWindowsMajorVersion);
}

void set_os_version_for_testing(std::optional<uint64_t> version) {
  g_test_os_version.store(version.value_or(0), std::memory_order_relaxed);
}

namespace {
// The set count plus one; 0: none set.
std::atomic<uint64_t> g_test_processor_count{0};
}  // namespace

uint32_t processor_count() {
  if (const uint64_t set = g_test_processor_count.load(std::memory_order_relaxed); set != 0) {
    return static_cast<uint32_t>(set - 1);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 0;
}

void set_processor_count_for_testing(std::optional<uint32_t> count) {
  g_test_processor_count.store(count ? uint64_t{*count} + 1 : 0, std::memory_order_relaxed);
}

std::optional<uint64_t> total_physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace os::env
