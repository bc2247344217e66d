/*
 * Gives script the members that ask the core for notification work, and delivers presses back to
 * script listeners. Members that take arguments check the types at the call; the promise members
 * leave grants and values to a first function of the asked work, and a second one builds the task
 * record. Presses travel the other way: a pump started by `on` requests one at a time and posts it
 * to the listeners in the shared `PressListeners` record, or keeps it there while nobody listens.
 * The pump holds the record and the executor weakly and stops when it needs one and finds it gone.
 */
#include "qel_js/services/notifications.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/asset_path.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/context/state.h"
#include "qel_js/services/asked.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::notifications {
namespace {

namespace task = qel_core::executor;
using asked::Asked;
using binding_error::BindingError;
using results::Converted;
using service_calls::ScriptValueHost;
using Kind = task::TaskRecord::Kind;
using value_host::ValueKind;

// Used for values of the right type that are out of bounds, such as an empty title or a badge of
// -1; wrong types are reported through `invalid_argument` instead.
ServiceError range_error(std::string message) {
  ServiceError error{std::move(message)};
  error.error_class = task::ServiceErrorClass::RangeError;
  return error;
}

// Empty means allowed. The asked functions can return the error as it is, while `on` has to
// convert it to a `BindingError` because it answers directly.
std::optional<ServiceError> refusal(const qel_core::access::SharedGrants& grants) {
  if (qel_core::access::notifications_granted(*grants)) return std::nullopt;
  return qel_core::system::access_denied_error(kNotGranted, kGrant);
}

task::TaskRecord notification_record(task::NotificationTask request) {
  return asked::record_of(Kind::Notification, std::move(request));
}

// What `show` read at the call.
struct ShowOptions {
  std::string id;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
  std::optional<bool> silent;
};

// Checks shape and types only: an empty `id` passes here and is refused later by the work in
// `show`. Properties are read in the order id, title, body, silent, sound, and the first bad one
// decides the message.
std::expected<ShowOptions, BindingError> show_options(ScriptValueHost& host) {
  auto fail = [](std::string detail) {
    return std::unexpected(service_calls::invalid_argument("Notifications.show", "options", detail));
  };
  handles::Value options = host.argument(0);
  if (host.kind(options.get()) != ValueKind::Object) {
    return fail(service_calls::expected(host, "an object", options.get()));
  }
  auto keys = host.own_keys(options.get());
  if (!keys) return fail(keys.error());
  // Runs before any property is read, so a misspelled optional field such as `sounds` is reported
  // instead of being silently ignored. A new option has to be added to this list as well as read
  // below.
  for (const std::string& key : *keys) {
    if (key != "id" && key != "body" && key != "title" && key != "sound" && key != "silent") {
      return fail(fmt::format("unknown field `{}`", key));
    }
  }
  ShowOptions out;
  // A text field: required ones must be there, optional ones may be absent.
  auto text = [&](std::string_view name, bool required) -> std::expected<std::optional<std::string>, std::string> {
    auto value = host.property(options.get(), name);
    if (!value) return std::unexpected(value.error());
    // An absent `body` gives an empty optional, but a `body` of 5 is an error even though the
    // field is optional.
    if (service_calls::absent(host, value->get())) {
      if (required) return std::unexpected(fmt::format("`{}` is missing", name));
      return std::optional<std::string>{};
    }
    if (host.kind(value->get()) != ValueKind::String) {
      return std::unexpected(fmt::format("`{}`: {}", name, service_calls::expected(host, "a string", value->get())));
    }
    return host.as_string(value->get());
  };
  auto id = text("id", true);
  if (!id) return fail(id.error());
  auto title = text("title", true);
  if (!title) return fail(title.error());
  auto body = text("body", false);
  if (!body) return fail(body.error());
  auto silent = host.property(options.get(), "silent");
  if (!silent) return fail(silent.error());
  if (!service_calls::absent(host, silent->get())) {
    // Nothing is converted: 1 or "true" is refused. A field left out keeps `out.silent` empty, and
    // `show` chooses the default.
    if (host.kind(silent->get()) != ValueKind::Boolean) {
      return fail("`silent`: " + service_calls::expected(host, "a boolean", silent->get()));
    }
    out.silent = host.as_bool(silent->get());
  }
  auto sound = text("sound", false);
  if (!sound) return fail(sound.error());
  out.id = std::move(**id);
  out.title = std::move(**title);
  out.body = std::move(*body);
  out.sound = std::move(*sound);
  return out;
}

// Calls each listener with its own {id}.
void post_press(const std::vector<PressListeners::Listener>& listeners, const std::string& id) {
  // Each call record builds an event object of its own, so a listener that changes its event does
  // not affect what the next one receives.
  for (const PressListeners::Listener& listener : listeners) {
    callbacks::CallRecord record;
    record.target = listener.target;
    // Captures `id` by value because the arguments are built when the call gets its host, which
    // may be after this function has returned and the caller's string is gone.
    record.arguments = [id](ScriptValueHost& host) -> std::expected<std::vector<handles::Value>, std::string> {
      auto event = host.make_object();
      if (!event) return std::unexpected(event.error());
      auto text = host.make_string(id);
      if (!text) return std::unexpected(text.error());
      if (auto set = host.set_property(event->get(), "id", std::move(*text)); !set) return std::unexpected(set.error());
      std::vector<handles::Value> arguments;
      arguments.push_back(std::move(*event));
      return arguments;
    };
    listener.target->post(std::move(record));
  }
}

// The press pump: asks the core for the next press, hands it to the
// listeners (or keeps it for the next `on`), and asks again, for as long
// as the record lives.
class PressPump {
 public:
  PressPump(std::weak_ptr<PressListeners> record, std::weak_ptr<task::TaskExecutor> executor)
      : record_(std::move(record)), executor_(std::move(executor)) {}

  // `slot_` stands for the request in progress: while it is set, no second one is sent. After a
  // press the loop goes round and asks again before it returns, since without an outstanding
  // request nothing would wake the pump. Pending keeps the pump waiting on its reply; Ready ends
  // it for good.
  task::Poll operator()(const task::Waker& waker) {
    for (;;) {
      if (!slot_) {
        // Looked at before a new request is made, so the core is not asked for a press that no
        // record could take.
        if (record_.expired()) return task::Poll::Ready;
        std::shared_ptr<task::TaskExecutor> executor = executor_.lock();
        if (!executor) return task::Poll::Ready;
        slot_ = task::make_reply<std::string>();
        executor->enqueue_and_notify(notification_record({task::NotificationNextActivation{slot_}}));
      }
      std::optional<std::string> pressed = task::await_reply(slot_, waker);
      if (!pressed) return task::Poll::Pending;
      // Locked afresh because the record may have gone while the request was waiting; the press is
      // then dropped.
      std::shared_ptr<PressListeners> record = record_.lock();
      if (!record) return task::Poll::Ready;
      if (record->listeners.empty()) {
        // Kept in order of arrival until a listener registers.
        record->pending.push_back(std::move(*pressed));
      } else {
        // A copy, so the walk through the listeners is not disturbed if the record's own list
        // changes meanwhile.
        const std::vector<PressListeners::Listener> listeners = record->listeners;
        post_press(listeners, *pressed);
      }
    }
  }

 private:
  std::weak_ptr<PressListeners> record_;
  std::weak_ptr<task::TaskExecutor> executor_;
  task::ReplyRef<std::string> slot_;
};

// The one member that answers synchronously, so its failures throw at the call. Event, listener
// and grant are checked in this order, and the record is not touched until all three have passed.
native_functions::SyncResult on(ScriptValueHost& host) {
  handles::Value event = host.argument(0);
  // A value that is no string leaves the name empty, and an empty optional is unequal to "press",
  // so a wrong type and a wrong name end in the same message.
  const std::optional<std::string> name =
      host.kind(event.get()) == ValueKind::String ? host.as_string(event.get()) : std::nullopt;
  if (name != "press") {
    return std::unexpected(service_calls::invalid_argument(
        "Notifications.on", "event", service_calls::expected(host, "one of \"press\"", event.get())));
  }
  handles::Value function = host.argument(1);
  if (host.kind(function.get()) != ValueKind::Function) {
    return std::unexpected(service_calls::invalid_argument(
        "Notifications.on", "listener", service_calls::expected(host, "a function", function.get())));
  }
  if (auto refused = refusal(service_calls::grants_of(host))) return std::unexpected(results::to_binding_error(*refused));
  std::shared_ptr<qel_core::element::ServiceRegistry> registry = service_calls::registry_of(host);
  if (!registry) return std::unexpected(BindingError{binding_error::ErrorClass::Error, "Notifications.on: no runtime", {}});
  std::shared_ptr<PressListeners> record =
      registry->service_of<PressListeners>();
  PressListeners::Listener listener{record->next_id++, host.callback_of(function.get())};
  // The presses kept so far go to this listener alone, and the exchange empties the store so that
  // none is delivered twice. With "a" and "b" waiting, the first `on` posts "a" and then "b"; a
  // second `on` right after it finds nothing.
  const std::deque<std::string> pending = std::exchange(record->pending, {});
  for (const std::string& id : pending) post_press({listener}, id);
  // The removal function finds the entry by this number and not by its position, because positions
  // shift when an earlier listener is removed.
  const std::uint32_t id = listener.id;
  record->listeners.push_back(std::move(listener));
  // The exchange sets the flag and reads its old value in one step, so later calls on the same
  // record skip this block. One pump serves all listeners; a second would send requests of its own
  // beside it.
  if (!std::exchange(record->pump_started, true)) {
    state::JsContextState* context = state::context_state(host.frame().ctx);
    qel_core::reactive::ReactiveRuntime* runtime = context ? context->reactive : nullptr;
    if (runtime != nullptr && runtime->executor) {
      (void)runtime->executor->insert_task(0, task::make_future(PressPump(record, runtime->executor)));
    }
  }
  // Weak, so a script that keeps the removal function does not keep the record alive with it,
  // which would also keep the pump going.
  std::weak_ptr<PressListeners> weak = record;
  auto remove = host.make_function([weak, id, done = false](ScriptValueHost&) mutable {
    // A repeated call ends here, and a call after the record is gone ends at the lock below;
    // neither is an error.
    if (std::exchange(done, true)) return;
    std::shared_ptr<PressListeners> held = weak.lock();
    if (!held) return;
    std::vector<PressListeners::Listener> removed;
    auto gone = std::ranges::remove_if(held->listeners, [id](const auto& l) { return l.id == id; });
    std::move(gone.begin(), gone.end(), std::back_inserter(removed));
    held->listeners.erase(gone.begin(), gone.end());
  });
  if (!remove) return std::unexpected(BindingError{binding_error::ErrorClass::TypeError, remove.error(), {}});
  return std::move(*remove);
}

Converted permission_value(ScriptValueHost& host, std::uint8_t state) {
  auto text = host.make_string(permission_text(state));
  if (!text) return std::unexpected(ServiceError{text.error()});
  return std::move(*text);
}

// Serves both permission members, which differ only in the `prompt` flag carried in the record. A
// missing grant rejects the promise before a record is built; it is not reported as "denied",
// which is the text for state 2 of a reply.
native_functions::AsyncResult permission_member(ScriptValueHost& host, bool prompt) {
  using Work = Asked<std::uint8_t, std::uint8_t>;
  qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  return results::adapt(Work(
                            [grants]() -> std::optional<Work::Outcome> {
                              if (auto refused = refusal(grants)) return std::unexpected(std::move(*refused));
                              return std::nullopt;
                            },
                            [prompt](task::ReplyRef<std::uint8_t> reply) {
                              return notification_record({task::NotificationPermission{std::move(reply), prompt}});
                            },
                            [](std::uint8_t state) -> Work::Outcome { return state; }),
                        permission_value);
}

// Type errors reject before any work exists. The grant, the empty texts and the sound are checked
// inside the work.
native_functions::AsyncResult show(ScriptValueHost& host) {
  std::expected<ShowOptions, BindingError> options = show_options(host);
  if (!options) return std::unexpected(std::move(options.error()));
  using Work = Asked<bool, bool>;
  qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  // Shared by two separate closures: the first fills it once its checks have passed, the second
  // moves it into the record. The order is therefore fixed, and the second may run only once,
  // since it leaves the content moved from.
  auto content = std::make_shared<qel_core::records::Notification>();
  return results::adapt(
      Work(
          [grants, options = std::move(*options), content]() -> std::optional<Work::Outcome> {
            // The grant comes first, so without it even a call with an empty title is answered
            // with the access error.
            if (auto refused = refusal(grants)) return std::unexpected(std::move(*refused));
            if (options.id.empty() || options.title.empty()) return std::unexpected(range_error(kEmptyIdOrTitle));
            if (options.sound) {
              auto sound = sound_path(*options.sound);
              if (!sound) return std::unexpected(std::move(sound.error()));
              // May still be an empty optional: a sound of "asset:" names no path and counts as no
              // sound rather than as an error.
              content->sound = std::move(*sound);
            }
            content->id = options.id;
            content->title = options.title;
            // After this the record no longer tells a missing `body` from an empty one, nor a
            // missing `silent` from false.
            content->body = options.body.value_or("");
            content->silent = options.silent.value_or(false);
            return std::nullopt;
          },
          [content](task::ReplyRef<bool> reply) {
            return notification_record({task::NotificationShow{std::move(*content), std::move(reply)}});
          },
          [](bool shown) -> Work::Outcome { return shown; }),
      results::bool_value);
}

// Only the type of `id` is checked, so an empty string, which `show` refuses, is passed on. The
// record carries no reply slot, so the promise cannot say whether a notification with that id
// existed.
native_functions::AsyncResult close(ScriptValueHost& host) {
  handles::Value id = host.argument(0);
  if (host.kind(id.get()) != ValueKind::String) {
    return std::unexpected(
        service_calls::invalid_argument("Notifications.close", "id", service_calls::expected(host, "a string", id.get())));
  }
  qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  return results::adapt(asked::Sent([grants] { return refusal(grants); },
                                    [text = host.as_string(id.get()).value_or("")] {
                                      return notification_record({task::NotificationClose{text}});
                                    }),
                        results::nothing_value);
}

native_functions::AsyncResult close_all(ScriptValueHost& host) {
  qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  return results::adapt(asked::Sent([grants] { return refusal(grants); },
                                    [] { return notification_record({task::NotificationCloseAll{}}); }),
                        results::nothing_value);
}

// Text, NaN and infinity are refused at the call as wrong arguments. Finite numbers such as -1 or
// 1.5 get through and are rejected with a RangeError by `badge_count`, after the grant check.
native_functions::AsyncResult set_badge(ScriptValueHost& host) {
  handles::Value count = host.argument(0);
  const std::optional<double> number = host.kind(count.get()) == ValueKind::Number ? host.as_number(count.get()) : std::nullopt;
  if (!number || !std::isfinite(*number)) {
    return std::unexpected(service_calls::invalid_argument("Notifications.setBadge", "count",
                                                           service_calls::expected(host, "a number", count.get())));
  }
  qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  // Carries the converted count from the checking function to the one that builds the record; the
  // 0 is overwritten before it is read.
  auto badge = std::make_shared<std::uint32_t>(0);
  return results::adapt(asked::Sent(
                            [grants, value = *number, badge]() -> std::optional<ServiceError> {
                              if (auto refused = refusal(grants)) return refused;
                              std::expected<std::uint32_t, ServiceError> whole = badge_count(value);
                              if (!whole) return std::move(whole.error());
                              *badge = *whole;
                              return std::nullopt;
                            },
                            [badge] { return notification_record({task::NotificationBadge{*badge}}); }),
                        results::nothing_value);
}

}  // namespace

std::string_view permission_text(std::uint8_t state) {
  switch (state) {
    case 0: return "default";
    case 1: return "granted";
    case 2: return "denied";
    // Any state above 2 ends here, so an unknown number still gives the script a text instead of
    // failing the call.
    default: return "unavailable";
  }
}

std::expected<std::optional<std::string>, ServiceError> sound_path(std::string_view sound) {
  const bool asset = sound.starts_with("asset:");
  auto refused = [&] { return std::unexpected(range_error(fmt::format(fmt::runtime(kNotAnAsset), sound))); };
  if ((sound.find("://") != std::string_view::npos && !asset) || sound.starts_with("data:")) return refused();
  std::string_view path = asset ? sound.substr(6) : sound;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return std::optional<std::string>{};
  // A path that could name anything outside the assets is no asset.
  if (!qel_core::access::check_relative_path(path)) return refused();
  return std::optional<std::string>{std::string(path)};
}

std::expected<std::uint32_t, ServiceError> badge_count(double count) {
  // NaN fails the first comparison and infinity the second. The upper bound is the largest 32-bit
  // unsigned value, and it has to be tested before the cast, because converting a double that does
  // not fit is undefined in C++. 3.0 gives 3, while 3.5 differs from its floor and is refused.
  if (count >= 0 && count <= 4'294'967'295.0 && std::floor(count) == count) return static_cast<std::uint32_t>(count);
  return std::unexpected(range_error(fmt::format(fmt::runtime(kBadCount), count)));
}

library::ServiceObject notifications_service() {
  using library::CallStyle;
  constexpr CallStyle kPromise = CallStyle::Promise;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::notifications::Notifications";
  service.object.name = "Notifications";
  // The parameter lists also set each member's `length`: 2 for `on`, 1 for `show`, `close` and
  // `setBadge`, 0 for the rest. `on` is listed as plain because it returns the removal function
  // itself, not a promise of it.
  service.object.functions = {
      library::deferred("permission", kPromise, {}, [](ScriptValueHost& host) { return permission_member(host, false); }),
      library::deferred("requestPermission", kPromise, {},
                        [](ScriptValueHost& host) { return permission_member(host, true); }),
      library::deferred("show", kPromise, {{"options"}}, show),
      library::deferred("close", kPromise, {{"id"}}, close),
      library::deferred("closeAll", kPromise, {}, close_all),
      library::deferred("setBadge", kPromise, {{"count"}}, set_badge),
      library::plain("on", {{"event"}, {"listener"}}, on),
  };
  return service;
}

}  // namespace qel_js::services::notifications
