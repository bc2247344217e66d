/*
 * Performs file operations on paths confined to an already opened root folder. An operation
 * typically lets an armed test fault answer first, then has resolve() turn the path into an open
 * parent folder and a last name, and acts on that pair through an *at call, so renaming the folder
 * meanwhile cannot redirect it. open_folder() looks up the folder part, by openat2 or by the
 * component walk. Links inside the root are followed; an absolute target or a climb above the root
 * is answered by outside(). The helpers that take only a descriptor do no lookup by path.
 */
#include "os/files/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "qel_util/path_parts.h"

namespace os::files {

namespace {

// The 41st link met in one lookup fails with ELOOP, which also ends a cycle of links.
constexpr int kMaxLinks = 40;
// File times count ticks of 100 nanoseconds from 1601, so a Unix time is scaled by the first
// constant and shifted by the second.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksTo1970 = 116'444'736'000'000'000;

// Makes open_folder() skip openat2, so that tests reach walk() on kernels that have both.
std::atomic<bool> g_force_walk{false};

// Takes the errno value as an argument, so it must be read before any cleanup call can overwrite
// it.
std::unexpected<IoError> failure(int e) { return std::unexpected(io_error(e)); }
std::unexpected<IoError> outside() { return std::unexpected(IoError{EACCES, IoErrorKind::PermissionDenied, std::string(kOutsideRoot)}); }

// The injected errno of an armed fault point for this path, if any.
std::optional<int> fault(os::testing::FaultPoint point, std::string_view subject) {
  // A fault's code is handed back as an errno value, so callers pass it to failure() like a real
  // one.
  if (!os::testing::any_armed()) return std::nullopt;
  if (auto code = os::testing::take_fault(point, subject)) return static_cast<int>(*code);
  return std::nullopt;
}

// Empty parts are dropped, so "a//b/" gives "a" and "b"; "." and ".." are kept, as their meaning
// depends on the folders met on the way.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Joins the first `count` parts: two of "a", "b", "c" give "a/b". None gives ".", so the result
// can always be opened as a folder.
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text.empty() ? "." : text;
}

// The copy has its own lifetime but shares the open file description, and it is closed on exec,
// which plain dup() would not do.
UniqueFd duplicate(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The folder at `relative` beneath the root, opened as a path descriptor,
// one component at a time.
std::expected<UniqueFd, IoError> walk(int root, std::string_view relative) {
  // The open folders from the root down to the current one; empty means the root itself. Holding
  // them all lets ".." go back to the folder really passed through, without asking the file system
  // for a parent that a rename may have changed.
  std::vector<UniqueFd> stack;
  std::deque<std::string> queue;
  for (auto& part : components(relative)) queue.push_back(std::move(part));
  int links = 0;
  while (!queue.empty()) {
    const std::string part = std::move(queue.front());
    queue.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // With no folder left to pop, ".." would climb above the root.
      if (stack.empty()) return outside();
      stack.pop_back();
      continue;
    }
    const int at = stack.empty() ? root : stack.back().get();
    // O_PATH with O_NOFOLLOW opens a link itself instead of its target, so the fstat below sees it
    // and the walk decides where it leads.
    UniqueFd next(::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return failure(errno);
    struct stat info{};
    if (::fstat(next.get(), &info) != 0) return failure(errno);
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return failure(ELOOP);
      std::array<char, 4096> target{};
      const ssize_t n = ::readlinkat(at, part.c_str(), target.data(), target.size());
      if (n < 0) return failure(errno);
      const std::string_view text(target.data(), static_cast<size_t>(n));
      // An absolute target would start at the system's root folder, so it is refused even if it
      // happens to point back inside.
      if (text.starts_with('/')) return outside();
      std::vector<std::string> expanded = components(text);
      // The target's parts go ahead of what is left. For "a/link/c" with link leading to "../b",
      // the queue becomes "..", "b", "c": ".." pops a, and the walk goes on from the root through
      // b to c.
      queue.insert(queue.begin(), expanded.begin(), expanded.end());
      continue;
    }
    // A walk ends in a folder and passes only through folders, so a regular file anywhere in the
    // path is an error here.
    if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
    stack.push_back(std::move(next));
  }
  // The path led back to the root. The caller owns and closes what it gets, so it receives a
  // duplicate and the root's own descriptor stays open.
  if (stack.empty()) {
    UniqueFd self = duplicate(root);
    if (!self) return failure(errno);
    return self;
  }
  return std::move(stack.back());
}

// The same through the kernel's confined lookup, where it has one.
std::expected<UniqueFd, IoError> open_folder(int root, std::string_view relative) {
  if (!g_force_walk.load(std::memory_order_relaxed)) {
    // The kernel answers ENOENT for an empty path, so the root itself is asked for as ".".
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // Every step, links included, must stay beneath `root`, and the kernel reports a breach as
    // EXDEV. Magic links such as those in /proc/self/fd are refused too, because they jump to an
    // open file without passing through its path.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    const int e = errno;
    if (e == EXDEV) return outside();
    // EAGAIN: a path through ".." met a rename or a mount made meanwhile
    // anywhere on the system, which the kernel's lookup does not wait out;
    // the walk gives the same answer without that race.
    if (e != ENOSYS && e != EPERM && e != EAGAIN) return failure(e);
  }
  return walk(root, relative);
}

// The folder a final component is acted on through: the root's own
// descriptor for a name directly in it (nothing opened), else the folder
// opened for it.
class ParentFolder {
 public:
  // The descriptor is only borrowed here: the Dir it came from must outlive this object. The other
  // constructor takes ownership and closes the folder at the end.
  explicit ParentFolder(int root) : borrowed_(root) {}
  explicit ParentFolder(UniqueFd opened) : opened_(std::move(opened)) {}
  int get() const { return opened_ ? opened_.get() : borrowed_; }

 private:
  UniqueFd opened_;
  int borrowed_ = -1;
};

// A final component opened through its parent.
struct Final {
  ParentFolder parent;
  std::string name;
};

// Resolves every component but the last; the last is returned by name.
// "." or ".." at the end (or an empty path) names the folder they lead to,
// as "." in it. With `follow`, a final link is resolved too, under the
// same confinement.
std::expected<Final, IoError> resolve(const Dir& root, std::string_view relative, bool follow) {
  // Later calls take C strings, which end at the first NUL; "a\0b" would silently act on "a".
  if (relative.find('\0') != std::string_view::npos) return failure(EINVAL);
  std::string path(relative);
  for (int links = 0;; ++links) {
    std::vector<std::string> parts = components(path);
    // There is no last name to act on separately, so the whole path is opened as a folder. An
    // operation that needs a real name, such as mkdirat, then fails on "." by itself.
    if (parts.empty() || parts.back() == "." || parts.back() == "..") {
      auto folder = open_folder(root.fd(), path);
      if (!folder) return std::unexpected(folder.error());
      return Final{ParentFolder(std::move(*folder)), "."};
    }
    std::optional<ParentFolder> parent;
    if (parts.size() == 1) {
      parent.emplace(root.fd());
    } else {
      auto opened = open_folder(root.fd(), joined(parts, parts.size() - 1));
      if (!opened) return std::unexpected(opened.error());
      parent.emplace(std::move(*opened));
    }
    // Callers that act on the entry itself, such as remove, rename and link, stop here and so
    // treat a link as a link.
    if (!follow) return Final{std::move(*parent), parts.back()};
    struct stat info{};
    // A failed fstatat also returns the name, leaving the error to the caller's own call. This is
    // what lets write_file_beneath() create a missing file, also where a dangling link points.
    if (::fstatat(parent->get(), parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
      return Final{std::move(*parent), parts.back()};
    }
    if (links >= kMaxLinks) return failure(ELOOP);
    std::array<char, 4096> target{};
    const ssize_t n = ::readlinkat(parent->get(), parts.back().c_str(), target.data(), target.size());
    if (n < 0) return failure(errno);
    const std::string_view text(target.data(), static_cast<size_t>(n));
    if (text.starts_with('/')) return outside();
    // The target is relative to the link's folder, so it replaces the last part and the whole path
    // is resolved again from the root. "a/b" with b leading to "../c" becomes "a/../c"; a link
    // directly in the root leading to "c" becomes "./c".
    path = joined(parts, parts.size() - 1) + "/" + std::string(text);
  }
}

// Expects a mode from a stat that did not follow links; otherwise Link could never be answered.
// Sockets, pipes and devices are Other.
FileType type_of(mode_t mode) {
  if (S_ISLNK(mode)) return FileType::Link;
  if (S_ISREG(mode)) return FileType::File;
  if (S_ISDIR(mode)) return FileType::Directory;
  return FileType::Other;
}

// A readable descriptor of the folder at `name` in `parent`.
std::expected<UniqueFd, IoError> open_listing(int parent, const std::string& name) {
  // A path descriptor cannot be read, so listing needs this second open. O_NOFOLLOW makes a link
  // put in the folder's place fail instead of being entered.
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return failure(errno);
  return fd;
}

// Reads the whole folder into memory and closes it. The order is whatever readdir gives, unsorted.
std::expected<std::vector<DirEntry>, IoError> list(UniqueFd fd) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd.get()));
  if (!dir) return failure(errno);
  // From here the DIR owns the descriptor and closedir closes it. Releasing it before fdopendir
  // has succeeded would leak it on failure, and keeping it would close it twice.
  fd.release();
  std::vector<DirEntry> entries;
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info{};
    FileType type = FileType::Other;
    // An entry that vanished since readdir, or cannot be examined, is still listed, with type
    // Other.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) type = type_of(info.st_mode);
    entries.push_back({std::string(name), type});
    // readdir returns null both at the end and on failure, and only errno tells them apart. A
    // failed fstatat above may have set it, so it is cleared before the next read.
    errno = 0;
  }
  if (errno != 0) return failure(errno);
  return entries;
}

// Removes what is at `name` in `parent`, a folder with everything in it.
int remove_tree(int parent, const std::string& name) {
  struct stat info{};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link is unlinked here and never entered, so what it points to stays untouched.
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
  auto fd = open_listing(parent, name);
  if (!fd) return fd.error().errno_value;
  // list() consumes the descriptor and closes it, while the recursion still needs the folder. The
  // duplicate keeps naming the same folder even if its path changes meanwhile.
  UniqueFd keep = duplicate(fd->get());
  auto entries = list(std::move(*fd));
  if (!entries) return entries.error().errno_value;
  for (const DirEntry& entry : *entries) {
    // The first failure stops the removal; entries deleted before it stay deleted.
    if (int e = remove_tree(keep.get(), entry.name); e != 0) return e;
  }
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

// Converts a Unix time to 100-nanosecond ticks since 1601. Second 0 gives 116444736000000000, and
// 1 second with 500 nanoseconds gives 116444736010000005. Times before 1601 give 0 and times too
// late for the type give UINT64_MAX.
uint64_t to_file_time(int64_t seconds, int64_t nanoseconds) {
  // Seconds this far before 1970 lie before 1601; the multiplication below
  // cannot overflow past this bound either way.
  constexpr int64_t kSecondsFrom1601 = static_cast<int64_t>(kTicksTo1970 / kTicksPerSecond);
  if (seconds < -kSecondsFrom1601) return 0;
  // The sum is formed in 128 bits, since large `seconds` would overflow 64 bits before the range
  // checks below could see it.
  const __int128 ticks = static_cast<__int128>(seconds) * kTicksPerSecond + nanoseconds / 100 + kTicksTo1970;
  if (ticks < 0) return 0;
  if (ticks > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<uint64_t>(ticks);
}

void force_component_walk_for_testing(bool on) { g_force_walk.store(on, std::memory_order_relaxed); }

// Opens a root by an ordinary path, with links followed and no confinement; the confinement of the
// other functions starts from this descriptor. O_PATH needs no read permission on the folder
// itself.
std::expected<Dir, IoError> open_dir(std::string_view path) {
  if (auto e = fault(kFaultOpenDir, path)) return failure(*e);
  if (path.find('\0') != std::string_view::npos) return failure(EINVAL);
  const std::string owned(path.empty() ? "." : path);
  UniqueFd fd(::open(owned.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failure(errno);
  return Dir(std::move(fd), std::string(path));
}

std::expected<Dir, IoError> open_dir_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultOpenDir, relative)) return failure(*e);
  if (relative.find('\0') != std::string_view::npos) return failure(EINVAL);
  auto fd = open_folder(root.fd(), relative);
  if (!fd) return std::unexpected(fd.error());
  // The new Dir confines later lookups to this folder, so ".." no longer reaches the old root. Its
  // path text is simply joined and may still contain links or "..".
  return Dir(std::move(*fd), root.path() + "/" + std::string(relative));
}

std::expected<Stat, IoError> stat_beneath(const Dir& root, std::string_view relative, bool follow_final) {
  if (auto e = fault(kFaultStat, relative)) return failure(*e);
  auto target = resolve(root, relative, follow_final);
  if (!target) return std::unexpected(target.error());
  struct statx info{};
  const unsigned wanted = STATX_BASIC_STATS | STATX_BTIME;
  // resolve() has already followed a final link if that was asked for. Not following here keeps a
  // link planted since then from leading elsewhere.
  if (::statx(target->parent.get(), target->name.c_str(), AT_SYMLINK_NOFOLLOW, wanted, &info) != 0) {
    return failure(errno);
  }
  auto ticks = [&](const statx_timestamp& t, unsigned mask) -> uint64_t {
    // File systems need not record every time, creation above all. The mask says which ones were
    // filled in, and a missing one is reported as 0.
    return (info.stx_mask & mask) != 0 ? to_file_time(t.tv_sec, t.tv_nsec) : 0;
  };
  Stat result;
  result.type = type_of(info.stx_mode);
  result.size = info.stx_size;
  result.mode = info.stx_mode;
  // Looks at the owner's write bit alone, not at what the caller may do: mode 0444 is read-only
  // and 0644 is not.
  result.read_only = (info.stx_mode & S_IWUSR) == 0;
  result.modified = ticks(info.stx_mtime, STATX_MTIME);
  result.accessed = ticks(info.stx_atime, STATX_ATIME);
  result.changed = ticks(info.stx_ctime, STATX_CTIME);
  result.born = ticks(info.stx_btime, STATX_BTIME);
  return result;
}

bool exists_beneath(const Dir& root, std::string_view relative) {
  auto found = stat_beneath(root, relative, false);
  // Only a clear "not found" counts as absent. Any other failure, such as a denied folder, answers
  // true, so a caller does not take the name to be free. A dangling link exists too, as it is not
  // followed.
  return found || found.error().kind != IoErrorKind::NotFound;
}

std::expected<std::vector<DirEntry>, IoError> read_dir_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultReadDir, relative)) return failure(*e);
  auto target = resolve(root, relative, true);
  if (!target) return std::unexpected(target.error());
  auto fd = open_listing(target->parent.get(), target->name);
  if (!fd) return std::unexpected(fd.error());
  return list(std::move(*fd));
}

std::expected<void, IoError> make_dir_beneath(const Dir& root, std::string_view relative, bool parents) {
  if (auto e = fault(kFaultMakeDir, relative)) return failure(*e);
  if (relative.find('\0') != std::string_view::npos) return failure(EINVAL);
  if (!parents) {
    auto target = resolve(root, relative, false);
    if (!target) return std::unexpected(target.error());
    if (::mkdirat(target->parent.get(), target->name.c_str(), 0777) != 0) return failure(errno);
    return {};
  }
  const std::vector<std::string> parts = components(relative);
  // Creates one prefix at a time: for "a/b/c" it tries "a", "a/b" and "a/b/c". Each is resolved
  // again from the root, so a link among the earlier parts is followed under the same confinement.
  for (size_t count = 1; count <= parts.size(); ++count) {
    auto target = resolve(root, joined(parts, count), false);
    if (!target) return std::unexpected(target.error());
    // A prefix ending in "." or ".." was opened by resolve() and therefore exists already.
    if (target->name == "." || ::mkdirat(target->parent.get(), target->name.c_str(), 0777) == 0) continue;
    const int e = errno;
    if (e != EEXIST) return failure(e);
    // An existing entry must be a folder, or a link that leads to one
    // inside the root.
    auto existing = stat_beneath(root, joined(parts, count), true);
    if (!existing) return std::unexpected(existing.error());
    // An existing folder is fine at any position, the last included. A file in the middle gives
    // ENOTDIR, as nothing can be made below it; a file at the end gives EEXIST.
    if (existing->type != FileType::Directory) return failure(count < parts.size() ? ENOTDIR : EEXIST);
  }
  return {};
}

std::expected<void, IoError> remove_file_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultRemoveFile, relative)) return failure(*e);
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  if (::unlinkat(target->parent.get(), target->name.c_str(), 0) != 0) {
    const int e = errno;
    // Linux answers EISDIR when unlink meets a folder; callers see it as a denied access instead.
    return failure(e == EISDIR ? EACCES : e);
  }
  return {};
}

std::expected<void, IoError> remove_dir_beneath(const Dir& root, std::string_view relative, bool recursive) {
  if (auto e = fault(kFaultRemoveDir, relative)) return failure(*e);
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  if (!recursive) {
    // AT_REMOVEDIR makes this an rmdir, which fails for a folder that is not empty.
    if (::unlinkat(target->parent.get(), target->name.c_str(), AT_REMOVEDIR) != 0) return failure(errno);
    return {};
  }
  struct stat info{};
  if (::fstatat(target->parent.get(), target->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failure(errno);
  // remove_tree() would also delete a file or a link, so anything but a folder is turned away
  // first.
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  if (int e = remove_tree(target->parent.get(), target->name); e != 0) return failure(e);
  return {};
}

namespace {

// A step from one final component to another (neither followed), each
// resolved beneath its root: `act` answers 0 or -1 with errno set.
template <class Act>
std::expected<void, IoError> between(os::testing::FaultPoint point, const Dir& from_root, std::string_view from,
                                     const Dir& to_root, std::string_view to, Act act) {
  // The fault is looked up by the source path only; the target path never triggers one.
  if (auto e = fault(point, from)) return failure(*e);
  auto source = resolve(from_root, from, false);
  if (!source) return std::unexpected(source.error());
  // Both parents stay open until `act` has run. A missing or escaping target folder is therefore
  // reported before anything is changed.
  auto target = resolve(to_root, to, false);
  if (!target) return std::unexpected(target.error());
  if (act(*source, *target) != 0) return failure(errno);
  return {};
}

}  // namespace

std::expected<void, IoError> rename_beneath(const Dir& from_root, std::string_view from, const Dir& to_root,
                                            std::string_view to) {
  // renameat replaces an existing target file in one step. Two roots on different file systems
  // give EXDEV, which is passed on as that errno and not as outside().
  return between(kFaultRename, from_root, from, to_root, to, [](const Final& source, const Final& target) {
    return ::renameat(source.parent.get(), source.name.c_str(), target.parent.get(), target.name.c_str());
  });
}

std::expected<void, IoError> link_beneath(const Dir& from_root, std::string_view from, const Dir& to_root,
                                          std::string_view to) {
  return between(kFaultLink, from_root, from, to_root, to, [](const Final& source, const Final& target) {
    // Without AT_SYMLINK_FOLLOW a link gets a second name itself, not its target. An existing
    // target name fails with EEXIST.
    return ::linkat(source.parent.get(), source.name.c_str(), target.parent.get(), target.name.c_str(), 0);
  });
}

// Removes whatever is there, and a name that is already absent counts as success. A link to a
// folder has type Link here, so only the link goes and the folder's content stays.
std::expected<void, IoError> remove_entry_beneath(const Dir& root, std::string_view relative) {
  auto found = stat_beneath(root, relative, false);
  if (!found) {
    if (found.error().kind == IoErrorKind::NotFound) return {};
    return std::unexpected(found.error());
  }
  if (found->type == FileType::Directory) return remove_dir_beneath(root, relative, true);
  return remove_file_beneath(root, relative);
}

std::expected<std::string, IoError> read_file_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultRead, relative)) return failure(*e);
  auto target = resolve(root, relative, true);
  if (!target) return std::unexpected(target.error());
  UniqueFd fd(::openat(target->parent.get(), target->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return failure(errno);
  return read_all(fd.get());
}

std::expected<void, IoError> write_file_beneath(const Dir& root, std::string_view relative,
                                                std::span<const uint8_t> bytes) {
  if (auto e = fault(kFaultWrite, relative)) return failure(*e);
  auto target = resolve(root, relative, true);
  if (!target) return std::unexpected(target.error());
  // Rewrites the file in place, so an existing file keeps its mode and other hard links see the
  // new content. A failure part way leaves it truncated or partly written; replace_file_beneath()
  // keeps the old content until the new is complete.
  UniqueFd fd(::openat(target->parent.get(), target->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                       0666));
  if (!fd) return failure(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  // Some file systems report a failed write only at close, so the result is checked. release()
  // comes first so that the destructor does not close the number again.
  if (::close(fd.release()) != 0) return failure(errno);
  return {};
}

std::expected<UniqueFd, IoError> open_file_beneath(const Dir& root, std::string_view relative, int flags,
                                                   unsigned mode) {
  // The access mode is a two-bit field and O_RDONLY is 0, so it has to be masked out and compared,
  // not tested as a flag.
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  if (auto e = fault(reading ? kFaultRead : kFaultWrite, relative)) return failure(*e);
  // Unlike open_beneath(), a final link is not resolved: with ordinary read or write flags,
  // opening one fails with ELOOP.
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  UniqueFd fd(::openat(target->parent.get(), target->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failure(errno);
  return fd;
}

std::expected<UniqueFd, IoError> open_beneath(const Dir& root, std::string_view relative, int flags, unsigned mode) {
  if (auto e = fault(kFaultOpen, relative)) return failure(*e);
  auto target = resolve(root, relative, true);
  if (!target) return std::unexpected(target.error());
  // The final link was resolved above; one planted since is refused, never
  // followed out of the root.
  UniqueFd fd(::openat(target->parent.get(), target->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failure(errno);
  return fd;
}

std::expected<std::string, IoError> read_link_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultReadLink, relative)) return failure(*e);
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  std::string text(16384, '\0');
  const ssize_t n = ::readlinkat(target->parent.get(), target->name.c_str(), text.data(), text.size());
  if (n < 0) return failure(errno);
  // readlinkat adds no terminating NUL, so the returned length alone marks the end. The target is
  // returned as written, even if it is absolute or leads outside.
  text.resize(static_cast<size_t>(n));
  return text;
}

// One read, which may return fewer bytes than asked for; 0 means the end of the file, or an empty
// span. Only an interruption by a signal is retried.
std::expected<size_t, IoError> read_some(int fd, std::span<uint8_t> into, std::string_view subject) {
  if (auto e = fault(kFaultRead, subject)) return failure(*e);
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return failure(errno);
  }
}

std::expected<void, IoError> truncate_to_zero(int fd, std::string_view subject) {
  if (auto e = fault(kFaultTruncate, subject)) return failure(*e);
  // The descriptor's offset does not move. Without O_APPEND, a writer that was at byte 100 goes on
  // there and leaves a gap of zeros before it.
  if (::ftruncate(fd, 0) != 0) return failure(errno);
  return {};
}

std::expected<void, IoError> write_every_byte(int fd, std::span<const uint8_t> bytes, std::string_view subject) {
  if (auto e = fault(kFaultWrite, subject)) return failure(*e);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part: if 4096 of 10000 bytes are accepted, the next call starts at byte
    // 4096 with 5904 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    // Zero bytes accepted would make this loop spin forever, so it is turned into an error.
    if (n == 0) return std::unexpected(io_error_of_kind(IoErrorKind::WriteZero));
    done += static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, IoError> sync_file(int fd, std::string_view subject) {
  if (auto e = fault(kFaultSync, subject)) return failure(*e);
  if (::fsync(fd) != 0) return failure(errno);
  return {};
}

namespace {

// Flushes the folder `folder` names. A confined lookup gives a path-only
// descriptor, which cannot be flushed; the folder is opened again through it.
std::expected<void, IoError> sync_folder(int folder) {
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return failure(errno);
  if (::fsync(readable.get()) != 0) return failure(errno);
  return {};
}

}  // namespace

// Flushing a file does not store its name; that takes a flush of the folder holding it, after a
// create, rename or removal.
std::expected<void, IoError> sync_dir_beneath(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultSync, relative)) return failure(*e);
  auto folder = open_folder(root.fd(), relative);
  if (!folder) return std::unexpected(folder.error());
  return sync_folder(folder->get());
}

std::string temporary_beside(std::string_view relative) {
  // One generator per thread, so threads need no lock and do not share a sequence.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // A drawn value of 255 turns "a/b.txt" into "a/b.txt.tmp-00000000000000ff", in the same folder
  // as the file.
  return fmt::format("{}.tmp-{:016x}", relative, generator());
}

// Writes a temporary file, flushes it, renames it over the target and flushes the folder, in that
// order. Readers see the old content or the new, never a mix. A final link is not followed but
// replaced by the new file.
std::expected<void, IoError> replace_file_beneath(const Dir& root, std::string_view relative,
                                                  std::span<const uint8_t> bytes) {
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  // The temporary sits in the target's own folder because a rename is atomic only within one file
  // system.
  const std::string temporary = temporary_beside(target->name);
  if (auto e = fault(kFaultWrite, relative)) return failure(*e);
  // O_EXCL refuses a name that already exists, so another writer's temporary is never overwritten.
  UniqueFd fd(::openat(target->parent.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return failure(errno);
  // Takes a finished error, as the close and unlink inside may change errno. After the release()
  // further down, reset() has nothing left to close.
  const auto abandon = [&](IoError error) {
    fd.reset();
    (void)::unlinkat(target->parent.get(), temporary.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), bytes); !written) return abandon(written.error());
  // The content must be on disk before the rename; otherwise a crash could leave the target's name
  // on an empty or partial file.
  if (auto synced = sync_file(fd.get(), relative); !synced) return abandon(synced.error());
  if (::close(fd.release()) != 0) return abandon(io_error(errno));
  if (auto e = fault(kFaultRename, relative)) return abandon(io_error(*e));
  if (::renameat(target->parent.get(), temporary.c_str(), target->parent.get(), target->name.c_str()) != 0) {
    return abandon(io_error(errno));
  }
  // The rename has happened by now: an error from here on means the new content is in place but
  // may not survive a crash.
  if (auto e = fault(kFaultSync, relative)) return failure(*e);
  return sync_folder(target->parent.get());
}

namespace {

// The content of the open file `fd` when it is a regular file of at most
// `limit` bytes, into a string or a byte vector alike.
template <class Bytes>
std::expected<Bytes, IoError> read_regular(int fd, uint64_t limit) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(IoError{EINVAL, IoErrorKind::InvalidInput, std::string(kNotRegularFile)});
  // Refuses an oversized file before memory is reserved for it.
  if (static_cast<uint64_t>(info.st_size) > limit) return failure(EFBIG);
  try {
    Bytes data;
    data.reserve(static_cast<size_t>(info.st_size));
    std::array<char, 65536> chunk;
    for (;;) {
      // Asks for at most one byte past the limit, enough to notice growth. With a limit of 100000
      // the first read asks for 65536 bytes and, if filled, the next for 34465, which would make
      // 100001 and fail with EFBIG.
      const size_t room = static_cast<size_t>(std::min<uint64_t>(chunk.size(), limit + 1 - data.size()));
      const ssize_t n = ::read(fd, chunk.data(), room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(errno);
      }
      if (n == 0) return data;
      data.insert(data.end(), chunk.data(), chunk.data() + n);
      // A file that grew past the limit since its size was read.
      if (data.size() > limit) return failure(EFBIG);
    }
  } catch (const std::bad_alloc&) {
    return failure(ENOMEM);
  } catch (const std::length_error&) {
    return failure(ENOMEM);
  }
}

// O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; read_regular() then
// rejects it by type. A final link is refused by the open itself.
template <class Bytes>
std::expected<Bytes, IoError> read_regular_beneath(const Dir& root, std::string_view relative, uint64_t limit) {
  auto fd = open_file_beneath(root, relative, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  return read_regular<Bytes>(fd->get(), limit);
}

// The folder part is opened as an ordinary path, links included; the last name is then looked up
// beneath it without following a link.
template <class Bytes>
std::expected<Bytes, IoError> read_regular_at_path(std::string_view path, uint64_t limit) {
  auto folder = open_dir(qel_util::path_parts::folder_of(path));
  if (!folder) return std::unexpected(folder.error());
  return read_regular_beneath<Bytes>(*folder, qel_util::path_parts::name_of(path), limit);
}

}  // namespace

std::expected<std::string, IoError> read_regular_file_beneath(const Dir& root, std::string_view relative,
                                                              uint64_t limit) {
  return read_regular_beneath<std::string>(root, relative, limit);
}

// Reading starts at the descriptor's current offset and moves it; the caller keeps the descriptor
// and closes it.
std::expected<std::vector<uint8_t>, IoError> read_regular_open_file(int fd, uint64_t limit) {
  return read_regular<std::vector<uint8_t>>(fd, limit);
}

std::expected<std::string, IoError> read_regular_file(std::string_view path, uint64_t limit) {
  return read_regular_at_path<std::string>(path, limit);
}

std::expected<std::vector<uint8_t>, IoError> read_regular_file_bytes(std::string_view path, uint64_t limit) {
  return read_regular_at_path<std::vector<uint8_t>>(path, limit);
}

std::expected<void, IoError> link_open_file_beneath(int fd, const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultLink, relative)) return failure(*e);
  auto target = resolve(root, relative, false);
  if (!target) return std::unexpected(target.error());
  // Linking a descriptor by itself needs a privilege; its entry in /proc
  // names the same open file to anyone.
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  // The /proc entry is a link, so AT_SYMLINK_FOLLOW is needed to reach the open file; without it
  // the call would try to link the entry itself, across file systems.
  if (::linkat(AT_FDCWD, self.c_str(), target->parent.get(), target->name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return failure(errno);
  }
  return {};
}

std::expected<bool, IoError> lock_byte(int fd, uint64_t byte, bool exclusive, bool wait) {
  // The zeroed struct matters: open file description locks require l_pid to be 0. Such a lock
  // belongs to the open file, so closing another descriptor opened separately on the same file
  // does not drop it, as it would a classic POSIX lock.
  struct flock range{};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(byte);
  range.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
    if (errno == EINTR) continue;
    // False means that someone else holds a conflicting lock, and is answered only when the caller
    // chose not to wait.
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    return failure(errno);
  }
}

// Releases this one byte and leaves locks on other bytes alone. Unlocking a byte that is not held
// succeeds.
std::expected<void, IoError> unlock_byte(int fd, uint64_t byte) {
  struct flock range{};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(byte);
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) return failure(errno);
  return {};
}

// Opens a folder for reading entry by entry, where read_dir_beneath() collects them all at once.
std::expected<DirStream, IoError> DirStream::open(const Dir& root, std::string_view relative) {
  if (auto e = fault(kFaultReadDir, relative)) return failure(*e);
  auto target = resolve(root, relative, true);
  if (!target) return std::unexpected(target.error());
  auto fd = open_listing(target->parent.get(), target->name);
  if (!fd) return std::unexpected(fd.error());
  DIR* dir = ::fdopendir(fd->get());
  if (dir == nullptr) return failure(errno);
  // The stream closes the descriptor from now on, so `fd` must give it up before it goes out of
  // scope.
  fd->release();
  return DirStream(dir);
}

// The source is left with null, which its destructor skips, so the folder is closed once.
DirStream::DirStream(DirStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

DirStream& DirStream::operator=(DirStream&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

DirStream::~DirStream() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

// Answers the next entry, or an empty optional at the end. The stream must still own its folder,
// so it is not to be called on one that was moved from.
std::expected<std::optional<DirEntry>, IoError> DirStream::next() {
  DIR* dir = static_cast<DIR*>(dir_);
  for (;;) {
    // Cleared before each readdir, since a null result is an error only if errno was set by that
    // call.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return failure(errno);
      return std::optional<DirEntry>();
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info{};
    FileType type = FileType::Other;
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) type = type_of(info.st_mode);
    return std::optional<DirEntry>(DirEntry{std::string(name), type});
  }
}

}  // namespace os::files
