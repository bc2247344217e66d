/*
 * Keeps one rendered builder per key in a memo under its own owner, and hands out copies while
 * counting uses. When the last use is released the key goes on a thread-local list instead of
 * being dropped. Handing the list back later calls the cache again, which drops the entry only if
 * it is still unused, so a key rendered again in between keeps its memo.
 */
#include "qel_core/components/flow/render_cache.h"

#include <utility>

#include "qel_core/components/flow/builder_copy.h"
#include "qel_core/reactive/forward_contexts.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

namespace {

using CachedResult = std::optional<ElementBuilder>;

// The thread's list: made on first use, released with the thread. The flag
// outlives the holder (it has no destructor), so a use after the teardown
// is told from a first use.
struct ReleaseList {
  std::vector<PendingRelease> entries;
  bool in_use = false;
};
thread_local bool t_release_list_gone = false;
struct ReleaseListHolder {
  std::unique_ptr<ReleaseList> list;
  ~ReleaseListHolder() {
    // Raised before the entries are freed, so code reached from their destructors finds the list
    // gone and not half destroyed.
    t_release_list_gone = true;
    list.reset();
  }
};
thread_local ReleaseListHolder t_release_holder;

ReleaseList& release_list() {
  if (t_release_list_gone) qel_util::invariant_stop(kListGone);
  if (!t_release_holder.list) t_release_holder.list = std::make_unique<ReleaseList>();
  return *t_release_holder.list;
}

// Marks the list in use for one push or take; a nested use stops.
class ReleaseListUse {
 public:
  explicit ReleaseListUse(ReleaseList& list) : list_(list) {
    if (list_.in_use) qel_util::invariant_stop(kListInUse);
    list_.in_use = true;
  }
  ~ReleaseListUse() { list_.in_use = false; }
  ReleaseListUse(const ReleaseListUse&) = delete;
  ReleaseListUse& operator=(const ReleaseListUse&) = delete;

 private:
  ReleaseList& list_;
};

// A render memo's results are never equal: each run is a change.
bool render_results_never_equal(const r::ValueBox&, const r::ValueBox&) { return false; }

void dispose_render_owner(const r::ReactiveHandle& owner) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  // Disposal below gets only the slot index, so the full handle has to be checked first; a reused
  // slot may belong to another node.
  if (rt == nullptr || !rt->alive(owner)) return;
  r::untracked([&] { r::dispose_node(owner.index); });
}

}  // namespace

void queue_release(PendingRelease entry) {
  ReleaseList& list = release_list();
  ReleaseListUse use(list);
  list.entries.push_back(std::move(entry));
}

std::vector<PendingRelease> take_pending_releases() {
  ReleaseList& list = release_list();
  ReleaseListUse use(list);
  // Leaves an empty list behind and ends the use before any receiver runs.
  return std::exchange(list.entries, {});
}

void hand_back_releases() {
  if (t_release_list_gone || !t_release_holder.list || t_release_holder.list->entries.empty()) return;
  // Working on the taken entries lets a receiver queue again without a nested use; what it queues
  // waits for the next call.
  std::vector<PendingRelease> taken = take_pending_releases();
  for (PendingRelease& entry : taken) {
    entry.receiver->release(entry.key);
    // Drops the receiver reference now, not after the whole loop.
    entry = {};
  }
}

RenderCache::~RenderCache() {
  for (auto& [key, entry] : entries_) dispose_render_owner(entry.owner);
}

std::optional<ElementBuilder> RenderCache::render_cached(const StrRef& key) {
  const std::string name(key.view());
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    Entry entry;
    // The memo is made under this owner, so disposing the owner disposes the memo too.
    const uint32_t owner = r::create_owner();
    // Under the detached owner nothing is kept: the result is made and
    // handed out once.
    if (!r::detail::in_arena(r::current_runtime(), owner)) return render_(name);
    entry.owner = {owner, r::slot_generation(r::current_runtime(), owner)};
    const r::EnterOwnerGuard guard = r::enter_owner(r::OptionalHandle::of(entry.owner));
    // The memo holds copies of the render function and the name, not a pointer to the cache.
    entry.memo = r::create_memo_here(r::make_compute([render = render_, name](r::ValueRef) -> r::Computed {
                                       return r::make_value<CachedResult>(render(name));
                                     }),
                                     &render_results_never_equal);
    r::restore_owner(guard);
    it = entries_.emplace(name, entry).first;
  }
  // Each call that gets here adds a use, to be matched by one release_use. The detached path above
  // adds none, and a release of its key finds no entry.
  ++it->second.uses;
  const Entry& entry = it->second;
  CachedResult copy;
  {
    std::expected<r::ValueRef, r::Failure> read =
        r::read_typed(entry.memo.index, entry.memo.generation, "a render result", true, r::type_id<CachedResult>());
    if (!read) return std::nullopt;
    const CachedResult* cached = r::value_as<CachedResult>(*read);
    // The memo keeps the original for later uses, so the caller gets a copy.
    if (cached != nullptr && *cached) copy = components::copy_element_builder(**cached);
  }
  r::forward_contexts(entry.memo, entry.owner);
  return copy;
}

void RenderCache::release_use(const StrRef& key) {
  auto it = entries_.find(std::string(key.view()));
  if (it == entries_.end() || it->second.uses == 0) return;
  // After two renders the first release leaves 1 and the second reaches 0 and queues the key. The
  // queued reference holds the cache until then.
  if (--it->second.uses == 0) queue_release({qel_util::Rc<ReleaseReceiver>(this), key});
}

void RenderCache::release(const StrRef& key) {
  auto it = entries_.find(std::string(key.view()));
  // A key queued twice is harmless: the first release erases it and the second finds nothing.
  if (it == entries_.end() || it->second.uses != 0) return;
  // Copied because erasing destroys the entry; the key is already gone from the cache when
  // disposal runs.
  const r::ReactiveHandle owner = it->second.owner;
  entries_.erase(it);
  dispose_render_owner(owner);
}

uint32_t RenderCache::uses(std::string_view key) const {
  auto it = entries_.find(std::string(key));
  return it == entries_.end() ? 0 : it->second.uses;
}

}  // namespace qel_core::components::flow
