// Toast notifications: a notifier per application identity that says
// whether notifications are enabled and shows a toast document with a tag
// and a group; removal by tag and group; the activator, which hears the
// presses of the application's toasts on a thread of its own.
//
// Headless (the only backend so far): an in-process notification centre.
// It keeps the toasts shown (a toast replaces one of the same application,
// tag and group), records every show and removal in order
// (testing::records), and delivers a press when a test asks for one
// (testing::activate_for_testing). Without the notification service
// (testing::kNotificationService off) the setting cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "os/ref.h"
#include "os/status.h"
#include "os/testing/available.h"
#include "os/testing/fault.h"

namespace os::notify {

// The armed code is the HRESULT answered; subject: the application id.
inline constexpr os::testing::FaultPoint kFaultCreateNotifier{"os::notify::create_notifier"};
inline constexpr os::testing::FaultPoint kFaultSetting{"os::notify::setting"};
inline constexpr os::testing::FaultPoint kFaultShow{"os::notify::show"};
inline constexpr os::testing::FaultPoint kFaultRemove{"os::notify::remove"};

// Tags and groups are at most this many UTF-16 units.
inline constexpr size_t kMaxTagUnits = 64;

class Notifier : public RefCounted {
 public:
  // NotificationSetting_* (os/notify/notify_values.h); without the service
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) 0x80070490, which callers count as
  // enabled.
  HrResult<uint32_t> setting();
  // Checks the document (os/notify/toast_document.h: kToastDocumentInvalid
  // with the parser's text), then shows it. E_INVALIDARG for a tag or group
  // over kMaxTagUnits.
  HrResult<void> show(std::u16string_view toast_xml, std::u16string_view tag, std::u16string_view group);
  const std::u16string& app_id() const { return app_id_; }

 private:
  friend HrResult<Ref<Notifier>> create_notifier(std::u16string_view app_id);
  explicit Notifier(std::u16string app_id) : app_id_(std::move(app_id)) {}
  std::u16string app_id_;
};

// E_INVALIDARG for an empty id.
HrResult<Ref<Notifier>> create_notifier(std::u16string_view app_id);

// Remove the application's toasts of that tag in that group, or of the
// whole group; none to remove is no failure.
HrResult<void> remove_grouped_tag(std::u16string_view tag, std::u16string_view group, std::u16string_view app_id);
HrResult<void> remove_group(std::u16string_view group, std::u16string_view app_id);

// A press of a toast: its application and the document's launch text. On a
// thread that is none of the application's (callers post to their UI thread).
using ActivationCallback = void (*)(void* context, std::u16string_view app_id, std::u16string_view launch_arguments);

// While it lives, the activator hears presses.
class ActivatorRegistration {
 public:
  ActivatorRegistration() = default;
  ActivatorRegistration(ActivatorRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ActivatorRegistration& operator=(ActivatorRegistration&& other) noexcept;
  ActivatorRegistration(const ActivatorRegistration&) = delete;
  ActivatorRegistration& operator=(const ActivatorRegistration&) = delete;
  ~ActivatorRegistration();

 private:
  friend HrResult<ActivatorRegistration> register_activator(std::u16string_view, ActivationCallback, void*);
  explicit ActivatorRegistration(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

// E_INVALIDARG for an empty id, E_POINTER for a null callback.
HrResult<ActivatorRegistration> register_activator(std::u16string_view activator_id, ActivationCallback callback,
                                                   void* context);

// The process's explicit application identity (what the shell groups the
// process's windows and toasts under); E_INVALIDARG for an empty id.
HrResult<void> set_process_app_id(std::u16string_view app_id);
// The identity set, or empty.
std::u16string process_app_id();

}  // namespace os::notify
