/*
 * Turns a dialog request into the options the shell takes, shows the dialog and sorts its result
 * into chosen paths, nothing chosen, or an error. Both show functions set their own flags first
 * and then share one settings step, which builds its filter text with the pattern helper. Nothing
 * about a request is kept between calls. Callers can treat an error as a real failure, because the
 * cancel code is filtered out here.
 */
#include "qel_platform_windows/file_requests/dialogs.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "os/shell/shell_values.h"
#include "os/utf.h"

namespace qel_platform_windows::file_requests {

namespace {

namespace msg = qel_core::messages;

const os::HResult kCancelled = os::hresult_from_win32(os::ERROR_CANCELLED);

bool cancelled(const os::Error& error) { return error.hr == kCancelled; }

}  // namespace

// The separator is added only once something has been written, so none leads or trails. An empty
// list gives an empty string, and its filter is then labelled like "Any ()".
std::string filter_pattern(const std::vector<std::string>& extensions) {
  std::string pattern;
  for (const std::string& extension : extensions) {
    if (!pattern.empty()) pattern += ';';
    pattern += fmt::format("*.{}", extension);
  }
  return pattern;
}

os::HrResult<void> apply_dialog_settings(os::shell::OpenDialogOptions& dialog, const std::optional<std::string>& title,
                                         const std::optional<std::string>& button_label,
                                         const std::optional<std::string>& directory,
                                         const std::vector<qel_core::records::FileTypeFilter>& filters) {
  if (title) dialog.title = os::utf16_lossy(*title);
  if (button_label) dialog.ok_label = os::utf16_lossy(*button_label);
  // A start folder that does not parse into a folder is left out.
  if (directory) {
    // An error from the check counts the same as a "no" and goes no further.
    if (os::HrResult<bool> folder = os::shell::folder_parses(*directory); folder && *folder) dialog.folder = *directory;
  }
  // Returning here also protects the front() calls below, which need at least one filter.
  if (filters.empty()) return {};
  // The one error this step reports. Title, label and folder may already be set by now, so callers
  // drop the options on failure.
  if (filters.size() > std::numeric_limits<uint32_t>::max()) return os::hr_error(os::E_INVALIDARG);
  for (const qel_core::records::FileTypeFilter& filter : filters) {
    const std::string pattern = filter_pattern(filter.extensions);
    dialog.filters.push_back(
        {os::utf16_lossy(fmt::format("{} ({})", filter.name, pattern)), os::utf16_lossy(pattern)});
  }
  if (!filters.front().extensions.empty()) {
    dialog.default_extension = os::utf16_lossy(filters.front().extensions.front());
  }
  return {};
}

os::HrResult<std::vector<std::string>> show_open_dialog(os::window::Hwnd owner, const qel_core::records::OpenDialogRequest& request) {
  const bool folders = request.kind == qel_core::records::OpenDialogKind::Folders;
  os::shell::OpenDialogOptions dialog;
  dialog.options =
      os::shell::FOS_FORCEFILESYSTEM | (folders ? os::shell::FOS_PICKFOLDERS : os::shell::FOS_FILEMUSTEXIST);
  if (request.multiple) dialog.options |= os::shell::FOS_ALLOWMULTISELECT;
  // A named constant, so that both arms of the conditional below are const lvalues and the
  // request's filters are passed without a copy.
  static const std::vector<qel_core::records::FileTypeFilter> kNoFilters;
  if (auto set = apply_dialog_settings(dialog, request.title, request.button_label, request.directory,
                                       folders ? kNoFilters : request.filters);
      !set) {
    return std::unexpected(std::move(set.error()));
  }
  os::HrResult<std::vector<std::string>> paths = os::shell::show_open_dialog(owner, dialog);
  if (!paths && cancelled(paths.error())) return std::vector<std::string>{};
  return paths;
}

os::HrResult<std::optional<std::string>> show_save_dialog(os::window::Hwnd owner,
                                                          const qel_core::records::SaveDialogRequest& request) {
  os::shell::SaveDialogOptions dialog;
  dialog.options = os::shell::FOS_FORCEFILESYSTEM;
  if (request.file_name) dialog.file_name = os::utf16_lossy(*request.file_name);
  if (auto set = apply_dialog_settings(dialog, request.title, request.button_label, request.directory, request.filters);
      !set) {
    return std::unexpected(std::move(set.error()));
  }
  os::HrResult<std::string> path = os::shell::show_save_dialog(owner, dialog);
  if (!path) {
    // An empty optional inside a successful result: callers test first for failure, then for a
    // choice.
    if (cancelled(path.error())) return std::optional<std::string>{};
    return std::unexpected(std::move(path.error()));
  }
  return std::optional<std::string>(std::move(*path));
}

}  // namespace qel_platform_windows::file_requests
