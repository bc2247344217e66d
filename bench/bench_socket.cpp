// The script socket's throughput on loopback: writes of 1 MiB each, the
// peer draining on its own thread, and reads of up to 1 MiB until a whole
// mebibyte has come, the peer sending without pause. Each operation runs as
// on the engine thread: polled, and waiting for the waker when the stream
// has nothing for it (the readiness wait on a pool thread, then the receive
// or send on this one).
//
// The WebSocket half: 10,000 small messages, each written and its echo read
// through the script's connection record and the client transport, from a
// loopback echo server: the round trip of one message.
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "qel_core/element/json_host.h"
#include "qel_core/net/socket.h"
#include "qel_core/net/websocket.h"
#include "qel_core/net/websocket_client.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"
#include "testing/loopback.h"
#include "testing/websocket_server.h"

namespace {

namespace net = qel_core::net;
namespace task = qel_core::executor;

constexpr size_t kMiB = 1 << 20;

// The engine thread in miniature: an executor for the deadlines, and a
// waker that lets the loop sleep until the operation may move on.
class EngineLoop {
 public:
  EngineLoop() {
    runtime_.executor = executor_;
    qel_core::reactive::set_current_runtime(&runtime_);
    // A task woken from another thread (the WebSocket transport's event
    // delivery) wakes the loop too.
    executor_->set_wake_hook(std::make_shared<const std::function<void()>>([waker = waker_] { waker.wake(); }));
  }
  task::TaskExecutor& executor() { return *executor_; }
  ~EngineLoop() { qel_core::reactive::set_current_runtime(nullptr); }

  template <class Op>
  auto settle(Op& op) {
    while (true) {
      woken_->store(false);
      if (auto out = op.poll(waker_)) return std::move(*out);
      executor_->run_ready();
      std::unique_lock<std::mutex> hold(*lock_);
      changed_->wait_for(hold, std::chrono::milliseconds(5), [&] { return woken_->load(); });
    }
  }

 private:
  std::shared_ptr<task::TaskExecutor> executor_ = std::make_shared<task::TaskExecutor>();
  qel_core::reactive::ReactiveRuntime runtime_;
  std::shared_ptr<std::atomic<bool>> woken_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> changed_ = std::make_shared<std::condition_variable>();
  task::Waker waker_{std::make_shared<const std::function<void()>>([woken = woken_, lock = lock_, changed = changed_] {
    {
      std::lock_guard<std::mutex> hold(*lock);
      woken->store(true);
    }
    changed->notify_one();
  })};
};

void BM_SocketWriteMiB(benchmark::State& state) {
  qel_testing::LoopbackPair pair = qel_testing::LoopbackPair::open();
  std::atomic<bool> stop = false;
  std::thread drain([&] {
    std::vector<char> sink(kMiB);
    while (!stop && ::recv(pair.peer.get(), sink.data(), sink.size(), 0) > 0) {
    }
  });
  EngineLoop loop;
  auto socket = std::make_shared<net::SocketState>(std::move(pair.ours), qel_core::system::QuotaReservation{});
  const std::string payload(kMiB, 'w');
  for (auto _ : state) {
    auto write = net::start_socket_write(socket, payload);
    auto out = loop.settle(*write);
    if (!out) state.SkipWithError(out.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
  stop = true;
  socket->close();
  drain.join();
}
BENCHMARK(BM_SocketWriteMiB)->UseRealTime();

void BM_SocketReadMiB(benchmark::State& state) {
  qel_testing::LoopbackPair pair = qel_testing::LoopbackPair::open();
  std::atomic<bool> stop = false;
  std::thread source([&] {
    const std::vector<char> bytes(kMiB, 'r');
    while (!stop && ::send(pair.peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  EngineLoop loop;
  auto socket = std::make_shared<net::SocketState>(std::move(pair.ours), qel_core::system::QuotaReservation{});
  for (auto _ : state) {
    size_t got = 0;
    while (got < kMiB) {
      auto read = net::start_socket_read(socket, kMiB - got);
      auto out = loop.settle(*read);
      if (!out || !*out) {
        state.SkipWithError("the stream ended");
        break;
      }
      got += (*out)->size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
  stop = true;
  socket->close();
  source.join();
}
BENCHMARK(BM_SocketReadMiB)->UseRealTime();

constexpr int kWebSocketMessages = 10'000;

void BM_WebSocketSmallMessages(benchmark::State& state) {
  qel_testing::WebSocketServer server(qel_testing::WebSocketServer::echo);
  EngineLoop loop;
  qel_core::element::ServiceContext context;
  context.websocket_transport = net::make_websocket_client([&loop](task::BoxedFuture future) {
    task::spawn(loop.executor(), task::kCoreOwnerTag, std::move(future)).detach();
  });
  qel_core::element::JsonHost host;
  const qel_core::element::HostValue url = qel_core::element::push_node(
      host, qel_util::JsonValue(fmt::format("ws://127.0.0.1:{}/", server.port())));
  const qel_core::element::HostValue none = qel_core::element::push_node(host, qel_util::JsonValue());
  auto handshake = net::start_websocket_connect(context, {host, url}, {host, none});
  if (!handshake) return state.SkipWithError(handshake.error().message.c_str());
  auto opened = loop.settle(*handshake);
  if (!opened) return state.SkipWithError(opened.error().message.c_str());
  net::WebSocketPair pair = std::move(*opened);
  const qel_core::system::WebSocketMessage message{qel_core::system::MessageKind::Text, "a small message"};
  for (auto _ : state) {
    for (int i = 0; i < kWebSocketMessages; ++i) {
      // The message goes to the transport when the write starts; its
      // promise is looked at once the echo is in (the script's engine
      // looks every 10 ms instead).
      auto write = net::start_websocket_write(pair, message);
      if (!write) return state.SkipWithError("a write failed");
      auto read = net::start_websocket_read(pair);
      auto echoed = loop.settle(*read);
      if (!echoed || !*echoed) return state.SkipWithError("the echo did not come");
      if (!loop.settle(*write)) return state.SkipWithError("a write failed");
    }
  }
  state.counters["us_per_message"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kWebSocketMessages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  auto close = net::start_websocket_close(pair, std::nullopt, std::nullopt);
  if (close) (void)loop.settle(*close);
}
BENCHMARK(BM_WebSocketSmallMessages)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
