#include "os/notify/notify.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "os/notify/notify_values.h"
#include "os/notify/testing.h"
#include "os/notify/toast_document.h"
#include "os/testing/recorder.h"
#include "os/utf.h"

namespace os::notify {
namespace {

struct ShownToast {
  std::u16string app_id, tag, group, launch;
};

struct Activator {
  uint64_t id;
  std::u16string activator_id;
  ActivationCallback callback;
  void* context;
};

// The notification centre: one for the process.
struct Centre {
  std::mutex mutex;
  std::vector<ShownToast> toasts;       // in the order shown; guarded by mutex
  std::vector<Activator> activators;    // guarded by mutex
  uint64_t next_activator = 1;          // guarded by mutex
  std::atomic<uint32_t> setting{NotificationSetting_Enabled};
  os::testing::Recorder<testing::Record> records;
};

Centre& centre() {
  static auto* const c = new Centre();
  return *c;
}

std::optional<Error> notify_fault(os::testing::FaultPoint point, std::u16string_view app_id) {
  if (!os::testing::any_armed()) return std::nullopt;
  const auto code = os::testing::take_fault(point, utf8_lossy(app_id));
  if (!code) return std::nullopt;
  return Error{HResult{static_cast<int32_t>(*code)}, {}};
}

}  // namespace

HrResult<Ref<Notifier>> create_notifier(std::u16string_view app_id) {
  if (auto fault = notify_fault(kFaultCreateNotifier, app_id)) return std::unexpected(std::move(*fault));
  if (app_id.empty()) return hr_error(E_INVALIDARG);
  return Ref<Notifier>::adopt(new Notifier(std::u16string(app_id)));
}

HrResult<uint32_t> Notifier::setting() {
  if (auto fault = notify_fault(kFaultSetting, app_id_)) return std::unexpected(std::move(*fault));
  if (!os::testing::available(testing::kNotificationService)) return hr_error(hresult_from_win32(ERROR_NOT_FOUND));
  return centre().setting.load(std::memory_order_relaxed);
}

HrResult<void> Notifier::show(std::u16string_view toast_xml, std::u16string_view tag, std::u16string_view group) {
  if (auto fault = notify_fault(kFaultShow, app_id_)) return std::unexpected(std::move(*fault));
  if (tag.size() > kMaxTagUnits || group.size() > kMaxTagUnits) return hr_error(E_INVALIDARG);
  auto document = check_toast_document(toast_xml);
  if (!document) return std::unexpected(std::move(document.error()));
  Centre& c = centre();
  {
    std::lock_guard lock(c.mutex);
    if (!tag.empty()) {
      std::erase_if(c.toasts, [&](const ShownToast& t) { return t.app_id == app_id_ && t.tag == tag && t.group == group; });
    }
    c.toasts.push_back(ShownToast{app_id_, std::u16string(tag), std::u16string(group), std::move(document->launch)});
  }
  c.records.append(testing::Record{testing::RecordKind::shown, app_id_, std::u16string(tag), std::u16string(group),
                                   std::u16string(toast_xml)});
  return {};
}

HrResult<void> remove_grouped_tag(std::u16string_view tag, std::u16string_view group, std::u16string_view app_id) {
  if (auto fault = notify_fault(kFaultRemove, app_id)) return std::unexpected(std::move(*fault));
  Centre& c = centre();
  {
    std::lock_guard lock(c.mutex);
    std::erase_if(c.toasts, [&](const ShownToast& t) { return t.app_id == app_id && t.tag == tag && t.group == group; });
  }
  c.records.append(testing::Record{testing::RecordKind::removed_tag, std::u16string(app_id), std::u16string(tag),
                                   std::u16string(group), {}});
  return {};
}

HrResult<void> remove_group(std::u16string_view group, std::u16string_view app_id) {
  if (auto fault = notify_fault(kFaultRemove, app_id)) return std::unexpected(std::move(*fault));
  Centre& c = centre();
  {
    std::lock_guard lock(c.mutex);
    std::erase_if(c.toasts, [&](const ShownToast& t) { return t.app_id == app_id && t.group == group; });
  }
  c.records.append(testing::Record{testing::RecordKind::removed_group, std::u16string(app_id), {}, std::u16string(group), {}});
  return {};
}

ActivatorRegistration& ActivatorRegistration::operator=(ActivatorRegistration&& other) noexcept {
  if (this != &other) {
    ActivatorRegistration dropped(std::exchange(id_, std::exchange(other.id_, 0)));
  }
  return *this;
}

ActivatorRegistration::~ActivatorRegistration() {
  if (id_ == 0) return;
  Centre& c = centre();
  std::lock_guard lock(c.mutex);
  std::erase_if(c.activators, [&](const Activator& a) { return a.id == id_; });
}

HrResult<ActivatorRegistration> register_activator(std::u16string_view activator_id, ActivationCallback callback,
                                                   void* context) {
  if (activator_id.empty()) return hr_error(E_INVALIDARG);
  if (callback == nullptr) return hr_error(E_POINTER);
  Centre& c = centre();
  std::lock_guard lock(c.mutex);
  const uint64_t id = c.next_activator++;
  c.activators.push_back(Activator{id, std::u16string(activator_id), callback, context});
  return ActivatorRegistration(id);
}

std::vector<testing::Record> testing::records() { return centre().records.snapshot(); }

void testing::set_setting(uint32_t value) { centre().setting.store(value, std::memory_order_relaxed); }

bool testing::activate_for_testing(std::u16string_view tag) {
  Centre& c = centre();
  ShownToast pressed;
  std::vector<Activator> activators;
  {
    std::lock_guard lock(c.mutex);
    auto it = std::find_if(c.toasts.rbegin(), c.toasts.rend(), [&](const ShownToast& t) { return t.tag == tag; });
    if (it == c.toasts.rend() || c.activators.empty()) return false;
    pressed = *it;
    activators = c.activators;
  }
  std::thread press([&] {
    for (const Activator& a : activators) a.callback(a.context, pressed.app_id, pressed.launch);
  });
  press.join();
  return true;
}

namespace {
std::mutex g_app_id_mutex;
std::u16string g_app_id;
}  // namespace

void testing::reset_for_testing() {
  {
    std::lock_guard lock(g_app_id_mutex);
    g_app_id.clear();
  }
  Centre& c = centre();
  {
    std::lock_guard lock(c.mutex);
    c.toasts.clear();
    c.activators.clear();
  }
  c.records.clear();
  c.setting.store(NotificationSetting_Enabled, std::memory_order_relaxed);
}

HrResult<void> set_process_app_id(std::u16string_view app_id) {
  if (app_id.empty()) return hr_error(E_INVALIDARG);
  std::lock_guard lock(g_app_id_mutex);
  g_app_id = std::u16string(app_id);
  return {};
}

std::u16string process_app_id() {
  std::lock_guard lock(g_app_id_mutex);
  return g_app_id;
}

}  // namespace os::notify
