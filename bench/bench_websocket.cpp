// The script's WebSocket class over the runner's client transport and a
// loopback echo server: 10,000 messages of 1 KiB each, echoed back, per
// iteration. `BM_WebSocketEchoOneByOne` sends the next message from the
// "message" listener of the previous echo (the full round trip of one
// message: send, transport, server, incoming queue, delivery task, event);
// `BM_WebSocketEchoWindow` keeps 64 messages in flight, so the incoming
// queue fills and its flow control works. The engine thread is this one:
// it sleeps until a task is woken, then runs the ready tasks.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "qel_core/net/websocket_client.h"
#include "qel_js/context/state.h"
#include "script_host.h"
#include "testing/websocket_server.h"

namespace {

namespace task = qel_core::executor;

constexpr int kMessages = 10'000;

std::atomic<int> t_finished{0};

JSValue finished(JSContext*, JSValueConst, int, JSValueConst*) {
  t_finished.fetch_add(1);
  return JS_UNDEFINED;
}

void echo_messages(benchmark::State& state, int window) {
  qel_testing::WebSocketServer server(qel_testing::WebSocketServer::echo);
  qel_core::reactive::ReactiveRuntime& runtime = bench_support::engine_runtime();
  auto executor = std::make_shared<task::TaskExecutor>();
  runtime.executor = executor;
  std::mutex lock;
  std::condition_variable changed;
  bool woken = false;
  executor->set_wake_hook(std::make_shared<const std::function<void()>>([&] {
    {
      std::lock_guard hold(lock);
      woken = true;
    }
    changed.notify_one();
  }));
  auto host = bench_support::make_context_host();
  host->shared->services.websocket_transport =
      qel_core::net::make_websocket_client([weak = std::weak_ptr<task::TaskExecutor>(executor)](task::BoxedFuture f) {
        if (auto live = weak.lock()) task::spawn(*live, task::kCoreOwnerTag, std::move(f)).detach();
      });
  auto run_until = [&](int count) {
    while (t_finished.load() < count) {
      executor->run_ready();
      std::unique_lock hold(lock);
      changed.wait_for(hold, std::chrono::milliseconds(5), [&] { return woken; });
      woken = false;
    }
  };
  t_finished = 0;
  const std::string source = fmt::format(R"(
    const message = "x".repeat(1024);
    const ws = new WebSocket("ws://127.0.0.1:{0}/");
    let toSend = 0, toReceive = 0;
    ws.onopen = () => finished();
    ws.onmessage = (e) => {{
      if (e.data.length !== 1024) throw new Error("a short echo");
      if (toSend > 0) {{ toSend--; ws.send(message); }}
      if (--toReceive === 0) finished();
    }};
    ws.onclose = (e) => {{ if (!e.wasClean) throw new Error("closed " + e.code); }};
    globalThis.start = (n, window) => {{
      toSend = n; toReceive = n;
      for (let i = 0; i < window && toSend > 0; i++) {{ toSend--; ws.send(message); }}
    }};)",
                                         server.port());
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    qel_js::handles::Value global(ctx, JS_GetGlobalObject(ctx));
    JS_SetPropertyStr(ctx, global.get(), "finished", JS_NewCFunction(ctx, finished, "finished", 0));
    auto defined = qel_js::host::evaluate(ctx, source, "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (!defined || defined->is_exception()) qel_util::invariant_stop("the bench script did not load");
  });
  run_until(1);
  int rounds = 1;
  const std::string call = fmt::format("start({}, {})", kMessages, window);
  for (auto _ : state) {
    qel_js::host::enter_js(*host, [&](JSContext* ctx) { (void)qel_js::host::evaluate(ctx, call, "bench.js", 0); });
    run_until(++rounds);
  }
  state.counters["us_per_message"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kMessages) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  qel_js::host::enter_js(*host, [&](JSContext* ctx) { (void)qel_js::host::evaluate(ctx, "ws.close()", "bench.js", 0); });
  host.reset();
  runtime.executor.reset();
}

void BM_WebSocketEchoOneByOne(benchmark::State& state) { echo_messages(state, 1); }
BENCHMARK(BM_WebSocketEchoOneByOne)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WebSocketEchoWindow(benchmark::State& state) { echo_messages(state, 64); }
BENCHMARK(BM_WebSocketEchoWindow)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
