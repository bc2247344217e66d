// Confined file access: every operation names its file by a path relative
// to an opened root folder, and no step of that path may leave the root.
//
// A ".." above the root, an absolute link, or a relative link whose target
// would lead out of the root fails with kind PermissionDenied, errno EACCES
// and the message kOutsideRoot; links that stay inside are followed on the
// way. The final component is acted on through its opened parent folder by
// name, so no component can be swapped between the check and the action;
// the final component itself is never followed by stat (unless asked),
// removal or rename.
//
// An empty relative path or "." names the root itself. Paths are byte
// strings; a NUL in one is invalid input.
//
// Parities with the platform callers expect: removing a folder as a file
// answers EACCES; removing a folder that is not empty answers ENOTEMPTY; a
// rename replaces an existing file; a link is removed as a link.
//
// Every operation has a fault point (below) whose subject is the relative
// path given (for rename and link, the source path), so tests can make it
// fail with any errno.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/files/files.h"
#include "os/testing/fault.h"
#include "os/unique_fd.h"

namespace os::files {

inline constexpr std::string_view kNotRegularFile = "not a regular file";

// An opened root folder. Moves; closes when it goes.
class Dir {
 public:
  Dir() = default;
  Dir(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  int fd() const { return fd_.get(); }
  // The path it was opened by, for messages.
  const std::string& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
};

enum class FileType : uint8_t { Link, File, Directory, Other };

struct Stat {
  FileType type = FileType::Other;
  uint64_t size = 0;
  uint32_t mode = 0;
  // No write permission for the owner.
  bool read_only = false;
  // 100 ns ticks since 1601; 0 for a time the file system does not keep
  // (birth on many) or one before 1601.
  uint64_t modified = 0;
  uint64_t accessed = 0;
  uint64_t changed = 0;
  uint64_t born = 0;
};

struct DirEntry {
  std::string name;
  FileType type = FileType::Other;
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// Opens a folder by an absolute (or working-folder relative) path,
// following links. A file that is not a folder: ENOTDIR.
std::expected<Dir, IoError> open_dir(std::string_view path);
// The folder at `relative` beneath `root`, as a root of its own.
std::expected<Dir, IoError> open_dir_beneath(const Dir& root, std::string_view relative);

std::expected<Stat, IoError> stat_beneath(const Dir& root, std::string_view relative, bool follow_final);
// Whether something exists at `relative` (the final link not followed);
// a failure other than absence counts as existing, so a caller that tests
// before it acts still sees the failure when it acts.
bool exists_beneath(const Dir& root, std::string_view relative);
// The entries of the folder, without "." and "..", in the folder's order.
std::expected<std::vector<DirEntry>, IoError> read_dir_beneath(const Dir& root, std::string_view relative);
// Makes the folder; with `parents`, its missing parents too, and an
// existing folder is no error.
std::expected<void, IoError> make_dir_beneath(const Dir& root, std::string_view relative, bool parents);
std::expected<void, IoError> remove_file_beneath(const Dir& root, std::string_view relative);
// Removes an empty folder, or with `recursive` the folder and everything in
// it, links removed as links and never followed.
std::expected<void, IoError> remove_dir_beneath(const Dir& root, std::string_view relative, bool recursive);
// Removes whatever is at `relative` as itself: a folder with everything in
// it, anything else (a link, a pipe, one name of a file) by its name alone.
// Nothing there is no error.
std::expected<void, IoError> remove_entry_beneath(const Dir& root, std::string_view relative);
// Moves `from` beneath `from_root` to `to` beneath `to_root`, replacing an
// existing file there.
std::expected<void, IoError> rename_beneath(const Dir& from_root, std::string_view from, const Dir& to_root,
                                            std::string_view to);
// Makes `to` beneath `to_root` a second name of the file `from` beneath
// `from_root` (neither final component followed); an existing `to` is
// never replaced (EEXIST).
std::expected<void, IoError> link_beneath(const Dir& from_root, std::string_view from, const Dir& to_root,
                                          std::string_view to);
// The whole content of the file.
std::expected<std::string, IoError> read_file_beneath(const Dir& root, std::string_view relative);
// Writes the file whole, creating it or truncating it first.
std::expected<void, IoError> write_file_beneath(const Dir& root, std::string_view relative,
                                                std::span<const uint8_t> bytes);

// Opens the file at `relative` for reading and writing a piece at a time:
// `flags` are open(2)'s (O_CLOEXEC is added), `mode` that of a created
// file. A link as the final component is refused (ELOOP), never followed,
// so a planted link cannot turn a write outside the root. The fault point
// is the read one for O_RDONLY, else the write one.
std::expected<UniqueFd, IoError> open_file_beneath(const Dir& root, std::string_view relative, int flags,
                                                   unsigned mode = 0666);

// Opens the file at `relative` with open(2)'s `flags` (O_CLOEXEC added),
// links on the way and in the final component followed without leaving the
// root; `mode` is that of a created file. Fault point: kFaultOpen.
std::expected<UniqueFd, IoError> open_beneath(const Dir& root, std::string_view relative, int flags,
                                              unsigned mode = 0666);

// The target the link at `relative` stores, byte for byte as stored; the
// final component is never followed. Not a link: EINVAL.
std::expected<std::string, IoError> read_link_beneath(const Dir& root, std::string_view relative);

// Steps on an opened file, each with its own fault point (subject: the
// relative path the caller names), so that the read, the truncation and
// the write of one operation fail apart.
// Up to `into.size()` bytes; 0 at the end of the file. Interrupted reads are
// repeated.
std::expected<size_t, IoError> read_some(int fd, std::span<uint8_t> into, std::string_view subject);
std::expected<void, IoError> truncate_to_zero(int fd, std::string_view subject);
// Every byte from the current position; a write that takes nothing fails
// with kind WriteZero.
std::expected<void, IoError> write_every_byte(int fd, std::span<const uint8_t> bytes, std::string_view subject);

// Flushes an open file's bytes to the disk (fsync). Fault point kFaultSync,
// subject `subject`.
std::expected<void, IoError> sync_file(int fd, std::string_view subject);
// Flushes the folder at `relative` itself, so that the names made, moved or
// removed in it survive a crash. Fault point kFaultSync.
std::expected<void, IoError> sync_dir_beneath(const Dir& root, std::string_view relative);

// A fresh name beside `relative` for a file that is written and then moved
// over it: "{relative}.tmp-{16 random hex digits}".
std::string temporary_beside(std::string_view relative);

// Replaces the file at `relative` whole, so that a stop at any point leaves
// the old content or the new, never a part: the bytes go to a fresh
// temporary name beside it (created exclusively, never through a link),
// which is flushed, moved over `relative` and then the folder is flushed. A
// failure before the move removes the temporary file and leaves the old
// content; a final link at `relative` is replaced, never followed. Fault
// points, each with the subject `relative`: kFaultWrite, kFaultSync (the
// file's, then the folder's), kFaultRename.
std::expected<void, IoError> replace_file_beneath(const Dir& root, std::string_view relative,
                                                  std::span<const uint8_t> bytes);

// The whole content of the regular file at `relative`, at most `limit`
// bytes: a final link is refused (ELOOP), a named pipe or device does not
// block the open and is refused (kind InvalidInput), a larger file is
// refused (EFBIG) before anything is read, and a failure to allocate is
// ENOMEM. Fault point kFaultRead.
std::expected<std::string, IoError> read_regular_file_beneath(const Dir& root, std::string_view relative,
                                                              uint64_t limit);

// The same for a file the caller opened (with O_NONBLOCK, so that a pipe
// did not block the open), as bytes; no fault point of its own.
std::expected<std::vector<uint8_t>, IoError> read_regular_open_file(int fd, uint64_t limit);

// The same for the file at `path` (absolute or working-folder relative):
// its folder is opened by the path (links on the way followed), the file
// beneath it by name. The one reader of a file in a folder that a local
// user can write, so that no such file can block, exhaust the memory or
// lead through a link.
std::expected<std::string, IoError> read_regular_file(std::string_view path, uint64_t limit);
// The same as bytes, for content kept as it is read (a compiled bundle).
std::expected<std::vector<uint8_t>, IoError> read_regular_file_bytes(std::string_view path, uint64_t limit);

// Gives the open file `fd` the new name `relative` (which must not exist),
// so that what is installed is the file that was opened and checked, not
// whatever holds its old name by then. Fault point kFaultLink, subject
// `relative`.
std::expected<void, IoError> link_open_file_beneath(int fd, const Dir& root, std::string_view relative);

// A lock on one byte of an open file, held by that open file (not by the
// process or the thread) until it is unlocked or closed, and seen by every
// process: exclusive or shared. Without `wait`, a lock held elsewhere
// answers false at once; with it, the call blocks until it is free.
std::expected<bool, IoError> lock_byte(int fd, uint64_t byte, bool exclusive, bool wait);
std::expected<void, IoError> unlock_byte(int fd, uint64_t byte);

// A folder's entries read a few at a time, so that a caller can stop (a
// limit reached) before the whole folder is in memory. "." and ".." are
// skipped; the order is the folder's. Moves; closes when it goes.
class DirStream {
 public:
  // The folder at `relative`, links followed without leaving the root.
  // Fault point: kFaultReadDir.
  static std::expected<DirStream, IoError> open(const Dir& root, std::string_view relative);
  DirStream(DirStream&& other) noexcept;
  DirStream& operator=(DirStream&& other) noexcept;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream();
  // The next entry; none at the end.
  std::expected<std::optional<DirEntry>, IoError> next();

 private:
  explicit DirStream(void* dir) : dir_(dir) {}
  void* dir_ = nullptr;  // DIR*
};

// 100 ns ticks since 1601 of a time since 1970 (negative: before it); a
// time before 1601 gives 0.
uint64_t to_file_time(int64_t seconds, int64_t nanoseconds);

// Makes the resolver walk the path one component at a time even where the
// kernel can confine a lookup itself; both must answer alike.
void force_component_walk_for_testing(bool on);

inline constexpr os::testing::FaultPoint kFaultOpenDir{"os::files::open_dir"};
inline constexpr os::testing::FaultPoint kFaultStat{"os::files::stat"};
inline constexpr os::testing::FaultPoint kFaultReadDir{"os::files::read_dir"};
inline constexpr os::testing::FaultPoint kFaultMakeDir{"os::files::make_dir"};
inline constexpr os::testing::FaultPoint kFaultRemoveFile{"os::files::remove_file"};
inline constexpr os::testing::FaultPoint kFaultRemoveDir{"os::files::remove_dir"};
inline constexpr os::testing::FaultPoint kFaultRename{"os::files::rename"};
inline constexpr os::testing::FaultPoint kFaultLink{"os::files::link"};
inline constexpr os::testing::FaultPoint kFaultRead{"os::files::read"};
inline constexpr os::testing::FaultPoint kFaultWrite{"os::files::write"};
inline constexpr os::testing::FaultPoint kFaultOpen{"os::files::open"};
inline constexpr os::testing::FaultPoint kFaultTruncate{"os::files::truncate"};
inline constexpr os::testing::FaultPoint kFaultReadLink{"os::files::read_link"};
inline constexpr os::testing::FaultPoint kFaultSync{"os::files::sync"};

}  // namespace os::files
