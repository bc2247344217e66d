/*
 * Carries out a file request on a worker and sends back one answer, whatever the kind of request.
 * A visitor picks the dialog or shell call for the request's alternative, and each branch reduces
 * its result to the same shape: a list of paths or an error. The answer is built from that shape
 * alone, so the kinds differ only inside the visitor.
 */
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/file_requests/file_requests.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/shell/shell.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/file_requests/dialogs.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::file_requests {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;

// What one request came to: the chosen paths, or the failure.
using Outcome = os::HrResult<std::vector<std::string>>;

// These operations have no paths to give, so success becomes an empty list, which answers just as
// a cancelled dialog does.
Outcome none_on_success(os::HrResult<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return std::vector<std::string>{};
}

// A dialog's failure is logged as well as answered.
template <class T>
T logged(T outcome) {
  // A cancel arrives here as a success, so it leaves no log line.
  if (!outcome) QEL_WARN(kLogTarget, fmt::runtime(kDialogFailed), system::failure_text(outcome.error()));
  return outcome;
}

Outcome run(const qel_core::records::FileAction& request, os::window::Hwnd owner) {
  // A local struct cannot use the enclosing function's parameters, so it carries the owner as a
  // member.
  struct Visit {
    os::window::Hwnd owner;
    Outcome operator()(const qel_core::records::OpenDialogRequest& dialog) const { return logged(show_open_dialog(owner, dialog)); }
    Outcome operator()(const qel_core::records::SaveDialogRequest& dialog) const {
      os::HrResult<std::optional<std::string>> path = logged(show_save_dialog(owner, dialog));
      if (!path) return std::unexpected(std::move(path.error()));
      std::vector<std::string> paths;
      // After a cancel the optional is empty and the list stays empty.
      if (*path) paths.push_back(std::move(**path));
      return paths;
    }
    Outcome operator()(const qel_core::records::OpenPathRequest& r) const { return none_on_success(os::shell::open_path(r.path)); }
    Outcome operator()(const qel_core::records::RevealPathRequest& r) const {
      return none_on_success(os::shell::reveal_path(r.path));
    }
    Outcome operator()(const qel_core::records::MoveToTrashRequest& r) const {
      return none_on_success(os::shell::move_to_trash(r.path));
    }
  };
  // std::visit must find a call for every alternative, so a new kind of request needs an overload
  // above.
  return std::visit(Visit{owner}, request);
}

}  // namespace

rec::FileRequestAnswer carry_out(const qel_core::records::FileAction& request, os::window::Hwnd owner, std::uint32_t request_id) {
  rec::FileRequestAnswer answer;
  answer.id = request_id;
  Outcome outcome = run(request, owner);
  if (!outcome) {
    // The text marks the failure: it stays unset on success, even when there are no entries.
    answer.text = system::failure_text(outcome.error());
    return answer;
  }
  for (std::string& path : *outcome) answer.entries.emplace_back(std::move(path), std::uint8_t{0});
  return answer;
}

void run_file_request(FileRequestJob job) {
  rec::FileRequestAnswer answer = carry_out(job.request, job.owner, job.request_id);
  (void)system::send_answer(job.route, rec::EventKind::FileRequest, std::move(answer));
}

void start_file_request(surface::Surface& surface, const qel_core::records::FileRequestCommand& command) {
  // The action is copied because the worker may still need it after the command is gone.
  FileRequestJob job{system::route_to(surface), command.action, app_window::dialog_owner(surface).value_or(os::window::Hwnd{}), command.id};
  // A value here means the worker did not start. The lambda is mutable so that the job can be
  // moved out of it.
  if (std::optional<std::string> failed =
          system::start_worker(kPathsThread, system::kFaultWorkerStart,
                               [job = std::move(job)]() mutable { run_file_request(std::move(job)); })) {
    QEL_WARN(kLogTarget, fmt::runtime(kCannotCarryOut), *failed);
  }
}

}  // namespace qel_platform_windows::file_requests
