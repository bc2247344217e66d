/*
 * Shows the shell's open dialog for image files on a worker thread and sends the chosen paths back
 * as one answer record. The start function gathers the route, limit, format choice, owner window
 * and id into a single request value, which moves into the worker. There the request becomes
 * dialog options and a file type, and the call returns once the dialog has closed. Success, cancel
 * and failure all end in the same answer call.
 */
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/picker/image_picker.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "os/shell/shell.h"
#include "os/shell/shell_values.h"
#include "os/utf.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/file_requests/dialogs.h"
#include "qel_platform_windows/file_requests/file_picker.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::picker {

namespace {

namespace rec = qel_core::records;

constexpr std::array<std::string_view, 6> kStandardExtensions{"jpg", "jpeg", "jpe", "png", "gif", "webp"};
constexpr std::array<std::string_view, 6> kExtendedExtensions{"heic", "heif", "avif", "tif", "tiff", "bmp"};

}  // namespace

// The standard patterns come first, so the extended list only adds to the end. The views are
// copied into owned strings because the shared pattern function gets a vector of strings.
std::string image_pattern(bool extended_formats) {
  std::vector<std::string> extensions(kStandardExtensions.begin(), kStandardExtensions.end());
  if (extended_formats) extensions.insert(extensions.end(), kExtendedExtensions.begin(), kExtendedExtensions.end());
  return file_requests::filter_pattern(extensions);
}

rec::PickAnswer pick_images(const ImagePickRequest& request) {
  os::shell::OpenDialogOptions dialog;
  dialog.options = os::shell::FOS_FORCEFILESYSTEM | os::shell::FOS_FILEMUSTEXIST;
  // Limits 0 and 1 leave the flag out, 2 and up set it. The dialog is not told the number itself,
  // so with a limit of 3 the user can still choose four files; the limit passed to `pick_answer`
  // below cuts them to three.
  if (request.limit >= 2) dialog.options |= os::shell::FOS_ALLOWMULTISELECT;
  // One file type whose name is its pattern.
  const std::u16string pattern = os::utf16_lossy(image_pattern(request.extended_formats));
  dialog.filters.push_back({pattern, pattern});
  os::HrResult<std::vector<std::string>> paths = os::shell::show_open_dialog(request.owner, dialog);
  std::vector<std::string> chosen;
  // A cancel arrives as an error too, ERROR_CANCELLED wrapped in an HRESULT, and must be told
  // apart here so that it is not logged. On either error `chosen` stays empty.
  if (paths) {
    chosen = std::move(*paths);
  } else if (paths.error().hr != os::hresult_from_win32(os::ERROR_CANCELLED)) {
    QEL_WARN(kLogTarget, fmt::runtime(file_requests::kDialogFailed), system::failure_text(paths.error()));
  }
  return file_requests::pick_answer(request.request_id, std::move(chosen), request.limit);
}

void run_image_picker(ImagePickRequest request) {
  rec::PickAnswer answer = pick_images(request);
  (void)system::send_answer(request.route, rec::EventKind::Pick, std::move(answer));
}

void start_image_picker(surface::Surface& surface, std::string_view options, std::uint32_t request_id) {
  const file_requests::PickOptions pick = file_requests::pick_options(options);
  // Without a dialog owner the null handle is passed on, and the dialog then has no owner window.
  ImagePickRequest request{system::route_to(surface), pick.limit, pick.current_format, app_window::dialog_owner(surface).value_or(os::window::Hwnd{}),
                           request_id};
  if (std::optional<std::string> failed =
          system::start_worker(file_requests::kPickerThread, system::kFaultWorkerStart,
                               [request = std::move(request)]() mutable { run_image_picker(std::move(request)); })) {
    QEL_WARN(kLogTarget, fmt::runtime(file_requests::kCannotShowDialog), *failed);
  }
}

}  // namespace qel_platform_windows::picker
