#include "qel_core/frame/requests/file_requests.h"

#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_core/fs/whole_files.h"
#include "qel_core/state/shared_records.h"
#include "qel_core/state/warn_once.h"
#include "qel_util/log.h"

namespace qel_core::frame::requests {

namespace {

namespace msg = messages;

// The path an operation names; dialogs name none.
const std::string* named_path(const qel_core::records::FileAction& action) {
  if (const auto* open = std::get_if<qel_core::records::OpenPathRequest>(&action)) return &open->path;
  if (const auto* reveal = std::get_if<qel_core::records::RevealPathRequest>(&action)) return &reveal->path;
  if (const auto* trash = std::get_if<qel_core::records::MoveToTrashRequest>(&action)) return &trash->path;
  return nullptr;
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

void refuse(executor::FileRequestTask& task, std::string message) {
  executor::complete_reply<executor::FileRequestReply>(
      std::move(task.reply), std::unexpected(system::plain_error(system::ErrorKind::Error, std::move(message))));
}

// Settles the file request waiting under `id` with the refusal.
void answer_refused(state::CoreState& core, std::uint32_t id, system::ServiceError refusal) {
  const auto found = core.pending_answers.file_requests.find(id);
  if (found == core.pending_answers.file_requests.end()) return;
  auto waiting = std::move(found->second);
  core.pending_answers.file_requests.erase(found);
  state::FileRequestOutcome outcome;
  outcome.refusal = std::move(refusal);
  if (waiting) waiting(std::move(outcome));
}

// The platform acts on the path by name: it goes on only when the path,
// resolved beneath its granted root now, stays inside it (a ".." or a
// planted link that leads out is refused in the file operations' words),
// and a file to open is a regular file or a folder (never a pipe or a
// device, which the opener would wait on). The trash moves a final link
// itself, so its final link is not followed. A path that is not there is
// the platform's to answer.
std::optional<system::ServiceError> outside_refusal(const qel_core::records::FileAction& action,
                                                    const access::CheckedPath& checked) {
  const bool trash = std::holds_alternative<qel_core::records::MoveToTrashRequest>(action);
  const bool open = std::holds_alternative<qel_core::records::OpenPathRequest>(action);
  const std::string_view verb = trash ? "move to the trash" : open ? "open" : "reveal";
  std::expected<os::files::Stat, os::files::IoError> found = ::qel_core::fs::stat_under_root(checked, !trash);
  if (!found) {
    if (found.error().message != os::files::kOutsideRoot) return std::nullopt;
    return ::qel_core::fs::io_error_with_path(checked, verb, "stat", found.error());
  }
  if (open && found->type != os::files::FileType::File && found->type != os::files::FileType::Directory) {
    return ::qel_core::fs::io_error_with_path(checked, verb, "stat",
                                  os::files::IoError{EINVAL, os::files::IoErrorKind::InvalidInput,
                                                     std::string(::qel_core::fs::kNotRegularFile)});
  }
  return std::nullopt;
}

}  // namespace

void run_file_request(state::CoreState& core, executor::FileRequestTask task) {
  if (!core.environment.features.file_dialogs) return refuse(task, std::string(kNoFileDialogs));
  if (const std::string* path = named_path(task.action); path && !is_absolute(*path)) {
    std::string message = fmt::format(fmt::runtime(kNotAbsolutePath), *path);
    QEL_WARN(kFileRequestsTarget, "{}", message);
    return refuse(task, std::move(message));
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.file_requests, answers.counters.file_requests,
      [reply = std::move(task.reply)](state::FileRequestOutcome outcome) mutable {
        executor::complete_reply(std::move(reply), file_request_reply(std::move(outcome)));
      });
  msg::ViewCommand command{msg::ViewCommandKind::FileRequest, records::kRootNode,
                           qel_core::records::FileRequestCommand{id, std::move(task.action)}};
  (void)core.dispatcher.apply_op(msg::OpRecord{std::move(command)});
}

bool granted_file_request(state::CoreState& core, const msg::ViewCommand& command) {
  const auto* request = std::get_if<qel_core::records::FileRequestCommand>(&command.data);
  if (request == nullptr) {
    // The platform reads the command's payload as a file request: anything
    // else must not reach it.
    state::warn_once(core, std::string(kFileRequestWithoutPayload));
    return false;
  }
  const std::string* path = named_path(request->action);
  if (path == nullptr) return true;
  const access::FsMode mode =
      std::holds_alternative<qel_core::records::MoveToTrashRequest>(request->action) ? access::FsMode::Write : access::FsMode::Read;
  const access::FsCheckHost host{.grants = &core.dispatcher.grants(),
                                 .data_dir = core.requests.file_checks.data_dir,
                                 .directories = &core.requests.file_checks.directories,
                                 .platform = core.requests.platform_kind,
                                 .registry = nullptr};
  std::expected<access::CheckedPath, system::ServiceError> checked = access::check_fs_path(host, *path, mode);
  if (checked) {
    std::optional<system::ServiceError> refused = outside_refusal(request->action, *checked);
    if (!refused) return true;
    checked = std::unexpected(std::move(*refused));
  }
  state::warn_once(core, checked.error().message);
  answer_refused(core, request->id, std::move(checked.error()));
  return false;
}

executor::FileRequestReply file_request_reply(state::FileRequestOutcome outcome) {
  if (outcome.refusal) return std::unexpected(std::move(*outcome.refusal));
  if (outcome.text) return std::unexpected(system::plain_error(system::ErrorKind::Error, std::move(*outcome.text)));
  std::vector<std::string> paths;
  paths.reserve(outcome.entries.size());
  for (state::FileRequestEntry& entry : outcome.entries) paths.push_back(std::move(entry.text));
  return paths;
}

}  // namespace qel_core::frame::requests
