#include "qel_base/time/timer.h"

#include <memory>
#include <utility>

#include "qel_core/executor/timer.h"

namespace qel_base::time {

namespace ex = qel_core::executor;

ComponentTimer start_timer(ex::TaskExecutor& executor, qel_core::records::Duration delay,
                           std::move_only_function<void()> closure) {
  // The sleep stays where it was made (the timer map may hold its key), so
  // the future owns it through a box.
  auto sleep = std::make_unique<ex::Sleep>(qel_core::records::add(qel_core::records::monotonic_now(), delay));
  ex::BoxedFuture future =
      ex::make_future([sleep = std::move(sleep), closure = std::move(closure)](const ex::Waker& waker) mutable {
        if (ex::timer_driver(*sleep, waker) == ex::Poll::Pending) return ex::Poll::Pending;
        std::move_only_function<void()> run = std::move(closure);
        if (run) run();
        return ex::Poll::Ready;
      });
  return ComponentTimer(ex::spawn(executor, ex::kComponentOwnerTag, std::move(future)));
}

void cancel_timer_handle(std::optional<ComponentTimer>& timer) { timer.reset(); }

}  // namespace qel_base::time
