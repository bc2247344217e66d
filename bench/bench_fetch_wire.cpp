// A fetch body at wire speed, through the runner executable: a loopback
// server the bench starts answers every connection with one body (written
// from a 1 MiB block), and each iteration runs, on the same server one
// after the other,
//   - `curl` writing the body to /dev/null (its own transfer time), and
//   - the runner, headless, on an application the bench writes and
//     compiles (it knows the server's port) that fetches the body, reads it
//     through `response.body.getReader()` (BM_FetchWireReader, 256 MiB) or as
//     one `response.arrayBuffer()` (BM_FetchWireArrayBuffer, 128 MiB: the
//     result is script heap, limited to 256 MiB, which refuses a body of
//     256 MiB as one buffer), logs the count and
//     its own time from the fetch call to the last byte ("read <bytes>
//     <ms>"), and quits.
// Once per benchmark the same application without the fetch (its page shown,
// then quit) gives the empty page's peak resident set.
// Reported per iteration (the manual time is the application's read time):
//   - runner_mib_s, curl_mib_s and their ratio (runner over curl);
//   - peak_rss_mib: the runner's maximum resident set (wait4), and
//     above_empty_mib: that less the empty page's.
// QEL_BENCH_RUNNER_PATH names another build's runner to time instead.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bulk_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kReaderBody = size_t{256} << 20;
constexpr size_t kArrayBufferBody = size_t{128} << 20;

constexpr const char* kScript = R"(import {{ mount }} from "qel";
import {{ Application }} from "qel/desktop";
import {{ element, prop }} from "qel:rt";

mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  return page;
}});

const mode = "{}";
async function read() {{
  const response = await fetch("{}");
  if (mode === "arrayBuffer") return (await response.arrayBuffer()).byteLength;
  const reader = response.body.getReader();
  let n = 0;
  for (;;) {{
    const {{ done, value }} = await reader.read();
    if (done) return n;
    n += value.length;
  }}
}}
if (mode === "none") {{
  setTimeout(() => Application.quit(), 300);
}} else {{
  const started = performance.now();
  read().then(
    (n) => console.log(`read ${{n}} ${{(performance.now() - started).toFixed(3)}}`),
    (e) => console.log(`failed ${{e.message}}`)).finally(() => Application.quit());
}}
)";

// An application folder for `mode` ("reader", "arrayBuffer" or "none"),
// compiled; empty when qelc failed.
fs::path write_app(const fs::path& root, const std::string& mode, const std::string& url) {
  const fs::path dir = root / mode;
  fs::create_directories(dir);
  std::ofstream(dir / "main.js") << fmt::format(fmt::runtime(kScript), mode, url);
  std::ofstream(dir / "app.json")
      << R"({"id": "dev.qel.bench.fetch-wire", "name": "Fetch wire", "window": {"title": "Fetch wire", "defaultSize": {"width": 320, "height": 200}}})";
  const std::string command = fmt::format("'{}' -o '{}' -n main.js '{}' >/dev/null 2>&1", QEL_QELC_PATH,
                                          (dir / "bundle.qelc").string(), (dir / "main.js").string());
  return std::system(command.c_str()) == 0 ? dir : fs::path();
}

struct AppRun {
  double read_ms = -1;
  double bytes = -1;
  double peak_rss_mib = 0;
  // The application's "failed" line or the runner's last error line.
  std::string failure;
};

AppRun run_app(const fs::path& app, const fs::path& scratch) {
  const fs::path output = scratch / "output.txt";
  const pid_t pid = bench::spawn_runner({"QEL_APP_DIR=" + app.string(), "QEL_OS_BACKEND=headless"}, output.string());
  AppRun run;
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("failed ") != std::string::npos || line.starts_with("ERROR ")) run.failure = line;
    const size_t at = line.find("read ");
    if (at == std::string::npos) continue;
    std::istringstream numbers(line.substr(at + 5));
    numbers >> run.bytes >> run.read_ms;
  }
  return run;
}

// curl's own transfer time of the body, in ms; -1 when it failed.
double curl_ms(const std::string& url, size_t size) {
  const std::string command =
      fmt::format("curl -s -o /dev/null -w '%{{size_download}} %{{time_total}}' '{}'", url);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double bytes = 0, seconds = 0;
  const int got = std::fscanf(pipe, "%lf %lf", &bytes, &seconds);
  ::pclose(pipe);
  if (got != 2 || bytes != static_cast<double>(size)) return -1;
  return seconds * 1000.0;
}

double mib_per_s(size_t size, double ms) { return static_cast<double>(size) / (1 << 20) / (ms / 1000.0); }

void read_over_the_wire(benchmark::State& state, const std::string& mode, size_t size) {
  bench::BulkServer server(size);
  qel_engine::testing::TempDir scratch;
  const fs::path app = write_app(scratch.path(), mode, server.url());
  const fs::path empty = write_app(scratch.path(), "none", server.url());
  if (app.empty() || empty.empty()) {
    state.SkipWithError("the application did not compile");
    return;
  }
  const double empty_rss = run_app(empty, scratch.path()).peak_rss_mib;
  double runner_rate = 0, curl_rate = 0, peak = 0;
  for (auto _ : state) {
    const double curl = curl_ms(server.url(), size);
    const AppRun run = run_app(app, scratch.path());
    if (curl <= 0) {
      state.SkipWithError("curl did not receive the whole body");
      return;
    }
    if (run.read_ms <= 0 || run.bytes != static_cast<double>(size)) {
      const std::string error = "the application did not log the whole body read (its output: " + run.failure + ")";
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(run.read_ms / 1000.0);
    runner_rate = mib_per_s(size, run.read_ms);
    curl_rate = mib_per_s(size, curl);
    peak = run.peak_rss_mib;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["runner_mib_s"] = runner_rate;
  state.counters["curl_mib_s"] = curl_rate;
  state.counters["ratio"] = runner_rate / curl_rate;
  state.counters["peak_rss_mib"] = peak;
  state.counters["empty_rss_mib"] = empty_rss;
  state.counters["above_empty_mib"] = peak - empty_rss;
}

void BM_FetchWireReader(benchmark::State& state) { read_over_the_wire(state, "reader", kReaderBody); }
BENCHMARK(BM_FetchWireReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FetchWireArrayBuffer(benchmark::State& state) {
  read_over_the_wire(state, "arrayBuffer", kArrayBufferBody);
}
BENCHMARK(BM_FetchWireArrayBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
