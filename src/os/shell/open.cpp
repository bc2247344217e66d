// Opening a path or URL with its handler, and showing an item in its folder.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "os/process/process.h"
#include "os/shell/backend.h"
#include "os/shell/shell.h"

namespace os::shell {
namespace {

// The desktop's handler program and its exit codes.
constexpr char kHandlerProgram[] = "xdg-open";
constexpr uint32_t kHandlerSyntaxError = 1;
constexpr uint32_t kHandlerFileMissing = 2;
constexpr uint32_t kHandlerToolMissing = 3;
constexpr uint32_t kHandlerActionFailed = 4;

// A scheme of two or more characters and a colon ("https:", "mailto:").
bool is_url(std::string_view s) {
  size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s[0])) return false;
  while (i < s.size() && (alpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  return i >= 2 && i < s.size() && s[i] == ':';
}

// ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND through a non-folder)
// when the local path names nothing; `follow`: a link must lead somewhere.
std::optional<uint32_t> missing_local(std::string_view path, bool follow) {
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  const std::string text(path);
  struct stat st {};
  const int found = follow ? ::stat(text.c_str(), &st) : ::lstat(text.c_str(), &st);
  if (found == 0) return std::nullopt;
  return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

// Starts the handler for `target` and waits a while for its answer; one
// still running then took the target (it is reaped in the background).
HrResult<void> run_handler(std::string target) {
  // An argument that starts with '-' would read as one of its options.
  if (!target.empty() && target.front() == '-') target.insert(0, "./");
  process::SpawnSpec spec{kHandlerProgram, {std::move(target)}, process::current_environment(), "",
                          process::Stdio::null, process::Stdio::null, process::Stdio::inherit};
  auto pid = process::spawn_detached(spec);
  if (!pid) return detail::win32_failure(pid.error().code == ENOENT ? ERROR_NO_ASSOCIATION : ERROR_GEN_FAILURE);
  auto handler = process::open_process(*pid);
  if (!handler) return {};  // our own child, still unreaped: not expected to fail
  if (handler->wait(detail::handler_wait_ms()) != process::WAIT_OBJECT_0) {
    std::thread([waiting = std::move(*handler)]() mutable {
      (void)waiting.wait(process::INFINITE);
      (void)waiting.exit_code();
    }).detach();
    return {};
  }
  switch (handler->exit_code().value_or(0)) {
    case 0: return {};
    case kHandlerSyntaxError: return detail::win32_failure(ERROR_INVALID_PARAMETER);
    case kHandlerFileMissing: return detail::win32_failure(ERROR_FILE_NOT_FOUND);
    case kHandlerToolMissing:
    case kHandlerActionFailed: return detail::win32_failure(ERROR_NO_ASSOCIATION);
    default: return detail::win32_failure(ERROR_GEN_FAILURE);
  }
}

// The folder that holds the item ("/" for "/").
std::string parent_folder(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

HrResult<void> open_path(std::string_view path_or_url) {
  detail::record_call(testing::CallKind::open, path_or_url);
  if (auto fault = detail::armed_fault(kFaultOpenPath, path_or_url)) return std::unexpected(std::move(*fault));
  if (path_or_url.find('\0') != std::string_view::npos) return hr_error(E_INVALIDARG);
  if (!is_url(path_or_url)) {
    if (auto missing = missing_local(path_or_url, true)) return detail::win32_failure(*missing);
  }
  if (!detail::desktop_backend()) return {};
  return run_handler(std::string(path_or_url));
}

HrResult<void> reveal_path(std::string_view path) {
  detail::record_call(testing::CallKind::reveal, path);
  if (auto fault = detail::armed_fault(kFaultRevealPath, path)) return std::unexpected(std::move(*fault));
  if (path.find('\0') != std::string_view::npos) return hr_error(E_INVALIDARG);
  if (auto missing = missing_local(path, false)) return detail::win32_failure(*missing);
  if (!detail::desktop_backend()) return {};
  return run_handler(parent_folder(path));
}

}  // namespace os::shell
