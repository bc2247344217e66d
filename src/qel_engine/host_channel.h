// The host channel: connects the script of a running engine with an
// embedding application, which answers the script's calls, receives its
// posts, sends it events, lends it parameters and registers UI sets.
//
// This runner has no embedding application: start-up creates the link empty
// and unavailable and nothing fills it, so `available` answers false,
// `params` is an empty object, calls are refused and posts are dropped. The
// link belongs to the application and outlives engine restarts: each engine
// attaches at start (taking the events kept for it) and detaches at stop
// (keeping the host events it did not handle, at most 256).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/messages/engine_event.h"
#include "qel_util/json.h"

namespace qel_engine::host_channel {

using qel_core::engine_event::EngineReceiver;
using qel_core::engine_event::EngineSender;
using qel_core::engine_event::HostResult;

inline constexpr std::string_view kLogTarget = "qel_engine::host_channel";
inline constexpr size_t kKeptEventLimit = 256;

// Whom a call's reply goes to: the script's host channel call (answered with
// HostCallAnswerForScript) or a call the engine loop dispatched
// (HostCallAnswerForNative).
enum class ReplyTo : uint8_t { Script, Native };

class HostHandler;
class UrlHandler;

// The installed engine's attachment; closed once, never reopened.
struct EngineAttachment {
  explicit EngineAttachment(EngineSender endpoint) : engine(std::move(endpoint)) {}
  EngineSender engine;
  std::mutex mutex;
  std::unordered_map<uint64_t, std::function<void()>> waiters;  // guarded by mutex
  std::atomic<bool> closed{false};
};

// One function of a UI set: a JSON value, or a text.
struct UiSetEntry {
  std::string set_name;
  std::string function_name;
  std::variant<qel_util::JsonValue, std::string> value;
  friend bool operator==(const UiSetEntry&, const UiSetEntry&) = default;
};

// The channel's shared record. One mutex guards every field; handlers and
// wakers are never called while it is held.
struct HostLink {
  std::mutex mutex;
  std::deque<std::pair<std::string, qel_util::JsonValue>> kept_events;
  std::vector<UiSetEntry> ui_sets;
  std::unordered_map<std::string, std::shared_ptr<HostHandler>> handlers;
  std::unordered_map<std::string, std::shared_ptr<HostHandler>> substitutes;
  std::map<std::string, qel_util::JsonValue, std::less<>> params;
  std::shared_ptr<UrlHandler> url_handler;
  uint64_t attachment_number = 0;
  std::shared_ptr<EngineAttachment> attachment;
  bool available = false;
};

// Calls handed to a handler and not answered yet, and replies that ended.
struct HostCallCounter {
  std::atomic<uint64_t> in_flight{0};
  std::atomic<uint64_t> finished{0};
};

// The empty, unavailable link and its call counter, made at application
// start.
std::pair<std::shared_ptr<HostLink>, std::shared_ptr<HostCallCounter>> new_host_link();

// The answering end of one call. It ends exactly once: answered, or dropped
// unanswered, which sends "host.call(\"{}\"): the embedding app did not
// answer". Either way the call counter is brought up to date.
class HostReply {
 public:
  HostReply(EngineSender engine, std::string call_name, uint64_t call_id, std::shared_ptr<HostCallCounter> counter,
            ReplyTo reply_to);
  // A moved-from reply is empty: it neither answers nor reports on
  // destruction.
  HostReply(HostReply&& other) noexcept;
  HostReply& operator=(HostReply&& other) noexcept;
  HostReply(const HostReply&) = delete;
  HostReply& operator=(const HostReply&) = delete;
  ~HostReply();

  void answer(HostResult result);

 private:
  void end(HostResult result);

  std::optional<EngineSender> engine_;
  std::string call_name_;
  uint64_t call_id_ = 0;
  std::shared_ptr<HostCallCounter> counter_;
  ReplyTo reply_to_ = ReplyTo::Script;
};

struct HostInvocation {
  std::optional<HostReply> reply;  // none for a post
  std::string handler_name;
  qel_util::JsonValue payload;
  std::shared_ptr<EngineAttachment> attachment;
};

// A function of the embedding application; called on the calling engine's
// thread, consuming the invocation.
class HostHandler {
 public:
  virtual ~HostHandler() = default;
  virtual void handle(HostInvocation invocation) = 0;
};

class UrlHandler {
 public:
  virtual ~UrlHandler() = default;
  virtual void open(std::string url, EngineSender reply_to) = 0;
};

enum class Table { handlers, substitutes };

struct Lookup {
  std::shared_ptr<HostHandler> handler;
  std::shared_ptr<EngineAttachment> attachment;  // only the caller's own open attachment
  bool available = false;
};

Lookup find_handler(HostLink& link, std::string_view name, Table table, const EngineSender& caller);
void invoke_call(HostHandler& handler, std::shared_ptr<EngineAttachment> attachment, uint64_t call_id,
                 std::string name, qel_util::JsonValue payload, const EngineSender& caller,
                 std::shared_ptr<HostCallCounter> counter, ReplyTo reply_to);
void invoke_post(HostHandler& handler, std::shared_ptr<EngineAttachment> attachment, std::string name,
                 qel_util::JsonValue payload);

// The engine's view of the channel, built at each engine start.
class HostChannel {
 public:
  bool available() const;
  qel_util::JsonValue params() const { return params_; }
  // None when a handler took the call (its result arrives as a
  // HostCallAnswerForScript).
  std::optional<std::string> call(uint64_t id, std::string name, qel_util::JsonValue payload);
  void post(std::string name, qel_util::JsonValue payload);
  std::vector<std::pair<std::string, std::variant<qel_util::JsonValue, std::string>>> ui_set(
      std::string_view name) const;
  std::optional<std::string> call_substitute(uint64_t id, std::string name, qel_util::JsonValue payload);

 private:
  friend HostChannel attach_engine(const std::shared_ptr<HostLink>&, const std::shared_ptr<HostCallCounter>&,
                                   EngineSender, uint64_t);
  explicit HostChannel(EngineSender engine) : engine_(std::move(engine)) {}

  EngineSender engine_;
  std::vector<UiSetEntry> ui_sets_;
  qel_util::JsonValue params_;
  std::shared_ptr<HostLink> link_;
  std::shared_ptr<HostCallCounter> counter_;
};

// Engine start: snapshots, the kept events re-sent to the new engine first,
// a fresh attachment installed (a replaced one is closed).
HostChannel attach_engine(const std::shared_ptr<HostLink>& link, const std::shared_ptr<HostCallCounter>& counter,
                          EngineSender engine, uint64_t engine_number);

// Engine stop: when the installed attachment is this engine's, removes and
// closes it and keeps the host events still in the engine's channel.
void detach_engine(HostLink& link, uint64_t engine_number, EngineReceiver& receiver);

// Sets `closed` and wakes every waiter once; a second close does nothing.
void close_attachment(EngineAttachment& attachment);

// The UI side's stop: sends the stop request (Stop) to the engine and
// closes its attachment when that is installed and open.
void stop_engine(HostLink& link, const EngineSender& engine);

}  // namespace qel_engine::host_channel
