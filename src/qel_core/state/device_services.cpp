/*
 * Gives each login item request a single outcome, even when its sender is destroyed unanswered,
 * and starts and joins the thread behind the service.
 */
#include "qel_core/state/device_services.h"

#include <system_error>
#include <utility>

namespace qel_core::state {

LoginItemReplySender::~LoginItemReplySender() {
  if (reply_) settle(LoginItemReply::Outcome::Dropped, 0, {});
}

void LoginItemReplySender::answer(std::uint8_t status) { settle(LoginItemReply::Outcome::Answered, status, {}); }

void LoginItemReplySender::fail(std::string error) { settle(LoginItemReply::Outcome::Failed, 0, std::move(error)); }

void LoginItemReplySender::settle(LoginItemReply::Outcome outcome, std::uint8_t status, std::string error) {
  // Emptying `reply_` first lets only the first outcome count: after an answer, the destructor
  // finds nothing to settle.
  std::shared_ptr<LoginItemReply> reply = std::exchange(reply_, nullptr);
  if (!reply) return;
  std::optional<executor::Waker> waker;
  {
    std::lock_guard lock(reply->mutex);
    reply->outcome = outcome;
    reply->status = status;
    reply->error = std::move(error);
    waker = std::exchange(reply->waker, std::nullopt);
  }
  // Woken outside the lock, so a waiter that runs at once can take the mutex.
  if (waker) waker->wake();
}

LoginItemService::LoginItemService()
    : start_thread([](std::function<void()> body) -> std::expected<std::thread, std::string> {
        try {
          return std::thread(std::move(body));
        } catch (const std::system_error& error) {
          return std::unexpected(std::string(error.what()));
        }
      }) {}

LoginItemService::~LoginItemService() {
  // Closed before the join, which could otherwise wait forever on a thread still expecting
  // messages.
  channel.reset();
  if (thread.joinable()) thread.join();
}

}  // namespace qel_core::state
