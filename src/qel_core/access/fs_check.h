// The file-system check of a script's path, on the engine thread, before
// any file operation is counted or queued: the path is granted by a file
// the user dropped on a window (read only), or lies lexically beneath a root
// of `capabilities.fs.read` / `capabilities.fs.write` (and, when the runtime
// has a second grant set, beneath one of its roots too). The answer is a
// `CheckedPath`: where the operation may look, in order, and the texts its
// messages show. Containment is judged again physically when the path is
// opened on the worker (fs/open_under_root.h), so a ".." that the lexical
// check lets through fails there. A `CheckedPath` never hands out its roots
// as text: the only way to act on it is to open it beneath its root, so no
// caller can join and normalise it into a plain path again.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/system/service_error.h"
#include "qel_core/system/service_registry.h"

namespace qel_core::fs {
class RootOpener;
}

namespace qel_core::access {

enum class FsMode : uint8_t { Read, Write };

inline constexpr std::string_view kFsNotGranted = "filesystem {} of `{}` is not granted by capabilities.fs.{}";
inline constexpr std::string_view kFsPermission = "fs";

// One place an operation may open: a canonical root and the path beneath
// it ("." for the root itself).
struct PathCandidate {
  std::string root;
  std::string relative;
  friend bool operator==(const PathCandidate&, const PathCandidate&) = default;
};

// A granted path. It moves into the operation and on to its worker, where
// fs/open_under_root.h opens it.
class CheckedPath {
 public:
  CheckedPath() = default;
  // A path over the given places (tests of the operations build their
  // targets so); `display` is the first one's relative path.
  static CheckedPath for_testing(std::vector<PathCandidate> candidates, FsMode mode, std::string script_path);
  const std::vector<PathCandidate>& candidates_for_testing() const { return candidates_; }
  // The first candidate's relative path: the subject of the operations'
  // fault points. Empty when there is none.
  std::string_view fault_subject() const;

  // What messages show: the first candidate's relative path, or the file's
  // name for a dropped file; never a host directory.
  std::string display;
  // The path exactly as the script passed it (the errors' `path`).
  std::string script_path;
  FsMode mode = FsMode::Read;
  bool dropped = false;
  friend bool operator==(const CheckedPath&, const CheckedPath&) = default;

 private:
  friend class ::qel_core::fs::RootOpener;
  friend class CheckedPathMaker;
  // At least one; the operation uses the first whose root exists.
  std::vector<PathCandidate> candidates_;
};

// What the check reads of the runtime's host state.
struct FsCheckHost {
  const GrantScope* grants = nullptr;  // none: nothing is granted
  std::string_view data_dir;
  const RuntimeDirectories* directories = nullptr;
  uint8_t platform = 3;  // 5: web, which has no native filesystem
  system::ServiceRegistry* registry = nullptr;
};

// "read" or "write".
std::string_view mode_name(FsMode mode);

// The check. Refusals: a bad placeholder or template form, or a missing
// host directory (the expansion's TypeError); no granted root containing
// the path ("filesystem <mode> of `<path>` is not granted by
// capabilities.fs.<mode>", `code` ERR_ACCESS_DENIED, `permission` "fs",
// `resource` the path); on the web platform with roots granted, the
// platform error.
std::expected<CheckedPath, system::ServiceError> check_fs_path(const FsCheckHost& host, std::string_view path,
                                                                FsMode mode);

}  // namespace qel_core::access
