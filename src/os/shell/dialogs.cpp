// The open and save dialogs: the scripted responder headless, `zenity` on
// the desktop.
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "os/process/process.h"
#include "os/shell/backend.h"
#include "os/shell/shell.h"
#include "os/shell/shell_values.h"
#include "os/testing/recorder.h"
#include "os/utf.h"

namespace os::shell {
namespace {

constexpr char kDialogProgram[] = "zenity";
constexpr uint32_t kDialogProgramCancelled = 1;
// More than any list of paths a person picks; the rest is read and dropped.
constexpr size_t kDialogOutputLimit = 1 << 20;

// The mutex covers the responder alone; requests is appended to, read and cleared without it.
struct DialogState {
  std::mutex mutex;
  testing::DialogResponder responder;  // guarded by mutex
  os::testing::Recorder<testing::DialogRequest> requests;
};

// Never destroyed, so a dialog on another thread can outlast the static destructors.
DialogState& dialog_state() {
  static auto* const state = new DialogState();
  return *state;
}

std::unexpected<Error> cancelled() { return detail::win32_failure(ERROR_CANCELLED); }

// zenity's filter: "NAME | PATTERN PATTERN" (its name cannot hold a '|').
std::string zenity_filter(const FileFilter& filter) {
  std::string name = utf8_lossy(filter.name);
  // The first bar ends the name, so one inside it would turn the rest into patterns. "Text |
  // notes" becomes "Text  notes", with both spaces left.
  std::erase(name, '|');
  std::string patterns;
  for (const char c : utf8_lossy(filter.pattern)) patterns.push_back(c == ';' ? ' ' : c);
  return fmt::format("--file-filter={} | {}", name, patterns);
}

// The paths zenity printed, one a line.
std::vector<std::string> zenity_paths(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) paths.emplace_back(line);
    // A last line without a newline still counts. Empty output gives an empty list, which
    // run_dialog turns into a cancel.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return paths;
}

HrResult<std::vector<std::string>> run_zenity(const testing::DialogRequest& request) {
  const SaveDialogOptions& o = request.options;
  std::vector<std::string> args{"--file-selection"};
  // The folder and multi-select flags count for an open request only; a save request that carries
  // them ignores both.
  const bool folders = !request.save && (o.options & FOS_PICKFOLDERS) != 0;
  if (request.save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
  }
  if (folders) args.emplace_back("--directory");
  if (!request.save && (o.options & FOS_ALLOWMULTISELECT) != 0) {
    args.emplace_back("--multiple");
    // Makes zenity put each path on its own line, the form zenity_paths splits; its default
    // separator is '|'.
    args.emplace_back("--separator=\n");
  }
  if (o.title) args.push_back("--title=" + utf8_lossy(*o.title));
  std::string start;
  // The slash at the end makes zenity start inside the folder instead of preselecting it in its
  // parent. A save of "report" in "/out" then gives "/out/report".
  if (o.folder) start = *o.folder + "/";
  if (request.save && o.file_name) start += utf8_lossy(*o.file_name);
  if (!start.empty()) args.push_back("--filename=" + start);
  if (!folders) {
    for (const FileFilter& f : o.filters) args.push_back(zenity_filter(f));
  }
  // Only the standard output is piped, since the chosen paths arrive there.
  process::SpawnSpec spec{kDialogProgram, std::move(args), process::current_environment(), "",
                          process::Stdio::null, process::Stdio::pipe, process::Stdio::null};
  auto run = process::run_for_output(spec, kDialogOutputLimit);
  if (!run) {
    // ENOENT means the program was not found, which callers see as a dialog class that is not
    // registered.
    if (run.error().code == ENOENT) return hr_error(REGDB_E_CLASSNOTREG, u"no file dialog program (zenity) is installed");
    return hr_error(E_FAIL, utf16_lossy(run.error().message));
  }
  // Must come before the general check below, or a cancel would be reported as E_FAIL.
  if (run->exit_code == kDialogProgramCancelled) return cancelled();
  if (run->exit_code != 0) return hr_error(E_FAIL, utf16_lossy(fmt::format("the file dialog ended with code {}", run->exit_code)));
  return zenity_paths(run->text);
}

HrResult<std::vector<std::string>> run_dialog(const testing::DialogRequest& request) {
  DialogState& state = dialog_state();
  state.requests.append(request);
  // Stays the answer when the backend is headless and no responder is set.
  HrResult<std::vector<std::string>> answer = cancelled();
  if (detail::desktop_backend()) {
    answer = run_zenity(request);
  } else {
    testing::DialogResponder responder;
    {
      // The responder is copied under the lock and called outside it, so one that sets another
      // responder or opens a dialog itself does not deadlock.
      std::lock_guard lock(state.mutex);
      responder = state.responder;
    }
    if (responder) answer = responder(request);
  }
  if (!answer) return answer;
  // Success with no paths counts as a cancel, so a successful answer holds at least one path.
  // show_save_dialog relies on this when it takes the front, and resize(1) below would otherwise
  // make up an empty path.
  if (answer->empty()) return cancelled();
  const bool multiple = !request.save && (request.options.options & FOS_ALLOWMULTISELECT) != 0;
  if (!multiple) answer->resize(1);
  return answer;
}

// The save dialog adds the default extension to a name without one.
void add_default_extension(std::string& path, const std::optional<std::u16string>& extension) {
  if (!extension || extension->empty()) return;
  // Only the last component is searched for a dot: "/d.x/picture" still gets its extension, while
  // "/d/picture.jpg" keeps its own. A path that ends in '/' has an empty name and is left alone.
  const size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name.find('.') != std::string_view::npos) return;
  path += "." + utf8_lossy(*extension);
}

}  // namespace

HrResult<std::vector<std::string>> show_open_dialog(window::Hwnd owner, const OpenDialogOptions& options) {
  testing::DialogRequest request{false, owner, {}};
  // Both dialogs share one request type. The cast assigns just the open dialog's part and leaves
  // file_name unset.
  static_cast<OpenDialogOptions&>(request.options) = options;
  return run_dialog(request);
}

HrResult<std::string> show_save_dialog(window::Hwnd owner, const SaveDialogOptions& options) {
  auto paths = run_dialog(testing::DialogRequest{true, owner, options});
  if (!paths) return std::unexpected(std::move(paths.error()));
  std::string path = std::move(paths->front());
  add_default_extension(path, options.default_extension);
  return path;
}

HrResult<bool> folder_parses(std::string_view path) {
  // stat reads up to the first NUL, so a path with one inside would be checked as a shorter path
  // than the caller gave.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return hr_error(E_INVALIDARG);
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) {
    // ENOTDIR arises when a step on the way is a file, as in "/a/f.txt/x". Errors other than this
    // and ENOENT are all answered as access denied.
    if (errno == ENOTDIR) return detail::win32_failure(ERROR_PATH_NOT_FOUND);
    return detail::win32_failure(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  }
  return S_ISDIR(st.st_mode);
}

void testing::set_dialog_responder(DialogResponder responder) {
  DialogState& state = dialog_state();
  std::lock_guard lock(state.mutex);
  state.responder = std::move(responder);
}

std::vector<testing::DialogRequest> testing::dialog_requests() { return dialog_state().requests.snapshot(); }

void detail::reset_dialogs() {
  // This takes the mutex itself, so reset_dialogs must not run with it held.
  testing::set_dialog_responder({});
  dialog_state().requests.clear();
}

}  // namespace os::shell
