/*
 * Lets a script ask whether the settings page is available and open it, each as a promise.
 * OpenSettings queues one record that shares a reply slot with it, then polls that slot;
 * open_outcome turns the answer into a bool or an error, and app_settings_service binds both calls
 * to their names.
 */
#include "qel_js/services/app_settings.h"

#include "qel_core/reactive/reactive.h"
#include "qel_js/services/results.h"
#include "qel_util/panic.h"

namespace qel_js::services::app_settings {
namespace {

namespace task = qel_core::executor;
using task::SettingsOutcome;
using value_host::ScriptValueHost;

}  // namespace

// detail is read according to outcome: with kAnswered, nonzero means the page opened, so kAnswered
// with 0 is a success carrying false; otherwise 1 is the missing grant and other values give the
// unavailable error.
std::expected<bool, ServiceError> open_outcome(SettingsOutcome answer) {
  if (answer.outcome == SettingsOutcome::kAnswered) return answer.detail != 0;
  if (answer.detail == 1) return std::unexpected(qel_core::system::access_denied_error(kNotGranted, kGrant));
  ServiceError unavailable{kNoPage};
  qel_core::system::set_error_prop(unavailable, "code", std::string(kUnavailableCode));
  return std::unexpected(std::move(unavailable));
}

std::optional<std::expected<bool, ServiceError>> OpenSettings::poll(const task::Waker& waker) {
  if (state_ == State::Done) qel_util::invariant_stop(task::kRequestPolledAfterDoneMessage);
  if (state_ == State::Start) {
    slot_ = task::make_reply<SettingsOutcome>();
    task::TaskRecord record;
    record.kind = task::TaskRecord::Kind::OpenAppSettings;
    record.payload = task::SettingsTask{slot_};
    state_ = State::Waiting;
    qel_core::reactive::Done queued = task::spawn_local(std::move(record));
    if (!queued) {
      // Nothing was queued, so no answer can come; the work ends with the failure's text instead
      // of waiting forever.
      slot_.reset();
      state_ = State::Done;
      return std::unexpected(ServiceError{qel_core::reactive::panic_message(queued.error())});
    }
  }
  // Also reached on the first poll, so the waker is handed over before the work first reports
  // pending.
  std::optional<SettingsOutcome> answer = task::await_reply(slot_, waker);
  if (!answer) return std::nullopt;
  state_ = State::Done;
  return open_outcome(*answer);
}

library::ServiceObject app_settings_service() {
  using library::CallStyle;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::app_settings::AppSettings";
  service.object.name = "AppSettings";
  // Both ignore their arguments and check nothing at call time.
  service.object.functions = {
      library::deferred("available", CallStyle::Promise, {},
                        [](ScriptValueHost&) -> native_functions::AsyncResult {
                          return results::adapt(
                              results::BooleanQuery(task::ByteQuery(task::TaskRecord::Kind::AppSettingsAvailable, 0)),
                              results::bool_value);
                        }),
      library::deferred("open", CallStyle::Promise, {},
                        [](ScriptValueHost&) -> native_functions::AsyncResult {
                          return results::adapt(OpenSettings{}, results::opened_value);
                        }),
  };
  return service;
}

}  // namespace qel_js::services::app_settings
