// The run queue's dispatcher: 10,000 queued core records a round, carried
// out in queue order by the executor's request runner (the one the core
// installs). The mix, in turn: a pick that the grants refuse (its refusal
// already logged once, its reply an empty pick), a URL opening that passes
// the URL check and that the grants refuse, and a list's range report for
// a list that no longer exists.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qel_core/executor/task.h"
#include "qel_core/frame/frame_test_support.h"

namespace {

namespace task = qel_core::executor;
using qel_core::frame::testing::CoreFixture;
using Kind = task::TaskRecord::Kind;

constexpr int kRecords = 10'000;

task::TaskRecord record_of(int i) {
  task::TaskRecord record;
  switch (i % 3) {
    case 0:
      record.kind = Kind::PickImages;
      record.payload =
          task::PickerTask{task::ReplySender(qel_util::Rc<task::ReplySlot>::make()), task::ImagePickerOptions{}};
      break;
    case 1:
      record.kind = Kind::OpenUrl;
      record.payload = task::OpenUrlTask{"https://example.com/page", task::make_reply<bool>()};
      break;
    default:
      record.kind = Kind::ListRange;
      record.id = 777;
      break;
  }
  return record;
}

void BM_QueuedRecords(benchmark::State& state) {
  CoreFixture f;
  // The refusals are logged once before the rounds start.
  for (int i = 0; i < 3; ++i) f.executor->enqueue_and_notify(record_of(i));
  f.executor->run_queued_records();
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) f.executor->enqueue_and_notify(record_of(i));
    f.executor->run_queued_records();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["ns_per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QueuedRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
