/*
 * Carries calls and posts from an engine's script to registered handlers, and brings answers and
 * host events back through the engine's channel. A call looks up its handler under the link's
 * mutex, releases the mutex and then runs the handler, which owns a `HostReply` that sends one
 * answer whether it is used or just destroyed. The link outlives the engines: attaching hands over
 * the events kept in it, and detaching puts unhandled ones back. Code that may re-enter, such as
 * handlers and wakers, runs after the link's mutex is released, since that mutex is not recursive.
 */
#include "qel_engine/host_channel.h"

#include <exception>
#include <utility>

#include <fmt/core.h>

#include "qel_util/log.h"

namespace qel_engine::host_channel {
namespace {

using qel_util::JsonValue;
namespace engine_event = qel_core::messages;

// The name fills both places, so callers must pass it twice.
constexpr std::string_view kCallRefusal = "host.call(\"{}\"): the embedding app handles no \"{}\"";
constexpr std::string_view kSubstituteRefusal = "no stand-in answers \"{}\"";
constexpr std::string_view kPostDropped = "qel/host: the embedding app handles no \"{}\"; the post was dropped";
constexpr std::string_view kHandlerPanicked = "qel/host: the embedding app's handler of \"{}\" panicked";
constexpr std::string_view kNotAnswered = "host.call(\"{}\"): the embedding app did not answer";
constexpr std::string_view kKeptEventDropped = "qel/host: the app stopped; the oldest kept event (\"{}\") was dropped";

// Runs a handler; an exception from the embedding application's code is its
// panic: logged, and the call goes on as unanswered.
void run_handler(HostHandler& handler, HostInvocation invocation) {
  // The name is copied first because the invocation has been moved away by the time the catch
  // block logs it.
  const std::string name = invocation.handler_name;
  try {
    // If the handler throws while its invocation still holds the reply, unwinding destroys the
    // reply, and its destructor sends the "did not answer" text. A reply already answered or moved
    // elsewhere is not affected.
    handler.handle(std::move(invocation));
  } catch (...) {
    QEL_ERROR(kLogTarget, fmt::runtime(kHandlerPanicked), name);
  }
}

}  // namespace

std::pair<std::shared_ptr<HostLink>, std::shared_ptr<HostCallCounter>> new_host_link() {
  return {std::make_shared<HostLink>(), std::make_shared<HostCallCounter>()};
}

HostReply::HostReply(EngineSender engine, std::string call_name, uint64_t call_id,
                     std::shared_ptr<HostCallCounter> counter, ReplyTo reply_to)
    : engine_(std::move(engine)),
      call_name_(std::move(call_name)),
      call_id_(call_id),
      counter_(std::move(counter)),
      reply_to_(reply_to) {}

// Moving from an optional leaves it engaged, so the source is emptied by `exchange`. Otherwise its
// destructor would see an engine and answer the same call a second time.
HostReply::HostReply(HostReply&& other) noexcept
    : engine_(std::exchange(other.engine_, std::nullopt)),
      call_name_(std::move(other.call_name_)),
      call_id_(other.call_id_),
      counter_(std::move(other.counter_)),
      reply_to_(other.reply_to_) {}

HostReply& HostReply::operator=(HostReply&& other) noexcept {
  if (this != &other) {
    // The call this object still stands for is ended before its fields are overwritten; without
    // that it would get no answer and stay counted as in flight.
    if (engine_) end(fmt::format(fmt::runtime(kNotAnswered), call_name_));
    engine_ = std::move(other.engine_);
    other.engine_.reset();
    call_name_ = std::move(other.call_name_);
    call_id_ = other.call_id_;
    counter_ = std::move(other.counter_);
    reply_to_ = other.reply_to_;
  }
  return *this;
}

HostReply::~HostReply() {
  if (engine_) end(fmt::format(fmt::runtime(kNotAnswered), call_name_));
}

// A second answer does nothing, because the first one emptied `engine_`.
void HostReply::answer(HostResult result) {
  if (engine_) end(std::move(result));
}

// Requires `engine_` to be set, which each caller checks. An engaged `engine_` is the mark of an
// open call, so clearing it here is what keeps the destructor from answering again.
void HostReply::end(HostResult result) {
  // An engine gone is ignored.
  if (reply_to_ == ReplyTo::Script) {
    (void)engine_->send(engine_event::HostCallAnswerForScript{std::move(result), call_id_});
  } else {
    (void)engine_->send(engine_event::HostCallAnswerForNative{std::move(result), call_id_});
  }
  engine_.reset();
  if (counter_) {
    // `finished` goes up before `in_flight` goes down, so between the two steps the call is
    // counted in both rather than in neither.
    counter_->finished.fetch_add(1);
    counter_->in_flight.fetch_sub(1);
    counter_.reset();
  }
}

// Returns shared ownership, so the handler stays alive during a call made after the lock is
// released, even if the table changes meanwhile. A handler can be found without an attachment:
// that one is given only if it belongs to the caller's channel and is still open.
Lookup find_handler(HostLink& link, std::string_view name, Table table, const EngineSender& caller) {
  std::lock_guard lock(link.mutex);
  Lookup found;
  const auto& map = table == Table::substitutes ? link.substitutes : link.handlers;
  if (auto it = map.find(std::string(name)); it != map.end()) {
    found.handler = it->second;
    if (link.attachment && link.attachment->engine.same_channel(caller) && !link.attachment->closed.load()) {
      found.attachment = link.attachment;
    }
  }
  found.available = link.available;
  return found;
}

void invoke_call(HostHandler& handler, std::shared_ptr<EngineAttachment> attachment, uint64_t call_id,
                 std::string name, JsonValue payload, const EngineSender& caller,
                 std::shared_ptr<HostCallCounter> counter, ReplyTo reply_to) {
  // Counted before the handler runs, since the handler may answer at once. Counting afterwards
  // would let the unsigned counter wrap below 0.
  counter->in_flight.fetch_add(1);
  HostInvocation invocation;
  // The reply takes a copy of the name, which is then moved into the invocation; the two lines
  // cannot change places.
  invocation.reply.emplace(caller, name, call_id, std::move(counter), reply_to);
  invocation.handler_name = std::move(name);
  invocation.payload = std::move(payload);
  invocation.attachment = std::move(attachment);
  run_handler(handler, std::move(invocation));
}

// Without a reply there is nothing to answer or count, so an exception in the handler shows only
// in the log.
void invoke_post(HostHandler& handler, std::shared_ptr<EngineAttachment> attachment, std::string name,
                 JsonValue payload) {
  HostInvocation invocation;
  invocation.handler_name = std::move(name);
  invocation.payload = std::move(payload);
  invocation.attachment = std::move(attachment);
  run_handler(handler, std::move(invocation));
}

bool HostChannel::available() const {
  std::lock_guard lock(link_->mutex);
  return link_->available;
}

std::optional<std::string> HostChannel::call(uint64_t id, std::string name, JsonValue payload) {
  Lookup found = find_handler(*link_, name, Table::handlers, engine_);
  // A refusal is returned as text and sends no event, so the caller gets either this text or a
  // later answer event, not both.
  if (!found.handler) return fmt::format(fmt::runtime(kCallRefusal), name, name);
  // The handler runs inside this call and may answer before it returns, so the answer can be sent
  // before the caller sees the empty result.
  invoke_call(*found.handler, std::move(found.attachment), id, std::move(name), std::move(payload), engine_, counter_,
              ReplyTo::Script);
  return std::nullopt;
}

std::optional<std::string> HostChannel::call_substitute(uint64_t id, std::string name, JsonValue payload) {
  Lookup found = find_handler(*link_, name, Table::substitutes, engine_);
  if (!found.handler) return fmt::format(fmt::runtime(kSubstituteRefusal), name);
  // The answer takes the same route as that of an ordinary call; just the table searched and the
  // refusal text differ.
  invoke_call(*found.handler, std::move(found.attachment), id, std::move(name), std::move(payload), engine_, counter_,
              ReplyTo::Script);
  return std::nullopt;
}

void HostChannel::post(std::string name, JsonValue payload) {
  Lookup found = find_handler(*link_, name, Table::handlers, engine_);
  if (!found.handler) {
    QEL_DEBUG(kLogTarget, fmt::runtime(kPostDropped), name);
    return;
  }
  invoke_post(*found.handler, std::move(found.attachment), std::move(name), std::move(payload));
}

// Reads the copy made at attach, so no lock is needed and sets registered later do not appear.
// Entries keep their registered order, repeated function names included, and an unknown set gives
// an empty list.
std::vector<std::pair<std::string, std::variant<JsonValue, std::string>>> HostChannel::ui_set(
    std::string_view name) const {
  std::vector<std::pair<std::string, std::variant<JsonValue, std::string>>> functions;
  for (const auto& entry : ui_sets_) {
    if (entry.set_name == name) functions.emplace_back(entry.function_name, entry.value);
  }
  return functions;
}

HostChannel attach_engine(const std::shared_ptr<HostLink>& link, const std::shared_ptr<HostCallCounter>& counter,
                          EngineSender engine, uint64_t engine_number) {
  HostChannel channel(engine);
  channel.link_ = link;
  channel.counter_ = counter;
  std::shared_ptr<EngineAttachment> replaced;
  {
    std::lock_guard lock(link->mutex);
    // Parameters and UI sets are copied once, here, while `available` is read from the link each
    // time it is asked.
    channel.params_ = JsonValue(qel_util::json::JsonObject(link->params.begin(), link->params.end()));
    channel.ui_sets_ = link->ui_sets;
    // The kept events are sent before the new attachment is installed and under the same lock, so
    // code that finds the attachment through the link can send only after them.
    while (!link->kept_events.empty()) {
      auto [name, payload] = std::move(link->kept_events.front());
      link->kept_events.pop_front();
      (void)engine.send(engine_event::HostEvent{std::move(name), std::move(payload)});  // a failed send drops it
    }
    replaced = std::exchange(link->attachment, std::make_shared<EngineAttachment>(engine));
    link->attachment_number = engine_number;
  }
  // Closing runs the wakers, so it waits until the link's mutex is free.
  if (replaced) close_attachment(*replaced);
  return channel;
}

void detach_engine(HostLink& link, uint64_t engine_number, EngineReceiver& receiver) {
  std::shared_ptr<EngineAttachment> removed;
  std::vector<engine_event::EngineEvent> others;
  {
    std::lock_guard lock(link.mutex);
    // The number protects a newer engine. If engine 2 has replaced engine 1, a late detach of
    // engine 1 ends here and leaves the attachment of engine 2 alone.
    if (!link.attachment || link.attachment_number != engine_number) return;
    removed = std::move(link.attachment);
    link.attachment.reset();
    while (auto event = receiver.try_recv()) {
      if (auto* host_event = event->get_if<engine_event::HostEvent>()) {
        // At the limit the oldest event makes room for the newest. Starting empty with 300 host
        // events waiting, the first 44 are dropped and the last 256 kept, in order.
        if (link.kept_events.size() >= kKeptEventLimit) {
          QEL_WARN(kLogTarget, fmt::runtime(kKeptEventDropped), link.kept_events.front().first);
          link.kept_events.pop_front();
        }
        link.kept_events.emplace_back(std::move(host_event->name), std::move(host_event->payload));
      } else {
        others.push_back(std::move(*event));
      }
    }
  }
  close_attachment(*removed);
  // `others` are dropped here, outside the lock.
}

void close_attachment(EngineAttachment& attachment) {
  // The exchange lets one closer through even when two threads arrive together, so the wakers are
  // not run twice.
  if (attachment.closed.exchange(true)) return;
  std::unordered_map<uint64_t, std::function<void()>> waiters;
  {
    std::lock_guard lock(attachment.mutex);
    // The waiters are taken out under the mutex and woken after it is released, so a waker may
    // lock the attachment again.
    waiters.swap(attachment.waiters);
  }
  for (auto& [number, wake] : waiters) {
    if (wake) wake();
  }
}

void stop_engine(HostLink& link, const EngineSender& engine) {
  std::shared_ptr<EngineAttachment> to_close;
  {
    // Stop is sent even when another engine's attachment is installed. The attachment is closed
    // but stays in the link until `detach_engine` removes it, and lookups skip it meanwhile
    // because it is closed.
    std::lock_guard lock(link.mutex);
    (void)engine.send(engine_event::Stop{});
    if (link.attachment && link.attachment->engine.same_channel(engine) && !link.attachment->closed.load()) {
      to_close = link.attachment;
    }
  }
  if (to_close) close_attachment(*to_close);
}

}  // namespace qel_engine::host_channel
