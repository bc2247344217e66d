// The fetch worker: one HTTP exchange at a time on each "qel-fetch" thread.
//
// `start_fetch` (the engine's network service) turns a UrlRequest into a
// FetchRequest and queues it for the process's fetch workers: at most
// kFetchWorkers threads with a 2 MiB stack each, which take the queued
// requests in their order and run each while its body may be read; a
// worker with nothing queued ends after kFetchWorkerLinger. A request whose
// body is held back (paused, or at its unread bound) is parked, its
// connection and transfer kept, and its worker goes on to the next; the
// end of the hold queues it again, ahead of requests not yet started. So a
// script's loop of thousands of calls makes at most that many threads, the
// rest wait their turn, and responses left unread hold none of them; nor
// do requests waiting on the network, which the pool's network waiter
// holds meanwhile (FetchWorkers). A request's time-outs run from when a
// worker takes it, and one cancelled while it waits or is parked is
// dropped. The
// worker checks the request before anything is sent (cache mode, URI,
// method, header names and values), sends it once through libcurl (http and
// https only; no redirect is followed: a redirect answer is reported as it
// came, and the request host decides about the next hop under the grants),
// and reports what happens as FetchEvents through the request's FetchSink:
// the Head, the body as Chunks of at most 65,536 bytes, then one End or one
// Failed. Once the request is cancelled nothing more is delivered.
//
// The body is pulled: the worker reads the next piece only when it is not
// paused and its unread bytes are below their bound (when one is set), through one 65,536-byte buffer, and hands each piece on as soon as
// it has been read; while paused or held back it does not drive the
// transfer, so nothing is read from the connection, and no time-out but the
// whole exchange's runs (the response head's has passed). A gzip content encoding is removed; every
// other encoding arrives as sent. A streamed request body is pulled from the
// engine one piece at a time (`BodyWanted`); while the next piece has not
// come, the transfer's sending is paused and it waits like one waiting on
// the network, holding no worker, until the handle sends the piece or the
// end, is cancelled or is dropped.
//
// Every socket libcurl opens for a request is made by our open-socket
// callback, which registers it with the thread's current FetchControl, and
// closed by our close-socket callback; so `cancel` shuts it down from the
// engine thread and a blocked transfer returns at once. Each request uses
// its own connections (none are shared between requests).
//
// Proxies come from the environment (http_proxy, https_proxy, no_proxy, as
// libcurl reads them). docs/protocols.md has the event order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qel_core/messages/url_request.h"
#include "qel_engine/net/control.h"
#include "qel_util/channel.h"
#include "qel_util/thread.h"

namespace qel_engine::net {

// The request and event records are the core's, so that they can travel in
// EngineEvents; the engine's network code names them as its own.
using qel_core::messages::BodyWanted;
using qel_core::messages::CacheMode;
using qel_core::messages::Chunk;
using qel_core::messages::End;
using qel_core::messages::Failed;
using qel_core::messages::FetchEvent;
using qel_core::messages::Head;
using qel_core::messages::HeaderList;
using qel_core::messages::RequestBody;
using qel_core::messages::StreamedBody;
using qel_core::messages::UrlRequest;

inline constexpr std::string_view kFetchThreadName = "qel-fetch";
inline constexpr std::string_view kFetchWaitThreadName = "qel-fetch-wait";
inline constexpr size_t kFetchStackSize = size_t{2} << 20;
// The most "qel-fetch" threads alive at once, and how long one waits for
// another request before it ends.
inline constexpr size_t kFetchWorkers = 32;
inline constexpr std::chrono::milliseconds kFetchWorkerLinger{2000};
// The most requests of a pool waiting on the network at once (each holds a
// connection): past it, requests not yet started wait for one to come back.
inline constexpr size_t kNetworkWaitsAtMost = 64;
// The largest Chunk, and the size of the worker's one read buffer.
inline constexpr size_t kChunkCapacity = 65536;
// A read buffer holding at least this much is handed on as the Chunk's
// own bytes (and a new one made); a smaller one is copied out, so that a
// trickle of small pieces does not hold a whole buffer each.
inline constexpr size_t kHandOverAtLeast = kChunkCapacity / 4;
// The usual bound on a fetch's body bytes delivered but not yet taken
// (FetchControl::limit_unread): past it the worker reads nothing more from
// the connection until the taker catches up, so a slow reader of a fast
// server holds at most this plus one Chunk.
inline constexpr size_t kUnreadInFlight = size_t{4} << 20;

inline constexpr std::string_view kOnlyIfCached = "no cached response (`cache: \"only-if-cached\"`)";
inline constexpr std::string_view kCannotStart = "cannot start the request: {}";
inline constexpr std::string_view kBodyCancelled = "cancelled";
inline constexpr std::string_view kBodyCutShort = "the request body ended without its end";

// The client's settings.
struct HttpAgent {
  std::chrono::milliseconds connect_timeout{30000};
  // From the request sent (a streamed body: its end) to the response head.
  std::chrono::milliseconds head_timeout{60000};
  // When set, the whole exchange (connection, request and body) fails
  // after this long.
  std::optional<std::chrono::milliseconds> overall_timeout;
  // No proxy, whatever the environment names (loopback hosts).
  bool direct = false;
};

// Built once, on first use.
const std::shared_ptr<const HttpAgent>& agent();

// The engine's event receiver; called on the worker thread, one event at a
// time, under the sink's lock: it must not emit on the same sink.
using EventReceiver = std::function<void(FetchEvent)>;

// Shared by the engine side and the worker.
struct FetchSink {
  explicit FetchSink(EventReceiver r) : receiver(std::move(r)) {}
  std::mutex mutex;  // "events"
  EventReceiver receiver;  // guarded by mutex
};

// Delivers one event, unless the request is cancelled.
void emit(FetchSink& sink, const FetchControl& control, FetchEvent event);

// What travels on a streamed request body's channel: a piece (possibly
// empty) or, as nullopt, the end marker.
using BodyMessage = std::optional<std::vector<uint8_t>>;

// The reader that feeds a streamed request body to the client. It asks the
// engine for a piece (BodyWanted) only when the one it holds is used up, so
// at most one BodyWanted is outstanding.
class StreamedBodyReader {
 public:
  StreamedBodyReader(qel_util::Receiver<BodyMessage> receiver, std::shared_ptr<FetchSink> sink,
                     std::shared_ptr<FetchControl> control)
      : receiver_(std::move(receiver)), sink_(std::move(sink)), control_(std::move(control)) {}

  // Fills up to `into.size()` bytes; 0 at the end marker. A cancelled
  // request fails with kBodyCancelled, a sending end dropped without the
  // end marker with kBodyCutShort: a body cut short never goes out as a
  // whole one.
  std::expected<size_t, std::string_view> read(std::span<uint8_t> into);
  // The same, waiting at most `patience` for the next piece: none when it
  // has not come by then (its BodyWanted stays the outstanding one, and a
  // later read takes the piece up).
  std::expected<std::optional<size_t>, std::string_view> read_within(std::span<uint8_t> into,
                                                                     std::chrono::milliseconds patience);
  // Whether a read has something to go on with at once: bytes of a piece,
  // the next message, or the sending end gone.
  bool ready();
  bool done() const { return done_; }

 private:
  // The read of both: `patience` none waits as long as it takes.
  std::expected<std::optional<size_t>, std::string_view> fill(std::span<uint8_t> into,
                                                              std::optional<std::chrono::milliseconds> patience);

  qel_util::Receiver<BodyMessage> receiver_;
  std::vector<uint8_t> piece_;
  std::shared_ptr<FetchSink> sink_;
  std::shared_ptr<FetchControl> control_;
  // The message received and not yet taken (by `ready`), and whether every
  // sending end is gone.
  std::optional<BodyMessage> next_;
  bool sender_gone_ = false;
  size_t position_ = 0;
  bool asked_ = false;  // BodyWanted emitted for the next piece
  bool done_ = false;
};

// What run_fetch receives and owns.
struct FetchRequest {
  // Present only when the body is streamed.
  std::optional<qel_util::Receiver<BodyMessage>> body_receiver;
  UrlRequest request;
  std::shared_ptr<FetchSink> sink;
  std::shared_ptr<FetchControl> control;
  std::shared_ptr<const HttpAgent> client;
};

// One request run whole on the calling thread, which waits out every hold
// on its body: everything it has to say goes out as events.
void run_fetch(FetchRequest request);

// The engine's side of one fetch. Dropping it without cancelling lets the
// worker run on while the body may be read (a streamed body then fails,
// kBodyCutShort); once the body is held back with no handle left to lift
// the hold, the request is cancelled and let go, its transfer and buffers
// with it.
class FetchHandle {
 public:
  FetchHandle(std::shared_ptr<FetchControl> control, std::optional<qel_util::Sender<BodyMessage>> body)
      : control_(std::move(control)), body_(std::move(body)) {}
  ~FetchHandle();
  FetchHandle(FetchHandle&& other) noexcept = default;
  FetchHandle& operator=(FetchHandle&& other) noexcept;

  // Sends a piece of a streamed body; dropped (false) without a body
  // channel, or once the worker's end is gone.
  bool send_piece(std::vector<uint8_t> bytes);
  // Sends the end marker once and gives up the sending end.
  void end_body();
  void set_paused(bool paused) { control_->set_paused(paused); }
  // Bounds the body bytes delivered but not yet taken (0: no bound), and
  // gives back bytes the receiver's taker now has.
  void limit_unread(size_t limit) { control_->limit_unread(limit); }
  void taken(size_t bytes) { control_->taken(bytes); }
  // Cancels the request: its connection is shut down, a waiting worker
  // wakes, a streamed body ends; nothing more is delivered.
  void cancel() &&;

  const std::shared_ptr<FetchControl>& control() const { return control_; }

 private:
  std::shared_ptr<FetchControl> control_;
  std::optional<qel_util::Sender<BodyMessage>> body_;
};

// A pool of fetch workers: at most kFetchWorkers "qel-fetch"
// threads, each taking queued requests in their order until none is left
// and then waiting kFetchWorkerLinger for another before it ends. A worker
// is busy only while its request has bytes to handle: a request whose body
// is held back is parked without a worker and queued first again when the
// hold ends; one that waits on the network (a connection, a head or body
// bytes not come yet, a streamed body's next piece not sent yet) is left
// to the pool's one "qel-fetch-wait" thread, which waits on the sockets of
// all such requests at once and queues each first again when one of its
// sockets is ready, its time-out is due, the piece it waits for is sent
// or it is cancelled (a cancelled one it lets go itself). So slow servers
// and slow uploads hold no worker, and a fetch to a fast server goes on
// meanwhile; while kNetworkWaitsAtMost requests wait so, those not yet
// started wait their turn. The waiter ends like a worker once nothing
// waits for kFetchWorkerLinger; when it cannot
// start, a worker waits on its request's sockets itself. A request
// cancelled while it waits for a worker is dropped unrun. A pool is never
// destroyed: a worker may still wait on it while the process ends.
class Exchange;

class FetchWorkers {
 public:
  // Threads start through `starter` (none: detached threads of
  // kFetchStackSize bytes of stack).
  explicit FetchWorkers(qel_util::thread::Starter starter = {}) : starter_(std::move(starter)) {}
  FetchWorkers(const FetchWorkers&) = delete;
  FetchWorkers& operator=(const FetchWorkers&) = delete;

  // The process's pool, which `start_fetch` queues for unless told another.
  static FetchWorkers& process();

  // Queues the request, starting a worker when every running one is busy
  // and fewer than the limit run. When no worker runs and none can start,
  // the request is handed back in `work` with the system's text.
  std::expected<void, std::string> submit(std::unique_ptr<FetchRequest>& work);
  // How many workers are alive now (the network waiter not counted).
  size_t alive();
  // How many requests wait on the network now.
  size_t waiting_on_network();

 private:
  using Deadlines = std::multimap<std::chrono::steady_clock::time_point, Exchange*>;
  // A transfer left to the waiter: its sockets there and its deadline.
  struct Waiting {
    std::shared_ptr<Exchange> exchange;
    std::vector<int> fds;
    std::optional<Deadlines::iterator> deadline;
  };

  // Exchanges queued that no worker can run: a worker could not start and
  // none is alive to take them. The system's text says why.
  struct Unrun {
    std::string why;
    std::vector<std::shared_ptr<Exchange>> exchanges;
  };
  // Queues the exchanges (`ahead`: first, in their order) and answers
  // whether a worker is to start for them, counted alive from here: when
  // more are queued than the idle workers take, fewer than kFetchWorkers
  // are alive, and the network's waits let the first be taken (while they
  // are full, one comes back from the waiter, which starts a worker as it
  // queues it, or a worker's request ends first).
  bool queue_locked(std::span<const std::shared_ptr<Exchange>> exchanges, bool ahead);
  // Starts the worker queue_locked counted. When it cannot start and no
  // other worker is alive, those of `queued` still in the queue are taken
  // out again (no longer counted on the network) and handed back.
  Unrun start_worker(std::span<const std::shared_ptr<Exchange>> queued);
  // Ends each unrun exchange not cancelled Failed "cannot start the
  // request: {}".
  static void give_up(Unrun unrun);
  // Queues a parked exchange whose hold has ended; when no worker can run
  // it, it ends Failed "cannot start the request: {}".
  void resume(std::shared_ptr<Exchange> exchange);
  std::expected<void, std::string> start_thread(std::string_view name, qel_util::thread::Body body);
  void work();
  // What became of a transfer handed to the waiter: taken; to be driven
  // on at once (the piece of the body it waits for has come); or no waiter
  // runs and none can start (the worker then waits itself).
  enum class Waited { kTaken, kGoOn, kNoWaiter };
  Waited wait_on_network(const std::shared_ptr<Exchange>& exchange);
  // The waiter's loop.
  void watch_network();
  // Queues the waiting transfers taken out of the waiter's sets, first,
  // counted against the network's waits from here as on a first run (a
  // cancelled one is let go instead), and starts a worker for them as a
  // request not yet started would. `lock` holds mutex_; it is released.
  void hand_back(std::unique_lock<std::mutex>& lock, std::vector<std::shared_ptr<Exchange>>& due);
  // The sending end of a transfer waiting on its streamed body sent
  // something, or it was cancelled or let go.
  void body_came(const std::weak_ptr<Exchange>& exchange);
  // Whether a worker may take the first queued exchange: one under way,
  // or a new one while fewer than kNetworkWaitsAtMost wait on the network.
  bool may_take_locked() const;
  // Takes the exchange out of on_network_ when it counts there.
  void uncount_locked(Exchange& exchange);
  // Takes a waiting exchange out of the waiter's sets (and its body's
  // wake off its control).
  std::shared_ptr<Exchange> take_waiting_locked(Exchange* exchange);
  // Closes the waiter's readiness set and wake-up.
  void close_waiter_locked();

  const qel_util::thread::Starter starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Exchange>> queue_;  // guarded by mutex_
  size_t alive_ = 0;                             // guarded by mutex_
  size_t idle_ = 0;                              // guarded by mutex_
  // guarded by mutex_: requests away from the waiter that count against
  // the network's waits (Exchange::counted_on_network)
  size_t on_network_ = 0;
  // The network waiter: its readiness set and the wake-up it also waits
  // on (made as it starts, closed when it ends or cannot start), the
  // waiting exchanges, their sockets and their deadlines.
  int readiness_ = -1;                                        // guarded by mutex_
  int wake_waiter_ = -1;                                      // guarded by mutex_
  bool waiter_alive_ = false;                                 // guarded by mutex_
  std::chrono::steady_clock::time_point waiter_until_;        // guarded by mutex_: its wait's end
  std::map<Exchange*, std::unique_ptr<Waiting>> waiting_;     // guarded by mutex_
  std::map<int, Exchange*> watched_;                          // guarded by mutex_
  Deadlines deadlines_;                                       // guarded by mutex_
};

// Queues the request for a "qel-fetch" worker. When no worker runs and
// none can start, the receiver gets one Failed "cannot start the request:
// {}" with the system's text, and nothing is sent.
FetchHandle start_fetch(UrlRequest request, EventReceiver receiver);
// The same with the caller's client settings, the pool to queue for, and
// the bound on the body's unread bytes (FetchControl::limit_unread; 0:
// none), set before the request is queued: a worker may read the body as
// soon as it is, so a bound set through the handle afterwards can come
// after megabytes of a fast server's body.
FetchHandle start_fetch(UrlRequest request, EventReceiver receiver, std::shared_ptr<const HttpAgent> with,
                        FetchWorkers& workers = FetchWorkers::process(), size_t unread_limit = 0);

// How many workers of the process's pool are alive now.
size_t fetch_workers_alive();

// The Failed text of a libcurl result: one table for every code. `connected`
// tells a connect time-out from a wait for the head; `detail` is libcurl's
// error buffer (may be empty).
std::string describe_failure(int code, bool connected, std::string_view detail);

}  // namespace qel_engine::net
