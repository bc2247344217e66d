/*
 * Runs the script's sound calls against the core's loader and executor: a load checks the grants,
 * polls the core's load and wraps the filled cell in a script object, whose members send Play and
 * Stop commands by the sound's id. The SoundCell is the state shared by the running load, the
 * script object and the teardown hook, which reaches it weakly. Instance members pass through
 * held_sound before they touch the cell. They must then still test its data, because a teardown
 * empties the cell while the object stays undisposed.
 */
#include "qel_js/services/sound_class.h"

#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/audio/player.h"
#include "qel_core/audio/sound_load.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/executor/requests.h"
#include "qel_core/runtime/context.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/script_host.h"
#include "qel_js/protocol/style.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::sound_class {

namespace {

namespace core_audio = qel_core::audio;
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

constexpr std::string_view kClassName = "Sound";

// What a load fills and its object holds: the loaded sound, until the
// runtime's teardown lets go of it. The teardown also cancels a load still
// running (its waker is kept here to reach it), and the load's object
// then never comes.
struct SoundCell {
  // Null until the load succeeds, and null again after the teardown.
  task::SoundDataRef data;
  // Not cleared once set, so a poll after the teardown fails even when no waker was stored for the
  // hook to call.
  bool torn_down = false;
  std::optional<task::Waker> load_waker;
  qel_core::system::TeardownRegistration teardown;
};

// The runtime's teardown hook of a cell: the sound goes (an Unload when it
// was the last reference) and a running load is woken to cancel itself.
void clear_sound_cell(SoundCell& cell) {
  // Set before the wake below: the poll that follows looks at this flag first and would otherwise
  // go on waiting for the platform.
  cell.torn_down = true;
  // Moved into a local so the cell already reads as empty when this reference is dropped, at the
  // end of the function and after the wake.
  task::SoundDataRef released = std::move(cell.data);
  if (std::optional<task::Waker> waker = std::exchange(cell.load_waker, std::nullopt)) waker->wake();
}

// The native object behind a script's `Sound`. It can be empty in two ways: dispose() nulls the
// pointer to the cell, after which members throw, while a teardown empties the cell itself, after
// which they succeed without effect.
class SoundObject final : public native_functions::NativeObject {
 public:
  explicit SoundObject(std::shared_ptr<SoundCell> cell) : cell_(std::move(cell)) {}
  const NativeClass& native_class() const override { return sound_class(); }
  std::optional<std::string> dispose() override {
    // Replacing the pointer while a borrow of it is out would change it under the borrower, so the
    // call answers with the error's text instead.
    if (cell_.is_borrowed()) return qel_core::system::used_reentrantly_error(kClassName).message;
    // held_sound reads the null pointer as "disposed". A second dispose() replaces null with null
    // and succeeds too.
    cell_.replace(nullptr);
    return std::nullopt;
  }
  borrow::BorrowCell<std::shared_ptr<SoundCell>>& cell() { return cell_; }

 private:
  borrow::BorrowCell<std::shared_ptr<SoundCell>> cell_;
};

// The `this`, re-entrancy and disposal checks of a member.
std::expected<std::shared_ptr<SoundCell>, BindingError> held_sound(ScriptValueHost& host, std::string_view member) {
  // Null for a `this` that is no native object as well as for a native object of another class;
  // both get the same "Illegal invocation" error.
  auto object = std::dynamic_pointer_cast<SoundObject>(host.native_object_of(host.frame().this_value));
  if (!object) {
    return std::unexpected(results::to_binding_error(
        qel_core::system::illegal_invocation_error(fmt::format("{}.{}", kClassName, member), kClassName)));
  }
  // Reading is barred only by a mutable borrow, whereas dispose() above gives way to a shared one
  // too.
  if (object->cell().is_borrowed_mut()) {
    return std::unexpected(results::to_binding_error(qel_core::system::used_reentrantly_error(kClassName)));
  }
  // Copies the shared_ptr, so the caller's cell stays alive after the borrow has ended, even if
  // the object is disposed meanwhile.
  std::shared_ptr<SoundCell> cell = *object->cell().borrow();
  if (!cell) {
    std::optional<ServiceError> disposed;
    qel_core::system::disposed_error_into(disposed, kClassName);
    return std::unexpected(results::to_binding_error(std::move(*disposed)));
  }
  return cell;
}

// Queues the command on the executor of the core that loaded the sound; a
// gone core drops it.
void send_sound_command(const task::SoundData& sound, task::SoundCommand command) {
  if (std::shared_ptr<task::TaskExecutor> core = sound.core.lock()) {
    core->enqueue_and_notify(task::sound_record(std::move(command)));
  }
}

using CellOutcome = std::expected<std::shared_ptr<SoundCell>, ServiceError>;

// The load as a service's work: its cell filled with the loaded sound, or
// the script's error. A teardown before the end drops the load (whose
// waiters then fail with "the load was cancelled") and fails it alike.
struct LoadWork {
  std::optional<core_audio::SoundLoad> load;
  std::shared_ptr<SoundCell> cell;
  std::string resource;
  std::optional<CellOutcome> poll(const task::Waker& waker) {
    // The flag can already be set at the first poll, for a load begun after the teardown. The
    // core's load is then dropped before it was ever polled, and the platform is asked nothing.
    if (cell->torn_down) {
      // Leaving the optional empty holds up because torn_down stays set: a later poll returns here
      // and cannot reach load->poll.
      load.reset();
      return std::unexpected(core_audio::sound_error_to_script(
          task::SoundError{std::string(core_audio::kLoadCancelled), std::nullopt, task::AudioErrorKind::Failed},
          resource));
    }
    std::optional<core_audio::SoundOutcome> out = load->poll(waker);
    if (!out) {
      // Stored anew at each pending poll, since a task may be polled with a different waker next
      // time and the teardown has to reach the latest one.
      cell->load_waker = waker;
      return std::nullopt;
    }
    // A finished load needs no wake. From here on the teardown only has the cell's data to drop.
    cell->load_waker.reset();
    if (!*out) return std::unexpected(core_audio::sound_error_to_script(std::move(out->error()), resource));
    cell->data = std::move(**out);
    return cell;
  }
};

// A refusal known before the load starts: the promise rejects with it.
struct Refused {
  ServiceError error;
  std::optional<CellOutcome> poll(const task::Waker&) { return std::unexpected(error); }
};

// Gives each finished load a SoundObject of its own, even where two loads share one sound.
// Disposing one object therefore drops one reference and leaves the other object playing.
results::Converted sound_value(ScriptValueHost& host, std::shared_ptr<SoundCell> cell) {
  auto wrapped = host.wrap_object(std::make_shared<SoundObject>(std::move(cell)));
  if (!wrapped) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, wrapped.error()));
  return std::move(*wrapped);
}

core_audio::MediaDecision check_media(const qel_core::access::GrantScope& grants,
                                      const qel_core::access::ReadRoots& roots, std::string_view source) {
  qel_core::commands::MediaGrant grant = qel_core::commands::grant_media_source(grants, roots, source);
  if (const auto* granted = std::get_if<qel_core::commands::Granted>(&grant)) {
    core_audio::MediaDecision out{true, std::nullopt};
    // Copied into a string the decision owns, because `grant` ends with this call.
    if (granted->rewritten) out.rewritten = std::string(*granted->rewritten);
    return out;
  }
  // No source at all is left to the classification ("no sound at").
  return core_audio::MediaDecision{std::holds_alternative<qel_core::commands::NoSource>(grant), std::nullopt};
}

AsyncResult load(ScriptValueHost& host) {
  handles::Value src = host.argument(0);
  core_audio::SoundSource source;
  // Stays empty for bytes, so the grant check and the load's errors then have no source to name.
  std::string text;
  if (host.kind(src.get()) == ValueKind::String) {
    text = host.as_string(src.get()).value_or(std::string());
    source = text;
  } else if (std::optional<std::vector<uint8_t>> bytes = host.as_uint8_bytes(src.get())) {
    // The vector holds the load's own bytes, so a script that writes to its array afterwards does
    // not change what is loaded.
    source = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  } else {
    return std::unexpected(service_calls::invalid_argument(
        "Sound.load", "src", service_calls::expected(host, "a string or a Uint8Array", src.get())));
  }
  ScriptHost values(host);
  const qel_core::element::ServiceContext services = values.service_context();
  core_audio::SoundLoadContext context{qel_core::runtime::current_context(), check_media};
  // Without grants from the service context, those of current_context() stay in place. The next
  // line dereferences the pointer, so one of the two has to supply it.
  if (services.capabilities) context.runtime.grants = services.capabilities;
  // Comes before the cell and its hook are made, so a refused load leaves nothing behind for the
  // teardown and asks nothing of the platform.
  if (std::optional<ServiceError> refused = core_audio::check_sound_grant(*context.runtime.grants, text)) {
    return results::adapt(Refused{std::move(*refused)}, sound_value);
  }
  auto cell = std::make_shared<SoundCell>();
  // The capture has to be weak: the cell owns the registration of this hook, and a strong capture
  // would keep the cell, and with it the sound, alive until the teardown even after the script
  // disposed its object.
  cell->teardown = service_calls::on_runtime_teardown(host, [weak = std::weak_ptr<SoundCell>(cell)] {
    if (std::shared_ptr<SoundCell> held = weak.lock()) clear_sound_cell(*held);
  });
  // Moving the cell makes LoadWork its only lasting owner until sound_value passes it to the
  // object. `text` goes along as the resource that error messages name.
  return results::adapt(LoadWork{core_audio::SoundLoad(std::move(source), std::move(context)), std::move(cell), text},
                        sound_value);
}

AsyncResult available(ScriptValueHost&) {
  return results::adapt(results::BooleanQuery(task::query_core()), results::bool_value);
}

SyncResult play(ScriptValueHost& host) {
  handles::Value options = host.argument(0);
  // Read before the sound is looked up, so a bad option is reported even on a disposed object:
  // `s.play({ rate: 3 })` then gives the RangeError, not "Sound is disposed".
  std::expected<PlayLevels, ServiceError> levels = play_levels(host, options.get(), "Sound.play", false);
  if (!levels) return std::unexpected(results::to_binding_error(std::move(levels.error())));
  auto cell = held_sound(host, "play");
  if (!cell) return std::unexpected(std::move(cell.error()));
  // After a teardown the data is null and the call succeeds without sending a command. The levels
  // sent are the single-precision ones that passed the range check.
  if ((*cell)->data) send_sound_command(*(*cell)->data, task::sound_command::Play{(*cell)->data->id, levels->volume, levels->rate});
  return host.make_undefined();
}

SyncResult stop(ScriptValueHost& host) {
  auto cell = held_sound(host, "stop");
  if (!cell) return std::unexpected(std::move(cell.error()));
  if ((*cell)->data) send_sound_command(*(*cell)->data, task::sound_command::Stop{(*cell)->data->id});
  return host.make_undefined();
}

SyncResult duration(ScriptValueHost& host) {
  auto cell = held_sound(host, "duration");
  if (!cell) return std::unexpected(std::move(cell.error()));
  // In seconds: a sound of 0 s and 250,000,000 ns reads 0.25. An emptied cell reads 0 instead of
  // throwing.
  return host.make_number((*cell)->data ? (*cell)->data->duration.as_secs_f64() : 0.0);
}

// The entries in sound_class() fill one of the two bodies each: the statics pass an empty `sync`
// and give `async`, the others leave `async` at its default.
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

// A single-precision number as the range messages show it.
std::string level_text(float value) {
  // Non-finite values are spelled as a script spells them, which gives messages such as "not NaN".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return protocol::format_f32(value);
}

}  // namespace

std::optional<ServiceError> check_level(std::string_view name, double value, float low, float high) {
  // Rounding comes first, so the value judged is the value played: 1.00000001 becomes exactly 1
  // and passes for a volume, while 1.001 stays above 1 and is refused.
  const float rounded = static_cast<float>(value);
  // Phrased as the range that passes because NaN fails both comparisons and so reaches the error.
  // The opposite test, below `low` or above `high`, would let NaN through.
  if (rounded >= low && rounded <= high) return std::nullopt;
  return qel_core::system::plain_error(
      qel_core::system::ErrorKind::RangeError,
      fmt::format("`{}` must be from {} to {}, not {}", name, level_text(low), level_text(high), level_text(rounded)));
}

std::expected<PlayLevels, ServiceError> play_levels(ScriptValueHost& host, JSValueConst options, std::string_view call,
                                                    bool with_loop) {
  PlayLevels out;
  if (service_calls::absent(host, options)) return out;
  if (host.kind(options) != ValueKind::Object) {
    return std::unexpected(
        qel_core::system::invalid_arg_error(call, "options", service_calls::expected(host, "an object", options)));
  }
  auto keys = host.own_keys(options);
  if (!keys) return std::unexpected(qel_core::system::invalid_arg_error(call, "options", keys.error()));
  // Names are checked before values are read, so `{ pan: 1, volume: 5 }` reports the unknown field
  // and not the volume. `loop` counts as unknown unless `with_loop` is set.
  for (const std::string& key : *keys) {
    if (key != "volume" && key != "rate" && !(with_loop && key == "loop")) {
      return std::unexpected(
          qel_core::system::invalid_arg_error(call, "options", fmt::format("unknown field `{}`", key)));
    }
  }
  ScriptHost values(host);
  const qel_core::decode::Input input{values, ScriptHost::handle_of(options)};
  for (auto [name, slot] : {std::pair{"volume", &out.volume_f64}, std::pair{"rate", &out.rate_f64}}) {
    auto read = qel_core::decode::field_opt_number(input, name);
    if (!read) return std::unexpected(qel_core::system::invalid_arg_error(call, "options", read.error()));
    // A missing or undefined field keeps the default: `{ volume: 0.5, rate: undefined }` plays at
    // rate 1.
    if (read->value) *slot = *read->value;
  }
  if (with_loop) {
    auto read = qel_core::decode::field_opt_bool(input, "loop");
    if (!read) return std::unexpected(qel_core::system::invalid_arg_error(call, "options", read.error()));
    out.looped = read->value.value_or(false);
  }
  // Ranges are checked after all the types, so a volume of 2 beside a rate of the wrong type
  // reports the rate.
  if (auto bad = check_level("volume", out.volume_f64, 0.0f, 1.0f)) return std::unexpected(std::move(*bad));
  if (auto bad = check_level("rate", out.rate_f64, 0.5f, 2.0f)) return std::unexpected(std::move(*bad));
  out.volume = static_cast<float>(out.volume_f64);
  out.rate = static_cast<float>(out.rate_f64);
  return out;
}

const NativeClass& sound_class() {
  // Built at the first call and kept for the life of the process, so the reference that
  // native_class() hands out stays valid and is the same for all sounds.
  static const NativeClass cls = [] {
    NativeClass built;
    built.name = std::string(kClassName);
    built.type_name = "qel_core::runtime::audio::Sound";
    // Derived from type_name, so editing that text changes the identity of the class as well.
    built.identity = qel_core::reactive::detail::fnv1a_128(built.type_name);
    built.members = {member(MemberKind::Static, "available", 0, {}, available),
                     member(MemberKind::Static, "load", 1, {}, load), member(MemberKind::Method, "play", 1, play),
                     member(MemberKind::Method, "stop", 0, stop), member(MemberKind::Getter, "duration", 0, duration)};
    return built;
  }();
  return cls;
}

}  // namespace qel_js::services::sound_class
