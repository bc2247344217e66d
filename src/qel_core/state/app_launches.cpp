/*
 * Pairs launches handed over by second instances with the script's requests for them, and decodes
 * the platform data they arrive in. Either launches are queued or a request waits, never both: a
 * push serves the waiter before it queues, and a request empties the queue before it waits.
 */
#include "qel_core/state/app_launches.h"

#include <cmath>
#include <utility>

#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_core::state::app_launches {

void push_launch(AppLaunches& state, executor::SecondLaunch launch) {
  if (state.launch_waiter) {
    // The waiter is taken out of the state before it is answered, so one request gets exactly one
    // launch and a later push goes to the queue.
    executor::complete_reply(std::exchange(state.launch_waiter, nullptr), std::move(launch));
    return;
  }
  // With 16 launches queued, the 17th pushes out the first and the size stays 16.
  if (state.launches.size() >= kMaxQueuedLaunches) state.launches.pop_front();
  state.launches.push_back(std::move(launch));
}

void request_next_launch(AppLaunches& state, executor::ReplyRef<executor::SecondLaunch> reply) {
  if (!state.launches.empty()) {
    executor::SecondLaunch oldest = std::move(state.launches.front());
    state.launches.pop_front();
    executor::complete_reply(std::move(reply), std::move(oldest));
    return;
  }
  state.launch_waiter = std::move(reply);
}

std::optional<executor::SecondLaunch> launch_of(const records::ElementEvent& event) {
  if (event.kind != records::EventKind::SecondInstance || event.target != records::kRootNode) return std::nullopt;
  const auto* text = std::get_if<records::TextPayload>(&event.payload);
  std::optional<qel_util::JsonValue> parsed;
  if (text) {
    if (auto value = qel_util::json::parse(text->text)) parsed = std::move(*value);
  }
  const qel_util::JsonValue* args = parsed ? parsed->get("args") : nullptr;
  const qel_util::JsonValue* cwd = parsed ? parsed->get("cwd") : nullptr;
  // A missing payload and text that does not parse end here too, since both leave the two pointers
  // null. An empty "args" array is accepted.
  if (!args || !args->as_array() || !cwd || !cwd->as_string()) {
    QEL_DEBUG(kLogTarget, "a second instance's launch is not {{\"args\", \"cwd\"}}: dropped");
    return std::nullopt;
  }
  executor::SecondLaunch launch;
  launch.cwd = *cwd->as_string();
  for (const qel_util::JsonValue& arg : *args->as_array()) {
    const std::string* s = arg.as_string();
    if (!s) {
      QEL_DEBUG(kLogTarget, "a second instance's launch has an argument that is not a string: dropped");
      return std::nullopt;
    }
    launch.args.push_back(*s);
  }
  return launch;
}

std::optional<std::uint64_t> json_whole_number(const qel_util::JsonValue& value) {
  const qel_util::json::JsonNumber* number = value.as_number();
  if (number == nullptr) return std::nullopt;
  if (number->is_integer()) return number->as_u64();
  const double d = number->as_f64();
  // 2^64 as a double; every double below it converts exactly.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // These checks must precede the cast, which is undefined for NaN and for values out of range.
  // 3.0 gives 3; 3.5, -1.0 and 2^64 give none.
  if (!std::isfinite(d) || d < 0 || d >= kTwoTo64 || std::trunc(d) != d) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

}  // namespace qel_core::state::app_launches
