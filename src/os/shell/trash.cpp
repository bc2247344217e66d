// The freedesktop trash (the Trash specification's layout), standing for the
// Recycle Bin.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/env/user_folders.h"
#include "os/shell/backend.h"
#include "os/shell/shell.h"
#include "os/unique_fd.h"

namespace os::shell {
namespace {

// Past this many taken names the trash gives up rather than search on.
constexpr int kMaxTrashNameTries = 10'000;
constexpr std::string_view kTrashInfoSuffix = ".trashinfo";


// The Win32 code of a file-system errno, as the Recycle Bin would answer.
uint32_t trash_code_of_errno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

std::unexpected<Error> errno_failure(int error) { return detail::win32_failure(trash_code_of_errno(error)); }

// Every byte but the unreserved ones of URIs and the slash as %XX.
std::string percent_encode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string local_deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The n-th name tried for `name` (n from 1): the name itself, then the
// number before its first dot ("a.tar.gz" → "a.2.tar.gz", ".x" → ".2.x",
// "dir" → "dir.2").
std::string trash_candidate(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return fmt::format("{}.{}", name, n);
  return fmt::format("{}.{}{}", name.substr(0, dot), n, name.substr(dot));
}

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share (the home of
// the password entry without an absolute HOME).
std::string trash_data_home() {
  if (auto data = env::data_home()) return data->string();
  std::string home;
  char buffer[4096];
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) home = found->pw_dir;
  if (home.empty()) return {};
  return home + "/.local/share";
}

// Opens the folder `name` in `parent`, making it (0700) when it is missing;
// a link, a non-folder or (with `own`) another user's folder is refused.
std::expected<UniqueFd, int> open_or_make_folder(int parent, const std::string& name, bool own) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A link or a file in the folder's place: not ours to use.
  if (fd.get() < 0) return std::unexpected(errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (own && st.st_uid != ::geteuid()) return std::unexpected(EACCES);
  return fd;
}

// A trash folder's two parts.
struct TrashPlace {
  UniqueFd files;
  UniqueFd info;
};

std::expected<TrashPlace, int> open_trash_parts(const UniqueFd& trash) {
  auto files = open_or_make_folder(trash.get(), "files", true);
  if (!files) return std::unexpected(files.error());
  auto info = open_or_make_folder(trash.get(), "info", true);
  if (!info) return std::unexpected(info.error());
  return TrashPlace{std::move(*files), std::move(*info)};
}

// The home trash when the item lives on the data home's file system.
std::expected<std::optional<TrashPlace>, int> home_trash_for(dev_t item_device) {
  const std::string data_home = trash_data_home();
  if (data_home.empty()) return std::optional<TrashPlace>{};
  std::error_code ignored;
  std::filesystem::create_directories(data_home, ignored);
  UniqueFd home(::open(data_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (home.get() < 0) return std::optional<TrashPlace>{};
  struct stat st {};
  if (::fstat(home.get(), &st) != 0 || st.st_dev != item_device) return std::optional<TrashPlace>{};
  auto trash = open_or_make_folder(home.get(), "Trash", true);
  if (!trash) return std::unexpected(trash.error());
  auto parts = open_trash_parts(*trash);
  if (!parts) return std::unexpected(parts.error());
  return std::optional<TrashPlace>(std::move(*parts));
}

// The top of the mount that holds `folder` (a canonical path on
// `device`): the highest ancestor on the same device.
std::string mount_top(std::string folder, dev_t device) {
  while (folder != "/") {
    const size_t slash = folder.rfind('/');
    const std::string up = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder and not a link
// and the user's folder in it can be had; else $topdir/.Trash-$uid.
std::expected<TrashPlace, int> top_trash_for(const std::string& topdir) {
  UniqueFd top(::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) return std::unexpected(errno);
  const std::string uid = std::to_string(::geteuid());
  struct stat shared {};
  if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    UniqueFd common(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (common.get() >= 0) {
      if (auto mine = open_or_make_folder(common.get(), uid, true)) {
        if (auto parts = open_trash_parts(*mine)) return parts;
      }
    }
  }
  auto own = open_or_make_folder(top.get(), ".Trash-" + uid, true);
  if (!own) return std::unexpected(own.error());
  return open_trash_parts(*own);
}

std::string trash_info_text(const std::string& recorded_path) {
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", percent_encode_path(recorded_path),
                     local_deletion_date());
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Moves `name` of `parent` to files/<name> under a name reserved in info/.
HrResult<void> move_into(const TrashPlace& place, int parent, const std::string& name, const std::string& recorded,
                         std::string_view subject) {
  const std::string info_text = trash_info_text(recorded);
  for (int n = 1; n <= kMaxTrashNameTries; ++n) {
    const std::string candidate = trash_candidate(name, n);
    const std::string info_name = candidate + std::string(kTrashInfoSuffix);
    UniqueFd info(::openat(place.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (info.get() < 0) {
      if (errno == EEXIST) continue;
      return errno_failure(errno);
    }
    if (!write_all(info.get(), info_text)) {
      const int error = errno != 0 ? errno : EIO;
      ::unlinkat(place.info.get(), info_name.c_str(), 0);
      return errno_failure(error);
    }
    info = UniqueFd();
    int moved = -1;
    int error = 0;
    if (auto armed = os::testing::any_armed() ? os::testing::take_fault(kFaultTrashRename, subject) : std::nullopt) {
      error = static_cast<int>(*armed);
    } else {
      moved = ::renameat2(parent, name.c_str(), place.files.get(), candidate.c_str(), RENAME_NOREPLACE);
      error = moved == 0 ? 0 : errno;
      if (moved != 0 && error == EINVAL) {
        // A file system without RENAME_NOREPLACE: look first, then rename.
        struct stat st {};
        if (::fstatat(place.files.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          error = EEXIST;
        } else {
          moved = ::renameat(parent, name.c_str(), place.files.get(), candidate.c_str());
          error = moved == 0 ? 0 : errno;
        }
      }
    }
    if (moved == 0) return {};
    ::unlinkat(place.info.get(), info_name.c_str(), 0);
    // A stray item in files/ without its info holds the name: the next one.
    if (error == EEXIST || error == ENOTEMPTY) continue;
    return errno_failure(error);
  }
  return detail::win32_failure(ERROR_ALREADY_EXISTS);
}

}  // namespace

HrResult<void> move_to_trash(std::string_view path) {
  detail::record_call(testing::CallKind::trash, path);
  if (auto fault = detail::armed_fault(kFaultMoveToTrash, path)) {
    if (fault->hr == E_ABORT) fault->description = std::u16string(kTrashCancelled);
    return std::unexpected(std::move(*fault));
  }
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return hr_error(E_INVALIDARG);
  std::string item(path);
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  const size_t slash = item.rfind('/');
  const std::string name = item.substr(slash + 1);
  const std::string parent_path = slash == 0 ? "/" : item.substr(0, slash);
  if (name.empty() || name == "." || name == "..") return hr_error(E_INVALIDARG);

  // The folder is resolved once; every later step acts on its descriptor,
  // so the item checked is the item moved.
  char resolved[PATH_MAX];
  if (::realpath(parent_path.c_str(), resolved) == nullptr) return errno_failure(errno);
  const std::string parent_real = resolved;
  UniqueFd parent(::open(parent_real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return errno_failure(errno);
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_failure(errno);
  // A mount point cannot leave its place (as a drive root cannot).
  struct stat parent_st {};
  if (::fstat(parent.get(), &parent_st) != 0) return errno_failure(errno);
  if (parent_st.st_dev != st.st_dev) return detail::win32_failure(ERROR_ACCESS_DENIED);
  const std::string item_real = parent_real == "/" ? "/" + name : parent_real + "/" + name;

  auto home = home_trash_for(st.st_dev);
  if (!home) return errno_failure(home.error());
  if (*home) return move_into(**home, parent.get(), name, item_real, path);

  const std::string topdir = mount_top(parent_real, st.st_dev);
  auto top = top_trash_for(topdir);
  if (!top) return errno_failure(top.error());
  const std::string relative = item_real.substr(topdir == "/" ? 1 : topdir.size() + 1);
  return move_into(*top, parent.get(), name, relative, path);
}

}  // namespace os::shell
