// Test seams of the notification centre.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/notify/notify.h"

namespace os::notify::testing {

// Off: no notification service, so Notifier::setting fails with 0x80070490.
inline constexpr os::testing::Feature kNotificationService{"os::notify::service"};

enum class RecordKind : uint8_t { shown, removed_tag, removed_group };
struct Record {
  RecordKind kind;
  std::u16string app_id;
  std::u16string tag;  // empty for a group's removal
  std::u16string group;
  std::u16string document;  // the shown document, as given
  friend bool operator==(const Record&, const Record&) = default;
};
std::vector<Record> records();

// What Notifier::setting answers for every application (0 at first).
void set_setting(uint32_t value);

// A press of the latest toast shown with this tag: every registered
// activator is called with its application and launch text on a fresh
// thread; returns once they returned. False when no such toast is shown or
// no activator is registered.
bool activate_for_testing(std::u16string_view tag);

// No toasts, records, activators or process identity; the setting enabled.
void reset_for_testing();

}  // namespace os::notify::testing
