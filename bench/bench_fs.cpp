// The file service's costs per call: the engine thread's path check
// against the granted roots (lexical, the roots' canonical forms cached),
// one `stat` through the engine's executor, the blocking pool of the task
// runtime and back (the hand-off, the wake and the poll), and the whole-file
// and listing operations with their blocking steps run on the calling
// thread, so that every allocation of the operation is counted (the
// allocation counter counts per thread).
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/fs/listing.h"
#include "qel_core/fs/stat.h"
#include "qel_core/fs/whole_files.h"
#include "qel_engine/tasks.h"
#include "testing/allocation_counter.h"

namespace {

namespace sfs = std::filesystem;
namespace access = qel_core::access;
namespace task = qel_core::executor;

// A data directory with four granted folders; the path checked lies in the
// last one, so every root is tried.
struct Tree {
  sfs::path data;
  std::string data_text;
  access::GrantScope scope;
  access::RuntimeDirectories dirs;
  qel_core::system::ServiceRegistry registry;

  Tree() {
    // Only the temp directory exists at this point, so it alone is made canonical and the new
    // folder is appended to it. The process id keeps two runs at the same time in separate
    // directories.
    data = sfs::canonical(sfs::temp_directory_path()) / ("bench-fs-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; a missing directory is not an
    // error here.
    sfs::remove_all(data);
    for (const char* folder : {"a", "b", "c", "notes"}) sfs::create_directories(data / folder);
    std::FILE* f = std::fopen((data / "notes" / "memo.txt").c_str(), "w");
    std::fputs("memo", f);
    std::fclose(f);
    // `path::string()` returns a temporary, so the text is kept in a member that lives as long as
    // the tree.
    data_text = data.string();
    scope.main = qel_core::access::Capabilities{};
    scope.main.fs_read = {"${dataDir}/a", "${dataDir}/b", "${dataDir}/c", "${dataDir}/notes"};
  }
  ~Tree() { sfs::remove_all(data); }
  // The result points at this object's `scope`, `dirs` and `registry`, so the tree must stay in
  // place and outlive every host made from it.
  access::FsCheckHost host() {
    return {.grants = &scope, .data_dir = data_text, .directories = &dirs, .platform = 3, .registry = &registry};
  }
};

void BM_CheckFsPathOverFourRoots(benchmark::State& state) {
  Tree tree;
  const access::FsCheckHost host = tree.host();
  for (auto _ : state) {
    auto checked = access::check_fs_path(host, "${dataDir}/notes/memo.txt", access::FsMode::Read);
    if (!checked) state.SkipWithError("refused");
    benchmark::DoNotOptimize(checked);
  }
}
BENCHMARK(BM_CheckFsPathOverFourRoots);

// One stat from the check to the settled answer on the engine thread.
void BM_StatThroughTheTurn(benchmark::State& state) {
  Tree tree;
  const access::FsCheckHost host = tree.host();
  // Sends each blocking step to the runtime's pool, so the stat really leaves this thread;
  // `InlineRunner` below is the counterpart that stays on it.
  qel_core::fs::BlockingRunnerScope runner(
      [](std::function<void()> job) { qel_engine::tasks_runtime()->spawn_blocking(std::move(job)); });
  auto executor = std::make_shared<task::TaskExecutor>();
  executor->set_request_runner([](task::TaskRecord) {});
  std::mutex lock;
  std::condition_variable woken;
  bool wake = false;
  // The flag is set under the lock because the wake can come from a pool thread. One that lands
  // after `run_ready` but before the wait is then remembered, not lost.
  executor->set_wake_hook(std::make_shared<const std::function<void()>>([&] {
    std::lock_guard<std::mutex> hold(lock);
    wake = true;
    woken.notify_one();
  }));
  auto ledger = qel_core::system::make_ledger();
  for (auto _ : state) {
    auto checked = access::check_fs_path(host, "${dataDir}/notes/memo.txt", access::FsMode::Read);
    auto operation = qel_core::fs::start_stat(*ledger, {std::move(*checked), false});
    bool done = false;
    bool ok = false;
    // The future owns the operation but writes `done` and `ok` by reference; both outlive its last
    // poll, because the loop below leaves only once `done` is set.
    executor->insert_task(0, task::make_future([&, op = std::move(*operation)](const task::Waker& waker) mutable {
      auto answer = op.poll(waker);
      if (!answer) return task::Poll::Pending;
      done = true;
      ok = answer->has_value();
      return task::Poll::Ready;
    }));
    // Runs the task before waiting, since its first poll needs no wake. An answer that is already
    // there ends the loop without a wait.
    for (;;) {
      executor->run_ready();
      if (done) break;
      std::unique_lock<std::mutex> held(lock);
      woken.wait(held, [&] { return wake; });
      // Reset while the lock is held, so the next wait needs a new wake. A wake left over from an
      // earlier iteration costs one extra turn: the task is not done, and the loop waits again.
      wake = false;
    }
    if (!ok) state.SkipWithError("stat failed");
  }
}
BENCHMARK(BM_StatThroughTheTurn)->Unit(benchmark::kMicrosecond);

// Polls an operation whose steps run inline until it answers.
template <class Operation>
auto finish(Operation& operation) {
  // An empty waker is enough because nothing sleeps here: the loop simply polls again. With steps
  // on another thread it would spin until they finished.
  const task::Waker waker{};
  for (;;) {
    if (auto answer = operation.poll(waker)) return std::move(*answer);
  }
}

// Must be alive while operations start and are polled, so each benchmark creates it before its
// loop.
struct InlineRunner {
  qel_core::fs::BlockingRunnerScope scope{[](std::function<void()> job) { job(); }};
};

// `bytes` is the size of one iteration, while `allocations` is the total over the loop and is
// divided here: 300 allocations in 100 iterations report 3.
void report(benchmark::State& state, long allocations, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["allocs"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

// readFile of a file of `range(0)` MiB that keeps its size.
void BM_ReadFile(benchmark::State& state) {
  Tree tree;
  // MiB to bytes: 1 gives 1,048,576 and 64 gives 67,108,864.
  const uint64_t size = static_cast<uint64_t>(state.range(0)) << 20;
  {
    std::FILE* f = std::fopen((tree.data / "notes" / "big.bin").c_str(), "wb");
    std::string chunk(1 << 20, 'x');
    for (int64_t i = 0; i < state.range(0); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  const access::FsCheckHost host = tree.host();
  InlineRunner runner;
  auto ledger = qel_core::system::make_ledger();
  // Read after the file, host and ledger are set up, so the count covers only the loop, including
  // its path check.
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    auto checked = access::check_fs_path(host, "${dataDir}/notes/big.bin", access::FsMode::Read);
    auto operation = qel_core::fs::start_read_file(ledger, std::move(*checked), false);
    auto answer = finish(*operation);
    // The size is compared too, so a short read fails the run and does not count as a fast one.
    if (!answer || answer->data.size() != size) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(answer);
  }
  report(state, qel_testing::thread_allocations() - before, size);
}
BENCHMARK(BM_ReadFile)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_WriteFile8MiB(benchmark::State& state) {
  Tree tree;
  // Writing has its own grant list, and the tree fills only the read one.
  tree.scope.main.fs_write = {"${dataDir}/notes"};
  const access::FsCheckHost host = tree.host();
  InlineRunner runner;
  auto ledger = qel_core::system::make_ledger();
  const std::vector<uint8_t> data(qel_core::fs::kWriteFileLimit, 7);
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    // The first iteration finds no `out.bin`; later ones write over the file of the one before.
    auto checked = access::check_fs_path(host, "${dataDir}/notes/out.bin", access::FsMode::Write);
    auto operation = qel_core::fs::start_write_file(ledger, std::move(*checked), data);
    if (!finish(*operation)) state.SkipWithError("write failed");
  }
  report(state, qel_testing::thread_allocations() - before, data.size());
}
BENCHMARK(BM_WriteFile8MiB)->Unit(benchmark::kMillisecond);

void BM_Readdir10000(benchmark::State& state) {
  Tree tree;
  sfs::create_directories(tree.data / "notes" / "many");
  // The files are empty, as only their directory entries matter to the listing.
  for (int i = 0; i < 10'000; ++i) {
    std::FILE* f = std::fopen((tree.data / "notes" / "many" / ("note-" + std::to_string(i))).c_str(), "w");
    std::fclose(f);
  }
  const access::FsCheckHost host = tree.host();
  InlineRunner runner;
  auto ledger = qel_core::system::make_ledger();
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    auto checked = access::check_fs_path(host, "${dataDir}/notes/many", access::FsMode::Read);
    auto operation = qel_core::fs::start_readdir(ledger, std::move(*checked), false);
    auto answer = finish(*operation);
    if (!answer || answer->entries.size() != 10'000) state.SkipWithError("listing failed");
  }
  // The rate is per directory entry, not per byte, so `report` is not used and the allocation
  // average is worked out here.
  state.SetItemsProcessed(state.iterations() * 10'000);
  state.counters["allocs"] = benchmark::Counter(double(qel_testing::thread_allocations() - before) /
                                                double(state.iterations()));
}
BENCHMARK(BM_Readdir10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
