#include "qel_core/frame/service_requests.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/open_url.h"
#include "qel_core/frame/requests/component_requests.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/frame/requests/appearance.h"
#include "qel_core/frame/requests/device_requests.h"
#include "qel_core/frame/requests/file_requests.h"
#include "qel_core/frame/transitions/shared_transitions.h"
#include "qel_core/overlay/hover.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/calls.h"
#include "qel_core/services/fetches.h"
#include "qel_core/services/host_calls.h"
#include "qel_core/services/notify_requests.h"
#include "qel_core/services/web_evaluation.h"
#include "qel_core/services/picked_files.h"
#include "qel_core/services/picker_tasks.h"
#include "qel_core/services/request_rows.h"
#include "qel_core/state/link_inbox.h"
#include "qel_core/state/shared_records.h"
#include "qel_core/state/warn_once.h"
#include "qel_util/log.h"

namespace qel_core::frame {

namespace {

using Kind = executor::TaskRecord::Kind;

// Applies a platform command to node 1 at once; the frame update's request
// dispatch takes it from there.
void command_root(state::CoreState& core, messages::ViewCommandKind kind, decltype(messages::ViewCommand::data) data) {
  (void)core.dispatcher.apply_op(messages::OpRecord{messages::ViewCommand{kind, records::kRootNode, std::move(data)}});
}

// Reads the picked files on another thread (a pick may name files of
// hundreds of megabytes) and answers the pick when they are read; the
// engine thread goes on with its turns meanwhile. A read that could not be
// handed off answers its failure.
void read_picks_off_thread(executor::TaskExecutor& tasks, executor::ReplySender reply, services::picker::Request request,
                           std::vector<std::string> paths) {
  using Entries = std::vector<executor::PickedEntry>;
  auto waiting = [read = fs::run_blocking<Entries>([paths = std::move(paths), request = std::move(request)]() mutable {
                    return services::read_picked_files(std::move(paths), request);
                  }),
                  reply = std::move(reply)](const executor::Waker& waker) mutable {
    std::optional<fs::Blocking<Entries>::Outcome> outcome = read.poll(waker);
    if (!outcome) return executor::Poll::Pending;
    if (*outcome) {
      reply.deliver(std::move(**outcome));
    } else {
      reply.deliver(std::unexpected(qel_util::Error{std::move(outcome->error().message)}));
    }
    return executor::Poll::Ready;
  };
  executor::spawn(tasks, 0, std::make_unique<executor::FnFuture<decltype(waiting)>>(std::move(waiting))).detach();
}

// Kinds 11 and 12. Without the `picker` grant the requester sees an empty
// pick (the refusal logged once); with it a picker backend the core was
// given carries the pick out, its answer settling the pick as a task of
// the executor; without one the pick goes to the platform as
// PickImages or PickFiles under the next picker id, and its answer (onPick
// on node 1) has its files read off the engine thread and then settles
// the waiting pick.
void pick(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::PickerTask>(&record.payload);
  if (task == nullptr) return;
  if (!access::picker_granted(core.dispatcher.grants())) {
    state::warn_once(core, std::string(services::kPickerNotGranted));
    task->reply.deliver(std::vector<executor::PickedEntry>{});
    return;
  }
  if (std::shared_ptr<state::PickerBackend> backend = core.requests.picker_backend) {
    if (!core.executor) return;  // the reply, dropped, answers the pick as ended
    auto waiting = [operation = backend->pick(task->options),
                    reply = std::move(task->reply)](const executor::Waker& waker) mutable {
      std::optional<executor::PickResult> result =
          operation ? operation->poll(waker)
                    : std::optional<executor::PickResult>(std::unexpected(qel_util::Error{std::string(kNoPickStarted)}));
      if (!result) return executor::Poll::Pending;
      reply.deliver(std::move(*result));
      return executor::Poll::Ready;
    };
    executor::spawn(*core.executor, 0, std::make_unique<executor::FnFuture<decltype(waiting)>>(std::move(waiting)))
        .detach();
    return;
  }
  const auto kind =
      record.kind == Kind::PickImages ? messages::ViewCommandKind::PickImages : messages::ViewCommandKind::PickFiles;
  std::variant<messages::PickRequest, messages::FilePickRequest> request = pick_request_of(task->options);
  const std::uint32_t id = state::insert_under_fresh_id(
      core.pending_answers.picks, core.pending_answers.counters.pickers,
      [tasks = std::weak_ptr<executor::TaskExecutor>(core.executor), reply = std::move(task->reply),
       options = std::move(task->options)](std::vector<std::string> paths) mutable {
        // Without an executor (the core is going) the reply is dropped,
        // which answers the pick as ended without an answer.
        if (std::shared_ptr<executor::TaskExecutor> running = tasks.lock()) {
          read_picks_off_thread(*running, std::move(reply), std::move(options), std::move(paths));
        }
      });
  command_root(core, kind, messages::PickCommand{id, std::move(request)});
}

// Kind 16. A URL that fails the check answers false (the reason logged); a
// URL whose scheme is granted waits under the next link id while the
// engine sends it on; any other answers false, its refusal logged once.
void open_url(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::OpenUrlTask>(&record.payload);
  if (task == nullptr) return;
  if (std::optional<std::string> refused = access::check_open_url(task->url)) {
    QEL_WARN(kServiceRequestsTarget, "{}", *refused);
    executor::complete_reply(std::move(task->reply), false);
    return;
  }
  if (!access::open_url_granted(core.dispatcher.grants(), task->url)) {
    state::warn_once(core, access::open_url_denied_message(task->url));
    executor::complete_reply(std::move(task->reply), false);
    return;
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id =
      state::insert_under_fresh_id(answers.open_urls, answers.counters.links, [reply = std::move(task->reply)](bool opened) mutable {
        executor::complete_reply(std::move(reply), opened);
      });
  answers.open_links.push_back({id, std::move(task->url)});
}

// Kind 18: whether an application settings page can be opened: the
// platform has one and the application is granted.
void settings_available(state::CoreState& core, executor::TaskRecord& record) {
  auto* question = std::get_if<executor::ByteQuestion>(&record.payload);
  if (question == nullptr) return;
  const bool available =
      core.environment.features.opens_settings_page && access::application_granted(core.dispatcher.grants());
  executor::complete_reply<std::uint8_t>(std::move(question->reply), available ? 1 : 0);
}

// Kinds 13 and 14: a call or post to the embedding application.
void host_call(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::HostCallTask>(&record.payload);
  if (task == nullptr) return;
  services::request_host_call(core, std::move(*task), record.kind == Kind::HostCall);
}

// Kind 17: open the application's settings page. Without the
// `application` grant it is refused as not granted; on a platform without
// a page, as having none; otherwise OpenAppSettings leaves under the next
// settings id, and the platform's answer (whether the page opened) is the
// outcome's detail.
void open_settings(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::SettingsTask>(&record.payload);
  if (task == nullptr) return;
  using Outcome = executor::SettingsOutcome;
  if (!access::application_granted(core.dispatcher.grants())) {
    executor::complete_reply(std::move(task->reply), Outcome{Outcome::kRefused, 1});
    return;
  }
  if (!core.environment.features.opens_settings_page) {
    executor::complete_reply(std::move(task->reply), Outcome{Outcome::kRefused, 0});
    return;
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.settings_openings, answers.counters.settings_pages, [reply = std::move(task->reply)](bool opened) mutable {
        executor::complete_reply(std::move(reply), Outcome{Outcome::kAnswered, static_cast<std::uint8_t>(opened ? 1 : 0)});
      });
  command_root(core, messages::ViewCommandKind::OpenAppSettings, messages::ViewOperand{id});
}

// Kinds 22, 55 and 56: notifications, web-view evaluations and their
// time-outs.
void web_services(state::CoreState& core, executor::TaskRecord& record) {
  auto* notification = std::get_if<executor::NotificationTask>(&record.payload);
  auto* evaluation = std::get_if<executor::WebEvaluationTask>(&record.payload);
  switch (record.kind) {
    case Kind::WebEvaluationTimeout: return services::evaluation_timed_out(core, record.id);
    case Kind::Notification:
      if (notification) return services::notify_request(core, std::move(*notification));
      break;
    case Kind::WebEvaluation:
      if (evaluation) {
        return services::evaluate(core, evaluation->node, std::move(evaluation->script), evaluation->timeout,
                                  std::move(evaluation->reply));
      }
      break;
    default: break;
  }
  QEL_DEBUG(kServiceRequestsTarget, fmt::runtime(kNoRunnerTakes), static_cast<unsigned>(record.kind));
}

// The kinds that services of their own carry out, in the order they were
// given their records.
bool run_owned_kind(state::CoreState& core, executor::TaskRecord& record) {
  return transitions::run_transition_record(core, record) || services::run_core_record(core, record) ||
         overlay::run_hover_record(core, record) || services::run_record(core, record) ||
         requests::run_device_request(core, record) || services::run_request_row(core, record) ||
         requests::run_component_request(core, record) ||
         run_appearance_record(core, record) || state::run_link_request(core, record);
}

}  // namespace

std::variant<messages::PickRequest, messages::FilePickRequest> pick_request_of(
    const std::variant<executor::ImagePickerOptions, executor::FilePickerOptions>& options) {
  if (const auto* images = std::get_if<executor::ImagePickerOptions>(&options)) {
    return messages::PickRequest{images->limit, images->max_dimension, images->quality,
                                 images->current_format ? messages::PickFormat::Current : messages::PickFormat::Compatible};
  }
  const auto& files = std::get<executor::FilePickerOptions>(options);
  messages::FilePickRequest request{files.limit, {}, files.max_size};
  for (const executor::FileFilter& filter : files.filters) request.filters.push_back({filter.name, filter.extensions});
  return request;
}

void run_service_request(state::CoreState& core, executor::TaskRecord record) {
  switch (record.kind) {
    case Kind::PickImages:
    case Kind::PickFiles: pick(core, record); return;
    case Kind::OpenUrl: open_url(core, record); return;
    case Kind::AppSettingsAvailable: settings_available(core, record); return;
    case Kind::OpenAppSettings: open_settings(core, record); return;
    case Kind::HostCall:
    case Kind::HostPost: host_call(core, record); return;
    case Kind::PruneHostCalls: services::prune_host_calls(core); return;
    case Kind::NextSecondInstance:
      if (auto* task = std::get_if<executor::SecondInstanceTask>(&record.payload))
        state::app_launches::request_next_launch(core.app_launches, std::move(task->reply));
      return;
    case Kind::FileRequest:
      if (auto* task = std::get_if<executor::FileRequestTask>(&record.payload))
        requests::run_file_request(core, std::move(*task));
      return;
    case Kind::Notification:
    case Kind::WebEvaluation:
    case Kind::WebEvaluationTimeout: web_services(core, record); return;
    default: break;
  }
  if (run_owned_kind(core, record)) return;
  QEL_DEBUG(kServiceRequestsTarget, fmt::runtime(kNoRunnerTakes), static_cast<unsigned>(record.kind));
}

}  // namespace qel_core::frame
