/*
 * Serves the script's `Storage` calls from the core's store and reports changes to script
 * listeners. The item calls check their arguments at once, then reach the store in a StoreWork
 * whose result settles a promise. Listeners take another path: `on` files them in a per-runtime
 * StorageListeners record and starts one ChangePump, which turns each change into posted calls.
 * The registry keeps that record, while the pump and the remove functions hold it weakly, so
 * neither prolongs its life.
 */
#include "qel_js/services/storage.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/storage/shared_storage.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/services/results.h"

namespace qel_js::services::storage {
namespace {

namespace task = qel_core::executor;
namespace store = qel_core::storage;
using task::ServiceError;
using value_host::ScriptValueHost;
using value_host::ValueKind;

// One registration, told apart by its id and not by its function: a function registered twice is
// called twice per change and is removed one registration at a time.
struct Listener {
  std::uint32_t id = 0;
  callbacks::CallTargetRef target;
};

// The runtime's storage listeners, filed in its service registry.
struct StorageListeners {
  std::vector<Listener> listeners;
  // Counts up and is not turned back by a removal, so an old remove function called again does not
  // hit a listener added later.
  std::uint32_t next_id = 0;
  // Stays true once set: one pump serves the record for its whole life, also while the list is
  // empty.
  bool pump_started = false;
};

std::shared_ptr<StorageListeners> listeners_of(JSContext* ctx, bool make) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !st->shared || !st->shared->services.registry) return nullptr;
  qel_core::system::ServiceRegistry& registry = *st->shared->services.registry;
  // Only `on` asks for the record to be made. A mere lookup answers null when no listener was ever
  // registered and leaves the registry as it was.
  return make ? registry.service_of<StorageListeners>() : registry.find_service<StorageListeners>();
}

store::RuntimeStorage runtime_store(ScriptValueHost& host) {
  state::JsContextState* st = state::context_state(host.frame().ctx);
  qel_core::reactive::ReactiveRuntime* runtime = st ? st->reactive : qel_core::reactive::try_current_runtime();
  // Without a runtime each call gets a new, empty store, so a value set by one such call is not
  // found by the next.
  if (runtime == nullptr) return {std::make_shared<store::SharedStorage>(), store::next_storage_id()};
  return store::runtime_storage(*runtime);
}

binding_error::BindingError argument_error(std::string_view call, std::string_view parameter, ScriptValueHost& host,
                                           JSValueConst value, std::string_view shape) {
  return results::to_binding_error(qel_core::system::invalid_arg_error(
      call, parameter, std::string("expected ") + std::string(shape) + ", got " + host.describe(value)));
}

std::optional<std::string> string_argument(ScriptValueHost& host, JSValueConst value) {
  // Nothing is converted: `setItem('n', 5)` is refused, not stored as "5". The callers take an
  // empty result as a wrong type and name the argument in the error.
  if (host.kind(value) != ValueKind::String) return std::nullopt;
  return host.as_string(value);
}

// Work done on the store when the core runs it.
template <class R>
class StoreWork {
 public:
  explicit StoreWork(std::function<std::expected<R, ServiceError>()> run) : run_(std::move(run)) {}
  // Finishes at its first poll and so has no use for the waker. The store is touched here, not
  // during the script's call, and a second poll would run the work again.
  std::optional<std::expected<R, ServiceError>> poll(const task::Waker&) { return run_(); }

 private:
  std::function<std::expected<R, ServiceError>()> run_;
};

results::Converted text_or_null(ScriptValueHost& host, std::optional<std::string> value) {
  // Null is kept for a missing key. A stored empty string is an optional that holds a value, so it
  // comes back as "".
  if (!value) return host.make_null();
  auto text = host.make_string(*value);
  if (!text) return std::unexpected(ServiceError{text.error()});
  return std::move(*text);
}

results::Converted key_array(ScriptValueHost& host, std::vector<std::string> keys) {
  std::vector<handles::Value> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) {
    auto text = host.make_string(key);
    // One key that cannot be made into a string fails the whole call; the values built so far are
    // released with the vector.
    if (!text) return std::unexpected(ServiceError{text.error()});
    values.push_back(std::move(*text));
  }
  auto array = host.make_array(std::move(values));
  if (!array) return std::unexpected(ServiceError{array.error()});
  return std::move(*array);
}

native_functions::AsyncResult get_item(ScriptValueHost& host) {
  handles::Value key = host.argument(0);
  std::optional<std::string> text = string_argument(host, key.get());
  if (!text) return std::unexpected(argument_error("Storage.getItem", "key", host, key.get(), "a string"));
  // Looked up during the call, while the host's frame still names the context, because the work
  // below gets no host when it runs. Its copy of the RuntimeStorage keeps the store alive until
  // then.
  store::RuntimeStorage runtime = runtime_store(host);
  return results::adapt(StoreWork<std::optional<std::string>>([runtime, key = std::move(*text)]() {
                          return std::expected<std::optional<std::string>, ServiceError>(runtime.storage->get(key));
                        }),
                        text_or_null);
}

native_functions::AsyncResult set_item(ScriptValueHost& host) {
  handles::Value key = host.argument(0);
  std::optional<std::string> key_text = string_argument(host, key.get());
  // The key is checked before the value is looked at, so a call with two wrong arguments reports
  // the key.
  if (!key_text) return std::unexpected(argument_error("Storage.setItem", "key", host, key.get(), "a string"));
  handles::Value value = host.argument(1);
  std::optional<std::string> value_text = string_argument(host, value.get());
  if (!value_text) return std::unexpected(argument_error("Storage.setItem", "value", host, value.get(), "a string"));
  store::RuntimeStorage runtime = runtime_store(host);
  return results::adapt(
      StoreWork<void>([runtime, key = std::move(*key_text), value = std::move(*value_text)]()
                          -> std::expected<void, ServiceError> {
        // Writes pass the runtime's storage id, the same one ChangePump subscribes under; get()
        // and keys() take none.
        std::expected<void, store::StorageRefusal> kept = runtime.storage->set(runtime.id, key, value);
        if (!kept) return std::unexpected(store::storage_full_error(kept.error()));
        return {};
      }),
      results::nothing_value);
}

native_functions::AsyncResult remove_item(ScriptValueHost& host) {
  handles::Value key = host.argument(0);
  std::optional<std::string> text = string_argument(host, key.get());
  if (!text) return std::unexpected(argument_error("Storage.removeItem", "key", host, key.get(), "a string"));
  store::RuntimeStorage runtime = runtime_store(host);
  return results::adapt(StoreWork<void>([runtime, key = std::move(*text)]() -> std::expected<void, ServiceError> {
                          // The sense is the reverse of set(): a value here is the text of a
                          // refusal, and an empty optional means there was none.
                          if (std::optional<std::string> refused = runtime.storage->remove(runtime.id, key)) {
                            return std::unexpected(ServiceError{std::move(*refused)});
                          }
                          return {};
                        }),
                        results::nothing_value);
}

native_functions::AsyncResult keys(ScriptValueHost& host) {
  store::RuntimeStorage runtime = runtime_store(host);
  return results::adapt(StoreWork<std::vector<std::string>>([runtime]() {
                          return std::expected<std::vector<std::string>, ServiceError>(runtime.storage->keys());
                        }),
                        key_array);
}

native_functions::AsyncResult clear(ScriptValueHost& host) {
  store::RuntimeStorage runtime = runtime_store(host);
  return results::adapt(StoreWork<void>([runtime]() -> std::expected<void, ServiceError> {
                          // As with remove(), a returned string is the refusal and becomes the
                          // error's message.
                          if (std::optional<std::string> refused = runtime.storage->clear(runtime.id)) {
                            return std::unexpected(ServiceError{std::move(*refused)});
                          }
                          return {};
                        }),
                        results::nothing_value);
}

// One call of each listener with its own {key, value}.
void post_change(const std::vector<Listener>& listeners, const store::StorageChange& change) {
  using Kind = store::StorageChange::Kind;
  std::optional<std::string> key;
  std::optional<std::string> value;
  // The kind decides which fields are filled: a set gives {key: 'a', value: '1'}, a removal {key:
  // 'a', value: null}, and a clear has null for both.
  if (change.kind != Kind::Cleared) key = change.key;
  if (change.kind == Kind::Set) value = change.value;
  for (const Listener& listener : listeners) {
    callbacks::CallRecord record;
    record.target = listener.target;
    // Captures copies because `change` is gone by the time the call is made. The script values are
    // built only then, with the host of that call.
    record.arguments = [key, value](ScriptValueHost& host) -> std::expected<std::vector<handles::Value>, std::string> {
      auto event = host.make_object();
      if (!event) return std::unexpected(event.error());
      for (const auto& [name, text] : {std::pair{"key", &key}, std::pair{"value", &value}}) {
        // Starts as null and is set either way, so a listener finds both fields on the event
        // whatever the kind of change.
        handles::Value field = host.make_null();
        if (*text) {
          auto made = host.make_string(**text);
          if (!made) return std::unexpected(made.error());
          field = std::move(*made);
        }
        if (auto set = host.set_property(event->get(), name, std::move(field)); !set) {
          return std::unexpected(set.error());
        }
      }
      std::vector<handles::Value> arguments;
      arguments.push_back(std::move(*event));
      return arguments;
    };
    // Hands the call over to be run later, so no listener runs inside this loop.
    listener.target->post(std::move(record));
  }
}

// The runtime's change pump: subscribes to its store under its storage id
// and hands each change to the listeners while their record lives.
class ChangePump {
 public:
  ChangePump(std::weak_ptr<StorageListeners> listeners, store::RuntimeStorage runtime)
      : listeners_(std::move(listeners)), runtime_(std::move(runtime)) {}

  // The pump's task body. A poll drains the waiting changes, then answers Pending to be woken for
  // the next, or Ready once the listener record is gone.
  task::Poll operator()(const task::Waker& waker) {
    // The pointer doubles as the mark that the pump has subscribed, so later polls go on with the
    // same subscriber.
    if (!subscriber_) {
      subscriber_ = std::make_shared<store::ChangeSubscriber>();
      runtime_.storage->subscribe(subscriber_, runtime_.id);
    }
    // Pending is returned only after take(waker) has found nothing, so changes that arrive
    // together are passed on in one poll, in the order taken.
    for (;;) {
      std::optional<store::StorageChange> change = subscriber_->take(waker);
      // A wake without a change can still find the record gone. Ending here lets go of the store
      // and the subscriber instead of keeping an idle task.
      if (!change) return listeners_.expired() ? task::Poll::Ready : task::Poll::Pending;
      std::shared_ptr<StorageListeners> held = listeners_.lock();
      if (!held) return task::Poll::Ready;
      // A copy, so `on` and the remove functions can change the record's list without disturbing
      // the loop that posts.
      const std::vector<Listener> snapshot = held->listeners;
      post_change(snapshot, *change);
    }
  }

 private:
  std::weak_ptr<StorageListeners> listeners_;
  store::RuntimeStorage runtime_;
  std::shared_ptr<store::ChangeSubscriber> subscriber_;
};

native_functions::SyncResult on(ScriptValueHost& host) {
  handles::Value event = host.argument(0);
  const std::optional<std::string> name = string_argument(host, event.get());
  if (!name || *name != "change") {
    return std::unexpected(argument_error("Storage.on", "event", host, event.get(), "one of \"change\""));
  }
  handles::Value function = host.argument(1);
  if (host.kind(function.get()) != ValueKind::Function) {
    return std::unexpected(argument_error("Storage.on", "listener", host, function.get(), "a function"));
  }
  JSContext* ctx = host.frame().ctx;
  // Asks for the record to be made, so the first listener of a runtime creates it. Null is left
  // for a context without state or registry.
  std::shared_ptr<StorageListeners> record = listeners_of(ctx, true);
  if (!record) return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, "Storage.on: no script context", {}});
  const std::uint32_t id = record->next_id++;
  record->listeners.push_back({id, host.callback_of(function.get())});
  // The exchange sets the flag and tells what it was, so only the first registration goes on to
  // start a pump and later ones just join the list.
  if (!std::exchange(record->pump_started, true)) {
    state::JsContextState* st = state::context_state(ctx);
    qel_core::reactive::ReactiveRuntime* runtime = st ? st->reactive : nullptr;
    if (runtime != nullptr && runtime->executor) {
      // The pump is no call of the script: it does not count as work in
      // flight, and it ends once the listener record is gone.
      (void)runtime->executor->insert_task(0, task::make_future(ChangePump(record, runtime_store(host))));
    }
  }
  // The script may keep the remove function as long as it likes. A strong reference would keep the
  // record alive with it, and the pump would then not see it expire; with a weak one, a late call
  // does nothing.
  std::weak_ptr<StorageListeners> weak = record;
  auto remove = host.make_function([weak, id](ScriptValueHost&) {
    std::shared_ptr<StorageListeners> held = weak.lock();
    if (!held) return;
    // Holds the removed listener until the list is whole again. Declared after `held`, it is
    // destroyed first, so the callback is released after the erase and while the record still
    // exists.
    std::vector<Listener> removed;
    // Matches by id, so a second call of the same remove function finds nothing and changes
    // nothing.
    auto gone = std::ranges::remove_if(held->listeners, [id](const Listener& l) { return l.id == id; });
    std::move(gone.begin(), gone.end(), std::back_inserter(removed));
    held->listeners.erase(gone.begin(), gone.end());
  });
  if (!remove) return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, remove.error(), {}});
  return std::move(*remove);
}

}  // namespace

library::ServiceObject storage_service() {
  using library::CallStyle;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::storage::Storage";
  service.object.name = "Storage";
  // The parameter lists follow the positions the bodies read with host.argument(), so the two have
  // to be changed together. `on` is the one plain entry: it returns its remove function directly,
  // not through a promise.
  service.object.functions = {
      library::deferred("getItem", CallStyle::Promise, {{"key"}}, get_item),
      library::deferred("setItem", CallStyle::Promise, {{"key"}, {"value"}}, set_item),
      library::deferred("removeItem", CallStyle::Promise, {{"key"}}, remove_item),
      library::deferred("keys", CallStyle::Promise, {}, keys),
      library::deferred("clear", CallStyle::Promise, {}, clear),
      library::plain("on", {{"event"}, {"listener"}}, on),
  };
  return service;
}

std::size_t listener_count(JSContext* ctx) {
  // Passes false so that counting does not create a record; a runtime without one counts as 0.
  std::shared_ptr<StorageListeners> record = listeners_of(ctx, false);
  return record ? record->listeners.size() : 0;
}

}  // namespace qel_js::services::storage
