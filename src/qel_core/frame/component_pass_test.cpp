/*
 * Exercises the component pass on a core with one host element, either through a whole frame
 * update or by calling the pass directly with the reactive runtime installed. A test mounts an
 * instance on the host, queues an update, a failure or an after-render closure, runs the pass, and
 * then looks at what ran, what was logged and what is still queued. Several results depend on the
 * loop going round again, because work queued in a late step is only picked up by an earlier step
 * of the next cycle.
 */
#include "qel_core/frame/component_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/components/instances/instance.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "testing/capturing_logger.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::frame {
namespace {

namespace r = reactive;
namespace c = components;
namespace task = executor;

using testing::CoreFixture;

constexpr records::NodeId kHost = 20;

// A component whose view runs `on_view` each time it is built.
class Probe final : public c::ComponentObject {
 public:
  explicit Probe(std::function<void()> on_view) : on_view_(std::move(on_view)) {}
  // The callback runs inside the host update, so whatever it queues arrives while the pass is in
  // the middle of a cycle.
  std::optional<c::ElementBuilder> view() override {
    on_view_();
    return c::ElementBuilder{};
  }

 private:
  std::function<void()> on_view_;
};

struct ComponentPass : CoreFixture, ::testing::Test {
  void SetUp() override {
    create(kHost);
    insert(1, kHost);
  }
  // Mounting queues nothing; a test that wants an update calls queue_instance itself. Without a
  // type name the instance has no type record. The returned reference is to the instance kept in
  // the core, so changes made through it are seen by the pass.
  c::ComponentInstance& mount(c::InstanceObject object, std::string type_name = {}) {
    c::TypeRecordRef record;
    if (!type_name.empty()) {
      auto made = std::make_shared<c::ComponentTypeRecord>();
      made->type_name = std::move(type_name);
      record = made;
    }
    return core.components.put(kHost, c::new_instance_record(std::move(object), record, {}, std::nullopt));
  }
  std::size_t lines_saying(std::string_view line) const {
    return static_cast<std::size_t>(std::count(logger.lines.begin(), logger.lines.end(), line));
  }
  std::size_t lines_starting(std::string_view prefix) const {
    return static_cast<std::size_t>(std::count_if(logger.lines.begin(), logger.lines.end(),
                                                  [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  qel_testing::CapturingLogger logger;
};

TEST_F(ComponentPass, ACoreTaskQueuedByAHostUpdateRunsInTheSamePass) {
  int ran = 0;
  mount(c::ComponentObjectBox{std::make_unique<Probe>([&] {
    // The view runs in step 3, after this cycle's core tasks have had their turn. The host update
    // counts as work, so the loop goes round and the task runs in the next cycle.
    r::current_runtime().queued_work.push_back({kHost, [&] { ++ran; }});
  })});
  core.components.queue_instance(kHost);
  frame_update(core);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(core.frame_needed);
}

TEST_F(ComponentPass, AnInstanceWaitsForItsElementAndIsUpdatedOnceItIsAttached) {
  int built = 0;
  // Takes the element out of the tree, so the queued instance has nowhere to build and moves to
  // the deferred list.
  apply({messages::RemoveChild{1, kHost}});
  mount(c::ComponentObjectBox{std::make_unique<Probe>([&] { ++built; })});
  core.components.queue_instance(kHost);
  frame_update(core);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(core.components.deferred_instances, std::vector<records::NodeId>{kHost});
  insert(1, kHost);
  // Nothing is queued again: the instance is found through the deferred list once its element is
  // back.
  frame_update(core);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(core.components.deferred_instances.empty());
}

// Where a binding failure goes: the boundary above its owner (with the
// component's name), the component's own report, or the log.
TEST_F(ComponentPass, ABindingFailureGoesToTheBoundaryTheComponentOrTheLog) {
  // A null logged means a boundary must take the failure and no error may be logged; caught_name
  // is then the component name the boundary receives.
  struct Case {
    const char* name;
    bool component;
    bool boundary;
    const char* logged;
    const char* caught_name;
  };
  const Case cases[] = {
      {"boundary above the component", true, true, nullptr, "Clock"},
      {"boundary without a component", false, true, nullptr, "a binding"},
      {"component without a boundary", true, false, "ERROR qel_core::components::instances: Clock failed: x is late", nullptr},
      {"neither", false, false, "ERROR js: a binding failed: x is late", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    logger.lines.clear();
    r::RuntimeScope scope(runtime);
    const std::uint32_t root = r::create_owner();
    const r::OptionalHandle root_owner = r::OptionalHandle::of({root, r::slot_generation(runtime, root)});
    std::uint32_t inner = 0;
    {
      r::EnterOwnerGuard in_root = r::enter_owner(root_owner);
      // The failure is recorded under this inner owner, while the instance and the boundary belong
      // to the root, so both are found only by walking up the owner links.
      inner = r::create_owner();
      r::restore_owner(in_root);
    }
    // The cases share one host, so the instance of the case before must go, or the cases without a
    // component would still have one.
    core.components.instances.erase(kHost);
    // An instance without an object falls back to its update owner, which ties it to the root. The
    // type name is shortened to "Clock" in reports.
    if (k.component) mount(c::NoObject{}, "app::Clock").update_owner = root_owner;
    r::ReactiveHandle signal{};
    if (k.boundary) {
      signal = r::create_signal(r::make_value<components::CaughtValue>(), r::Equality::Always, nullptr);
      runtime.boundaries.insert_or_assign(root_owner, signal);
    }
    // A failure carries only the owner's slot index; the pass adds the slot's current generation,
    // so the owner must still be alive when it runs.
    runtime.failures.push_back({inner, "x is late"});
    component_pass(core);
    EXPECT_TRUE(runtime.failures.empty());
    if (k.logged) {
      EXPECT_EQ(lines_saying(k.logged), 1u);
    } else {
      EXPECT_EQ(lines_starting("ERROR"), 0u);
      const auto caught = r::get<components::CaughtValue>(signal, "a signal", false);
      ASSERT_TRUE(caught && *caught);
      EXPECT_EQ((*caught)->message, "x is late");
      EXPECT_EQ((*caught)->component, k.caught_name);
    }
    runtime.boundaries.clear();
    reactive::dispose_owner_handle(root_owner);
  }
}

TEST_F(ComponentPass, AFailingAfterRenderClosureIsLoggedAndTheNextRuns) {
  std::vector<int> ran;
  task::push_after_render(*executor, [] { throw std::runtime_error("the view is gone"); });
  task::push_after_render(*executor, [&] { ran.push_back(2); });
  frame_update(core);
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_EQ(lines_saying("ERROR js: a closure after the views rendered failed: the view is gone"), 1u);
  // The closure that threw is gone as well: a failure is logged once and not tried again.
  EXPECT_TRUE(executor->after_render.empty());
}

TEST_F(ComponentPass, AnAfterRenderClosureRunsUnderItsOwnerAndSeesTheWorkItQueuedDone) {
  int built = 0;
  // The instance is mounted but not queued, so built can only rise through the closure below.
  mount(c::ComponentObjectBox{std::make_unique<Probe>([&] { ++built; })});
  r::RuntimeScope scope(runtime);
  const std::uint32_t o = r::create_owner();
  const r::OptionalHandle handle = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  r::OptionalHandle seen;
  {
    r::EnterOwnerGuard in = r::enter_owner(handle);
    task::push_after_render(*executor, [&] {
      seen = reactive::current_owner_handle();
      core.components.queue_instance(kHost);
    });
    // The owner is left before the pass runs, so seeing it inside the closure shows that it was
    // recorded when the closure was pushed.
    r::restore_owner(in);
  }
  component_pass(core);
  EXPECT_EQ(seen, handle);
  EXPECT_EQ(built, 1) << "the update the closure queued runs in the same pass";
  reactive::dispose_owner_handle(handle);
}

// A closure that queues itself again: the pass stops at the cap with the
// one error, asks for another frame, and the next frame goes on with it.
void requeue(task::TaskExecutor& executor, int& runs) {
  // Each run pushes exactly one successor, so the queue never empties and only the cycle budget
  // ends the pass. The closure holds references, so runs and the executor must outlive any further
  // run.
  task::push_after_render(executor, [&executor, &runs] {
    ++runs;
    requeue(executor, runs);
  });
}

TEST_F(ComponentPass, ASelfQueueingClosureStopsAtTheCapAndTheNextFrameGoesOn) {
  int runs = 0;
  requeue(*executor, runs);
  const std::uint64_t layouts = core.geometry_generation;
  frame_update(core);
  EXPECT_EQ(lines_starting("ERROR js: the component phase stopped after 1000 cycles"), 1u);
  EXPECT_TRUE(core.frame_needed);
  // The lower bound leaves room for cycles of the shared budget in which no closure ran.
  EXPECT_GT(runs, 900);
  EXPECT_LE(runs, 1000);
  EXPECT_EQ(executor->after_render.size(), 1u) << "the rest is carried to the next frame update";
  EXPECT_NE(core.geometry_generation, layouts) << "the phases after the pass ran";
  const int first = runs;
  // Cleared by hand so that the last check proves the second frame asked again. The log is not
  // cleared, which is why the error count there is 2.
  core.frame_needed = false;
  frame_update(core);
  EXPECT_GT(runs, first);
  EXPECT_EQ(lines_starting("ERROR js: the component phase stopped"), 2u);
  EXPECT_TRUE(core.frame_needed);
}

}  // namespace
}  // namespace qel_core::frame
