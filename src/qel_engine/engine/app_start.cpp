#include "qel_engine/engine/app_start.h"

#include <future>
#include <thread>
#include <variant>

#include "qel_util/log.h"

namespace qel_engine::engine {

EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config) {
  EngineSetup setup;
  setup.host_link = config.host_link;
  setup.host_call_counter = config.host_call_counter;
  if (const auto* compiled = std::get_if<CompiledCode>(&app.code)) {
    setup.kind = AppKind::CompiledBundle;
    setup.bundle = compiled->bytes;
  } else {
    const auto& source = std::get<SourceCode>(app.code);
    setup.kind = AppKind::SourceBundle;
    setup.bundle.assign(source.text.begin(), source.text.end());
  }
  return setup;
}

void run_until_settled(const LoadedApp& app, const app::AppConfig& config, std::chrono::milliseconds limit) {
  using qel_core::engine_event::SettleReport;
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  EventSender sender = tx;
  auto thread = start_engine_thread(EngineStart{setup_for_app(app, config), nullptr, std::move(tx), std::move(rx)});
  if (!thread) {
    QEL_ERROR(kLogTarget, "cannot start the engine thread: {}", thread.error().message);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  bool settled = false;
  while (!settled) {
    auto answered = std::make_shared<std::promise<SettleReport>>();
    std::future<SettleReport> report = answered->get_future();
    // A settle is held back until start-up has run the bundle; a dropped one
    // (the engine ended first) breaks the promise, which also ends the wait.
    (void)sender.send(EngineEvent(qel_core::engine_event::Settle{
        [answered](const SettleReport& r) { answered->set_value(r); }}));
    answered.reset();
    if (report.wait_until(end) != std::future_status::ready) break;
    SettleReport got;
    try {
      got = report.get();
    } catch (const std::future_error&) {
      settled = true;  // the engine has ended
      break;
    }
    if (got.idle && !got.next_instant) {
      settled = true;
    } else if (got.next_instant) {
      // Something is due later (a timer): wait for it, then settle again.
      std::this_thread::sleep_until(std::min(*got.next_instant, end));
    }
    if (std::chrono::steady_clock::now() >= end) break;
  }
  if (!settled) QEL_WARN(kLogTarget, kNotSettled, limit.count());
  (void)sender.send(EngineEvent(qel_core::engine_event::Stop{}));
  thread->join();
}

}  // namespace qel_engine::engine
