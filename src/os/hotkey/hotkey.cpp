/*
 * Keeps one mutex-guarded table of hot-key registrations and turns matching key-downs into posted
 * WM_HOTKEY messages. Registering checks for a clash and appends an entry; the first attempt also
 * hooks the window system with a key-down filter, which looks keys up in the table, and a
 * destruction watcher, which drops a dead window's entries. A lookup copies its outcome into a
 * Delivery under the lock, and the message is posted after the lock is released. The test seams go
 * through the same add and press paths.
 */
#include "os/hotkey/hotkey.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/window/input.h"
#include "os/window/keyboard.h"
#include "os/window/queue.h"
#include "os/window/watchers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::hotkey {
namespace {

constexpr uint32_t kCombinationModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

struct Registration {
  window::Hwnd hwnd;  // null: another program's
  int id = 0;
  uint32_t modifiers = 0;
  uint32_t vk = 0;
};

struct HotKeyTable {
  std::mutex mutex;
  std::vector<Registration> registrations;  // in the order made; guarded by mutex
};

// Allocated once and never freed, so a call during static destruction still finds a live table and
// mutex.
HotKeyTable& table() {
  static auto* const t = new HotKeyTable();
  return *t;
}

// Control, shift and MOD_NOREPEAT (0x4006) masks to 0x0006, so it clashes with plain control and
// shift on the same key.
bool same_combination(const Registration& r, uint32_t modifiers, uint32_t vk) {
  return (r.modifiers & kCombinationModifiers) == (modifiers & kCombinationModifiers) && r.vk == vk;
}

// Where a key-down of the combination goes: the WM_HOTKEY to post, none
// when another program takes it or an auto-repeat posts nothing; no answer
// when the combination is nobody's.
struct Delivery {
  // True also when nothing is posted, which tells the filter's caller that the key is used up.
  bool taken = false;
  std::optional<window::Msg> post;
};

// At most one entry can match, because add refuses duplicates.
Delivery deliver(uint32_t modifiers, uint32_t vk, bool repeat) {
  HotKeyTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = std::ranges::find_if(t.registrations, [&](const Registration& r) { return same_combination(r, modifiers, vk); });
  if (it == t.registrations.end()) return {};
  // The entry's own MOD_NOREPEAT decides here; the pressed modifiers never carry that bit.
  if (!it->hwnd || (repeat && (it->modifiers & MOD_NOREPEAT) != 0)) return {true, std::nullopt};
  // Control and shift with 'K' (0x4B) give 0x004B0006.
  const window::LParam lparam = window::make_lparam(static_cast<int32_t>(it->modifiers & kCombinationModifiers), static_cast<int32_t>(vk));
  return {true, window::Msg{it->hwnd, WM_HOTKEY, static_cast<window::WParam>(it->id), lparam}};
}

// A failed post is ignored, and the key still counts as taken.
bool press_once(uint32_t modifiers, uint32_t vk, bool repeat) {
  const Delivery d = deliver(modifiers, vk, repeat);
  if (d.post) (void)window::post_message(d.post->hwnd, d.post->message, d.post->wparam, d.post->lparam);
  return d.taken;
}

bool down(int vk) { return (window::get_async_key_state(vk) & 0x8000) != 0; }

// The window system's key-down filter: the modifiers held now make the
// combination.
bool take_hot_key(uint32_t vk, bool repeat) {
  uint32_t modifiers = 0;
  if (down(window::VK_MENU)) modifiers |= MOD_ALT;
  if (down(window::VK_CONTROL)) modifiers |= MOD_CONTROL;
  if (down(window::VK_SHIFT)) modifiers |= MOD_SHIFT;
  // Alt, control and shift have a virtual key covering both sides; the Windows keys do not, so
  // each is asked for.
  if (down(window::VK_LWIN) || down(window::VK_RWIN)) modifiers |= MOD_WIN;
  return press_once(modifiers, vk, repeat);
}

void forget_window_hot_keys(window::Hwnd hwnd) {
  HotKeyTable& t = table();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.registrations, [&](const Registration& r) { return r.hwnd == hwnd; });
}

// Runs before add locks the table, so the window layer is not called with that mutex held.
void start_delivering() {
  static std::once_flag started;
  std::call_once(started, [] {
    window::watch_window_destruction(forget_window_hot_keys);
    window::set_key_down_filter(take_hot_key);
  });
}

// The check and the append share one lock, so two threads cannot both win a combination.
Result<void> add(Registration registration) {
  start_delivering();
  HotKeyTable& t = table();
  std::lock_guard lock(t.mutex);
  const bool taken = std::ranges::any_of(t.registrations, [&](const Registration& r) {
    return same_combination(r, registration.modifiers, registration.vk);
  });
  if (taken) return std::unexpected(Win32Error{ERROR_HOTKEY_ALREADY_REGISTERED});
  t.registrations.push_back(registration);
  return {};
}

}  // namespace

Result<void> register_hot_key(window::Hwnd hwnd, int id, uint32_t modifiers, uint32_t vk) {
  if (!window::is_window(hwnd)) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  return add(Registration{hwnd, id, modifiers, vk});
}

Result<void> unregister_hot_key(window::Hwnd hwnd, int id) {
  if (hwnd && !window::is_window(hwnd)) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  HotKeyTable& t = table();
  std::lock_guard lock(t.mutex);
  // Testing r.hwnd keeps a null argument from removing another program's entry, so a null window
  // ends as not registered.
  auto it = std::ranges::find_if(t.registrations, [&](const Registration& r) { return r.hwnd && r.hwnd == hwnd && r.id == id; });
  if (it == t.registrations.end()) return std::unexpected(Win32Error{ERROR_HOTKEY_NOT_REGISTERED});
  t.registrations.erase(it);
  return {};
}

// If the combination is already taken, the table stays as it was.
void testing::hold_combination_elsewhere(uint32_t modifiers, uint32_t vk) {
  (void)add(Registration{window::Hwnd{}, 0, modifiers, vk});
}

// The modifiers are passed straight in, without asking the keyboard state.
void testing::press(uint32_t modifiers, uint32_t vk, uint32_t repeats) {
  (void)press_once(modifiers, vk, false);
  for (uint32_t i = 0; i < repeats; ++i) (void)press_once(modifiers, vk, true);
}

// The hooks stay installed; with an empty table the filter takes no key.
void testing::reset_for_testing() {
  HotKeyTable& t = table();
  std::lock_guard lock(t.mutex);
  t.registrations.clear();
}

}  // namespace os::hotkey
