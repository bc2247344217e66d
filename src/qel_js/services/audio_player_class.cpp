/*
 * Gives scripts a player object for one audio source. construct checks the arguments and the
 * grant, makes the shared player state, starts the core's driver task on it and wraps it in a
 * PlayerObject. Methods and accessors that work on an instance go through held_player, then pass
 * commands, seeks or settings to the core. Events travel the other way: on registers a listener
 * that posts a call record to the script callback. The object, the driver and the teardown hook
 * all refer to one player state, which dispose, the destructor or the teardown closes.
 */
#include "qel_js/services/audio_player_class.h"

#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/audio/player.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/executor/requests.h"
#include "qel_core/runtime/context.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/script_host.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"
#include "qel_js/services/sound_class.h"

namespace qel_js::services::audio_player_class {

namespace {

namespace core_audio = qel_core::audio;
namespace decode = qel_core::decode;
namespace task = qel_core::executor;
using binding_error::BindingError;
using native_functions::AsyncResult;
using native_functions::ClassMember;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using qel_core::element::ValueKind;
using qel_core::system::ServiceError;
using script_host::ScriptHost;
using value_host::ScriptValueHost;

constexpr std::string_view kClassName = "AudioPlayer";
constexpr size_t kMaxListeners = 64;
constexpr std::string_view kTooManyListeners = "a player takes at most {} listeners per event";
constexpr std::string_view kBadSeek = "`seek` takes a time of 0 seconds or more, not {}";
// The position of a name is cast to PlayerEvent and indexes the player's listener lists, so the
// order here must match that enum.
constexpr std::array<std::string_view, 5> kEvents = {"load", "progress", "buffer", "end", "error"};

// The player record, the volume and rate as the script gave them, and the
// runtime's teardown hook that closes the player (withdrawn with the
// object).
struct Held {
  // Null after dispose(); held_player turns that into the disposed error.
  core_audio::PlayerRef player;
  // Kept as double because the core's settings are float: 0.1 stored as a float would read back as
  // about 0.10000000149.
  double volume = 1;
  double rate = 1;
  qel_core::system::TeardownRegistration teardown;
};

// Owns the script object's hold on the player, behind a cell that tracks borrows so that a
// re-entrant call is refused instead of touching a Held in use.
class PlayerObject final : public native_functions::NativeObject {
 public:
  explicit PlayerObject(Held held) : cell_(std::move(held)) {}
  // A player still held when the object goes is closed.
  ~PlayerObject() override {
    // The PlayerRef is copied out, so the borrow ends before close_player runs; after dispose() it
    // is null and the close is skipped.
    if (core_audio::PlayerRef player = cell_.borrow()->player) core_audio::close_player(*player);
  }
  const NativeClass& native_class() const override { return audio_player_class(); }
  std::optional<std::string> dispose() override {
    if (cell_.is_borrowed()) return qel_core::system::used_reentrantly_error(kClassName).message;
    // Emptying the cell first means that members called from now on see a disposed player, and a
    // second dispose() finds null and succeeds without closing again.
    core_audio::PlayerRef player = std::exchange(cell_.borrow_mut()->player, nullptr);
    if (player) core_audio::close_player(*player);
    return std::nullopt;
  }
  borrow::BorrowCell<Held>& cell() { return cell_; }

 private:
  borrow::BorrowCell<Held> cell_;
};

BindingError binding(ServiceError error) { return results::to_binding_error(std::move(error)); }

// The `this`, re-entrancy and disposal checks of a member.
std::expected<std::shared_ptr<PlayerObject>, BindingError> held_player(ScriptValueHost& host, std::string_view member) {
  // A `this` that is another kind of native object casts to null as well, so a method borrowed
  // onto a foreign object ends in the illegal-invocation error.
  auto object = std::dynamic_pointer_cast<PlayerObject>(host.native_object_of(host.frame().this_value));
  if (!object) {
    return std::unexpected(
        binding(qel_core::system::illegal_invocation_error(fmt::format("{}.{}", kClassName, member), kClassName)));
  }
  // Tested before the borrow() below, which must not overlap a mutable borrow; set holds one while
  // it applies settings.
  if (object->cell().is_borrowed_mut()) {
    return std::unexpected(binding(qel_core::system::used_reentrantly_error(kClassName)));
  }
  if (!object->cell().borrow()->player) {
    std::optional<ServiceError> disposed;
    qel_core::system::disposed_error_into(disposed, kClassName);
    return std::unexpected(binding(std::move(*disposed)));
  }
  return object;
}

// Arguments are checked first, then the grant for this source, and only then is a player made, so
// a refused call starts no driver and registers no hook.
SyncResult construct(ScriptValueHost& host) {
  handles::Value src = host.argument(0);
  if (host.kind(src.get()) != ValueKind::String) {
    return std::unexpected(service_calls::invalid_argument("new AudioPlayer", "src",
                                                           service_calls::expected(host, "a string", src.get())));
  }
  const std::string text = host.as_string(src.get()).value_or(std::string());
  handles::Value options = host.argument(1);
  auto levels = sound_class::play_levels(host, options.get(), "new AudioPlayer", true);
  if (!levels) return std::unexpected(binding(std::move(levels.error())));
  ScriptHost values(host);
  qel_core::access::SharedGrants grants = values.service_context().capabilities;
  // The service context may carry no grants of its own; the current runtime context's are used
  // then.
  if (!grants) grants = qel_core::runtime::current_context().grants;
  if (std::optional<ServiceError> refused = core_audio::check_sound_grant(*grants, text)) {
    return std::unexpected(binding(std::move(*refused)));
  }
  auto player = std::make_shared<core_audio::AudioPlayerState>(text);
  // Set before the driver task is inserted, so that it starts from the script's levels and not the
  // defaults.
  player->settings = task::PlayerSettings{levels->volume, levels->rate, levels->looped};
  // The driver opens the player on the platform and applies its reports.
  task::current_executor()->insert_task(task::kCoreOwnerTag, core_audio::drive_player(player));
  // Holds the player weakly: the hook neither keeps it alive nor closes one that is already gone.
  // The registration moves into Held, which ties it to the object.
  qel_core::system::TeardownRegistration teardown =
      service_calls::on_runtime_teardown(host, [weak = std::weak_ptr<core_audio::AudioPlayerState>(player)] {
        if (core_audio::PlayerRef held = weak.lock()) core_audio::close_player(*held);
      });
  auto wrapped = host.wrap_constructed(
      std::make_shared<PlayerObject>(Held{player, levels->volume_f64, levels->rate_f64, std::move(teardown)}));
  if (!wrapped) return std::unexpected(BindingError{binding_error::ErrorClass::Error, wrapped.error(), {}});
  return std::move(*wrapped);
}

AsyncResult available(ScriptValueHost&) {
  return results::adapt(results::BooleanQuery(task::query_core()), results::bool_value);
}

// The value a listener of the event receives.
results::Converted payload_value(ScriptValueHost& host, core_audio::PlayerEvent event,
                                 const core_audio::PlayerEventPayload& payload) {
  handles::Value object(host.frame().ctx, JS_NewObject(host.frame().ctx));
  JSContext* ctx = host.frame().ctx;
  // JS_SetPropertyStr takes ownership of value even when it fails, so nothing is freed here; a
  // negative result means a pending exception.
  auto set = [&](const char* name, JSValue value) { return JS_SetPropertyStr(ctx, object.get(), name, value) >= 0; };
  bool ok = true;
  switch (event) {
    case core_audio::PlayerEvent::Load: ok = set("duration", JS_NewFloat64(ctx, payload.duration)); break;
    case core_audio::PlayerEvent::Progress:
      ok = set("currentTime", JS_NewFloat64(ctx, payload.current_time)) &&
           set("duration", JS_NewFloat64(ctx, payload.duration));
      break;
    case core_audio::PlayerEvent::Buffer: ok = set("buffering", JS_NewBool(ctx, payload.buffering)); break;
    // End carries no data; the listener made in on skips this call for it and passes no argument
    // at all.
    case core_audio::PlayerEvent::End: return host.make_undefined();
    case core_audio::PlayerEvent::Error:
      ok = set("code", JS_NewString(ctx, payload.code.c_str())) && set("message", JS_NewString(ctx, payload.message.c_str()));
      break;
  }
  if (!ok) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, "a listener's value"));
  return object;
}

// Returns the function that removes the listener. Arguments are checked before the object, so a
// bad event name is reported even on a disposed player.
SyncResult on(ScriptValueHost& host) {
  ScriptHost values(host);
  handles::Value event = host.argument(0);
  auto which = decode::enumeration({values, ScriptHost::handle_of(event.get())}, kEvents);
  if (!which) return std::unexpected(service_calls::invalid_argument("AudioPlayer.on", "event", which.error()));
  handles::Value listener = host.argument(1);
  if (host.kind(listener.get()) != ValueKind::Function) {
    return std::unexpected(service_calls::invalid_argument(
        "AudioPlayer.on", "listener", service_calls::expected(host, "a function", listener.get())));
  }
  auto object = held_player(host, "on");
  if (!object) return std::unexpected(std::move(object.error()));
  core_audio::PlayerRef player = object.value()->cell().borrow()->player;
  const auto kind = static_cast<core_audio::PlayerEvent>(*which);
  // Stays empty when the player is already closed, for instance by runtime teardown: nothing is
  // registered and the returned function does nothing.
  std::optional<uint32_t> id;
  if (!player->closed) {
    // Tested before adding, so the 64th listener of an event is accepted and the 65th gets the
    // quota error.
    if (player->listeners[*which].size() >= kMaxListeners) {
      ServiceError error = qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                         fmt::format(fmt::runtime(kTooManyListeners), kMaxListeners));
      qel_core::system::set_error_prop(error, "code", std::string(qel_core::system::kQuotaExceededCode));
      return std::unexpected(binding(std::move(error)));
    }
    callbacks::CallTargetRef target = host.callback_of(listener.get());
    id = core_audio::add_listener(
        *player, kind,
        std::make_shared<std::function<void(core_audio::PlayerEventPayload)>>(
            [target, kind](core_audio::PlayerEventPayload payload) {
              callbacks::CallRecord record;
              record.target = target;
              // The script value is built only when this is called with a host, not when the core
              // reports the event, which is why the closure owns the payload.
              record.arguments = [kind, payload = std::move(payload)](
                                     ScriptValueHost& h) -> std::expected<std::vector<handles::Value>, std::string> {
                std::vector<handles::Value> arguments;
                if (kind == core_audio::PlayerEvent::End) return arguments;
                auto value = payload_value(h, kind, payload);
                if (!value) return std::unexpected(value.error().message);
                arguments.push_back(std::move(*value));
                return arguments;
              };
              target->post(std::move(record));
            }));
  }
  // Weak, so a script that keeps the unsubscribe function does not keep the player alive.
  std::weak_ptr<core_audio::AudioPlayerState> weak = player;
  auto made = host.make_function([weak, kind, id](ScriptValueHost&) {
    if (id) core_audio::remove_listener(weak, kind, *id);
  });
  if (!made) return std::unexpected(BindingError{binding_error::ErrorClass::Error, made.error(), {}});
  return std::move(*made);
}

// A promise of `play`: settled when the platform reports the player
// playing, failed, or closed.
struct PlayWork {
  std::shared_ptr<core_audio::PlayWaiter> waiter;
  std::optional<std::expected<void, ServiceError>> poll(const task::Waker& waker) {
    if (waiter->result) return *waiter->result;
    waiter->waker = waker;
    return std::nullopt;
  }
};

// The play request goes to the core during the call itself; the promise only watches the waiter
// that it returns.
AsyncResult play(ScriptValueHost& host) {
  auto object = held_player(host, "play");
  if (!object) return std::unexpected(std::move(object.error()));
  core_audio::PlayerRef player = object.value()->cell().borrow()->player;
  return results::adapt(PlayWork{core_audio::play(*player)}, results::nothing_value);
}

SyncResult action(ScriptValueHost& host, std::string_view member, uint32_t word) {
  auto object = held_player(host, member);
  if (!object) return std::unexpected(std::move(object.error()));
  core_audio::send_command(*object.value()->cell().borrow()->player, core_audio::PlayerCommand{0, word});
  return host.make_undefined();
}
SyncResult preload(ScriptValueHost& host) { return action(host, "preload", core_audio::kPreloadWord); }
SyncResult pause(ScriptValueHost& host) { return action(host, "pause", core_audio::kPauseWord); }

// The script's double becomes whole seconds and nanoseconds: 2.5 gives 2 s and 500,000,000 ns.
SyncResult seek(ScriptValueHost& host) {
  handles::Value value = host.argument(0);
  if (host.kind(value.get()) != ValueKind::Number) {
    return std::unexpected(service_calls::invalid_argument("AudioPlayer.seek", "seconds",
                                                           service_calls::expected(host, "a number", value.get())));
  }
  const double seconds = host.as_number(value.get()).value_or(0);
  // Written as negated comparisons so that NaN fails too. The upper bound is 2^64: from there on
  // the cast to uint64_t would be undefined.
  if (!(seconds >= 0) || !(seconds < 18446744073709551616.0)) {
    return std::unexpected(binding(qel_core::system::plain_error(
        qel_core::system::ErrorKind::RangeError,
        fmt::format(fmt::runtime(kBadSeek), std::isnan(seconds) ? "NaN" : std::isinf(seconds) ? (seconds > 0 ? "Infinity" : "-Infinity") : fmt::format("{}", seconds)))));
  }
  auto object = held_player(host, "seek");
  if (!object) return std::unexpected(std::move(object.error()));
  double whole = std::floor(seconds);
  uint64_t secs = static_cast<uint64_t>(whole);
  auto nanos = static_cast<uint64_t>(std::llround((seconds - whole) * 1e9));
  // Rounding can reach a full second: 1.9999999999 gives 1 s and 1,000,000,000 ns, carried to 2 s
  // and 0. The increment cannot overflow, because doubles of 2^53 or more have no fraction.
  if (nanos >= 1'000'000'000) {
    ++secs;
    nanos -= 1'000'000'000;
  }
  core_audio::seek(*object.value()->cell().borrow()->player,
                   qel_core::records::Duration{secs, static_cast<uint32_t>(nanos)});
  return host.make_undefined();
}

// The values index kCalls in set, so both keep the same order.
enum class Setting : uint8_t { Volume, Rate, Loop };

// One body for the three setters: the type check, the range check for numbers, then the object, so
// a rejected value changes nothing.
SyncResult set(ScriptValueHost& host, Setting which) {
  static constexpr std::array<std::string_view, 3> kCalls = {"AudioPlayer.volume", "AudioPlayer.rate",
                                                             "AudioPlayer.loop"};
  const std::string_view call = kCalls[static_cast<size_t>(which)];
  handles::Value value = host.argument(0);
  const ValueKind wanted = which == Setting::Loop ? ValueKind::Boolean : ValueKind::Number;
  if (host.kind(value.get()) != wanted) {
    return std::unexpected(service_calls::invalid_argument(
        call, "value",
        service_calls::expected(host, which == Setting::Loop ? "a boolean" : "a number", value.get())));
  }
  double number = 0;
  if (which != Setting::Loop) {
    number = host.as_number(value.get()).value_or(0);
    auto bad = which == Setting::Volume ? sound_class::check_level("volume", number, 0.0f, 1.0f)
                                        : sound_class::check_level("rate", number, 0.5f, 2.0f);
    if (bad) return std::unexpected(binding(std::move(*bad)));
  }
  // Cuts `AudioPlayer.rate` to `rate`, as held_player adds the class name itself.
  auto object = held_player(host, call.substr(call.find('.') + 1));
  if (!object) return std::unexpected(std::move(object.error()));
  auto held = object.value()->cell().borrow_mut();
  // A copy of all three settings, so that changing one sends the other two on unchanged.
  task::PlayerSettings settings = held->player->settings;
  switch (which) {
    case Setting::Volume:
      held->volume = number;
      settings.volume = static_cast<float>(number);
      break;
    case Setting::Rate:
      held->rate = number;
      settings.rate = static_cast<float>(number);
      break;
    case Setting::Loop: settings.looped = host.as_bool(value.get()).value_or(false); break;
  }
  core_audio::set_settings(*held->player, settings);
  return host.make_undefined();
}

// volume and rate come from Held with the script's precision; the rest is read from the live
// player state.
SyncResult get(ScriptValueHost& host, std::string_view name) {
  auto object = held_player(host, name);
  if (!object) return std::unexpected(std::move(object.error()));
  auto held = object.value()->cell().borrow();
  const core_audio::AudioPlayerState& player = *held->player;
  if (name == "volume") return host.make_number(held->volume);
  if (name == "rate") return host.make_number(held->rate);
  if (name == "loop") return host.make_bool(player.settings.looped);
  if (name == "currentTime") return host.make_number(player.position.as_secs_f64());
  if (name == "duration") return host.make_number(player.duration_seconds());
  // Reached for `state`, and for any name not matched above, so a new getter needs its own branch
  // before this.
  auto text = host.make_string(core_audio::state_name(player.state));
  if (!text) return std::unexpected(BindingError{binding_error::ErrorClass::Error, text.error(), {}});
  return std::move(*text);
}

ClassMember member(MemberKind kind, std::string name, int32_t arity, native_functions::SyncBody sync,
                   native_functions::AsyncBody async = {}) {
  ClassMember out;
  out.name = std::move(name);
  out.kind = kind;
  out.arity = arity;
  out.sync = std::move(sync);
  out.async = std::move(async);
  return out;
}

}  // namespace

const NativeClass& audio_player_class() {
  // Built on the first call and shared from then on, so the reference that native_class() returns
  // stays valid.
  static const NativeClass cls = [] {
    NativeClass built;
    built.name = std::string(kClassName);
    built.type_name = "qel_core::runtime::audio::AudioPlayer";
    // Hashes type_name, so it must follow that assignment; changing the type name changes the
    // identity.
    built.identity = qel_core::reactive::detail::fnv1a_128(built.type_name);
    built.members = {member(MemberKind::Constructor, "AudioPlayer", 2, construct),
                     member(MemberKind::Static, "available", 0, {}, available),
                     member(MemberKind::Method, "on", 2, on),
                     member(MemberKind::Method, "play", 0, {}, play),
                     member(MemberKind::Method, "preload", 0, preload),
                     member(MemberKind::Method, "pause", 0, pause),
                     member(MemberKind::Method, "seek", 1, seek)};
    const std::pair<const char*, Setting> settings[] = {
        {"volume", Setting::Volume}, {"rate", Setting::Rate}, {"loop", Setting::Loop}};
    for (auto [name, which] : settings) {
      std::string key = name;
      // key is captured by value because the getter outlives this loop; get receives it as a
      // string_view only for the call.
      built.members.push_back(member(MemberKind::Getter, name, 0, [key](ScriptValueHost& h) { return get(h, key); }));
      built.members.push_back(member(MemberKind::Setter, name, 1, [which](ScriptValueHost& h) { return set(h, which); }));
    }
    for (const char* name : {"currentTime", "duration", "state"}) {
      std::string key = name;
      built.members.push_back(member(MemberKind::Getter, name, 0, [key](ScriptValueHost& h) { return get(h, key); }));
    }
    return built;
  }();
  return cls;
}

}  // namespace qel_js::services::audio_player_class
