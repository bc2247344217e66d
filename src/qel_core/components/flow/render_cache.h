// The render-prop cache: components that let the script render a part
// of them through a function prop (a slider's thumbs, a pager's items) keep
// one cached render result per function prop and key.
//
// A `RenderCache` holds, per key, a memo that runs the render function under
// a child owner of its own; its value is the builder the function gave
// (none when it gave nothing). Placing a key reads the memo (tracked, so the
// placing build runs again when the function's result changes), copies the
// builder out of it and forwards the context values the function provided
// to the current owner. A memo counts every run as a change, whatever the
// function returned.
//
// Keys are counted by their uses. When a key's last use goes away it is not
// dropped at once: it is queued on the thread's pending-release list, and
// the frame update hands every queued key back, in the order queued; the
// cache then drops the key's owner and memo only when the key has no use
// left, so a key given up and taken again within a turn keeps its result.
// Engine thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/rc.h"

namespace qel_core::components::inline flow {

inline constexpr std::string_view kListInUse = "the pending-release list is in use";
inline constexpr std::string_view kListGone = "a key was queued for release after the thread's teardown";

// What a queued key is handed back to.
class ReleaseReceiver : public qel_util::RcCounted {
 public:
  virtual ~ReleaseReceiver() = default;
  virtual void release(const StrRef& key) = 0;
};

struct PendingRelease {
  qel_util::Rc<ReleaseReceiver> receiver;
  StrRef key;
};

// The thread's pending-release list, made on its first use and released
// with the thread (its entries are then dropped, not handed back). Queuing
// after the thread's teardown, or using the list from inside its own use,
// stops the thread.
void queue_release(PendingRelease entry);
// Takes the whole list, leaving an empty one.
std::vector<PendingRelease> take_pending_releases();
// The frame update's step: takes the list, then hands each key to its
// receiver in the order queued; keys queued meanwhile wait for the next
// frame update.
void hand_back_releases();

// Lives in a counted handle (`qel_util::Rc`): a queued key holds the cache
// until it is handed back.
class RenderCache final : public ReleaseReceiver {
 public:
  // The render function, asked with a key.
  using RenderFn = std::function<std::optional<ElementBuilder>(std::string_view key)>;
  explicit RenderCache(RenderFn render) : render_(std::move(render)) {}
  ~RenderCache() override;

  // Takes one use of the key and answers a copy of its render result
  // (none when the function gave nothing), with the function's context
  // values forwarded to the current owner. The first use runs the
  // function, under a new owner made under the current one.
  std::optional<ElementBuilder> render_cached(const StrRef& key);
  // Gives one use of the key back; the last one queues the key.
  void release_use(const StrRef& key);
  // The frame update's hand-back: drops the key's owner and memo when the
  // key has no use left.
  void release(const StrRef& key) override;

  size_t cached_keys() const { return entries_.size(); }
  uint32_t uses(std::string_view key) const;

 private:
  struct Entry {
    uint32_t uses = 0;
    reactive::ReactiveHandle owner;
    reactive::ReactiveHandle memo;
  };
  RenderFn render_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qel_core::components::flow
