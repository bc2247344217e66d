// The page warmer beside a writer that fills fresh storage block after
// block, as the allocators that use it do: each step submits the next
// block, fills the current one, then works elsewhere for a while (the gap:
// the script's own work between two blocks of nodes), so that the warmer's
// queue runs empty between two submissions. Measured: the writer's time a
// block (what the warmer is for: the pages are resident when it gets
// there) and the CPU time the warmer's thread spends while the writer
// runs, as a share of one core; and what the warmer costs in a stretch in
// which nothing is submitted.
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "qel_util/page_warmer.h"

namespace {

constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kBlocks = 128;

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return seconds(t);
}

double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return seconds(t);
}

// Works on the CPU, touching no fresh page, for `micros` microseconds.
void work_for(int micros) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < until) benchmark::ClobberMemory();
}

void BM_WriterFillingFreshBlocks(benchmark::State& state) {
  const int gap = static_cast<int>(state.range(0));
  if (!qel_util::page_warmer::available()) {
    state.SkipWithError("no page warmer on this machine");
    return;
  }
  double writer_seconds = 0, warmer_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    void* mapped = mmap(nullptr, (kBlocks + 1) * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      return;
    }
    auto* data = static_cast<char*>(mapped);
    qel_util::page_warmer::wait_until_idle();
    state.ResumeTiming();
    const double process_start = process_cpu();
    const double writer_start = thread_cpu();
    const auto wall_start = std::chrono::steady_clock::now();
    (void)qel_util::page_warmer::submit(data, kBlockBytes);
    for (size_t i = 0; i < kBlocks; ++i) {
      (void)qel_util::page_warmer::submit(data + (i + 1) * kBlockBytes, kBlockBytes);
      std::memset(data + i * kBlockBytes, static_cast<int>(i), kBlockBytes);
      work_for(gap);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double writer = thread_cpu() - writer_start;
    writer_seconds += wall;
    warmer_seconds += (process_cpu() - process_start) - writer;
    state.PauseTiming();
    munmap(mapped, (kBlocks + 1) * kBlockBytes);
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["us_a_block"] = writer_seconds / iterations / kBlocks * 1e6 - gap;
  state.counters["warmer_core_pct"] = writer_seconds > 0 ? warmer_seconds / writer_seconds * 100 : 0;
}
BENCHMARK(BM_WriterFillingFreshBlocks)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(20);

// The warmer's cost while it has nothing to do: a block submitted and
// populated, then a stretch in which the writer sleeps (the script waiting
// for its next event). The CPU the warmer spends in the stretch is what its
// look for the next block costs.
void BM_WarmerIdleAfterABlock(benchmark::State& state) {
  if (!qel_util::page_warmer::available()) {
    state.SkipWithError("no page warmer on this machine");
    return;
  }
  void* mapped = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    state.SkipWithError("mmap failed");
    return;
  }
  double warmer_seconds = 0, stretch_seconds = 0;
  for (auto _ : state) {
    madvise(mapped, kBlockBytes, MADV_DONTNEED);
    (void)qel_util::page_warmer::submit(mapped, kBlockBytes);
    qel_util::page_warmer::wait_until_idle();
    const double process_start = process_cpu();
    const double writer_start = thread_cpu();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stretch_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    warmer_seconds += (process_cpu() - process_start) - (thread_cpu() - writer_start);
  }
  munmap(mapped, kBlockBytes);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["warmer_us_a_stretch"] = warmer_seconds / iterations * 1e6;
  state.counters["warmer_core_pct"] = stretch_seconds > 0 ? warmer_seconds / stretch_seconds * 100 : 0;
}
BENCHMARK(BM_WarmerIdleAfterABlock)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
