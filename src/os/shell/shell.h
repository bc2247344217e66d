// The shell services that callers reach from worker threads: the open and
// save dialogs, opening a path or URL with its default handler, showing a
// file in its folder, moving a file or folder to the trash (the freedesktop
// trash stands for the Recycle Bin), and the error message box.
//
// Every call may run on any thread and blocks it until the service is done
// (a dialog until the person answers). Failures are HRESULTs in the return
// value: Win32 codes as HRESULT_FROM_WIN32, with a description where the
// service attaches one.
//
// Two backends: headless (the default, and in tests; nothing leaves the
// process) and the desktop's (when the window system runs on SDL, or a test
// asks for it, os/shell/testing.h). Headless, a dialog asks the test's
// scripted responder (none: cancelled), and opening and showing answer
// success once the target passed the checks below. On the desktop, opening
// and showing start `xdg-open` detached, and a dialog runs `zenity
// --file-selection` when it is installed. Every call is recorded either way
// (testing::shell_calls, testing::dialog_requests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/dialog/message_box.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::shell {

// Subject: the path. The armed code is the HRESULT (or, below 0x10000, the
// Win32 code) the call answers; for move_to_trash an E_ABORT carries the
// description kTrashCancelled, the cancelled operation callers report.
inline constexpr os::testing::FaultPoint kFaultOpenPath{"os::shell::open_path"};
inline constexpr os::testing::FaultPoint kFaultRevealPath{"os::shell::reveal_path"};
inline constexpr os::testing::FaultPoint kFaultMoveToTrash{"os::shell::move_to_trash"};
// The trash's rename into files/ fails with the armed errno, as if the item
// vanished (ENOENT) or the file system refused it; subject: the path.
inline constexpr os::testing::FaultPoint kFaultTrashRename{"os::shell::trash_rename"};

inline constexpr std::u16string_view kTrashCancelled = u"moving to the Recycle Bin was cancelled";

// One entry of a dialog's file-type list: the name shown ("Images
// (*.png;*.jpg)") and its patterns joined by ';' ("*.png;*.jpg").
struct FileFilter {
  std::u16string name;
  std::u16string pattern;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct OpenDialogOptions {
  uint32_t options = 0;  // FOS_* (os/shell/shell_values.h)
  std::optional<std::u16string> title, ok_label, default_extension;
  std::optional<std::string> folder;  // the folder shown first
  std::vector<FileFilter> filters;
  friend bool operator==(const OpenDialogOptions&, const OpenDialogOptions&) = default;
};

struct SaveDialogOptions : OpenDialogOptions {
  std::optional<std::u16string> file_name;  // the name proposed
  friend bool operator==(const SaveDialogOptions&, const SaveDialogOptions&) = default;
};

// Modal to `owner` (which only its own thread pumps meanwhile). The chosen
// absolute paths in the dialog's order: folders with FOS_PICKFOLDERS (the
// filters are not shown then), at most one without FOS_ALLOWMULTISELECT.
// A cancel answers HRESULT_FROM_WIN32(ERROR_CANCELLED) = 0x800704C7; the
// desktop backend without its dialog program answers REGDB_E_CLASSNOTREG.
HrResult<std::vector<std::string>> show_open_dialog(window::Hwnd owner, const OpenDialogOptions& options);
// One path; an extension-less name gets the default extension.
HrResult<std::string> show_save_dialog(window::Hwnd owner, const SaveDialogOptions& options);

// Whether a path parses into an item (the step before a dialog's start
// folder is set): true for an existing folder, false for another existing
// item; E_INVALIDARG for a path that is not absolute,
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for one that names nothing,
// (ERROR_PATH_NOT_FOUND) when a step on the way is no folder.
HrResult<bool> folder_parses(std::string_view path);

// The "open" verb: a URL (a scheme and ':' first) or a path, with the
// handler the desktop associates with it. A local path that names nothing
// answers ERROR_FILE_NOT_FOUND (2), no handler ERROR_NO_ASSOCIATION (1155).
// Handlers that are still running after a few seconds took the target.
HrResult<void> open_path(std::string_view path_or_url);
// Shows the item in its folder (the desktop opens the folder); a path that
// names nothing answers ERROR_FILE_NOT_FOUND.
HrResult<void> reveal_path(std::string_view path);

// Moves the file or folder at the absolute path into the freedesktop trash
// of its file system: the home trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) for the home's file system, else $topdir/.Trash/$uid
// (when $topdir/.Trash is a sticky folder, not a link) or
// $topdir/.Trash-$uid at the top of the item's mount, each made 0700. A
// unique name is reserved by making info/<name>.trashinfo with O_EXCL (a
// taken name becomes "<stem>.2.<rest>", "<stem>.3.<rest>", ..., the number
// before the first dot), the file says "[Trash Info]", Path= (the absolute
// path percent-encoded; below $topdir relative to it) and DeletionDate= (local
// time, YYYY-MM-DDThh:mm:ss); then the item is renamed to files/<name>. Never
// copies across file systems; a failed rename removes the info file again.
// ERROR_FILE_NOT_FOUND for a path that names nothing, E_INVALIDARG for one
// that is not absolute or names no item ("/", "..").
HrResult<void> move_to_trash(std::string_view path);

// The error box (os/dialog/message_box.h: start-up shows it before any
// window exists). Never blocks headless; the owner is not used there.
inline uint32_t message_box(window::Hwnd owner, std::u16string_view text, std::u16string_view title, uint32_t flags) {
  (void)owner;
  return dialog::message_box(text, title, flags);
}

}  // namespace os::shell
