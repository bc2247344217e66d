/*
 * Registers script listeners for incoming links and page address changes, and lets the script set
 * and read its own address. The first listener of an event puts a SchemePump on the core's
 * executor; the pump requests an answer, turns it into posted listener calls and requests again.
 * Listener lists, links held for later and the script's address share one UrlSchemeState per
 * context, which the pumps and the returned remove functions hold weakly. An address set by the
 * script travels the other way: it is checked, stored, then sent to the core as a task record.
 */
#include "qel_js/ui/url_scheme.h"

#include <algorithm>
#include <expected>
#include <utility>

#include "qel_core/access/address_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/state.h"
#include "qel_js/context/value_host.h"

namespace qel_js::inline ui::url_scheme {

namespace {

namespace task = qel_core::executor;
using binding_error::BindingError;
using binding_error::ErrorClass;
using value_host::ScriptValueHost;
using TaskKind = task::TaskRecord::Kind;

// Indexed by the reason number of a change answer, so the order of the names matters: 0 is "back",
// 1 is "forward", 2 is "address".
constexpr std::string_view kSchemeReasons[] = {"back", "forward", "address"};

BindingError scheme_type_error(std::string message) { return {ErrorClass::TypeError, std::move(message), {}}; }

// Undefined and null both count as "not given", so setUrl(url, null) and setUrl(url, {history:
// undefined}) behave like setUrl(url).
bool scheme_absent(ScriptValueHost& host, JSValueConst v) {
  const auto kind = host.kind(v);
  return kind == value_host::ValueKind::Undefined || kind == value_host::ValueKind::Null;
}

// Makes the record on first use and returns null when the frame has no script context, so callers
// must check the result. The context holds the record by shared pointer; the pumps and remove
// functions take weak ones from it and so do not prolong its life.
std::shared_ptr<UrlSchemeState> scheme_state_of(ScriptValueHost& host) {
  state::JsContextState* context = state::context_state(host.frame().ctx);
  if (context == nullptr) return nullptr;
  if (!context->url_scheme) context->url_scheme = std::make_shared<UrlSchemeState>();
  return context->url_scheme;
}

// Posts one call of each listener with the event object {url} or {url,
// reason}.
void post_scheme_event(const std::vector<Listener>& listeners, const std::string& url, std::optional<std::uint8_t> reason) {
  for (const Listener& listener : listeners) {
    callbacks::CallRecord record;
    record.target = listener.target;
    // The closure builds the event when it is called with a host, so it captures url and reason by
    // value; references to the caller's strings could be gone by then. Each listener gets an event
    // object of its own, and a failed step returns the error text instead of arguments.
    record.arguments = [url, reason](ScriptValueHost& host) -> std::expected<std::vector<handles::Value>, std::string> {
      auto event = host.make_object();
      if (!event) return std::unexpected(event.error());
      auto text = host.make_string(url);
      if (!text) return std::unexpected(text.error());
      if (auto set = host.set_property(event->get(), "url", std::move(*text)); !set) return std::unexpected(set.error());
      if (reason) {
        // A reason past the table falls back to index 2: 1 gives "forward", 7 gives "address". The
        // array is not read out of bounds whatever number the core sends.
        auto name = host.make_string(kSchemeReasons[*reason < 3 ? *reason : 2]);
        if (!name) return std::unexpected(name.error());
        if (auto set = host.set_property(event->get(), "reason", std::move(*name)); !set) {
          return std::unexpected(set.error());
        }
      }
      std::vector<handles::Value> arguments;
      arguments.push_back(std::move(*event));
      return arguments;
    };
    listener.target->post(std::move(record));
  }
}

// The loop of one event's task: a request to the core (26 the next link,
// with the task's id as its listener key; 30 the next page change), the
// wait for its answer, the hand-over, and again.
class SchemePump {
 public:
  SchemePump(std::weak_ptr<UrlSchemeState> state, std::weak_ptr<task::TaskExecutor> executor, bool open)
      : state_(std::move(state)), executor_(std::move(executor)), open_(open) {}

  // Runs until it must wait or has nothing left to serve. Pending means a request is out and the
  // waker will bring the task back; Ready ends the task for good, once the executor or the
  // context's record is gone.
  task::Poll operator()(const task::Waker& waker) {
    for (;;) {
      // A set slot means a request is still out. A poll that finds one goes on waiting for it and
      // does not queue a second request.
      if (!slot_) {
        slot_ = task::make_reply<task::LinkAnswer>();
        task::TaskRecord record;
        record.kind = open_ ? TaskKind::NextLink : TaskKind::NextPageChange;
        record.payload = task::LinkTask{.text = {}, .key = waker.task_id, .resume = resume_, .push = false,
                                        .reply = slot_};
        // The first request goes out with resume false, and all later ones of this pump with
        // resume true.
        resume_ = true;
        // The executor owns this task, so a strong pointer kept in the pump would make the
        // executor keep itself alive. It is locked just long enough to queue the request.
        std::shared_ptr<task::TaskExecutor> executor = executor_.lock();
        if (!executor) return task::Poll::Ready;
        executor->enqueue_and_notify(std::move(record));
      }
      std::optional<task::LinkAnswer> answer = task::await_reply(slot_, waker);
      if (!answer) return task::Poll::Pending;
      std::shared_ptr<UrlSchemeState> state = state_.lock();
      if (!state) return task::Poll::Ready;
      // An answer without text carries nothing to deliver, so the pump goes round again and does
      // not end.
      if (!answer->text) continue;
      if (open_) {
        deliver_open(*state, std::move(*answer->text));
      } else if (!state->change.empty()) {
        // Works on a copy, so the posting loop does not depend on the record's list staying
        // unchanged.
        const std::vector<Listener> listeners = state->change;
        post_scheme_event(listeners, *answer->text, answer->change);
      }
    }
  }

 private:
  std::weak_ptr<UrlSchemeState> state_;
  std::weak_ptr<task::TaskExecutor> executor_;
  bool open_ = true;
  bool resume_ = false;
  task::ReplyRef<task::LinkAnswer> slot_;
};

// The task runs on the core's executor for as long as the context's record
// lives; it is no asynchronous call of the script, which the engine would
// count as work in flight.
void start_scheme_pump(ScriptValueHost& host, const std::shared_ptr<UrlSchemeState>& state, bool open) {
  state::JsContextState* context = state::context_state(host.frame().ctx);
  qel_core::reactive::ReactiveRuntime* runtime = context ? context->reactive : nullptr;
  if (runtime == nullptr || !runtime->executor) return;
  (void)runtime->executor->insert_task(0, task::make_future(SchemePump(state, runtime->executor, open)));
}

// Both arguments are checked before the record is touched, so a call that throws a TypeError for
// either leaves no listener behind and starts no pump.
native_functions::SyncResult scheme_on(ScriptValueHost& host) {
  handles::Value event = host.argument(0);
  const std::optional<std::string> name = host.kind(event.get()) == value_host::ValueKind::String
                                               ? host.as_string(event.get())
                                               : std::nullopt;
  if (!name || (*name != "open" && *name != "change")) {
    return std::unexpected(scheme_type_error("UrlScheme.on: `event`: expected one of \"open\" | \"change\", got " +
                                      host.describe(event.get())));
  }
  handles::Value function = host.argument(1);
  if (host.kind(function.get()) != value_host::ValueKind::Function) {
    return std::unexpected(scheme_type_error("UrlScheme.on: `listener`: expected a function, got " +
                                      host.describe(function.get())));
  }
  std::shared_ptr<UrlSchemeState> state = scheme_state_of(host);
  if (!state) return std::unexpected(scheme_type_error("UrlScheme.on: no script context"));
  // One counter serves both lists, so an id names a single listener across them: an "open"
  // listener with id 0 followed by a "change" listener gives the latter id 1. The remove function
  // relies on this when it searches both lists by id alone.
  const std::uint32_t id = state->next_id++;
  Listener listener{id, host.callback_of(function.get())};
  if (*name == "change") {
    state->change.push_back(std::move(listener));
    // The exchange sets the flag and tells whether it was set before, so a second listener starts
    // no second pump. Nothing here clears the flag: the pump goes on after the last listener is
    // removed.
    if (!std::exchange(state->change_started, true)) start_scheme_pump(host, state, false);
  } else {
    // The kept links are taken out first and posted to this listener alone, oldest first. With {a,
    // b} kept, it gets a, then b, and a later listener gets neither. This happens before the
    // listener joins the list and the pump may start, which puts old links ahead of new ones.
    const std::deque<std::string> kept = std::exchange(state->kept, {});
    for (const std::string& url : kept) post_scheme_event({listener}, url, std::nullopt);
    state->open.push_back(std::move(listener));
    if (!std::exchange(state->open_started, true)) start_scheme_pump(host, state, true);
  }
  std::weak_ptr<UrlSchemeState> weak = state;
  // The script may hold this function longer than the context's record lives, hence the weak
  // pointer; after the record is gone a call does nothing. A repeated call finds no listener with
  // the id and changes nothing.
  auto remove = host.make_function([weak, id](ScriptValueHost&) {
    std::shared_ptr<UrlSchemeState> held = weak.lock();
    if (!held) return;
    // The removed listeners are released after the lists are consistent.
    std::vector<Listener> removed;
    for (std::vector<Listener>* list : {&held->open, &held->change}) {
      auto gone = std::ranges::remove_if(*list, [id](const Listener& l) { return l.id == id; });
      std::move(gone.begin(), gone.end(), std::back_inserter(removed));
      list->erase(gone.begin(), gone.end());
    }
  });
  if (!remove) return std::unexpected(scheme_type_error(remove.error()));
  return std::move(*remove);
}

native_functions::SyncResult scheme_url(ScriptValueHost& host) {
  std::shared_ptr<UrlSchemeState> state = scheme_state_of(host);
  if (!state || !state->app_url) return host.make_null();
  auto text = host.make_string(*state->app_url);
  if (!text) return std::unexpected(scheme_type_error(text.error()));
  return std::move(*text);
}

// Every check of the arguments comes before the stored address changes, so a refused call leaves
// url() as it was.
native_functions::SyncResult scheme_set_url(ScriptValueHost& host) {
  handles::Value address = host.argument(0);
  if (host.kind(address.get()) != value_host::ValueKind::String) {
    return std::unexpected(scheme_type_error("UrlScheme.setUrl: `url`: expected a string, got " + host.describe(address.get())));
  }
  bool push = false;
  handles::Value options = host.argument(1);
  if (!scheme_absent(host, options.get())) {
    if (host.kind(options.get()) != value_host::ValueKind::Object) {
      return std::unexpected(
          scheme_type_error("UrlScheme.setUrl: `options`: expected an object, got " + host.describe(options.get())));
    }
    auto history = host.property(options.get(), "history");
    if (!history) return std::unexpected(scheme_type_error(history.error()));
    // A missing history means "replace": push stays false. {history: "push"} makes it true,
    // {history: null} leaves it false, and {history: 1} is a TypeError.
    if (!scheme_absent(host, history->get())) {
      const std::optional<std::string> text = host.kind(history->get()) == value_host::ValueKind::String
                                                  ? host.as_string(history->get())
                                                  : std::nullopt;
      if (!text || (*text != "replace" && *text != "push")) {
        return std::unexpected(scheme_type_error(
            "UrlScheme.setUrl: `options`: `history`: expected one of \"replace\" | \"push\", got " +
            host.describe(history->get())));
      }
      push = *text == "push";
    }
  }
  std::string text = host.as_string(address.get()).value_or("");
  // A value here is the text of the failure, which becomes the TypeError's message; no value means
  // the address passed.
  if (std::optional<std::string> failed = qel_core::access::check_address(text)) {
    return std::unexpected(scheme_type_error(std::move(*failed)));
  }
  std::shared_ptr<UrlSchemeState> state = scheme_state_of(host);
  if (!state) return std::unexpected(scheme_type_error("UrlScheme.setUrl: no script context"));
  // Stored as a copy, because the text itself is moved into the future below.
  state->app_url = text;
  // The core hears of it in command order, after what the script queued
  // before the call.
  class PublishAppUrl final : public native_functions::NativeFuture {
   public:
    PublishAppUrl(std::string url, bool push) : url_(std::move(url)), push_(push) {}
    task::Poll poll(const task::Waker&) override {
      task::TaskRecord record;
      record.kind = TaskKind::SetAppUrl;
      record.payload = task::LinkTask{.text = std::move(url_), .key = 0, .resume = false, .push = push_, .reply = {}};
      (void)task::spawn_local(std::move(record));
      return task::Poll::Ready;
    }
    components::CallOutcome take_outcome() override {
      return components::ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
    }

   private:
    std::string url_;
    bool push_ = false;
  };
  host.spawn(std::make_unique<PublishAppUrl>(std::move(text), push));
  return host.make_undefined();
}

// Fills an entry for a synchronous call; the arity is the number of parameters, such as 2 for
// on(event, listener).
native_functions::FunctionEntry scheme_entry(std::string name, int arity, native_functions::SyncBody body) {
  native_functions::FunctionEntry out;
  out.name = std::move(name);
  out.kind = native_functions::CallKind::Sync;
  out.sync = std::move(body);
  out.arity = arity;
  return out;
}

}  // namespace

// Called by the "open" pump for each link. The size is tested before the push, so the queue stays
// within its bound: with 16 links kept, the oldest goes and the new one makes 16 again.
void deliver_open(UrlSchemeState& state, std::string url) {
  if (state.open.empty()) {
    if (state.kept.size() >= kKeptLaunchUrls) state.kept.pop_front();
    state.kept.push_back(std::move(url));
    return;
  }
  const std::vector<Listener> listeners = state.open;
  post_scheme_event(listeners, url, std::nullopt);
}

const native_functions::FunctionSet& url_scheme_set() {
  // Built once, on the first call, and then shared; the returned reference stays valid until the
  // program's static objects are destroyed.
  static const native_functions::FunctionSet set = [] {
    native_functions::FunctionSet out;
    out.name = "UrlScheme";
    out.functions.push_back(scheme_entry("on", 2, scheme_on));
    out.functions.push_back(scheme_entry("url", 0, scheme_url));
    out.functions.push_back(scheme_entry("setUrl", 2, scheme_set_url));
    return out;
  }();
  return set;
}

}  // namespace qel_js::ui::url_scheme
