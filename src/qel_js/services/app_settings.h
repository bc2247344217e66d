// `AppSettings` of `qel/mobile`: whether the system has a settings page of
// the application and opening it. Both members ask the core, which knows
// the grants and the platform: `available()` resolves true only when the
// page exists and the `application` grant holds (it never rejects);
// `open()` rejects without the grant first, then on a platform without the
// page, and otherwise resolves {opened}.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "qel_core/executor/requests.h"
#include "qel_js/services/library.h"

namespace qel_js::services::app_settings {

inline constexpr const char* kNotGranted =
    "AppSettings.open: the application is not granted: add `\"application\": true` to capabilities in qel.json";
inline constexpr const char* kNoPage =
    "AppSettings.open: this platform has no settings page of the app's own (iOS and Android have one)";
inline constexpr const char* kUnavailableCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";
inline constexpr const char* kGrant = "application";

using qel_core::executor::ServiceError;

// What `open` makes of the core's answer: whether the page opened, or the
// refusal's error.
std::expected<bool, ServiceError> open_outcome(qel_core::executor::SettingsOutcome answer);

// The work of `open`: queues the request with a reply slot on its first
// poll, then waits for the core's answer.
class OpenSettings {
 public:
  std::optional<std::expected<bool, ServiceError>> poll(const qel_core::executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Waiting, Done };
  State state_ = State::Start;
  qel_core::executor::ReplyRef<qel_core::executor::SettingsOutcome> slot_;
};

library::ServiceObject app_settings_service();

}  // namespace qel_js::services::app_settings
