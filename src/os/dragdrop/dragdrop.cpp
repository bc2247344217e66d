/*
 * Keeps one process-wide table from window to drop target, guarded by a mutex. Registration fills
 * it, revocation and the window-destruction watcher empty it, and a drag reads it through
 * registered_target before each call to a target. A count held per thread gates registration but
 * not revocation or lookup. References that leave the table are released after the lock is given
 * up. The data object and the key state that drags hand to targets are also made here.
 */
#include "os/dragdrop/dragdrop.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "os/dragdrop/detail.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/dragdrop/testing.h"
#include "os/window/keyboard.h"
#include "os/window/watchers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::dragdrop {
namespace {

// How many ole_initialize calls of this thread are not yet undone.
thread_local uint32_t t_ole_initialized = 0;

struct Registrations {
  std::mutex mutex;
  std::unordered_map<uint64_t, Ref<DropTarget>> targets;  // by window; guarded by mutex
};

// The table is never deleted, so calls made during static destruction still find a live mutex and
// map.
Registrations& registrations() {
  static auto* const r = new Registrations();
  return *r;
}

// Takes the window's registration out of the table; the caller releases
// the target without the lock held, since a target's destructor may call
// back into the table.
Ref<DropTarget> take_registration(window::Hwnd hwnd) {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  auto it = r.targets.find(hwnd.value);
  if (it == r.targets.end()) return {};
  Ref<DropTarget> target = std::move(it->second);
  r.targets.erase(it);
  return target;
}

void forget_window_target(window::Hwnd hwnd) { (void)take_registration(hwnd); }

class EntryDataObject final : public DataObject {
 public:
  explicit EntryDataObject(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  HResult query_get_data(uint32_t format, uint32_t tymed) override {
    return find(format, tymed) != nullptr ? S_OK : DV_E_FORMATETC;
  }

  HrResult<std::vector<uint8_t>> get_data(uint32_t format, uint32_t tymed) override {
    const Entry* e = find(format, tymed);
    if (e == nullptr) return hr_error(DV_E_FORMATETC);
    return e->data;
  }

 private:
  // The medium is a bit mask: 5 (1 | 4) passes because it contains TYMED_HGLOBAL, 4 alone does
  // not. If a format is listed twice, the first entry wins.
  const Entry* find(uint32_t format, uint32_t tymed) const {
    if ((tymed & TYMED_HGLOBAL) == 0) return nullptr;
    auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.format == format; });
    return it == entries_.end() ? nullptr : &*it;
  }

  const std::vector<Entry> entries_;
};

}  // namespace

HResult ole_initialize() { return t_ole_initialized++ == 0 ? S_OK : S_FALSE; }

// Without the guard a surplus call would wrap the count from 0 to 4294967295, and the thread would
// pass the check in register_drag_drop.
void ole_uninitialize() {
  if (t_ole_initialized > 0) --t_ole_initialized;
}

HResult register_drag_drop(window::Hwnd hwnd, Ref<DropTarget> target) {
  if (t_ole_initialized == 0) return E_OUTOFMEMORY;
  if (!target) return E_INVALIDARG;
  if (!window::is_window(hwnd)) return DRAGDROP_E_INVALIDHWND;
  // The watcher is added once per process, before the first insertion.
  static std::once_flag watching;
  std::call_once(watching, [] { window::watch_window_destruction(forget_window_target); });
  {
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    // When the window already has a target, try_emplace leaves the argument unmoved, so the
    // refused reference goes with the parameter, after the lock.
    if (!r.targets.try_emplace(hwnd.value, std::move(target)).second) return DRAGDROP_E_ALREADYREGISTERED;
  }
  // A window destroyed on its thread since the check above has told its
  // watchers already, before the registration was in the table: it must
  // not stay there holding the target.
  if (!window::is_window(hwnd)) {
    (void)take_registration(hwnd);
    return DRAGDROP_E_INVALIDHWND;
  }
  return S_OK;
}

HResult revoke_drag_drop(window::Hwnd hwnd) {
  return take_registration(hwnd) ? S_OK : DRAGDROP_E_NOTREGISTERED;
}

// The reference is copied under the lock, so a target revoked meanwhile lives until the caller
// lets go.
Ref<DropTarget> detail::registered_target(window::Hwnd hwnd) {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  auto it = r.targets.find(hwnd.value);
  return it == r.targets.end() ? Ref<DropTarget>() : it->second;
}

Ref<DataObject> detail::make_data_object(std::vector<Entry> entries) {
  return make_ref<EntryDataObject>(std::move(entries));
}

uint32_t detail::key_state_now() {
  struct Key {
    uint32_t vk, flag;
  };
  static constexpr Key kKeys[] = {
      {window::VK_LBUTTON, window::MK_LBUTTON}, {window::VK_RBUTTON, window::MK_RBUTTON},
      {window::VK_MBUTTON, window::MK_MBUTTON}, {window::VK_SHIFT, window::MK_SHIFT},
      {window::VK_CONTROL, window::MK_CONTROL}, {window::VK_MENU, MK_ALT},
  };
  uint32_t state = 0;
  for (const Key& k : kKeys) {
    if ((window::get_async_key_state(static_cast<int>(k.vk)) & 0x8000) != 0) state |= k.flag;
  }
  return state;
}

void testing::reset_for_testing() {
  // Declared outside the locked block, so the targets are destroyed after the unlock; a destructor
  // calling back into the table would otherwise deadlock.
  std::unordered_map<uint64_t, Ref<DropTarget>> released;
  {
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    released.swap(r.targets);
  }
}

}  // namespace os::dragdrop
