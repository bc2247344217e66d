// The file service's two costs per call: the engine thread's path check
// against the granted roots (lexical, the roots' canonical forms cached),
// and one `stat` through the engine's executor, the blocking pool of the
// task runtime and back (the hand-off, the wake and the poll).
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/fs/stat.h"
#include "qel_engine/tasks.h"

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
    data = sfs::canonical(sfs::temp_directory_path()) / ("bench-fs-" + std::to_string(::getpid()));
    sfs::remove_all(data);
    for (const char* folder : {"a", "b", "c", "notes"}) sfs::create_directories(data / folder);
    std::FILE* f = std::fopen((data / "notes" / "memo.txt").c_str(), "w");
    std::fputs("memo", f);
    std::fclose(f);
    data_text = data.string();
    scope.main = qel_core::access::Capabilities{};
    scope.main.fs_read = {"${dataDir}/a", "${dataDir}/b", "${dataDir}/c", "${dataDir}/notes"};
  }
  ~Tree() { sfs::remove_all(data); }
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
  qel_core::fs::BlockingRunnerScope runner(
      [](std::function<void()> job) { qel_engine::tasks_runtime()->spawn_blocking(std::move(job)); });
  auto executor = std::make_shared<task::TaskExecutor>();
  executor->set_request_runner([](task::TaskRecord) {});
  std::mutex lock;
  std::condition_variable woken;
  bool wake = false;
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
    executor->insert_task(0, task::make_future([&, op = std::move(*operation)](const task::Waker& waker) mutable {
      auto answer = op.poll(waker);
      if (!answer) return task::Poll::Pending;
      done = true;
      ok = answer->has_value();
      return task::Poll::Ready;
    }));
    for (;;) {
      executor->run_ready();
      if (done) break;
      std::unique_lock<std::mutex> held(lock);
      woken.wait(held, [&] { return wake; });
      wake = false;
    }
    if (!ok) state.SkipWithError("stat failed");
  }
}
BENCHMARK(BM_StatThroughTheTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
