#include "qel_core/services/notify_requests.h"

#include <string>
#include <utility>
#include <variant>

#include "qel_core/access/capabilities.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/core_state.h"

namespace qel_core::services {

namespace {

using namespace executor;
using Request = records::NotificationRequest;

void send(state::CoreState& core, Request::Operation operation) {
  messages::ViewCommand command;
  command.kind = messages::ViewCommandKind::Notification;
  command.node = records::kRootNode;
  command.data = Request{std::move(operation)};
  (void)core.dispatcher.apply_op(messages::OpRecord{std::move(command)});
}

struct Requests {
  state::CoreState& core;
  bool granted;
  bool shown_here;

  state::PendingAnswers& answers() const { return core.pending_answers; }
  bool live() const { return granted && shown_here; }

  void operator()(NotificationPermission& request) const {
    if (!live()) {
      complete_reply<std::uint8_t>(std::move(request.reply), kPermissionUnavailable);
      return;
    }
    const std::uint32_t id = ++answers().counters.notifications;
    // A slot left under a wrapped id is released unanswered.
    answers().notification_permissions.insert_or_assign(
        id, [reply = std::move(request.reply)](std::uint8_t permission) mutable {
          complete_reply(std::move(reply), permission);
        });
    send(core, Request::Permission{id, request.prompt});
  }

  void operator()(NotificationShow& request) const {
    if (!live()) {
      complete_reply(std::move(request.reply), false);
      return;
    }
    const std::uint32_t id = ++answers().counters.notifications;
    answers().notification_shows.insert_or_assign(id, [reply = std::move(request.reply)](bool shown) mutable {
      complete_reply(std::move(reply), shown);
    });
    send(core, Request::Show{id, std::move(request.notification)});
  }

  void operator()(NotificationClose& request) const {
    if (live()) send(core, Request::Close{std::move(request.id)});
  }

  void operator()(NotificationCloseAll&) const {
    if (live()) send(core, Request::CloseAll{});
  }

  void operator()(NotificationBadge& request) const {
    if (granted) send(core, Request::SetBadge{request.count});
  }

  void operator()(NotificationNextActivation& request) const {
    state::PendingAnswers& pending = answers();
    if (!pending.notification_presses.empty()) {
      std::string text = std::move(pending.notification_presses.front());
      pending.notification_presses.pop_front();
      complete_reply(std::move(request.reply), std::move(text));
    } else {
      // A previous waiter is released unanswered.
      pending.notification_press_waiter = [reply = std::move(request.reply)](std::string text) mutable {
        complete_reply(std::move(reply), std::move(text));
      };
    }
    if (live() && !pending.notification_activations_followed) {
      pending.notification_activations_followed = true;
      send(core, Request::Listen{});
    }
  }
};

}  // namespace

void notify_request(state::CoreState& core, NotificationTask task) {
  const bool granted = access::notifications_granted(core.dispatcher.grants());
  std::visit(Requests{core, granted, core.pending_answers.platform_shows_notifications}, task.request);
}

}  // namespace qel_core::services
