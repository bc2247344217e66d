// The frame update's component pass through the engine turn: a script
// mounts a library component; what the component's view leaves for the
// pass (a core task, an after-render closure that queues itself) is
// carried out or capped inside the turn's frame, and the frame's view
// updates still reach the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_engine/engine/library_turn_fixture.h"
#include "qel_util/log.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace task = qel_core::executor;
namespace vu = qel_core::records;

// The tests mount a library component from a script and check what became of the work or rows its
// view left behind. They read captured log lines, a shared run counter, the core's component state
// and the view updates kept here. A fixture registers its component before it starts the engine
// with that library, and each `turn` then hands a piece of script to the engine. Batches are kept
// apart, so a test can note their number before a turn and look only at those that came later.
class PassBatches final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override { batches.push_back(std::move(updates)); }
  // Whether the batches from `from` on insert at least `count` views.
  bool inserted_since(size_t from, size_t count) const {
    size_t n = 0;
    for (size_t b = from; b < batches.size(); ++b) {
      for (const ViewUpdate& u : batches[b]) n += u.get_if<vu::InsertView>() ? 1 : 0;
    }
    return n >= count;
  }
  std::vector<std::vector<ViewUpdate>> batches;
};

// What the component's view does each time it is built.
enum class Leaves { CoreTask, SelfQueueingClosure };

// Each run queues the next one, so the queue never empties by itself and only the cap ends the
// phase. The closure holds the executor by reference and must not outlive it; the counter is
// shared and can be read after the engine has stopped.
void requeue(task::TaskExecutor& executor, std::shared_ptr<int> runs) {
  task::push_after_render(executor, [&executor, runs] {
    ++*runs;
    requeue(executor, runs);
  });
}

class Leaver final : public c::ComponentObject {
 public:
  Leaver(Leaves what, std::shared_ptr<int> runs) : what_(what), runs_(std::move(runs)) {}
  std::optional<c::ElementBuilder> view() override {
    if (what_ == Leaves::CoreTask) {
      // The task is queued while the view is being built and runs later; its log line is the trace
      // by which the test counts the runs.
      r::current_runtime().queued_work.push_back({0, [] { QEL_INFO("js", "the task ran"); }});
    } else {
      // The current executor is used without a check, so the view has to be built where one is
      // set.
      requeue(*task::current_executor(), runs_);
    }
    return c::ElementBuilder{};
  }

 private:
  Leaves what_;
  std::shared_ptr<int> runs_;
};

class ComponentPassTurn : public ::testing::Test {
 protected:
  void start_with(Leaves what) {
    start::ComponentLibrary library;
    auto record = std::make_shared<c::ComponentTypeRecord>();
    record->type_name = "test.Leaver";
    qel_core::components::library::register_entry(
        library, {{}, "test.Leaver", record, [what, runs = runs] { return std::make_unique<Leaver>(what, runs); }});
    engine.start_with(library, sink);
  }
  void TearDown() override { engine.stop(); }
  void turn(const std::string& code) { engine.turn(code); }
  // Counts over the whole log since the start, not per turn. The prefix begins with the level, so
  // "ERROR" matches errors of any source.
  size_t lines_starting(std::string_view prefix) const {
    return static_cast<size_t>(std::count_if(logger.lines.begin(), logger.lines.end(),
                                             [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  static constexpr const char* kMount = R"(
    const v = element('view');
    prop(v, 'component', 'test.Leaver');
    append(root, v);
  )";

  std::shared_ptr<int> runs = std::make_shared<int>(0);
  std::shared_ptr<PassBatches> sink = std::make_shared<PassBatches>();
  testing::LibraryTurnEngine engine;
  // Refers into `engine` and so has to be declared after it.
  qel_testing::CapturingLogger& logger = engine.engine.logger;
};

TEST_F(ComponentPassTurn, ACoreTaskQueuedByAHostUpdateRunsInTheTurnsFrame) {
  start_with(Leaves::CoreTask);
  turn(kMount);
  EXPECT_EQ(lines_starting("INFO js: the task ran"), 1u);
  EXPECT_EQ(lines_starting("ERROR"), 0u);
}

TEST_F(ComponentPassTurn, ASelfQueueingClosureIsCappedAndTheNextTurnsFrameGoesOn) {
  start_with(Leaves::SelfQueueingClosure);
  turn(kMount);
  // The closure would run for ever, so this error shows that the cap ended the phase. More than
  // one such line is allowed.
  EXPECT_GE(lines_starting("ERROR js: the component phase stopped after 1000 cycles"), 1u);
  EXPECT_TRUE(engine.state->frame_requested) << "the carried work asks for the next frame";
  // Copied as a plain number, because the shared counter goes on rising in the next turn.
  const int first = *runs;
  EXPECT_GT(first, 0);
  const size_t mark = sink->batches.size();
  turn(R"(
    const box = element('view');
    append(root, box);
    append(box, element('view'));
  )");
  EXPECT_GT(*runs, first) << "the carried closure runs on";
  // The two views are `box` and the child put into it. They arrive although the closure is still
  // queueing itself, so reaching the cap does not end the frame.
  EXPECT_TRUE(sink->inserted_since(mark, 2)) << "the frame's later phases sent the two new views";
}

// A component whose view shows one text row under an owner of its own.
class Shows final : public c::ComponentObject {
 public:
  // The text row is a child of the view's root, so it belongs to the component and not to the
  // script, which has no handle to it. It has to go when the host goes.
  std::optional<c::ElementBuilder> view() override {
    c::ElementBuilder root;
    c::ElementBuilder label;
    label.payload = c::BareTextPayload{};
    label.element_kind = qel_core::messages::element_kind::kText;
    label.text = c::StrRef::from_static("shown");
    root.children.push_back(std::move(label));
    return root;
  }
};

class FreedHostTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    start::ComponentLibrary library;
    auto record = std::make_shared<c::ComponentTypeRecord>();
    record->type_name = "test.Shows";
    qel_core::components::library::register_entry(
        library, {{}, "test.Shows", record, [] { return std::make_unique<Shows>(); }});
    engine.start_with(library, sink);
  }
  void TearDown() override { engine.stop(); }
  c::ComponentState& components() { return engine.state->core_state->components; }

  std::shared_ptr<PassBatches> sink = std::make_shared<PassBatches>();
  testing::LibraryTurnEngine engine;
};

TEST_F(FreedHostTurn, AHostFreedWithItsReleasedParentLosesItsInstanceBeforeTheScriptForgetsIt) {
  // The component sits on `v`, inside the plain view `p`. That lets the test release `p` alone and
  // see whether the host below it is cleaned up as well.
  engine.turn(R"(
    const p = element('view');
    const v = element('view');
    prop(v, 'component', 'test.Shows');
    append(p, v);
    append(root, p);
  )");
  ASSERT_EQ(components().instances.size(), 1u);
  const qel_core::records::NodeId host = components().instances.begin()->first;
  const std::vector<qel_core::records::NodeId> top = engine.state->core_state->dispatcher.child_ids(1);
  ASSERT_FALSE(top.empty());
  // `p` was appended last, so it is the last child. The check that follows makes sure that the
  // release will name the parent and not the host.
  const qel_core::records::NodeId parent = top.back();
  ASSERT_NE(parent, host);
  EXPECT_FALSE(components().owner_hosts.empty()) << "the view made its text row";

  // The release names only the parent, and the turn with an empty script carries it to the core.
  // The host, its instance and the row must go because their parent is freed.
  engine.engine.queue({qel_core::messages::ReleaseNodeRecord{parent}});
  engine.turn("");
  EXPECT_TRUE(components().instances.empty()) << "the freed host's instance went with it";
  EXPECT_TRUE(components().owner_hosts.empty()) << "and so did the rows its view made";
  EXPECT_FALSE(engine.state->core_state->dispatcher.is_live(host));
  // A further turn gives a late op for the freed nodes the chance to arrive; it would show in the
  // log as "invalid op", and the count below must be zero.
  engine.turn("");
  const auto& lines = engine.engine.logger.lines;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("invalid op") != std::string::npos; }),
            0);
}

}  // namespace
}  // namespace qel_engine::engine
