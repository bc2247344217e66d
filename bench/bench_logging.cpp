// The logger's costs: a record that the global maximum level turns away, a
// record that passes to a sink that does nothing, the directive lookup, and a
// record written through to the log file.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_engine/logging.h"
#include "qel_util/log.h"

namespace {

using qel_engine::logging::LogConfig;
using qel_util::log::Level;
using qel_util::log::Record;

constexpr std::string_view kTarget = "qel_core::reactive";

// The process's logger as the runner installs it without QEL_LOG and
// QEL_APP_DIR: the default rule, here without a file and with a sink that
// does nothing.
void install_default_logger() {
  static const bool installed = [] {
    qel_engine::logging::init(LogConfig{std::nullopt, [](const Record&) {}, false, std::nullopt});
    return true;
  }();
  (void)installed;
}

void BM_FilteredOutDebug(benchmark::State& state) {
  install_default_logger();
  int i = 0;
  for (auto _ : state) {
    QEL_DEBUG(kTarget, "value {} changed", i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_FilteredOutDebug);

void BM_PassingWarnToNullSink(benchmark::State& state) {
  install_default_logger();
  int i = 0;
  for (auto _ : state) {
    QEL_WARN(kTarget, "value {} changed", i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_PassingWarnToNullSink);

void BM_DirectiveLookup(benchmark::State& state) {
  qel_engine::logging::Logger logger(
      LogConfig{std::nullopt, {}, false, "qel_core::element=debug,qel_core=info,qel_js=warn,error"});
  for (auto _ : state) benchmark::DoNotOptimize(logger.enabled(Level::Debug, kTarget));
}
BENCHMARK(BM_DirectiveLookup);

// Includes a rotation every 5 MiB.
void BM_PassingWarnToFile(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "qel_bench_logging_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  {
    qel_engine::logging::Logger logger(LogConfig{dir, {}, false, std::nullopt});
    Record record{Level::Warn, kTarget, "value 12345 changed after the batch flushed", std::source_location::current()};
    for (auto _ : state) logger.log(record);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PassingWarnToFile);

}  // namespace

BENCHMARK_MAIN();
