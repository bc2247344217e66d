/*
 * Checks in which order a core state and its reactive runtime are torn down, and what must not
 * happen on the way. The first test loads a core state with pending work, a staged download and a
 * runtime, and plants a signal value whose destructor records what is still alive when it goes.
 * The other two call the runtime release directly, once with a value whose destruction disposes
 * another node and once with a second runtime installed on the thread.
 */
#include "qel_core/state/host_teardown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include "qel_core/executor/timer.h"
#include "qel_core/state/core_state.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_core/webview/downloads/shutdown.h"

namespace qel_core::state {
namespace {

namespace fs = std::filesystem;
using namespace reactive;

// A signal value that reports its release.
struct Probe {
  // The callback runs from the destructor, so it observes the state at the very moment the runtime
  // lets the value go. It must not be empty, since calling an empty std::function throws.
  explicit Probe(std::function<void()> released) : released(std::move(released)) {}
  // With copying deleted there is no implicit move either, so one probe makes exactly one report.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { released(); }
  std::function<void()> released;
};

TEST(CoreStateTeardown, PendingWorkGoesFirstAndTheRuntimeLast) {
  auto runtime = std::make_unique<ReactiveRuntime>();
  // Kept for comparison inside the probe, when `runtime` itself has already been moved from.
  ReactiveRuntime* const raw = runtime.get();
  // The test shares ownership of the executor, so it can still be asked about tasks while the core
  // is being destroyed.
  auto executor = std::make_shared<executor::TaskExecutor>();
  auto core = std::make_unique<CoreState>(*runtime, executor, std::make_shared<text::FixedAdvanceTextSystem>());

  // An evaluation and a render waiting for the platform, each with its
  // time-out task in the executor.
  bool answered = false;
  PendingEvaluation evaluation;
  evaluation.reply = executor::make_reply<executor::WebEvaluationOutcome>();
  evaluation.timer = executor::schedule_timer(*executor, executor::kCoreOwnerTag, records::Duration::from_millis(5000),
                                              executor::TaskRecord{});
  // Read before the record moves into the pending map; the probe needs the id later.
  const std::uint64_t evaluation_timer = evaluation.timer.id();
  // A second reference to the reply, which outlives the map entry and lets the test see that no
  // value was stored.
  const executor::ReplyRef<executor::WebEvaluationOutcome> waiting = evaluation.reply;
  core->web_evaluations.pending.emplace(1, std::move(evaluation));
  PendingRender render;
  render.reply = [&](CanvasRenderOutcome) { answered = true; };
  render.timer = executor::schedule_timer(*executor, executor::kCoreOwnerTag, records::Duration::from_millis(5000),
                                          executor::TaskRecord{});
  const std::uint64_t render_timer = render.timer.id();
  core->canvas_renders.pending.emplace(2, std::move(render));
  // Without this check a missing task later on would prove nothing, as it might never have been
  // queued.
  ASSERT_TRUE(executor->contains_task(evaluation_timer) && executor->contains_task(render_timer));

  // A staged download the web view has let go of.
  const fs::path folder = fs::temp_directory_path() / ("qel-host-teardown-" + std::to_string(::getpid()));
  fs::create_directories(folder / ".staging");
  const fs::path staged = folder / ".staging" / "f.part";
  std::ofstream(staged) << "x";
  auto registry = std::make_shared<webview::downloads::DownloadCleanupRegistry>();
  core->downloads.cleanup = registry;
  registry->insert(9, "f", {staged.string(), folder.string(), true});
  (void)registry->release_by_key(9, "f");

  // A node with a value and a cleanup.
  bool cleaned = false;
  bool released = false;
  // Starts as the opposite of the expected result, so a probe that never ran cannot pass for
  // success.
  bool timers_left = true;
  bool installed = false;
  bool registry_closed = false;
  {
    // The scope closes before the teardown, so the installed runtime the probe sees is the work of
    // the release and not of the test.
    RuntimeScope scope(*runtime);
    const uint32_t owner = create_owner();
    OwnerGuard guard = push_owner(owner);
    on_cleanup(make_cleanup([&] { cleaned = true; }));
    (void)create_signal(make_value<Probe>([&] {
                          released = true;
                          timers_left = executor->contains_task(evaluation_timer) ||
                                        executor->contains_task(render_timer);
                          installed = try_current_runtime() == raw;
                          registry_closed = !registry->holds(9, "f");
                        }),
                        Equality::Always, nullptr);
    pop_owner(guard);
  }

  // A baseline, so that the check below counts only the threads this teardown starts.
  const std::uint64_t threads_before = webview::downloads::cleanup_threads_started();
  // The core was built with a mere reference to the runtime; from here it owns it, and destroying
  // the core releases it.
  core->owned_runtime.adopt(std::move(runtime));
  core.reset();

  EXPECT_TRUE(released);
  EXPECT_FALSE(timers_left) << "the time-out tasks leave the executor before the runtime goes";
  EXPECT_TRUE(installed) << "the runtime is the thread's while its nodes are released";
  EXPECT_TRUE(registry_closed) << "the downloads shut down before the runtime goes";
  EXPECT_FALSE(cleaned) << "cleanups are dropped, not run";
  EXPECT_FALSE(answered);
  EXPECT_FALSE(waiting->value.has_value()) << "a waiting evaluation gets no answer";
  EXPECT_EQ(try_current_runtime(), nullptr);
  EXPECT_EQ(webview::downloads::cleanup_threads_started() - threads_before, 1u);
  // The file is removed on another thread, so the test polls: at most 500 rounds of 10 ms, about 5
  // seconds, and it stops as soon as the file is gone.
  for (int i = 0; i < 500 && fs::exists(staged); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(staged));
  // The cleanup thread may still be taking the emptied staging folder away.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST(CoreStateTeardown, AValueThatDisposesALaterNodeOnReleaseRunsNoCleanup) {
  auto runtime = std::make_unique<ReactiveRuntime>();
  bool cleaned = false;
  {
    RuntimeScope scope(*runtime);
    // The signal comes first in the arena; its value's release disposes the
    // owner that follows it, whose cleanup must stay unrun.
    auto later = std::make_shared<uint32_t>(kNone);
    (void)create_signal(make_value<Probe>([later] { dispose_node(*later); }), Equality::Always, nullptr);
    *later = create_owner();
    OwnerGuard guard = push_owner(*later);
    on_cleanup(make_cleanup([&] { cleaned = true; }));
    pop_owner(guard);
  }
  // The first pass marks both nodes disposed and drops the owner's cleanup; only then does the
  // second pass destroy the signal's value, whose dispose_node call finds an owner already
  // disposed. Dropping cleanups and values together, node by node, would let the cleanup run here.
  release_reactive_runtime(std::move(runtime));
  EXPECT_FALSE(cleaned);
}

TEST(CoreStateTeardown, ReleasingARuntimePutsBackTheOneInstalledBefore) {
  ReactiveRuntime installed;
  RuntimeScope scope(installed);
  auto released = std::make_unique<ReactiveRuntime>();
  {
    RuntimeScope inner(*released);
    (void)create_signal(make_value<int>(1), Equality::Always, nullptr);
  }
  release_reactive_runtime(std::move(released));
  EXPECT_EQ(try_current_runtime(), &installed);
}

}  // namespace
}  // namespace qel_core::state
