// The open and save dialogs as file requests and the file picker show them:
// the request's options become the shell's dialog options (flags, title,
// button label, start folder, file types), and the dialog's answer becomes
// the chosen paths. A cancel is never an error: it answers no paths.
//
// File types: each filter is shown as "{name} ({patterns})" with its
// extensions as "*.{ext}" joined by ";" ("Images (*.png;*.jpg)"), and the
// first filter's first extension is the default extension. A start folder
// that does not name a folder is left out, without an error.
//
// Blocking: call from a worker thread; the dialog is modal to `owner`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/shell/shell.h"
#include "os/status.h"
#include "os/window/types.h"
#include "qel_core/records/file_request.h"

namespace qel_platform_windows::file_requests {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::file_requests";
inline constexpr const char* kDialogFailed = "the file dialog failed: {}";

// "*.png;*.jpg" for the extensions png and jpg.
std::string filter_pattern(const std::vector<std::string>& extensions);

// Title, button label, start folder and file types, in this order, into
// the dialog's options.
os::HrResult<void> apply_dialog_settings(os::shell::OpenDialogOptions& dialog, const std::optional<std::string>& title,
                                         const std::optional<std::string>& button_label,
                                         const std::optional<std::string>& directory,
                                         const std::vector<qel_core::records::FileTypeFilter>& filters);

// The chosen paths in the dialog's order; none when cancelled.
os::HrResult<std::vector<std::string>> show_open_dialog(os::window::Hwnd owner,
                                                        const qel_core::records::OpenDialogRequest& request);
// The chosen path; none when cancelled.
os::HrResult<std::optional<std::string>> show_save_dialog(os::window::Hwnd owner,
                                                          const qel_core::records::SaveDialogRequest& request);

}  // namespace qel_platform_windows::file_requests
