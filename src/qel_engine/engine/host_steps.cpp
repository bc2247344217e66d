// The traffic between the script and the embedding application: the
// script's view of the host channel, and the answers and events that come
// back as engine messages.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/events/host/channel.h"
#include "qel_engine/engine/engine.h"
#include "qel_util/log.h"

namespace qel_engine::engine {

namespace host = qel_js::host;

namespace {

// Passes the script's calls on to the channel in the engine state. That channel is looked up at
// each call, so one that is set or removed later takes effect without a new ScriptChannel. The
// state is held by reference and must outlive this object.
class ScriptChannel final : public qel_js::host_channel::Channel {
 public:
  ScriptChannel(EngineState& state, qel_core::access::SharedGrants grants)
      : state_(state), grants_(std::move(grants)) {}

  bool is_available() override { return state_.host_channel && state_.host_channel->available(); }
  std::optional<qel_util::JsonValue> params() override {
    if (!state_.host_channel) return std::nullopt;
    return state_.host_channel->params();
  }
  // Without a channel the call fails at once with the NoHost text as its result, while post, which
  // has no result to report in, drops the message.
  std::optional<std::string> call(uint64_t id, std::string name, qel_util::JsonValue payload) override {
    if (!state_.host_channel) return qel_js::host_channel::error_text({qel_js::host_channel::HostCallError::Kind::NoHost});
    return state_.host_channel->call(id, std::move(name), std::move(payload));
  }
  void post(std::string name, qel_util::JsonValue payload) override {
    if (state_.host_channel) state_.host_channel->post(std::move(name), std::move(payload));
  }
  // Without a grant list every name is granted; with one, the list decides by name.
  bool grants(std::string_view name) override {
    return !grants_ || qel_core::access::host_function_granted(*grants_, name);
  }

 private:
  EngineState& state_;
  qel_core::access::SharedGrants grants_;
};

}  // namespace

std::shared_ptr<qel_js::host_channel::Channel> script_channel(EngineState& state,
                                                              qel_core::access::SharedGrants grants) {
  return std::make_shared<ScriptChannel>(state, std::move(grants));
}

void deliver_host_reply(EngineState& state, uint64_t call_id, qel_core::messages::HostResult result) {
  // With no script, or once its context is gone, the answer is dropped. The borrow lasts only for
  // this condition and is over before enter_js runs.
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  qel_js::host_channel::Reply reply = qel_util::JsonValue{};
  // A plain string is the app's failure message and becomes a binding error. A JSON result is the
  // answer itself, even when that JSON is a string.
  if (auto* text = std::get_if<std::string>(&result)) {
    reply = qel_js::host_channel::binding_error_from(
        {qel_js::host_channel::HostCallError::Kind::AppFailure, std::move(*text)});
  } else {
    reply = std::move(std::get<qel_util::JsonValue>(result));
  }
  // A refused entry (the script stopped) drops the reply.
  host::enter_js(*state.host,
                 [&](JSContext* ctx) { qel_js::host_channel::deliver_reply(ctx, call_id, std::move(reply)); });
}

void deliver_host_event(EngineState& state, std::string name, qel_util::JsonValue payload) {
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  host::enter_js(*state.host, [&](JSContext* ctx) {
    qel_js::host_channel::deliver_host_event(ctx, {std::move(name), std::move(payload)});
  });
}

}  // namespace qel_engine::engine

// --- Host steps of the commit ----------------------------------------------------

namespace qel_engine::engine {

namespace {

namespace op = qel_core::messages;

constexpr const char* kUnhandledCall = "host.call(\"{}\"): the embedding app handles no \"{}\"";
constexpr const char* kDroppedPost = "qel/host: the embedding app handles no \"{}\"; the post was dropped";
constexpr const char* kUrlHandlerPanicked = "qel/device: the embedding app's URL handler panicked";

// Applies a view command for node 1 at once; its result is not examined.
void give_to_root(EngineState& state, op::ViewCommandKind kind, decltype(op::ViewCommand::data) data) {
  if (!state.dispatcher) return;
  (void)state.dispatcher->apply_op(op::OpRecord{op::ViewCommand{kind, qel_core::records::kRootNode, std::move(data)}});
}

}  // namespace

// Settles a call the core made, by its id; deliver_host_reply is the counterpart for calls the
// script made.
void answer_host_call(EngineState& state, uint64_t call_id, qel_core::messages::HostResult result) {
  if (!state.core_state) return;
  qel_core::events::host::native_call_answer(*state.core_state, call_id, std::move(result));
}

// Returns true if some request found no handler, or no sender to pass to one, even when nobody
// waited for it and nothing went to the root.
bool open_urls(EngineState& state) {
  // The URLs the core's requests asked to open join the turn's, each with
  // its requester waiting for the answer.
  if (state.core_state) {
    std::vector<qel_core::state::OpenLinkRequest>& links = state.core_state->pending_answers.open_links;
    for (qel_core::state::OpenLinkRequest& link : links) {
      state.url_waiters.insert(link.id);
      state.url_requests.push_back({link.id, std::move(link.url)});
    }
    links.clear();
  }
  if (state.url_requests.empty()) return false;
  std::vector<UrlRequest> work;
  // The turn's list is emptied before a handler runs, so a request added meanwhile goes to the
  // fresh list and does not disturb the loop.
  work.swap(state.url_requests);
  bool unhandled = false;
  for (UrlRequest& request : work) {
    std::shared_ptr<host_channel::UrlHandler> handler;
    if (state.host_link) {
      // The lock covers only the copying of the pointer. The copy keeps the handler alive if it is
      // replaced, and open runs without the lock.
      std::lock_guard lock(state.host_link->mutex);
      handler = state.host_link->url_handler;
    }
    if (handler && state.sender) {
      // An exception is logged and goes no further, so the requests after this one still get their
      // turn.
      try {
        handler->open(request.url, *state.sender);
      } catch (...) {
        QEL_ERROR(host_channel::kLogTarget, kUrlHandlerPanicked);
      }
      continue;
    }
    unhandled = true;
    // Erasing tells whether someone still waits for this id. A request nobody waits for is
    // dropped.
    if (state.url_waiters.erase(request.id) > 0) {
      give_to_root(state, op::ViewCommandKind::OpenUrl, op::OpenUrlCommand{std::move(request.url), request.id});
    }
  }
  // The work list's storage goes back for the next pass.
  work.clear();
  // Requests that came in during the loop stay where they are: a swap would then move them into
  // `work`, which is destroyed on return.
  if (state.url_requests.empty()) state.url_requests.swap(work);
  return unhandled;
}

bool deliver_host_messages(EngineState& state) {
  if (!state.core_state) return false;
  qel_core::state::CoreState& core = *state.core_state;
  std::vector<std::string> names;
  {
    auto& record = core.host_state.host_listeners;
    qel_core::executor::BorrowFlag::Write write(record.borrow);
    // The flag is cleared first, whether or not messages wait, so one change of the listeners is
    // acted on once.
    if (!std::exchange(record.changed, false) || core.host_state.host_messages.empty()) return false;
    // Each name once, in listener order.
    for (const qel_core::state::HostListenerEntry& entry : record.entries) {
      // Listeners named a, b, a give the names a, b. The names are copies, so delivery can run
      // after the borrow has ended and without the listener list.
      if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
    }
  }
  bool delivered = false;
  for (const std::string& name : names) {
    if (qel_core::events::host::deliver_host_backlog(core, name)) delivered = true;
  }
  return delivered;
}

bool send_host_calls(EngineState& state) {
  // The calls and posts the core's requests made join the turn's, in
  // request order; a call's answer settles the core's slot under its id.
  if (state.core_state) {
    std::vector<qel_core::state::HostOutboxEntry>& outbox = state.core_state->host_state.outbox;
    for (qel_core::state::HostOutboxEntry& entry : outbox) {
      state.host_calls.push_back({entry.call, std::move(entry.name), std::move(entry.arguments)});
    }
    outbox.clear();
  }
  if (state.host_calls.empty()) return false;
  std::vector<CoreHostCall> work;
  work.swap(state.host_calls);
  bool handled_here = false;
  for (CoreHostCall& entry : work) {
    host_channel::Lookup found;
    if (state.host_link && state.sender) {
      found = host_channel::find_handler(*state.host_link, entry.name, host_channel::Table::handlers, *state.sender);
    }
    // An available app without a handler for the name is still an answer: a post is dropped with a
    // log line, and a call gets the failure text. Only when no app is available does the entry go
    // on to the local path below.
    if (found.available) {
      if (!entry.call) {
        if (found.handler) {
          host_channel::invoke_post(*found.handler, std::move(found.attachment), std::move(entry.name),
                                    std::move(entry.arguments));
        } else {
          QEL_DEBUG(host_channel::kLogTarget, kDroppedPost, entry.name);
        }
      } else if (!found.handler) {
        answer_host_call(state, *entry.call, fmt::format(kUnhandledCall, entry.name, entry.name));
      } else {
        // Without a counter in the state the call gets one of its own, so invoke_call is given a
        // counter either way.
        auto counter = state.host_call_counter ? state.host_call_counter
                                               : std::make_shared<host_channel::HostCallCounter>();
        host_channel::invoke_call(*found.handler, std::move(found.attachment), *entry.call, std::move(entry.name),
                                  std::move(entry.arguments), *state.sender, counter, host_channel::ReplyTo::Native);
      }
      continue;
    }
    handled_here = true;
    // A local host gets the entry as a command on the root. Without one, a call is refused with
    // NoHost so that its requester is answered, and a post is dropped.
    if (state.local_host) {
      const auto kind = entry.call ? op::ViewCommandKind::HostCall : op::ViewCommandKind::HostPost;
      give_to_root(state, kind, op::HostMessageCommand{entry.call, std::move(entry.name), std::move(entry.arguments)});
    } else if (entry.call && state.core_state) {
      qel_core::events::host::native_call_refused(*state.core_state, *entry.call,
                                                  {qel_core::executor::HostError::Kind::NoHost, entry.name, {}});
    }
  }
  work.clear();
  if (state.host_calls.empty()) state.host_calls.swap(work);
  return handled_here;
}

}  // namespace qel_engine::engine
