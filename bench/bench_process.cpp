// Child processes through the run collector, the way `process.run` drives
// them: the latency of running /bin/true to its end (start in a job,
// supervisor and pipe threads, exit), and the throughput of 8 MiB of
// standard output gathered through the readers and the event channel.
#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "qel_core/process/spawn.h"
#include "qel_core/process/streams.h"

namespace {

namespace process = qel_core::process;

// Execution is granted for just the two programs the benchmarks start, so a benchmark that runs
// another one needs its path added here. The grants are moved into the shared form the context
// holds.
qel_core::element::ServiceContext host() {
  qel_core::access::Capabilities grants;
  grants.process.execute = {"/bin/true", "/usr/bin/head"};
  grants.fs_write = {"/tmp"};
  qel_core::element::ServiceContext context;
  context.capabilities = qel_core::access::share_grants(std::move(grants));
  context.data_dir = "/tmp";
  return context;
}

// Turns the asynchronous collector into a blocking call: prepare, spawn, then poll until the
// collector has a result. An error from either of the first two steps is returned before any
// collector exists.
std::expected<process::RunOutput, qel_core::system::ServiceError> run(qel_core::element::ServiceContext& context,
                                                                      std::string program,
                                                                      std::vector<std::string> args) {
  auto request = process::prepare_spawn(context, program, std::move(args), std::string("/tmp"), std::nullopt);
  if (!request) return std::unexpected(request.error());
  auto child = process::spawn_child(*context.registry, context.ledger, std::move(*request), false);
  if (!child) return std::unexpected(child.error());
  process::RunCollector collector(std::move(*child));
  // Nothing here waits on this waker; the loop finds the end of the run by polling again.
  qel_core::executor::Waker waker;
  for (;;) {
    if (auto done = collector.poll(waker)) return std::move(*done);
    // The end of a run can be noticed about 50 microseconds late or more, and that delay is part
    // of the measured time. A longer sleep would swell the latency figure of /bin/true.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void BM_RunTrue(benchmark::State& state) {
  auto context = host();
  for (auto _ : state) {
    auto got = run(context, "/bin/true", {});
    if (!got || got->code != 0) state.SkipWithError(got ? "/bin/true did not answer 0" : got.error().message.c_str());
  }
  // Teardown comes after the loop, so its cost stays out of the timing.
  context.registry->run_teardown();
}
// Real time is needed because this thread mostly sleeps while the child works; its own CPU time
// would hide the latency.
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunEightMebibytes(benchmark::State& state) {
  auto context = host();
  for (auto _ : state) {
    auto got = run(context, "/usr/bin/head", {"-c", "8388608", "/dev/zero"});
    // 8388608 is 8 * 1024 * 1024, the count given to head. The exact comparison keeps a run with
    // lost or cut output from passing as throughput.
    if (!got || got->stdout_bytes.size() != 8388608) {
      state.SkipWithError(got ? "the output was not 8 MiB" : got.error().message.c_str());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8388608);
  context.registry->run_teardown();
}
BENCHMARK(BM_RunEightMebibytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
