/*
 * Passes a window's root provider from the window procedure to the client that asked for it, and
 * records raised events for clients to read. The window's side parks the provider in a
 * mutex-guarded table and returns the entry's handle as the message result;
 * detail::take_raw_element_provider trades that handle back for the provider, once. The raises
 * share one path, which looks at g_listeners first and leaves without touching the provider when
 * it is zero.
 */
#include "os/accessibility/accessibility.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/accessibility/detail.h"
#include "os/handle_table.h"
#include "os/window/window.h"

namespace os::accessibility {
namespace {

// The live test clients, and in the top bit the test switch: one load tells
// whether anyone listens.
constexpr uint32_t kSwitchedOn = 0x8000'0000u;
// Count and switch change independently: with two clients and the switch on the value is
// 0x80000002, and switching off leaves 2. Relaxed order is enough because no other data is
// published through it.
std::atomic<uint32_t> g_listeners{0};

// The WM_GETOBJECT answers that a client has yet to take, named by the
// value the window's procedure returned.
struct Answer {
  // The window that answered; a take for any other window is refused.
  window::Hwnd hwnd;
  Ref<Provider> provider;
};

struct Answers {
  std::mutex mutex;
  HandleTable<Answer> table;  // guarded by mutex
};

// Never destroyed: a window thread may still answer while the process exits.
Answers& answers() {
  static Answers* const a = new Answers();
  return *a;
}

// The provider the core keeps for a window (host_provider_from_window).
class HostProvider final : public Provider, public Fragment {
 public:
  explicit HostProvider(window::Hwnd hwnd) : hwnd_(hwnd) {}

  // Answers without looking at the window, so it still succeeds after the window is destroyed.
  HResult provider_options(uint32_t* out) override {
    if (out == nullptr) return E_POINTER;
    *out = ProviderOptions_ClientSideProvider;
    return S_OK;
  }
  // Calls with a fixed empty answer go through nothing or none, so that a destroyed window gives
  // UIA_E_ELEMENTNOTAVAILABLE and not an empty success.
  HResult pattern_provider(int32_t /*pattern_id*/, Ref<Provider>* out) override { return nothing(out); }
  HResult property_value(int32_t property_id, Variant* out) override {
    if (out == nullptr) return E_POINTER;
    if (!window::is_window(hwnd_)) return UIA_E_ELEMENTNOTAVAILABLE;
    // A property without a value here is an empty Variant with S_OK, not a failure.
    if (property_id == UIA_NamePropertyId) {
      *out = window::get_window_text(hwnd_);
    } else if (property_id == UIA_ControlTypePropertyId) {
      *out = UIA_WindowControlTypeId;
    } else {
      *out = std::monostate{};
    }
    return S_OK;
  }
  HResult host_provider(Ref<Provider>* out) override { return nothing(out); }
  Fragment* fragment() override { return this; }

  HResult navigate(int32_t /*direction*/, Ref<Provider>* out) override { return nothing(out); }
  HResult runtime_id(std::vector<int32_t>* out) override { return none(out); }
  HResult bounding_rectangle(Bounds* out) override {
    if (out == nullptr) return E_POINTER;
    if (!window::is_window(hwnd_)) return UIA_E_ELEMENTNOTAVAILABLE;
    // Edges become origin and size: a window at (50,60) to (250,160) gives 50, 60, 200, 100.
    const window::Rect r = window::get_window_rect(hwnd_);
    *out = Bounds{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.width()),
                  static_cast<double>(r.height())};
    return S_OK;
  }
  HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) override { return none(out); }
  // Moves no focus; it only tells whether the window still exists.
  HResult set_focus() override { return window::is_window(hwnd_) ? S_OK : UIA_E_ELEMENTNOTAVAILABLE; }
  HResult fragment_root_provider(Ref<Provider>* out) override { return nothing(out); }

 private:
  // A null answer, or an empty list, from a live window.
  HResult nothing(Ref<Provider>* out) const {
    if (out == nullptr) return E_POINTER;
    if (!window::is_window(hwnd_)) return UIA_E_ELEMENTNOTAVAILABLE;
    *out = nullptr;
    return S_OK;
  }
  template <class T>
  HResult none(std::vector<T>* out) const {
    if (out == nullptr) return E_POINTER;
    if (!window::is_window(hwnd_)) return UIA_E_ELEMENTNOTAVAILABLE;
    out->clear();
    return S_OK;
  }

  window::Hwnd hwnd_;
};

// Reads the provider's runtime id, then records the event that `fill`
// completes; nothing while no client listens.
template <class Fill>
HResult raise(Provider& provider, int32_t event_id, Fill&& fill) {
  if (!clients_are_listening()) return S_OK;
  testing::RaisedEvent event;
  event.event_id = event_id;
  // A provider without a fragment is still recorded, with an empty runtime id.
  if (Fragment* fragment = provider.fragment()) {
    const HResult hr = fragment->runtime_id(&event.runtime_id);
    if (!hr.succeeded()) return hr;
  }
  // Runs only once the id has been read, so the caller's values are moved from only for an event
  // that is recorded.
  fill(event);
  detail::raised_events().append(std::move(event));
  return S_OK;
}

}  // namespace

bool clients_are_listening() { return g_listeners.load(std::memory_order_relaxed) != 0; }

window::LResult return_raw_element_provider(window::Hwnd hwnd, window::WParam /*wparam*/, window::LParam lparam,
                                            Ref<Provider> provider) {
  // The cast keeps the low 32 bits, so -25 matches whether lParam carries it sign-extended or as
  // 0x00000000FFFFFFE7.
  if (!provider || static_cast<int32_t>(lparam) != UiaRootObjectId || !window::is_window(hwnd)) return 0;
  Answers& a = answers();
  std::lock_guard lock(a.mutex);
  return static_cast<window::LResult>(a.table.insert(std::make_unique<Answer>(Answer{hwnd, std::move(provider)})));
}

HrResult<Ref<Provider>> host_provider_from_window(window::Hwnd hwnd) {
  if (!window::is_window(hwnd)) return hr_error(E_INVALIDARG);
  return Ref<Provider>(make_ref<HostProvider>(hwnd));
}

HResult raise_automation_event(Provider& provider, int32_t event_id) {
  return raise(provider, event_id, [](testing::RaisedEvent&) {});
}

HResult raise_property_changed(Provider& provider, int32_t property_id, Variant old_value, Variant new_value) {
  return raise(provider, UIA_AutomationPropertyChangedEventId, [&](testing::RaisedEvent& e) {
    e.property_id = property_id;
    e.old_value = std::move(old_value);
    e.new_value = std::move(new_value);
  });
}

HResult raise_structure_changed(Provider& provider, int32_t change_type, std::span<const int32_t> runtime_id) {
  return raise(provider, UIA_StructureChangedEventId, [&](testing::RaisedEvent& e) {
    e.change_type = change_type;
    // Copied, because the span belongs to the caller and the record outlives the call.
    e.changed_runtime_id.assign(runtime_id.begin(), runtime_id.end());
  });
}

HResult raise_notification(Provider& provider, int32_t kind, int32_t processing, std::u16string_view text,
                           std::u16string_view activity_id) {
  return raise(provider, UIA_NotificationEventId, [&](testing::RaisedEvent& e) {
    e.notification_kind = kind;
    e.notification_processing = processing;
    e.text = std::u16string(text);
    e.activity_id = std::u16string(activity_id);
  });
}

namespace detail {

Ref<Provider> take_raw_element_provider(window::Hwnd hwnd, window::LResult answer) {
  Answers& a = answers();
  // Declared outside the locked block, so the entry is freed after the mutex is released.
  std::unique_ptr<Answer> taken;
  {
    std::lock_guard lock(a.mutex);
    const auto value = static_cast<uint64_t>(answer);
    const Answer* found = a.table.find(value);
    // An answer meant for another window stays in the table for its own client to take.
    if (found == nullptr || found->hwnd != hwnd) return nullptr;
    taken = a.table.remove(value);
  }
  return std::move(taken->provider);
}

void drop_raw_element_providers() {
  Answers& a = answers();
  HandleTable<Answer> dropped;
  {
    std::lock_guard lock(a.mutex);
    std::swap(dropped, a.table);
  }
  // The providers are released here, outside the lock.
}

// Only the sign of delta counts: 5 adds one client, as 1 does. Each decrement must pair with an
// earlier increment, since going below zero would wrap into the switch bit.
void count_client(int delta) {
  if (delta > 0) {
    g_listeners.fetch_add(1, std::memory_order_relaxed);
  } else {
    g_listeners.fetch_sub(1, std::memory_order_relaxed);
  }
}

os::testing::Recorder<testing::RaisedEvent>& raised_events() {
  // Never deleted, so a raise on another thread during exit still finds it.
  static auto* const recorder = new os::testing::Recorder<testing::RaisedEvent>();
  return *recorder;
}

}  // namespace detail

namespace testing {

// Setting a bit is idempotent: on twice and off once is off.
void set_clients_listening(bool listening) {
  if (listening) {
    g_listeners.fetch_or(kSwitchedOn, std::memory_order_relaxed);
  } else {
    g_listeners.fetch_and(~kSwitchedOn, std::memory_order_relaxed);
  }
}

// The client count is left alone, so a client still alive keeps the core listening.
void reset_for_testing() {
  detail::raised_events().clear();
  detail::drop_raw_element_providers();
  set_clients_listening(false);
}

}  // namespace testing
}  // namespace os::accessibility
