/*
 * Takes a file pick from the UI thread's request to the answer that is sent. The starting function
 * gathers what the worker needs into one struct that the worker then owns; the worker shows the
 * dialog, trims the result to the limit and sends it along the stored route. Each outcome of the
 * dialog gives an answer with the request's id.
 */
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/file_requests/file_picker.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/file_requests/dialogs.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::file_requests {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;

// The file name of a path: what follows its last separator.
std::string name_of(const std::string& path) {
  // Either separator counts, so "/x/y/photo.png" gives "photo.png"; a path without one is returned
  // whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

rec::PickAnswer pick_answer(std::uint32_t request_id, std::vector<std::string> paths, std::uint32_t limit) {
  rec::PickAnswer answer;
  answer.id = request_id;
  // This can only shrink the list: five paths with limit 3 leave the first three, and limit 0 is
  // raised to 1.
  paths.resize(std::min<std::size_t>(paths.size(), std::max<std::uint32_t>(limit, 1)));
  // Braced initialisers run left to right, so the name is read before the path is moved away.
  for (std::string& path : paths) answer.files.push_back({name_of(path), std::move(path)});
  return answer;
}

rec::PickAnswer pick_files(const PickerRequest& request) {
  qel_core::records::OpenDialogRequest dialog;
  dialog.kind = qel_core::records::OpenDialogKind::Files;
  dialog.multiple = request.limit > 1;
  // With empty filters dropped, the first one left has an extension to serve as the dialog's
  // default.
  std::ranges::copy_if(request.filters, std::back_inserter(dialog.filters),
                       [](const qel_core::records::FileTypeFilter& filter) { return !filter.extensions.empty(); });
  os::HrResult<std::vector<std::string>> paths = show_open_dialog(request.owner, dialog);
  // A cancel is already an empty success by now, so it is not logged.
  if (!paths) {
    QEL_WARN(kLogTarget, fmt::runtime(kDialogFailed), system::failure_text(paths.error()));
    return pick_answer(request.request_id, {}, request.limit);
  }
  return pick_answer(request.request_id, std::move(*paths), request.limit);
}

void run_picker(PickerRequest request) {
  rec::PickAnswer answer = pick_files(request);
  (void)system::send_answer(request.route, rec::EventKind::Pick, std::move(answer));
}

void start_file_picker(surface::Surface& surface, const msg::FilePickRequest& pick, std::uint32_t request_id) {
  PickerRequest request{pick.filters, std::max<std::uint32_t>(pick.limit, 1), system::route_to(surface),
                        app_window::dialog_owner(surface).value_or(os::window::Hwnd{}), request_id};
  if (std::optional<std::string> failed =
          system::start_worker(kPickerThread, system::kFaultWorkerStart,
                               [request = std::move(request)]() mutable { run_picker(std::move(request)); })) {
    QEL_WARN(kLogTarget, fmt::runtime(kCannotShowDialog), *failed);
  }
}

}  // namespace qel_platform_windows::file_requests
