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
#include <thread>

#include "os/files/beneath.h"
#include "os/unique_fd.h"
#include "qel_util/path_parts.h"

namespace os::files {

namespace {

constexpr std::string_view kRootDrive = "/";

// The form of temporary_beside's names: "{name}.tmp-" and 16 hex digits.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempDigits = 16;

// Whether `entry` is a name that temporary_beside made beside `name`.
bool is_temporary_of(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kTempInfix.size() + kTempDigits || !entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(kTempInfix)) return false;
  return entry.substr(kTempInfix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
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

// What one look at a lock's name found when it holds nothing to lock: the
// error, and whether moving what is there away may help (not for a disk or
// folder that refuses the file).
struct Unlockable {
  IoError error;
  bool movable = false;
};

// Opens the lock file at `name`, or makes it. Only a regular file or no
// file is opened: the name is looked at first, and then what was opened
// too, so that something else that took the name in between is looked at
// again rather than used.
std::expected<UniqueFd, Unlockable> open_at_name(const Dir& folder, const std::string& name) {
  for (int look = 0; look < 3; ++look) {
    auto found = stat_beneath(folder, name, false);
    if (!found && found.error().kind != IoErrorKind::NotFound) return std::unexpected(Unlockable{found.error()});
    if (found && found->type != FileType::File) return std::unexpected(Unlockable{not_regular_file(), true});
    auto fd = open_file_beneath(folder, name, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (fd) {
      struct stat info{};
      if (::fstat(fd->get(), &info) != 0) return std::unexpected(Unlockable{io_error(errno)});
      if (S_ISREG(info.st_mode)) return std::move(*fd);
      continue;
    }
    const int e = fd.error().errno_value;
    if (e == ELOOP || e == EISDIR || e == ENXIO) continue;
    // A regular file this user may not open (its mode, an owner of its
    // own, a flag): no one here can lock it, and a new one beside it is
    // what every later opening opens.
    const bool denied = found && (e == EACCES || e == EPERM);
    return std::unexpected(Unlockable{std::move(fd.error()), denied});
  }
  return std::unexpected(Unlockable{not_regular_file(), true});
}

// The failure of a set-aside: the failed step's errno and kind, its message
// after why the name was set aside.
IoError not_set_aside(const IoError& why, IoError step) {
  step.message = fmt::format("{}; it cannot be set aside: {}", why.message, step.message);
  return step;
}

// Moves what holds `name` to `aside`, replacing what an earlier set-aside
// left there, or, when that cannot be removed, to a fresh temporary name
// beside it. The name it went to.
std::expected<std::string, IoError> move_aside(const Dir& folder, const std::string& name, const std::string& aside) {
  std::string target = aside;
  if (!remove_entry_beneath(folder, aside)) target = temporary_beside(aside);
  if (auto moved = rename_beneath(folder, name, folder, target); !moved) return std::unexpected(moved.error());
  return target;
}

// Removes what earlier set-asides left at temporary names beside `aside`,
// each as itself (a folder with what it holds); nothing uses those names.
void remove_leftover_set_asides(const Dir& folder, const std::string& aside) {
  auto entries = read_dir_beneath(folder, "");
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (is_temporary_of(entry.name, aside)) (void)remove_entry_beneath(folder, entry.name);
  }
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
  const std::string temp = temp_path.empty() ? temporary_beside(path) : std::string(temp_path);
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
  const std::string name = qel_util::path_parts::name_of(target);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_of(entry->d_name, name)) continue;
    if (::unlinkat(::dirfd(listing.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

std::expected<OpenedLockFile, IoError> open_lock_file(const Dir& folder, std::string_view name_text,
                                                      const LockFileOptions& options) {
  const std::string name(name_text);
  const std::string& aside = options.set_aside_name;
  if (!aside.empty() && options.remove_leftover_set_asides) remove_leftover_set_asides(folder, aside);
  auto opened = open_at_name(folder, name);
  if (opened) return OpenedLockFile{std::move(*opened), std::nullopt};
  if (aside.empty() || !opened.error().movable) return std::unexpected(std::move(opened.error().error));
  // The folder's turn, on an opening of its own, so that the folder's lock
  // belongs to this opening alone.
  UniqueFd turn(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!turn) return std::unexpected(not_set_aside(opened.error().error, io_error(errno)));
  auto taken = take_flock(turn.get(), LOCK_EX, options.wait);
  if (taken && !*taken) {
    return std::unexpected(not_set_aside(opened.error().error, io_error_of_kind(IoErrorKind::TimedOut)));
  }
  // A file system that cannot lock a folder (some network ones) takes no
  // turns: the set-aside goes on without. Another process may have set it
  // aside and made its lock file meanwhile: that file is used, not moved.
  opened = open_at_name(folder, name);
  if (opened) return OpenedLockFile{std::move(*opened), std::nullopt};
  if (!opened.error().movable) return std::unexpected(std::move(opened.error().error));
  const IoError why = std::move(opened.error().error);
  auto moved = move_aside(folder, name, aside);
  if (!moved) return std::unexpected(not_set_aside(why, std::move(moved.error())));
  opened = open_at_name(folder, name);
  if (!opened) return std::unexpected(std::move(opened.error().error));
  return OpenedLockFile{std::move(*opened), LockSetAside{why.message, std::move(*moved)}};
}

FileLock::FileLock(const std::string& lock_path, bool exclusive, const LockFileOptions& options) {
  // Opened through its folder by name (see open_lock_file).
  auto folder = open_dir(qel_util::path_parts::folder_of(lock_path));
  if (!folder) {
    failure_ = std::move(folder.error());
    return;
  }
  auto opened = open_lock_file(*folder, qel_util::path_parts::name_of(lock_path), options);
  if (!opened) {
    failure_ = std::move(opened.error());
    return;
  }
  set_aside_ = std::move(opened->set_aside);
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
