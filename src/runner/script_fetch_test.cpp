// The script's fetch through the runner against a loopback HTTP server
// under a network grant: a FormData POST goes out as a multipart body
// (checked byte for byte under the fresh boundary its content type names,
// which no environment variable can fix)
// and its echo is read back; a 3 MiB body read slowly pauses the delivery
// and resumes it, and arrives whole (its server holds the last 1 MiB back
// until the runner has paused, so the worker is still reading then); a host
// the grant does not name is refused with the refusal's code; a bundled
// file is fetched by its asset: URL. The script logs each step in order.
// A body announced as long as the script's heap is refused as one buffer
// with a RangeError the script catches, and the script goes on.
// And 10,000 fetches started at once all complete, while the runner never
// has more than kFetchWorkers "qel-fetch" threads and its one
// "qel-fetch-wait" thread; more streaming
// responses left unread than there are workers keep no later fetch
// waiting, and each stream still reads on; nor do more fetches than there
// are workers waiting on a slow server's answers, nor more uploads whose
// streams the script writes slowly.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/net/fetch.h"
#include "qel_engine/request_host.h"
#include "qel_engine/testing/loopback_server.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_js/web/body.h"
#include "qel_js/web/fetch.h"
#include "runner/testing/run_runner.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using testing_support::run_runner;

constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr std::string_view kFinished = "INFO js: fetch: finished";
constexpr size_t kBigBody = size_t{3} << 20;
// The big body's part sent before the pause; the rest (1 MiB, which can
// never pause again on its own) follows once the runner has paused.
constexpr size_t kBeforePause = size_t{2} << 20;

// A one-request server for the big body: the head and its first 2 MiB at
// once, then the last 1 MiB only when `go_on` is set (or after 5 s), so
// the worker is still reading when the pause reaches it.
class SlowBodyServer {
 public:
  SlowBodyServer() {
    listener_ = qel_engine::testing::listen_on_loopback(port_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowBodyServer() {
    stop_ = true;
    go_on = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  std::atomic<bool> go_on{false};

 private:
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void write_all(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size() && !stop_) {
      const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  void serve() {
    if (!readable(listener_)) return;
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && readable(conn)) {
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    write_all(conn, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBody) + "\r\nConnection: close\r\n\r\n" +
                        std::string(kBeforePause, 'b'));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!go_on && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    write_all(conn, std::string(kBigBody - kBeforePause, 'b'));
    while (readable(conn) && ::read(conn, buffer, sizeof buffer) > 0) {
    }
    ::close(conn);
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr const char* kScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";
const base = "{}";
const bigBase = "http://127.0.0.1:{}";
async function steps() {{
  const form = new FormData();
  form.append("greeting", "hello");
  form.append("upload", new File(["file bytes"], "note.txt", {{ type: "text/plain" }}));
  const posted = await fetch(base + "/form", {{ method: "POST", body: form }});
  console.log("fetch: form " + posted.status + " " + posted.headers.get("x-seen-type"));
  console.log("fetch: echo " + (await posted.text()).length);
  const big = await fetch(bigBase + "/big");
  const reader = big.body.getReader();
  let total = 0;
  for (;;) {{
    await new Promise((resolve) => setTimeout(resolve, 3));
    const {{ done, value }} = await reader.read();
    if (done) break;
    total += value.length;
  }}
  console.log("fetch: big " + total);
  const refused = await fetch("http://localhost:{}/x").then(() => null, (e) => e);
  console.log("fetch: refused " + refused.code + " " + refused.permission + " " + refused.resource);
  const data = await (await fetch("asset:/data.json")).json();
  console.log("fetch: asset " + data.name);
}}
steps().then(() => console.log("fetch: finished"), (e) => console.log("fetch: failed " + e.message));
mount(() => element("view"));
)";

// Compiles `source` into `app` as the application `id`, granted the
// loopback host, with the frames folder in `scratch`; false when the
// compiler fails.
bool make_app(const TempDir& scratch, const TempDir& app, const fs::path& source, std::string_view id) {
  const std::string compile =
      fmt::format("{} -o {} -n main.js {}", QEL_QELC_PATH, (app.path() / "bundle.qelc").string(), source.string());
  if (std::system(compile.c_str()) != 0) return false;
  app.write("app.json", fmt::format(R"({{"id": "{}"}})", id));
  app.write("capabilities.json", R"({"network": {"hosts": ["127.0.0.1"]}})");
  fs::create_directories(scratch.path() / "frames");
  return true;
}

// The lines of `output` that contain `text`.
std::vector<std::string> lines_with(const std::string& output, std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(text) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

TEST(ScriptFetchTest, PostsAFormReadsALargeBodySlowlyAndIsRefusedOutsideTheGrant) {
  RoutingServer server([](const RoutingServer::Request& request) {
    if (request.target == "/form") {
      auto type = request.headers.find("content-type");
      return RoutingServer::answer(200, {"X-Seen-Type: " + (type == request.headers.end() ? "" : type->second)},
                                   request.body);
    }
    return RoutingServer::answer(404);
  });
  SlowBodyServer slow;
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", fmt::format(kScript, server.origin(), slow.port(), server.port()));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.fetch"));
  app.write("assets/data.json", R"({"name": "bundled"})");
  testing_support::EnvChanges env = testing_support::headless_app_env(app.path().string(), scratch.path().string());
  env["QEL_LOG"] = "info,qel_engine::engine::script_fetches=debug";
  // No variable of the environment fixes a body's boundary.
  env["QEL_FORM_BOUNDARY"] = "qelTestBoundary";
  const testing_support::RunResult result = run_runner(
      {}, env, kRunLimit, [&](const std::string& output) {
        if (output.find("body delivery paused") != std::string::npos) slow.go_on = true;
        return output.find(kFinished) != std::string::npos;
      });
  ASSERT_TRUE(result.ended_by_until) << result.output;

  const std::vector<RoutingServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A fresh boundary: the prefix and 24 lower-case hexadecimal digits.
  const std::string type = requests[0].headers.at("content-type");
  const std::string named = "multipart/form-data; boundary=----qelFormBoundary";
  ASSERT_TRUE(type.starts_with(named)) << type;
  const std::string boundary = type.substr(named.size() - 19);
  ASSERT_EQ(boundary.size(), 43u) << type;
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 19), std::string::npos) << type;
  const std::string sent = fmt::format(
      "--{0}\r\nContent-Disposition: form-data; name=\"greeting\"\r\n\r\nhello\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"note.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile bytes\r\n--{0}--\r\n",
      boundary);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, sent);
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");

  EXPECT_EQ(lines_with(result.output, "INFO js: fetch:"),
            (std::vector<std::string>{
                "INFO js: fetch: form 200 " + type,
                fmt::format("INFO js: fetch: echo {}", sent.size()),
                fmt::format("INFO js: fetch: big {}", kBigBody),
                fmt::format("INFO js: fetch: refused ERR_ACCESS_DENIED network http://localhost:{}/x", server.port()),
                "INFO js: fetch: asset bundled",
                "INFO js: fetch: finished",
            }))
      << result.output;
  // The slow reader paused the big body's delivery and it went on: pauses
  // and resumes alternate, from a pause, with at least one resume. (How
  // many depends on how far the worker got before each pause; a last pause
  // may see no resume when the worker had read the body to its end.)
  const std::vector<std::string> flow = lines_with(result.output, "body delivery");
  ASSERT_GE(flow.size(), 2u) << result.output;
  for (size_t i = 0; i < flow.size(); ++i)
    EXPECT_NE(flow[i].find(i % 2 == 0 ? "script fetch 2: body delivery paused" : "script fetch 2: body delivery resumed"),
              std::string::npos)
        << result.output;
}

constexpr const char* kTooLargeScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

(async () => {{
  const large = await fetch("{}");
  const refused = await large.arrayBuffer().then((b) => "read " + b.byteLength, (e) => e.name + ": " + e.message);
  console.log("whole: " + refused);
  console.log("whole: then " + (await (await fetch("{}")).text()));
}})().catch((e) => console.log("whole: failed " + e.message));

mount(() => element("view"));
)";

// A body announced as long as the script's whole heap (256 MiB) is
// refused as one buffer with a RangeError the script catches, at once,
// and the script goes on fetching.
TEST(ScriptFetchTest, ABodyTooLargeForTheScriptHeapIsARangeErrorTheScriptCatches) {
  qel_engine::testing::LoopbackServer large("HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n" +
                                            std::string(size_t{64} << 10, 'b'));
  RoutingServer small([](const RoutingServer::Request&) { return RoutingServer::answer(200, {}, "small"); });
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", fmt::format(kTooLargeScript, large.url("/large"), small.url("/small")));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.fetch-too-large"));
  const testing_support::RunResult result =
      run_runner({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()), kRunLimit,
                 [](const std::string& output) { return output.find("whole: then") != std::string::npos; });
  ASSERT_TRUE(result.ended_by_until) << result.output;
  EXPECT_EQ(lines_with(result.output, "INFO js: whole:"),
            (std::vector<std::string>{fmt::format("INFO js: whole: RangeError: {}", qel_js::web::body::kBodyTooLarge),
                                      "INFO js: whole: then small"}))
      << result.output;
  EXPECT_TRUE(lines_with(result.output, "ERROR").empty()) << result.output;
}

constexpr const char* kHugeAssetsScript = R"(import { mount } from "qel";
import { element } from "qel:rt";
const read = () => fetch("asset:/huge.bin").then((r) => r.arrayBuffer()).then((b) => "read " + b.byteLength, (e) => e.name);
Promise.all([read(), read()]).then((answers) => console.log("huge: " + answers.join(", ")));
mount(() => element("view"));
)";

// The peak resident set of a running process, in bytes.
uint64_t peak_resident_bytes(pid_t pid) {
  std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Two fetches at once of a bundled file of 1 GiB (sparse), the most a
// request reads, are both answered (each too large for the script's heap)
// while the runner's resident set stays below what two copies take: the
// second read waits for the first's bytes to be handed on.
TEST(ScriptFetchTest, TwoFetchesOfAHugeAssetAtOnceHoldOneCopy) {
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", kHugeAssetsScript);
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.huge-assets"));
  fs::create_directories(app.path() / "assets");
  std::ofstream(app.path() / "assets" / "huge.bin").put('x');
  fs::resize_file(app.path() / "assets" / "huge.bin", qel_engine::kMaxAssetBytes);
  testing_support::RunnerProcess process({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()));
  ASSERT_TRUE(process.started());
  const auto limit = std::chrono::steady_clock::now() + kRunLimit;
  while (process.output().find("INFO js: huge: ") == std::string::npos && process.running() &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const uint64_t peak = peak_resident_bytes(process.pid());
  const std::string output = process.output();
  process.kill();
  EXPECT_EQ(lines_with(output, "INFO js: huge: "), std::vector<std::string>{"INFO js: huge: RangeError, RangeError"})
      << output;
  EXPECT_GT(peak, qel_engine::kMaxAssetBytes) << "the runner read the file whole";
  EXPECT_LT(peak, qel_engine::kMaxAssetBytes + (qel_engine::kMaxAssetBytes >> 1)) << "peak " << peak;
}

constexpr const char* kManyFetchesScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

(async () => {{
  const calls = [];
  for (let i = 0; i < 10000; i++) calls.push(fetch("http://127.0.0.1:{}/n/" + i).then((r) => r.text()));
  const bodies = await Promise.all(calls);
  const right = bodies.filter((body, i) => body === String(i)).length;
  console.log("fetches: " + right + " of " + bodies.length + " answered in order");
  console.log("fetches: finished");
}})().catch((e) => console.log("fetches: failed " + e.message));

mount(() => element("view"));
)";

// The fetch threads of a process: its "qel-fetch" workers and its
// "qel-fetch-wait" thread (which a worker starts, so that it bears the
// worker's name until it names itself).
size_t fetch_threads_of(pid_t pid) {
  size_t count = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == qel_engine::net::kFetchThreadName || name == qel_engine::net::kFetchWaitThreadName) ++count;
  }
  return count;
}

TEST(ScriptFetchTest, TenThousandFetchesCompleteOnABoundedNumberOfThreads) {
  qel_engine::testing::CountingServer server;
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", fmt::format(kManyFetchesScript, server.port()));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.many-fetches"));
  const testing_support::EnvChanges env =
      testing_support::headless_app_env(app.path().string(), scratch.path().string());
  testing_support::RunnerProcess runner({}, env);
  ASSERT_TRUE(runner.started());
  size_t most = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (runner.running() && runner.output().find("fetches: finished") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    most = std::max(most, fetch_threads_of(runner.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string output = runner.output();
  runner.kill();
  EXPECT_NE(output.find("INFO js: fetches: 10000 of 10000 answered in order"), std::string::npos) << output;
  EXPECT_EQ(server.answered(), 10000u);
  EXPECT_GT(most, 1u) << "the requests ran on more than one worker";
  EXPECT_LE(most, qel_engine::net::kFetchWorkers + 1);
}

// Answers every connection, on a thread of its own, with a head and a body
// that never ends: its first kFastPart at once, then a trickle, as long as
// the peer takes it. A fetch of it left unread is paused by the script's
// stream whatever the timing (more always comes), and the trickle keeps
// what is in flight when the pause comes small.
class EndlessStreams {
 public:
  static constexpr size_t kFastPart = size_t{5} << 18;  // 1.25 MiB
  static constexpr size_t kTrickle = size_t{16} << 10;

  EndlessStreams() {
    listener_ = qel_engine::testing::listen_on_loopback(port_, 64);
    acceptor_ = std::thread([this] {
      for (int conn; (conn = qel_engine::testing::accept_next(listener_, stop_)) >= 0;) {
        streams_.emplace_back([this, conn] { stream(conn); });
      }
    });
  }
  ~EndlessStreams() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& thread : streams_) thread.join();
    ::close(listener_);
  }
  EndlessStreams(const EndlessStreams&) = delete;
  EndlessStreams& operator=(const EndlessStreams&) = delete;
  uint16_t port() const { return port_; }

 private:
  void stream(int conn) {
    (void)qel_engine::testing::read_request_head(conn);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n";
    const std::string block(kFastPart, 's');
    size_t body_sent = 0;
    bool head_sent = false;
    while (!stop_) {
      pollfd p{conn, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if ((p.revents & POLLOUT) == 0) break;
      const bool fast = body_sent < kFastPart;
      const size_t size = !head_sent ? head.size() : fast ? kFastPart - body_sent : kTrickle;
      const ssize_t sent = ::send(conn, head_sent ? block.data() : head.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN) break;
      // The head is small enough to go whole into a fresh connection; the
      // body is the same byte throughout.
      if (sent > 0 && head_sent) body_sent += static_cast<size_t>(sent);
      if (sent > 0) head_sent = true;
      if (!fast) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(conn);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> streams_;  // the acceptor's own
};

constexpr const char* kUnreadStreamsScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

(async () => {{
  const streams = [];
  for (let i = 0; i < {}; i++) streams.push(fetch("http://127.0.0.1:{}/stream/" + i));
  const open = await Promise.all(streams);
  console.log("streams: " + open.length + " open, none read");
  const small = await fetch("{}");
  console.log("streams: then " + (await small.text()));
  let read = 0;
  for (const response of open) {{
    const {{ value }} = await response.body.getReader().read();
    if (value && value.length > 0) read++;
  }}
  console.log("streams: " + read + " read on");
}})().catch((e) => console.log("streams: failed " + e.message));

mount(() => element("view"));
)";

// More responses than there are fetch workers, each a stream that never
// ends, stay open unread while the script fetches something else; then
// each still reads on.
TEST(ScriptFetchTest, StreamsLeftUnreadKeepNoLaterFetchWaiting) {
  constexpr size_t kStreams = qel_engine::net::kFetchWorkers + 8;
  EndlessStreams streams;
  RoutingServer small([](const RoutingServer::Request&) { return RoutingServer::answer(200, {}, "small"); });
  TempDir scratch;
  TempDir app;
  const fs::path source =
      scratch.write("main.js", fmt::format(kUnreadStreamsScript, kStreams, streams.port(), small.url("/small")));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.unread-streams"));
  const testing_support::RunResult result =
      run_runner({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()), kRunLimit,
                 [](const std::string& output) {
                   return output.find("streams: failed") != std::string::npos ||
                          output.find(" read on") != std::string::npos;
                 });
  ASSERT_TRUE(result.ended_by_until) << result.output;
  EXPECT_EQ(lines_with(result.output, "INFO js: streams:"),
            (std::vector<std::string>{fmt::format("INFO js: streams: {} open, none read", kStreams),
                                      "INFO js: streams: then small",
                                      fmt::format("INFO js: streams: {} read on", kStreams)}))
      << result.output;
  EXPECT_TRUE(lines_with(result.output, "ERROR").empty()) << result.output;
}

constexpr const char* kSlowServerScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

(async () => {{
  const slow = [];
  for (let i = 0; i < {}; i++) slow.push(fetch("{}/slow/" + i).then((r) => r.text()));
  // Every slow request is sent and waits for its answer meanwhile.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const fast = await fetch("{}/fast");
  console.log("slow: then " + (await fast.text()));
  const bodies = await Promise.all(slow);
  console.log("slow: " + bodies.filter((b) => b === "late").length + " answered late");
}})().catch((e) => console.log("slow: failed " + e.message));

mount(() => element("view"));
)";

// More fetches than there are fetch workers wait on a server that does not
// answer them yet; a fetch to its fast path completes meanwhile, and once
// the server answers, every slow one gets its answer.
TEST(ScriptFetchTest, FetchesWaitingOnASlowServerKeepNoLaterFetchWaiting) {
  constexpr size_t kSlow = qel_engine::net::kFetchWorkers + 8;
  qel_engine::testing::StallingServer server(
      "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nlate", 0);
  const std::string origin = server.url("");
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write("main.js", fmt::format(kSlowServerScript, kSlow, origin, origin));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.slow-server"));
  testing_support::RunnerProcess runner({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()));
  ASSERT_TRUE(runner.started());
  auto wait_for = [&](std::string_view text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (runner.running() && runner.output().find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return runner.output().find(text) != std::string::npos;
  };
  const bool fast_first = wait_for("slow: then", std::chrono::seconds(10));
  EXPECT_TRUE(fast_first) << "the fast fetch waited behind the slow ones\n" << runner.output();
  EXPECT_EQ(server.stalled(), kSlow) << "every slow request was sent and held";
  server.release();
  EXPECT_TRUE(wait_for("answered late", std::chrono::seconds(20))) << runner.output();
  const std::string output = runner.output();
  runner.kill();
  EXPECT_EQ(lines_with(output, "INFO js: slow:"),
            (std::vector<std::string>{"INFO js: slow: then fast", fmt::format("INFO js: slow: {} answered late", kSlow)}))
      << output;
  EXPECT_TRUE(lines_with(output, "ERROR").empty()) << output;
}

constexpr const char* kUnreadHeldScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

(async () => {{
  const response = await fetch("{}");
  // Busy for a while as the body comes, then left unread while the server
  // could send far more.
  const until = Date.now() + {};
  while (Date.now() < until) {{}}
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // What the stream holds comes out of its queue within the same microtask
  // checkpoint; a read that has to wait for the network needs a later turn,
  // so it loses the race with a chain of microtasks, whatever the turn runs
  // first.
  const ticks = (n) => {{
    let p = Promise.resolve(null);
    for (let i = 0; i < n; ++i) p = p.then((v) => v);
    return p;
  }};
  const reader = response.body.getReader();
  let held = 0;
  for (;;) {{
    const next = await Promise.race([reader.read(), ticks(64)]);
    if (next === null || next.done) break;
    held += next.value.length;
  }}
  console.log("unread: held " + held);
  await reader.cancel();
}})().catch((e) => console.log("unread: failed " + e.message));

mount(() => element("view"));
)";

// A response body left unread holds about its stream's high-water mark
// (where the stream pauses its delivery: kPauseAfter), whether the script
// was idle or busy while a fast server's body came: measured as what comes
// out of the stream's queue without waiting for a later turn after a
// second unread. The bytes already on their way when the stream asks for
// its pause land in it too, and how many there are depends on how far the
// fetch got ahead of the engine, which a loaded machine decides: at most
// the request host's bound on a script fetch's bytes in flight
// (kScriptUnreadInFlight) plus the chunk read past that bound, beside the
// chunk that crossed the mark and the one a pause arriving during a read
// lets through.
TEST(ScriptFetchTest, AnUnreadBodyHoldsAboutItsStreamsHighWaterMark) {
  std::signal(SIGPIPE, SIG_IGN);  // the server still writing when the reader cancels
  const std::string body(size_t{64} << 20, 'b');
  const auto mark = static_cast<size_t>(qel_js::web::fetch::kPauseAfter);
  const size_t most = mark + qel_engine::kScriptUnreadInFlight + 3 * qel_engine::net::kChunkCapacity;
  for (const int busy_ms : {0, 300}) {
    SCOPED_TRACE(fmt::format("busy for {} ms", busy_ms));
    qel_engine::testing::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + body);
    TempDir scratch;
    TempDir app;
    const fs::path source = scratch.write("main.js", fmt::format(kUnreadHeldScript, server.url(), busy_ms));
    ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.unread-held"));
    const testing_support::RunResult result =
        run_runner({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()), kRunLimit,
                   [](const std::string& output) { return output.find("unread: ") != std::string::npos; });
    ASSERT_TRUE(result.ended_by_until) << result.output;
    const std::vector<std::string> lines = lines_with(result.output, "INFO js: unread: held ");
    ASSERT_EQ(lines.size(), 1u) << result.output;
    const size_t held = std::stoul(lines[0].substr(lines[0].rfind(' ') + 1));
    EXPECT_GE(held, mark) << "the stream filled up to its mark";
    EXPECT_LE(held, most) << lines[0];
  }
}

constexpr const char* kHeldUploadsScript = R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";

const uploadOrigins = {};
const other = "{}";
const encode = (text) => new TextEncoder().encode(text);
(async () => {{
  const senders = [];
  const aborts = uploadOrigins.map(() => new AbortController());
  const uploads = uploadOrigins.map((origin, i) => {{
    const body = new ReadableStream({{
      start(controller) {{
        controller.enqueue(encode("first" + i + ","));
        senders.push(controller);
      }},
    }});
    return fetch(origin + "/up", {{ method: "POST", body, duplex: "half", signal: aborts[i].signal }}).then(
      (r) => r.text(),
      (e) => "rejected: " + e.message,
    );
  }});
  // Every upload is sent with its first piece and waits for the next.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const texts = await Promise.all(uploadOrigins.map((_, i) => fetch(other + "/n/o" + i).then((r) => r.text())));
  console.log("upload: then " + texts.filter((t, i) => t === "o" + i).length + " other fetches");
  aborts[0].abort(new Error("stopped"));
  senders[1].error(new Error("broken stream"));
  for (const controller of senders.slice(2)) {{
    controller.enqueue(encode("rest"));
    controller.close();
  }}
  const echoed = await Promise.all(uploads);
  console.log("upload: " + echoed[0] + "; " + echoed[1]);
  console.log("upload: " + echoed.filter((t, i) => t === "first" + i + ",rest").length + " echoed whole");
}})().catch((e) => console.log("upload: failed " + e.message));

mount(() => element("view"));
)";

// More uploads than there are fetch workers, each a ReadableStream body
// whose script holds its second piece back, keep no other fetch waiting:
// as many other fetches complete meanwhile. Then one upload is aborted and
// one's stream errors (each rejects with its reason, and its server never
// gets a whole request), and the script writes the rest of every other
// stream and closes it: each server gets its whole body and echoes it.
TEST(ScriptFetchTest, UploadsWaitingOnTheirStreamsKeepNoLaterFetchWaiting) {
  constexpr size_t kUploads = qel_engine::net::kFetchWorkers + 8;
  std::vector<std::unique_ptr<RoutingServer>> servers;
  std::string origins = "[";
  for (size_t i = 0; i < kUploads; ++i) {
    servers.push_back(std::make_unique<RoutingServer>(
        [](const RoutingServer::Request& r) { return RoutingServer::answer(200, {}, r.body); }));
    origins += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", servers[i]->origin());
  }
  origins += "]";
  qel_engine::testing::CountingServer counting;
  TempDir scratch;
  TempDir app;
  const fs::path source = scratch.write(
      "main.js", fmt::format(kHeldUploadsScript, origins, fmt::format("http://127.0.0.1:{}", counting.port())));
  ASSERT_TRUE(make_app(scratch, app, source, "dev.qel.held-uploads"));
  const testing_support::RunResult result =
      run_runner({}, testing_support::headless_app_env(app.path().string(), scratch.path().string()), kRunLimit,
                 [](const std::string& output) {
                   return output.find("upload: failed") != std::string::npos ||
                          output.find(" echoed whole") != std::string::npos;
                 });
  ASSERT_TRUE(result.ended_by_until) << result.output;
  EXPECT_EQ(lines_with(result.output, "INFO js: upload:"),
            (std::vector<std::string>{fmt::format("INFO js: upload: then {} other fetches", kUploads),
                                      "INFO js: upload: rejected: stopped; rejected: broken stream",
                                      fmt::format("INFO js: upload: {} echoed whole", kUploads - 2)}))
      << result.output;
  for (size_t i = 0; i < kUploads; ++i) {
    if (i < 2) {
      EXPECT_TRUE(servers[i]->requests().empty()) << "the ended upload " << i << " went out whole";
      continue;
    }
    ASSERT_EQ(servers[i]->requests().size(), 1u) << "upload " << i;
    EXPECT_EQ(servers[i]->requests()[0].body, fmt::format("first{},rest", i)) << "upload " << i;
  }
  EXPECT_TRUE(lines_with(result.output, "ERROR").empty()) << result.output;
}

}  // namespace
}  // namespace runner
