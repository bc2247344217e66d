#include "os/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "os/unique_fd.h"
#include "qel_util/path_parts.h"

namespace os::files {

namespace {

constexpr std::string_view kRootDrive = "/";

constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempDigits = 16;

std::string random_temp_path(std::string_view path) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{}{}{:016x}", path, kTempInfix, generator());
}

// Makes, writes and flushes the temporary file: made exclusively, never
// through a link (a name that exists, a link included, is refused and left
// as it is); what it made is removed again when a step fails.
std::expected<void, IoError> write_temporary(const std::string& temp, std::span<const uint8_t> bytes, mode_t mode) {
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(io_error(errno));
  const auto abandon = [&](IoError error) {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return abandon(written.error());
  if (::fsync(fd.get()) != 0) return abandon(io_error(errno));
  if (::close(fd.release()) != 0) return abandon(io_error(errno));
  return {};
}

}  // namespace

IoError io_error(int e) {
  return IoError{e, io_error_kind_of_errno(e), fmt::format("{} (os error {})", std::strerror(e), e)};
}

IoError io_error_of_kind(IoErrorKind kind) { return IoError{0, kind, std::string(io_error_kind_text(kind))}; }

std::expected<std::string, IoError> canonicalize(std::string_view path) {
  if (path.empty()) return std::unexpected(io_error(ENOENT));
  if (path.find('\0') != std::string_view::npos) return std::unexpected(io_error(EINVAL));
  std::string owned(path);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(owned.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(io_error(errno));
  return std::string(resolved.get());
}

std::vector<std::string> local_drive_roots() { return {std::string(kRootDrive)}; }

std::expected<std::string, IoError> read_file(std::string_view path) {
  const std::string owned(path);
  if (auto code = os::testing::take_fault(kFaultReadFile, owned)) return std::unexpected(io_error(static_cast<int>(*code)));
  UniqueFd fd(::open(owned.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(errno));
  return read_all(fd.get());
}

std::expected<std::string, IoError> read_all(int fd) {
  std::string data;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) data.reserve(static_cast<size_t>(info.st_size));
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) return data;
    data.append(chunk.data(), static_cast<size_t>(n));
  }
}

std::expected<void, IoError> write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, IoError> rename_file(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (auto code = os::testing::take_fault(kFaultRenameFile, source)) return std::unexpected(io_error(static_cast<int>(*code)));
  if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected(io_error(errno));
  return {};
}

std::expected<void, IoError> write_file_replacing(std::string_view path, std::span<const uint8_t> bytes,
                                                  std::string_view temp_path, mode_t mode) {
  const std::string target(path);
  const std::string temp = temp_path.empty() ? random_temp_path(path) : std::string(temp_path);
  std::expected<void, IoError> written;
  if (auto code = os::testing::take_fault(kFaultWriteTemporary, target)) {
    written = std::unexpected(io_error(static_cast<int>(*code)));
  } else {
    written = write_temporary(temp, bytes, mode);
  }
  if (!written) return written;
  int renamed = 0;
  if (auto code = os::testing::take_fault(kFaultReplace, target)) {
    errno = static_cast<int>(*code);
    renamed = -1;
  } else {
    renamed = ::rename(temp.c_str(), target.c_str());
  }
  if (renamed != 0) {
    const IoError error = io_error(errno);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  UniqueFd folder(::open(qel_util::path_parts::folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) return std::unexpected(io_error(errno));
  return {};
}

size_t remove_leftover_temporaries(std::string_view path) {
  const std::string target(path);
  const std::string folder = qel_util::path_parts::folder_of(target);
  const std::string prefix = qel_util::path_parts::name_of(target) + std::string(kTempInfix);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kTempDigits || !name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    if (::unlinkat(::dirfd(listing.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

FileLock::FileLock(const std::string& lock_path, bool exclusive) {
  // Opened through its folder by name: a link in its place is refused (a
  // dangling one would make a file wherever it points), a pipe does not
  // block the open, and only a regular file is locked.
  UniqueFd folder(::open(qel_util::path_parts::folder_of(lock_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  const std::string name = qel_util::path_parts::name_of(lock_path);
  UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat info{};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  fd_ = fd.release();
  int locked = 0;
  do {
    locked = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace os::files
