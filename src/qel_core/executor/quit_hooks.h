// The application's hook lists: what native and script code registers to
// hear of the four application events that the core raises itself.
//
// The executor holds one list per event: "quit" (the engine's shutdown,
// once the app is quitting), "quitRequest" (the platform holds a quit for
// the app to answer), "reopen" (the platform asks to reopen the app) and
// "lastWindowClosed" (the frame update found the app's last window
// closed). A list is a shared record with a borrow flag, its entries in
// the order of adding (a key and a shared hook each) and a key counter:
// adding increments the counter first and uses the new value, so keys
// start at 1. A `Registration` (weak link, key) removes its hook when it
// is removed or dropped; a list that is gone leaves it nothing to do.
//
// Callers take a snapshot (shared references to every hook) and call the
// hooks with no borrow held, so a hook may add or remove hooks; the change
// holds from the next call of the list.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::executor::quit_hooks {

template <class Hook>
struct HookList {
  struct Entry {
    std::uint64_t key = 0;
    std::shared_ptr<Hook> hook;
  };
  BorrowFlag borrow;
  std::vector<Entry> entries;
  std::uint64_t counter = 0;
};

// A "quit" hook answers the work to wait for before the app quits (none:
// nothing to wait for); the others answer nothing.
using QuitHook = std::function<BoxedFuture()>;
using EventHook = std::function<void()>;
using QuitList = HookList<QuitHook>;
using EventList = HookList<EventHook>;

// One hook's place in its list. Move-only; dropping it removes the hook.
template <class Hook>
class Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<HookList<Hook>> list, std::uint64_t key) : list_(std::move(list)), key_(key) {}
  Registration(Registration&& other) noexcept
      : list_(std::move(other.list_)), key_(std::exchange(other.key_, 0)) {}
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      remove();
      list_ = std::move(other.list_);
      key_ = std::exchange(other.key_, 0);
    }
    return *this;
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { remove(); }

  std::uint64_t key() const { return key_; }
  bool active() const { return key_ != 0; }

  // Removes the first entry with this key (the rest keep their order) and
  // releases its hook after the borrow ends; an unknown key or a list that
  // is gone changes nothing.
  void remove() {
    const std::uint64_t key = std::exchange(key_, 0);
    std::shared_ptr<HookList<Hook>> list = list_.lock();
    list_.reset();
    if (key == 0 || !list) return;
    std::shared_ptr<Hook> released;
    {
      BorrowFlag::Write write(list->borrow);
      for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
        if (it->key != key) continue;
        released = std::move(it->hook);
        list->entries.erase(it);
        break;
      }
    }
  }

 private:
  std::weak_ptr<HookList<Hook>> list_;
  std::uint64_t key_ = 0;
};

template <class Hook>
Registration<Hook> add(const std::shared_ptr<HookList<Hook>>& list, Hook hook) {
  BorrowFlag::Write write(list->borrow);
  const std::uint64_t key = ++list->counter;
  list->entries.push_back({key, std::make_shared<Hook>(std::move(hook))});
  return Registration<Hook>(list, key);
}

template <class Hook>
std::vector<std::shared_ptr<Hook>> snapshot(HookList<Hook>& list) {
  BorrowFlag::Read read(list.borrow);
  std::vector<std::shared_ptr<Hook>> hooks;
  hooks.reserve(list.entries.size());
  for (const auto& entry : list.entries) hooks.push_back(entry.hook);
  return hooks;
}

template <class Hook>
bool empty(HookList<Hook>& list) {
  BorrowFlag::Read read(list.borrow);
  return list.entries.empty();
}

// The executor's four lists.
struct QuitHooks {
  std::shared_ptr<QuitList> quit = std::make_shared<QuitList>();
  std::shared_ptr<EventList> quit_request = std::make_shared<EventList>();
  std::shared_ptr<EventList> reopen = std::make_shared<EventList>();
  std::shared_ptr<EventList> last_window_closed = std::make_shared<EventList>();
};

// Calls every hook of an event list in list order from a snapshot; a hook
// that throws is logged under "js" as `failure_prefix` followed by the
// failure's text, and the next hook still runs.
void call_event_hooks(EventList& list, std::string_view failure_prefix);

}  // namespace qel_core::executor::quit_hooks
