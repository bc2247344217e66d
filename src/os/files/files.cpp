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
#include <thread>

#include "os/files/beneath.h"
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


IoError not_regular_file() { return IoError{EINVAL, IoErrorKind::InvalidInput, std::string(kNotRegularFile)}; }

// The pauses between the tries of a lock that has a wait: short at first,
// for a holder that is about to let go, then longer.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{20};

// Takes flock's `operation` on `fd`: without a wait it blocks until it is
// had; with one it is tried again until it is had (true) or the wait has
// passed (false).
std::expected<bool, IoError> take_flock(int fd, int operation, std::optional<std::chrono::milliseconds> wait) {
  if (!wait) {
    for (;;) {
      if (::flock(fd, operation) == 0) return true;
      if (errno != EINTR) return std::unexpected(io_error(errno));
    }
  }
  const auto until = std::chrono::steady_clock::now() + *wait;
  std::chrono::steady_clock::duration pause = kFirstLockPause;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(io_error(errno));
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min(pause, until - now));
    pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestLockPause);
  }
}

// Moves what holds `name` in the folder to `aside` when it is still no
// regular file once this process has the folder's turn; true when it moved
// something. Another process may have set it aside meanwhile and made its
// lock file there: that file is left alone.
std::expected<bool, IoError> set_aside_non_file(int folder_fd, const std::string& name, const std::string& aside,
                                                std::optional<std::chrono::milliseconds> wait) {
  // An opening of its own, so that the folder's lock belongs to it alone.
  Dir folder(UniqueFd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), ".");
  if (folder.fd() < 0) return std::unexpected(io_error(errno));
  auto turn = take_flock(folder.fd(), LOCK_EX, wait);
  if (turn && !*turn) return std::unexpected(io_error_of_kind(IoErrorKind::TimedOut));
  // A file system that cannot lock a folder (some network ones) takes no
  // turns: the set-aside goes on without.
  struct stat found{};
  if (::fstatat(folder.fd(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(io_error(errno));
  }
  if (S_ISREG(found.st_mode)) return false;
  if (auto removed = remove_entry_beneath(folder, aside); !removed) return std::unexpected(removed.error());
  if (::renameat(folder.fd(), name.c_str(), folder.fd(), aside.c_str()) != 0) return std::unexpected(io_error(errno));
  return true;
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

std::expected<OpenedLockFile, IoError> open_lock_file(int folder_fd, std::string_view name_text,
                                                      const LockFileOptions& options) {
  const std::string name(name_text);
  OpenedLockFile opened;
  // A set-aside is followed by another look; what takes the name again
  // between the looks is set aside once more, then the opening gives up.
  for (int look = 0; look < 3; ++look) {
    struct stat found{};
    const bool present = ::fstatat(folder_fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) return std::unexpected(io_error(errno));
    if (!present || S_ISREG(found.st_mode)) {
      UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
      struct stat info{};
      if (fd && ::fstat(fd.get(), &info) != 0) return std::unexpected(io_error(errno));
      if (fd && S_ISREG(info.st_mode)) {
        opened.fd = std::move(fd);
        return opened;
      }
      // Something else took the name between the look and the opening: it
      // is looked at again.
      if (!fd && errno != ELOOP && errno != EISDIR && errno != ENXIO) return std::unexpected(io_error(errno));
      continue;
    }
    if (options.set_aside_name.empty()) return std::unexpected(not_regular_file());
    auto moved = set_aside_non_file(folder_fd, name, options.set_aside_name, options.wait);
    if (!moved) return std::unexpected(moved.error());
    opened.set_aside = opened.set_aside || *moved;
  }
  return std::unexpected(not_regular_file());
}

FileLock::FileLock(const std::string& lock_path, bool exclusive, const LockFileOptions& options) {
  // Opened through its folder by name (see open_lock_file).
  UniqueFd folder(::open(qel_util::path_parts::folder_of(lock_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    failure_ = io_error(errno);
    return;
  }
  auto opened = open_lock_file(folder.get(), qel_util::path_parts::name_of(lock_path), options);
  if (!opened) {
    failure_ = std::move(opened.error());
    return;
  }
  set_aside_ = opened->set_aside;
  auto taken = take_flock(opened->fd.get(), exclusive ? LOCK_EX : LOCK_SH, options.wait);
  if (!taken) {
    failure_ = std::move(taken.error());
  } else if (!*taken) {
    failure_ = io_error_of_kind(IoErrorKind::TimedOut);
  } else {
    fd_ = opened->fd.release();
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace os::files
