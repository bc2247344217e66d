// A soak through the runner headless: an application animates a spring
// that never rests, fetches from a loopback server every 50 ms, writes its
// storage every second and opens and closes a second window every 2 s.
// While it runs, its resident set, open descriptors and threads are read
// from /proc twice a second, and the frame statistics (QEL_FPS) log the
// gaps between presented frames once a second. The run must hold: the
// resident set after the warm-up stays within 5 % of what it was then, the
// descriptors and threads do not grow, no two frames are more than 100 ms
// apart, the application keeps doing all four things, and nothing is
// logged as a warning or an error.
//
// The run takes 30 s; QEL_SOAK_SECONDS sets another length (600 for the
// long form, whose warm-up is its first minute). A second run opens and
// closes 300 windows in turn and watches the resident set alone.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using testing_support::EnvChanges;
using testing_support::RunnerProcess;
using testing_support::TestApp;

constexpr const char* kScript = R"(import {{ AnimatedValue, mount, Storage }} from "qel";
import {{ Window }} from "qel/desktop";
import {{ element, insert, prop, spread }} from "qel:rt";

const base = "{}";
// A spring that is driven again each time it settles, so frames never stop.
const bounce = new AnimatedValue(0);
let target = 0;
function swing() {{
  target = 120 - target;
  bounce.spring(target, {{ stiffness: 120, damping: 6 }}).then(swing);
}}
swing();

let fetched = 0, inFlight = false;
setInterval(async () => {{
  if (inFlight) return;
  inFlight = true;
  try {{ const r = await fetch(base + "/tick"); await r.text(); fetched++; }}
  catch (e) {{ console.error("soak: fetch failed " + e.message); }}
  finally {{ inFlight = false; }}
}}, 50);

let writes = 0;
setInterval(() => {{
  Storage.setItem("soak", String(++writes)).catch((e) => console.error("soak: storage failed " + e.message));
}}, 1000);

// Open for a second, closed for a second.
let second = null, opened = 0;
setInterval(() => {{
  if (second) {{ second.close(); second = null; return; }}
  second = Window.open(() => {{
    const t = element("text");
    insert(t, "second " + (++opened));
    return t;
  }}, {{ id: "second", title: "Second", defaultSize: {{ width: 200, height: 100 }} }});
}}, 1000);

setInterval(() => console.log("soak: fetched " + fetched + " written " + writes + " opened " + opened), 1000);

mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#f8fafc" }});
  const box = element("view");
  spread(box, {{ style: {{ width: 40, height: 40, backgroundColor: "#2563eb", transform: [{{ translateX: bounce }}] }} }});
  insert(page, box);
  return page;
}});
)";

struct Sample {
  std::chrono::milliseconds at;
  long rss_kib = 0;
  long descriptors = 0;
  long threads = 0;
};

long entries_in(const fs::path& folder) {
  std::error_code error;
  long n = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++n;
  return n;
}

std::optional<Sample> sample_of(pid_t pid, std::chrono::milliseconds at) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::ifstream status(proc / "status");
  Sample s{.at = at};
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) s.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  if (s.rss_kib == 0) return std::nullopt;
  s.descriptors = entries_in(proc / "fd");
  s.threads = entries_in(proc / "task");
  return s;
}

// The largest gap between presented frames in each statistics line, in ms
// (the fourth figure of "gap mean/median/p95/max").
std::vector<double> frame_gaps(const std::string& log) {
  static const std::regex gap(R"(qel::fps: fps \S+ frame \S+ gap [\d.]+/[\d.]+/[\d.]+/([\d.]+))");
  std::vector<double> gaps;
  for (std::sregex_iterator it(log.begin(), log.end(), gap), end; it != end; ++it) {
    gaps.push_back(std::stod((*it)[1].str()));
  }
  return gaps;
}

// The counts of the last progress line.
struct Progress {
  long fetched = 0, written = 0, opened = 0;
};
Progress last_progress(const std::string& log) {
  static const std::regex line(R"(soak: fetched (\d+) written (\d+) opened (\d+))");
  Progress p;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    p = {std::stol((*it)[1].str()), std::stol((*it)[2].str()), std::stol((*it)[3].str())};
  }
  return p;
}

std::vector<std::string> warnings_and_errors(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WARN ") || line.starts_with("ERROR ")) found.push_back(line);
  }
  return found;
}

std::chrono::seconds soak_length() {
  const char* given = std::getenv("QEL_SOAK_SECONDS");
  long seconds = 30;
  if (given != nullptr) {
    const std::string_view text(given);
    std::from_chars(text.data(), text.data() + text.size(), seconds);
  }
  return std::chrono::seconds(std::max(seconds, 10L));
}

TEST(SoakTest, ASpringFetchesStorageAndASecondWindowHoldWithoutGrowing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' quarantine and shadow memory grow the resident set by design";
#endif
  RoutingServer server([](const RoutingServer::Request&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  TestApp app(fmt::format(kScript, server.origin()), "Soak", 240, 120, R"(, "application": { "quitMode": "explicit" })");
  ASSERT_TRUE(app.compiled());
  TempDir scratch;
  EnvChanges env = testing_support::headless_app_env(app.dir().string(), scratch.path().string());
  env["QEL_OS_FRAMES_DIR"] = std::nullopt;  // frames are presented, not written
  env["QEL_FPS"] = "1";

  const std::chrono::seconds length = soak_length();
  // The warm-up: the first third of the run, at most its first minute.
  const std::chrono::milliseconds warm_up = std::min<std::chrono::milliseconds>(length / 3, 60s);
  RunnerProcess runner({}, env);
  ASSERT_TRUE(runner.started());
  const auto start = std::chrono::steady_clock::now();
  std::vector<Sample> samples;
  while (std::chrono::steady_clock::now() - start < length && runner.running()) {
    std::this_thread::sleep_for(500ms);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (auto s = sample_of(runner.pid(), at)) samples.push_back(*s);
  }
  ASSERT_TRUE(runner.running()) << "the runner ended before the soak did\n" << runner.output();
  runner.kill();
  const std::string log = runner.output();

  // The resident set at the end of the warm-up, then the largest after it.
  const auto after = std::ranges::find_if(samples, [&](const Sample& s) { return s.at >= warm_up; });
  ASSERT_NE(after, samples.end());
  const long settled = after->rss_kib;
  const long largest = std::ranges::max_element(after, samples.end(), {}, &Sample::rss_kib)->rss_kib;
  EXPECT_LE(static_cast<double>(largest), 1.05 * static_cast<double>(settled))
      << "resident set " << settled << " KiB after the warm-up, up to " << largest << " KiB later";

  // Descriptors and threads: the fewest seen in the last third of the run
  // are no more than the fewest seen in the third before it. A fetch or a
  // window in flight holds a few at a sampling moment, so the most seen
  // depends on which moments the samples caught; what leaks raises the
  // fewest.
  const auto third = [&](int k) {
    const auto from = length * k / 3, to = length * (k + 1) / 3;
    Sample fewest{.descriptors = std::numeric_limits<long>::max(), .threads = std::numeric_limits<long>::max()};
    for (const Sample& s : samples) {
      if (s.at < from || s.at >= to) continue;
      fewest.descriptors = std::min(fewest.descriptors, s.descriptors);
      fewest.threads = std::min(fewest.threads, s.threads);
    }
    return fewest;
  };
  const Sample middle = third(1), last = third(2);
  EXPECT_LE(last.descriptors, middle.descriptors);
  EXPECT_LE(last.threads, middle.threads);

  // Frames kept coming: a statistics line about each second (a line ends a
  // second of ticks, so they drift by about 1 %), and no gap over 100 ms in
  // any of them after the first.
  const std::vector<double> gaps = frame_gaps(log);
  EXPECT_GE(static_cast<double>(gaps.size()), 0.95 * static_cast<double>(length.count()) - 2);
  for (size_t i = 1; i < gaps.size(); ++i) EXPECT_LE(gaps[i], 100.0) << "second " << i + 1;

  // The application kept at all four: about 20 fetches a second (one at a
  // time, every 50 ms), a write a second, a window every 2 s.
  const Progress p = last_progress(log);
  const long seconds = length.count() - 2;
  EXPECT_GE(p.fetched, seconds * 10);
  EXPECT_GE(p.written, seconds - 1);
  EXPECT_GE(p.opened, seconds / 2 - 1);
  EXPECT_GE(server.requests().size(), static_cast<size_t>(p.fetched));

  EXPECT_EQ(warnings_and_errors(log), std::vector<std::string>{});
  RecordProperty("resident_kib_settled", std::to_string(settled));
  RecordProperty("resident_kib_largest", std::to_string(largest));
  std::cout << fmt::format("soak of {} s: resident {} KiB after {} s, at most {} KiB after; descriptors {} then {}; "
                           "threads {} then {}; the largest frame gap {:.1f} ms; fetched {}, written {}, opened {}\n",
                           length.count(), settled, warm_up.count() / 1000, largest, middle.descriptors,
                           last.descriptors, middle.threads, last.threads,
                           gaps.size() > 1 ? *std::max_element(gaps.begin() + 1, gaps.end()) : 0.0, p.fetched,
                           p.written, p.opened);
}

// Windows opened and closed one after another, 50 ms each way: a closed
// window gives back what it held (its surface and views, the records the
// window system, the compositor's attributes and the engine keep for it),
// so that after 300 the resident set stands within 1 % of where it stood
// after the first ten.
//
// The fifth window stays 500 ms and its text changes four times, so it
// draws more than two frames. A window's first frame is kept packed; its
// third frame, drawn into that buffer, makes the pixels again while the
// other buffer holds the second, so the UI thread's heap holds two of the
// window's 80,000-byte buffers at once, at its end. Freed, they leave that
// end free; the allocator gives a thread heap's free end back only beyond
// its pad (128 KiB), so the pad's pages, now all written, stay resident:
// about 50 KiB more than while one buffer at a time was ever there, once,
// however many windows follow. Now and then a churn window draws a third
// frame too, at no window in particular, and a step made after the
// reference took most of the 1 %. Made here on purpose, the step comes
// before the reference, and the comparison sees what closed windows keep.
constexpr const char* kChurnScript = R"(import { mount, signal } from "qel";
import { Window } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

const more = signal("");
let opened = 0;
function cycle() {
  const n = ++opened;
  const long = n === 5;
  const w = Window.open(() => {
    const t = element("text");
    insert(t, long ? () => "window " + n + more() : "window " + n);
    return t;
  }, { id: "second", title: "Second", defaultSize: { width: 200, height: 100 } });
  if (long) for (let i = 1; i <= 4; i++) setTimeout(() => more.set(String(i)), 100 * i);
  setTimeout(() => {
    w.close();
    console.log("churn: closed " + opened);
    if (opened < 300) setTimeout(cycle, 50);
  }, long ? 500 : 50);
}
setTimeout(cycle, 200);

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  return page;
});
)";

long windows_closed(const std::string& log) {
  static const std::regex line(R"(churn: closed (\d+))");
  long closed = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) closed = std::stol((*it)[1].str());
  return closed;
}

TEST(SoakTest, ThreeHundredWindowsOpenedAndClosedGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' quarantine and shadow memory grow the resident set by design";
#endif
  TestApp app(kChurnScript, "Churn", 240, 120, R"(, "application": { "quitMode": "explicit" })");
  ASSERT_TRUE(app.compiled());
  TempDir scratch;
  EnvChanges env = testing_support::headless_app_env(app.dir().string(), scratch.path().string());
  env["QEL_OS_FRAMES_DIR"] = std::nullopt;  // frames are presented, not written
  RunnerProcess runner({}, env);
  ASSERT_TRUE(runner.started());
  // The resident set every 10 ms; the fewest seen while the 10th to the
  // 60th window came and went, against the fewest while the 250th to the
  // 300th did. One sample is a moment's: a window may be open then, or its
  // script objects not yet collected, and under a loaded machine's late
  // timers such moments moved a lone sample by more than the bound. What a
  // closed window keeps raises every sample after it, the fewest too.
  std::optional<long> after_ten;
  std::optional<long> after_all;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - start < 120s && runner.running()) {
    std::this_thread::sleep_for(10ms);
    const long closed = windows_closed(runner.output());
    const auto sample = sample_of(runner.pid(), 0ms);
    if (!sample) continue;
    const auto fewest = [&](std::optional<long>& seen) { seen = std::min(seen.value_or(sample->rss_kib), sample->rss_kib); };
    if (closed >= 10 && closed <= 60) fewest(after_ten);
    if (closed >= 250) fewest(after_all);
    done = closed >= 300;
  }
  ASSERT_TRUE(runner.running()) << "the runner ended before its windows did\n" << runner.output();
  runner.kill();
  ASSERT_TRUE(done && after_ten && after_all) << "closed " << windows_closed(runner.output()) << " windows";
  EXPECT_LE(static_cast<double>(*after_all), 1.01 * static_cast<double>(*after_ten))
      << "resident set " << *after_ten << " KiB after 10 windows, " << *after_all << " KiB after 300";
  EXPECT_EQ(warnings_and_errors(runner.output()), std::vector<std::string>{});
  RecordProperty("resident_kib_after_ten", std::to_string(*after_ten));
  RecordProperty("resident_kib_after_all", std::to_string(*after_all));
  std::cout << fmt::format("300 windows: resident {} KiB after 10, {} KiB after 300 ({:+.2f} %)\n", *after_ten,
                           *after_all, 100.0 * (static_cast<double>(*after_all) / static_cast<double>(*after_ten) - 1));
}

}  // namespace
}  // namespace runner
