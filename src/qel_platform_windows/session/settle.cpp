#include "qel_platform_windows/session/settle.h"

#include <variant>

#include "os/clock/source.h"
#include "qel_util/channel.h"
#include "qel_util/log.h"

namespace qel_platform_windows::session {

bool settle_before_end(surface::Surface& surface) {
  auto [answer_tx, answer_rx] = qel_util::channel<std::monostate>();
  const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
  {
    qel_core::messages::Settle request{
        [tx = std::move(answer_tx)](const qel_core::messages::SettleReport&) mutable {
          (void)tx.send(std::monostate{});
          // One answer: the sender goes with it.
          auto gone = std::move(tx);
        }};
    auto handle = surface.engine_handle.borrow();
    // Without an engine the request is dropped here, and with it the
    // sender: the wait below ends at once.
    if (*handle) (void)(*handle)->sender.send(std::move(request));
  }
  const bool answered = answer_rx.recv_until(deadline).has_value();
  if (!answered) QEL_WARN(kLogTarget, kDidNotSettle, kSettleWait.count());
  return answered;
}

}  // namespace qel_platform_windows::session
