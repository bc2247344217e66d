/*
 * Checks the render-prop cache, the forwarding of context values between owners and the
 * pending-release list. The fixture gives each test its own runtime with one root owner entered,
 * so whatever a placement forwards lands on that root and can be read there. The pending-release
 * list belongs to the thread and not to the fixture, so a test that queues keys also empties the
 * list before it ends.
 */
#include "qel_core/components/flow/render_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/reactive/forward_contexts.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_core::components::inline flow {
namespace {

namespace r = reactive;

struct RenderTheme {
  int value = 0;
};
struct RenderLocale {
  int value = 0;
};

// The runtime is a plain member, made current only between SetUp and TearDown. A test that enters
// another owner has to restore it, so that the guard kept here still unwinds to the state before
// the root.
class RenderCacheTest : public ::testing::Test {
 protected:
  // The runtime has to be current before the root is made, because the owner functions take no
  // runtime and work on the current one.
  void SetUp() override {
    r::set_current_runtime(&rt_);
    root_ = r::create_owner();
    guard_ = r::enter_owner(r::OptionalHandle::of(handle(root_)));
  }
  // Undone in reverse order: the owner is restored while the runtime is still current, and the
  // pointer is cleared before the fixture destroys `rt_`.
  void TearDown() override {
    r::restore_owner(guard_);
    r::set_current_runtime(nullptr);
  }
  // Reads the generation at the time of the call, so a handle meant to outlive its node must be
  // taken before the node is disposed.
  r::ReactiveHandle handle(uint32_t index) { return {index, rt_.nodes[index].generation}; }
  // Looks up from the current owner; -1 means no theme is in reach, as the tests only provide 1, 2
  // and 9.
  int theme_here() {
    r::ValueRef v = r::use_context(r::type_id<RenderTheme>());
    return v ? r::value_as<RenderTheme>(v)->value : -1;
  }

  r::ReactiveRuntime rt_;
  uint32_t root_ = 0;
  r::EnterOwnerGuard guard_{};
};

// A cache whose render function counts its runs, names the key and
// provides RenderTheme twice (1, then 2) and RenderLocale once.
struct CountingRender {
  int runs = 0;
  // The function captures `this`, so the struct must stay where it was built: a copy or a move
  // would leave the cache counting into the old object.
  qel_util::Rc<RenderCache> cache = qel_util::Rc<RenderCache>::make([this](std::string_view key) {
    ++runs;
    r::provide_context(r::type_id<RenderTheme>(), r::make_value<RenderTheme>(1));
    r::provide_context(r::type_id<RenderLocale>(), r::make_value<RenderLocale>(7));
    r::provide_context(r::type_id<RenderTheme>(), r::make_value<RenderTheme>(2));
    if (key == "none") return std::optional<ElementBuilder>();
    ElementBuilder b;
    b.key = StrRef::copy_of(key);
    // One child gives the test something to clear in its own copy and look for in the next one.
    b.children.emplace_back();
    return std::optional<ElementBuilder>(std::move(b));
  });
};

// Two placements of "start" give one run and two uses. Placing "none" is the second run, and its
// empty result still takes an entry, hence two cached keys.
TEST_F(RenderCacheTest, AKeyRendersOnceAndEachPlacementIsACopyWithTheContextsForwarded) {
  CountingRender c;
  std::optional<ElementBuilder> first = c.cache->render_cached(StrRef::from_static("start"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key.view(), "start");
  EXPECT_EQ(first->children.size(), 1u);
  // The function ran under the cache's own owner, so the root sees a theme only through
  // forwarding. Passing the links on newest first would leave 1 on top instead of 2.
  EXPECT_EQ(theme_here(), 2) << "the newer of the two values shadows the older";
  first->children.clear();
  std::optional<ElementBuilder> second = c.cache->render_cached(StrRef::from_static("start"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->children.size(), 1u) << "the cached builder stays whole";
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(c.cache->uses("start"), 2u);
  EXPECT_FALSE(c.cache->render_cached(StrRef::from_static("none"))) << "a function that gave nothing";
  EXPECT_EQ(c.runs, 2);
  EXPECT_EQ(c.cache->cached_keys(), 2u);
}

// The inner chain, newest first, is locale 3 and then theme 9, with the theme cell shared with the
// outer owner. Stopping at the outer owner's links therefore passes on the locale alone.
TEST_F(RenderCacheTest, ForwardingProvidesTheSourcesValuesOldestFirstUpToTheStop) {
  // source's owner provided RenderTheme 9 before the source's own links.
  const uint32_t outer = r::create_owner();
  r::EnterOwnerGuard g = r::enter_owner(r::OptionalHandle::of(handle(outer)));
  r::provide_context(r::type_id<RenderTheme>(), r::make_value<RenderTheme>(9));
  const uint32_t inner = r::create_owner();
  r::restore_owner(g);
  // The inner owner starts with the outer's links, then gets its own.
  rt_.cold(inner).context = rt_.cold(outer).context;
  g = r::enter_owner(r::OptionalHandle::of(handle(inner)));
  r::provide_context(r::type_id<RenderLocale>(), r::make_value<RenderLocale>(3));
  r::restore_owner(g);

  struct Case {
    const char* name;
    std::optional<r::ReactiveHandle> stop;
    size_t forwarded;
  };
  const uint32_t gone = r::create_owner();
  // Taken while the node is alive, so that after the disposal it is a stale handle and not one
  // read from a freed slot.
  const r::ReactiveHandle gone_handle = handle(gone);
  r::dispose_node(gone);
  const Case cases[] = {
      {"stop at the owner's links", handle(outer), 1},
      {"no stop: the whole chain", std::nullopt, 2},
      {"a disposed stop: the whole chain", gone_handle, 2},
  };
  for (const Case& k : cases) {
    // Each target is made with the root current, which holds no contexts, so the links counted
    // below are just the forwarded ones.
    const uint32_t target = r::create_owner();
    g = r::enter_owner(r::OptionalHandle::of(handle(target)));
    r::forward_contexts(handle(inner), k.stop);
    size_t links = 0;
    for (const r::ContextCell* c = rt_.cold(target).context.get(); c; c = c->next.get()) ++links;
    EXPECT_EQ(links, k.forwarded) << k.name;
    EXPECT_TRUE(r::use_context(r::type_id<RenderLocale>())) << k.name;
    // The theme sits in the outer owner's link, so it is reachable exactly when both links came
    // across.
    EXPECT_EQ(r::use_context(r::type_id<RenderTheme>()) != nullptr, k.forwarded == 2) << k.name;
    r::restore_owner(g);
  }
  // A disposed source and no current owner forward nothing.
  const uint32_t target = r::create_owner();
  g = r::enter_owner(r::OptionalHandle::of(handle(target)));
  r::forward_contexts(gone_handle, std::nullopt);
  EXPECT_FALSE(rt_.cold(target).context);
  r::restore_owner(g);
  // With no owner current there is nowhere to put the values; the target of the previous step must
  // not receive them either.
  g = r::enter_owner(r::OptionalHandle::detached());
  r::forward_contexts(handle(inner), std::nullopt);
  r::restore_owner(g);
  EXPECT_FALSE(rt_.cold(target).context);
}

// The render function reads `tick`, so the write reruns the memo, and the memo wakes the effect
// that placed the key. An effect runs once when made, hence one placement before the write.
TEST_F(RenderCacheTest, ARerunOfTheRenderFunctionIsAChangeEvenWithEqualContents) {
  const r::ReactiveHandle tick = r::create_signal(r::make_value<int>(0), r::Equality::Custom, r::equal_as<int>);
  qel_util::Rc<RenderCache> cache = qel_util::Rc<RenderCache>::make([tick](std::string_view) {
    (void)r::get<int>(tick);
    return std::optional<ElementBuilder>(ElementBuilder{});
  });
  int placements = 0;
  r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
                     ++placements;
                     (void)cache->render_cached(StrRef::from_static("k"));
                     return r::ValueRef();
                   }));
  EXPECT_EQ(placements, 1);
  ASSERT_TRUE(r::write_typed<int>(tick, 1));
  EXPECT_EQ(placements, 2) << "the same empty builder again still wakes the placement";
}

// Each key starts with one use and gives it back; "c" then takes a new one from the cached result,
// so the run count stays at 3 until "a" is rendered again.
TEST_F(RenderCacheTest, ReleasedKeysComeBackInOrderAndOnlyUnusedOnesAreDropped) {
  CountingRender c;
  for (const char* key : {"a", "b", "c"}) (void)c.cache->render_cached(StrRef::from_static(key));
  c.cache->release_use(StrRef::from_static("b"));
  c.cache->release_use(StrRef::from_static("a"));
  c.cache->release_use(StrRef::from_static("c"));
  (void)c.cache->render_cached(StrRef::from_static("c"));  // taken again before the hand-back
  std::vector<PendingRelease> taken = take_pending_releases();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].key.view(), "b");
  EXPECT_EQ(taken[1].key.view(), "a");
  EXPECT_EQ(taken[2].key.view(), "c");
  EXPECT_TRUE(take_pending_releases().empty()) << "the take leaves an empty list";
  // The take removed the entries from the list, so they are queued again, in the same order, for
  // the real hand-back.
  for (PendingRelease& entry : taken) queue_release(std::move(entry));
  hand_back_releases();
  EXPECT_EQ(c.cache->cached_keys(), 1u) << "c was taken again and stays";
  EXPECT_EQ(c.cache->uses("c"), 1u);
  (void)c.cache->render_cached(StrRef::from_static("a"));
  EXPECT_EQ(c.runs, 4) << "a dropped key renders anew";
}

// A hand-back that makes another key go queues it for the next frame
// update, not this one.
class ChainedReceiver final : public ReleaseReceiver {
 public:
  // Queuing from inside a hand-back works because the list was taken whole before the first key
  // was handed out. The handle made from `this` adds a count to the same object, so the entry
  // keeps the receiver alive.
  void release(const StrRef& key) override {
    seen.emplace_back(key.view());
    if (key.view() == "first") queue_release({qel_util::Rc<ReleaseReceiver>(this), StrRef::from_static("second")});
  }
  std::vector<std::string> seen;
};

// The first hand-back delivers "first" twice and queues "second" twice, and the next delivers
// those. "second" queues nothing, so the third finds an empty list and the count stays at 4.
TEST_F(RenderCacheTest, AKeyQueuedDuringTheHandBackWaitsForTheNextOne) {
  auto chained = qel_util::Rc<ChainedReceiver>::make();
  queue_release({chained, StrRef::from_static("first")});
  queue_release({chained, StrRef::from_static("first")});
  hand_back_releases();
  EXPECT_EQ(chained->seen, (std::vector<std::string>{"first", "first"})) << "a key queued twice comes back twice";
  hand_back_releases();
  EXPECT_EQ(chained->seen, (std::vector<std::string>{"first", "first", "second", "second"}));
  hand_back_releases();
  EXPECT_EQ(chained->seen.size(), 4u);
}

}  // namespace
}  // namespace qel_core::components::flow
