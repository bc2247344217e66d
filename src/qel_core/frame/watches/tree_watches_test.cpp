/*
 * Drives the tree watches through whole frame steps on a small element tree and checks what the
 * callbacks hear. The fixture settles the tree once, then each test registers watches, changes the
 * structure, the focus or the scroll state, and steps again. Evaluation counts are checked next to
 * the reported values, because a watch that runs needlessly but reports nothing would otherwise go
 * unnoticed. Dropping a handle ends its watch, so handles and probes have to outlive the steps in
 * which they should be heard.
 */
#include "qel_core/frame/watches/tree_watches.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/style/declared_value.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::watches {
namespace {

namespace reactive = reactive;
namespace wr = executor;
using records::NodeId;
using Order = std::vector<std::size_t>;

constexpr std::uint8_t kInputKind = 6;

// root (1) > 2 > {3 > 4, 5}; 6 and 7 are made but stay outside the tree.
class TreeWatchesTest : public ::testing::Test {
 public:
  // The closing step lets the structural changes of the setup be consumed, so a test's counts
  // start from a settled tree.
  void SetUp() override {
    for (NodeId id : {2, 3, 4, 5, 6, 7}) fx.create(id);
    fx.insert(1, 2);
    fx.insert(2, 3);
    fx.insert(3, 4);
    fx.insert(2, 5);
    (void)fx.step();
  }

  // An element reference signal naming `id`, as components hold them.
  reactive::ReactiveHandle ref(NodeId id) {
    reactive::RuntimeScope scope(fx.runtime);
    return reactive::create_signal(reactive::make_value<executor::ElementRef>(executor::ElementRef{fx.executor, id}),
                                   reactive::Equality::SameInstance, nullptr);
  }
  std::vector<reactive::ReactiveHandle> refs(std::initializer_list<NodeId> ids) {
    std::vector<reactive::ReactiveHandle> out;
    for (NodeId id : ids) out.push_back(ref(id));
    return out;
  }

  // An order watch over `items` that records each order it is handed and
  // counts the evaluations.
  struct OrderProbe {
    std::vector<Order> orders;
    int evaluations = 0;
    // Declared last and so destroyed first, which ends the watch before the vector its callbacks
    // write to goes away.
    wr::WatchHandle handle;
  };
  std::unique_ptr<OrderProbe> watch_order(std::vector<reactive::ReactiveHandle> items) {
    auto probe = std::make_unique<OrderProbe>();
    // The callbacks keep this raw pointer. The probe lives on the heap, so its address stays valid
    // when the unique_ptr is returned to the test.
    OrderProbe* p = probe.get();
    probe->handle = wr::watch_order(
        *fx.executor, std::make_shared<const std::function<std::vector<reactive::ReactiveHandle>()>>([p, items] {
          ++p->evaluations;
          return items;
        }),
        std::make_shared<const std::function<void(std::span<const std::size_t>)>>(
            [p](std::span<const std::size_t> order) { p->orders.emplace_back(order.begin(), order.end()); }));
    return probe;
  }

  // The platform moves focus to `id`: the element that had it reports its
  // blur, then `id` its focus.
  void move_focus(NodeId id) {
    // Skipped for the first focus of a test, when no element has anything to lose.
    if (focused_) report(*focused_, false);
    report(id, true);
    focused_ = id;
  }
  void report(NodeId id, bool focused) {
    (void)events::handle_event(
        nullptr, fx.core,
        messages::EngineEvent(messages::InteractionState{id, std::uint16_t(focused ? tree::kStateFocus : 0)}));
  }
  std::optional<NodeId> focused_;

  // Names the id whether or not the element is mounted, so a test can unmount the target while the
  // watch stays registered.
  static wr::TargetFn target(NodeId id) {
    return std::make_shared<const std::function<std::optional<NodeId>()>>([id] { return std::optional<NodeId>(id); });
  }

  testing::CoreFixture fx;
};

TEST_F(TreeWatchesTest, AnOrderWatchHearsTheTreeOrderOfItsItemsAndRerunsTheFrame) {
  // The paths are {0, 1} for 5, {0, 0} for 3 and {0, 0, 0} for 4, so the sorted positions are 1,
  // 2, 0.
  std::unique_ptr<OrderProbe> probe = watch_order(refs({5, 3, 4}));
  const std::uint64_t before = fx.core.frame_updates;
  (void)fx.step();
  // 3 is the ancestor of 4, and both stand before 5.
  EXPECT_EQ(probe->orders, (std::vector<Order>{{1, 2, 0}}));
  EXPECT_EQ(fx.core.frame_updates - before, 2u) << "the new order asks for another frame update";
  // Nothing changed: the watch is not evaluated again.
  (void)fx.step();
  EXPECT_EQ(probe->evaluations, 1);
  // 3 (with 4) moves behind 5: the tree now reads 5, 3, 4.
  fx.insert(2, 3);
  (void)fx.step();
  // Element 2 is the scope and its children changed, so the items are read again. Their paths are
  // now {0, 0}, {0, 1} and {0, 1, 0}, already rising, and `reorder` is not called.
  EXPECT_EQ(probe->evaluations, 2);
  EXPECT_EQ(probe->orders.size(), 1u) << "the items already stand in tree order";
}

TEST_F(TreeWatchesTest, OnlyChangesInsideTheScopeOfTheItemsEvaluateAWatchAgain) {
  // The paths {0, 0} and {0, 1} share {0}, which makes element 2 the scope.
  std::unique_ptr<OrderProbe> probe = watch_order(refs({3, 5}));
  (void)fx.step();
  ASSERT_EQ(probe->evaluations, 1);
  fx.insert(1, 6);  // beside the scope (2)
  (void)fx.step();
  EXPECT_EQ(probe->evaluations, 1);
  // Neither item moves, yet the ancestors of the change, 4, 3 and 2, include the scope, and that
  // is enough for a new evaluation.
  fx.insert(4, 7);  // inside it
  (void)fx.step();
  EXPECT_EQ(probe->evaluations, 2);
}

TEST_F(TreeWatchesTest, WatchesWithoutAScopeAreEvaluatedOnEveryStructuralChange) {
  // Detached items have no path: no order, no scope.
  std::unique_ptr<OrderProbe> detached = watch_order(refs({7, 6}));
  (void)fx.step();
  // Registered one step later, so both counts below come to 2 by different ways: `detached` ran in
  // the first step and for element 8, `scoped` in the second step and for element 8. The second
  // step has no structural change and leaves `detached` alone.
  std::unique_ptr<OrderProbe> scoped = watch_order(refs({3, 5}));
  (void)fx.step();
  fx.create(8);
  fx.insert(3, 8);
  (void)fx.step();
  EXPECT_EQ(detached->evaluations, 2);
  EXPECT_EQ(scoped->evaluations, 2);
  // Two absent paths compare as equal, so 7 and 6 keep their input order and no new order is
  // handed out.
  EXPECT_TRUE(detached->orders.empty());
  // A change naming an element that is gone by now evaluates every watch,
  // wherever its scope is.
  fx.core.dispatcher.changed_ids().push_back(999);
  (void)fx.step();
  EXPECT_EQ(detached->evaluations, 3);
  EXPECT_EQ(scoped->evaluations, 3);
}

TEST_F(TreeWatchesTest, ASingleItemAndItemsInOrderAreNeverReordered) {
  // The only possible order of one item is the identity, so its callback has nothing to hear
  // although the items are evaluated.
  std::unique_ptr<OrderProbe> single = watch_order(refs({4}));
  std::unique_ptr<OrderProbe> ordered = watch_order(refs({3, 4, 5}));
  (void)fx.step();
  EXPECT_TRUE(single->orders.empty());
  EXPECT_TRUE(ordered->orders.empty());
  EXPECT_EQ(single->evaluations, 1);
}

TEST_F(TreeWatchesTest, AFailingCallbackEndsOnlyItsOwnWatch) {
  qel_testing::CapturingLogger logger;
  auto throw_items = std::make_shared<const std::function<std::vector<reactive::ReactiveHandle>()>>(
      []() -> std::vector<reactive::ReactiveHandle> { throw std::runtime_error("no items"); });
  auto throw_reorder = std::make_shared<const std::function<void(std::span<const std::size_t>)>>(
      [](std::span<const std::size_t>) { throw std::runtime_error("no reorder"); });
  // Given against the tree order on purpose, since `reorder` is only called, and can only fail,
  // when the order changes.
  const std::vector<reactive::ReactiveHandle> items = refs({5, 3});
  wr::WatchHandle bad_items = wr::watch_order(*fx.executor, throw_items, throw_reorder);
  wr::WatchHandle bad_reorder = wr::watch_order(
      *fx.executor,
      std::make_shared<const std::function<std::vector<reactive::ReactiveHandle>()>>([items] { return items; }),
      throw_reorder);
  auto throw_target = std::make_shared<const std::function<std::optional<NodeId>()>>(
      []() -> std::optional<NodeId> { throw std::runtime_error("no target"); });
  wr::WatchHandle bad_focus = wr::watch_focus(*fx.executor, throw_target,
                                              std::make_shared<const std::function<void(bool)>>([](bool) {}));
  wr::WatchHandle bad_scroll = wr::watch_scroll(
      *fx.executor, throw_target,
      std::make_shared<const std::function<void(const wr::ScrollMetrics&)>>([](const wr::ScrollMetrics&) {}));
  // Registered after the failing order watches, so its order shows that the run went on past them.
  std::unique_ptr<OrderProbe> good = watch_order(refs({5, 3}));
  (void)fx.step();
  EXPECT_EQ(good->orders, (std::vector<Order>{{1, 0}}));
  // The order failures appear once because their dirty flags were cleared before the evaluation.
  // The focus watch is still unevaluated and scroll watches are polled, so those two fail once per
  // cycle.
  std::vector<std::string> errors;
  for (const std::string& line : logger.lines) {
    if (line.starts_with("ERROR")) errors.push_back(line);
  }
  // The new order runs the frame update again, and the failing focus and
  // scroll targets are tried again in that cycle.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "ERROR js: an order watch failed: no items",
                        "ERROR js: an order watch failed: no reorder",
                        "ERROR js: a focus watch failed: no target",
                        "ERROR js: a scroll watch failed: no target",
                        "ERROR js: a focus watch failed: no target",
                        "ERROR js: a scroll watch failed: no target",
                    }));
}

// A watch's first evaluation reports focus inside its target (a panel
// that took the focus as it mounted) and keeps focus outside silently;
// from then on it hears each change.
TEST_F(TreeWatchesTest, AFocusWatchReportsAFirstValueOfInsideAndThenHearsChanges) {
  struct Case {
    const char* name;
    NodeId focused_at_registration;
    // What is heard in the first step after registration; an empty list means that focus outside
    // was noted silently.
    std::vector<bool> heard_first;
  };
  for (const Case& c : {Case{"focus inside at registration", 4, {true}}, Case{"focus outside", 5, {}}}) {
    SCOPED_TRACE(c.name);
    // The focus is moved and settled before the watch exists, so the first report can only come
    // from the first evaluation, not from a change of the focus chain.
    move_focus(c.focused_at_registration);
    (void)fx.step();
    std::vector<bool> heard;
    // Element 3 contains 4 but not 5, so the moves below cross its border in both directions.
    wr::WatchHandle handle = wr::watch_focus(*fx.executor, target(3),
                                             std::make_shared<const std::function<void(bool)>>(
                                                 [&](bool in) { heard.push_back(in); }));
    (void)fx.step();
    EXPECT_EQ(heard, c.heard_first);
    heard.clear();
    move_focus(5);
    (void)fx.step();
    move_focus(4);
    (void)fx.step();
    move_focus(5);
    (void)fx.step();
    // A move that keeps focus outside changes nothing for the watch.
    move_focus(2);
    (void)fx.step();
    // The moves go to 5, 4, 5 and 2. Starting inside, they are heard as out, in, out; starting
    // outside, the first move to 5 changes nothing and only in and out remain. Element 2 is an
    // ancestor of 3, and focus on an ancestor does not count as inside.
    const std::vector<bool> changes =
        c.focused_at_registration == 4 ? std::vector<bool>{false, true, false} : std::vector<bool>{true, false};
    EXPECT_EQ(heard, changes);
    // A dropped watch hears nothing more.
    handle.remove();
    move_focus(4);
    (void)fx.step();
    EXPECT_EQ(heard, changes);
  }
}

TEST_F(TreeWatchesTest, AScrollWatchReportsNewMetricsAndAgainAfterTheyCameBack) {
  fx.create(10, messages::element_kind::kScroll);
  // The fixed size gives the view a laid-out box; without one it would have no metrics and the
  // watch would stay silent.
  fx.style(10, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(50)}});
  fx.insert(1, 10);
  (void)fx.step();
  std::vector<wr::ScrollMetrics> heard;
  wr::WatchHandle handle =
      wr::watch_scroll(*fx.executor, target(10),
                       std::make_shared<const std::function<void(const wr::ScrollMetrics&)>>(
                           [&](const wr::ScrollMetrics& m) { heard.push_back(m); }));
  (void)fx.step();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].viewport_width, 100);
  EXPECT_EQ(heard[0].viewport_height, 50);
  EXPECT_EQ(heard[0].offset_y, 0);
  EXPECT_EQ(heard[0].zoom, 1);
  (void)events::handle_event(nullptr, fx.core, messages::EngineEvent(messages::ScrollOffset{{0, 40}, 10, 1}));
  (void)fx.step();
  (void)fx.step();
  // Two steps follow the one offset event: the first brings the report, the second shows that
  // equal metrics are held back.
  ASSERT_EQ(heard.size(), 2u) << "an unchanged view is not reported again";
  EXPECT_EQ(heard[1].offset_y, 40);
  // Unmounted, the view has no metrics: nothing is reported; mounted again
  // its equal metrics are reported anew.
  fx.remove(1, 10);
  (void)fx.step();
  EXPECT_EQ(heard.size(), 2u);
  fx.insert(1, 10);
  (void)fx.step();
  ASSERT_EQ(heard.size(), 3u);
  // The offset of 40 outlives the unmounting, so the metrics are equal to the last ones and are
  // reported only because the watch had forgotten them.
  EXPECT_EQ(heard[2], heard[1]);
}

TEST_F(TreeWatchesTest, AnInputReportsItsScrollWhileAWatchTargetsIt) {
  fx.create(11, kInputKind);
  fx.insert(1, 11);
  (void)fx.step();
  ASSERT_TRUE(fx.core.tree().element(fx.key(11)).input());
  tree::InputRecord& input = *fx.core.tree().element_mut(fx.key(11)).input();
  // Only inputs in this mode are collected as candidates; without it the watch would leave
  // `report_scroll` off.
  input.bar_mode = 1;
  auto ignore = std::make_shared<const std::function<void(const wr::ScrollMetrics&)>>([](const wr::ScrollMetrics&) {});
  // Held by pointer so that the watch can be dropped in the middle of the test.
  auto handle = std::make_unique<wr::WatchHandle>(wr::watch_scroll(*fx.executor, target(11), ignore));
  (void)fx.step();
  // Switched on although the input has no recorded metrics yet, so the watch itself has had
  // nothing to report.
  EXPECT_TRUE(input.report_scroll);
  EXPECT_EQ(fx.core.scroll_reporting_inputs, (std::vector<NodeId>{11}));
  // Filled in by hand so that the test can see them being forgotten once reporting ends.
  input.scroll_metrics_known = true;
  input.scroll_metrics = {0, 12, 100, 300, 100, 40};
  handle.reset();
  (void)fx.step();
  EXPECT_FALSE(input.report_scroll);
  EXPECT_FALSE(input.scroll_metrics_known) << "an input without a built-in bar forgets its metrics";
  // No scroll watch is left in this step, and the reporting set is brought up to date all the
  // same.
  EXPECT_TRUE(fx.core.scroll_reporting_inputs.empty());
}

}  // namespace
}  // namespace qel_core::frame::watches
