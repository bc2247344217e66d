/*
 * Links a script's abort signal to a native state. Decoding reads the signal's `aborted` flag, and
 * only for a signal not yet aborted does it install a listener that calls abort() on the shared
 * state. From then on wait() and abort() meet through one atomic flag and one mutex: the flag
 * decides whether a waker is stored or run at once, and the mutex guards the list.
 */
#include "qel_core/decode/abort_signal.h"

namespace qel_core::decode {

namespace {

std::unexpected<std::string> signal_failure(std::string text) { return std::unexpected(std::move(text)); }

// Installs the "abort" listener: signal.addEventListener("abort", listener,
// {once: true}). Every value made here is released.
DecodeResult<void> add_listener(Input signal, const SharedAbortState& state) {
  ValueHost& host = signal.host;
  // The closure copies the shared pointer, so the state outlives the operation for as long as the
  // host keeps the listener.
  auto listener = host.make_function([state](ValueHost&) { abort(*state); });
  if (!listener) return signal_failure(std::move(listener.error()));
  std::vector<HostValue> made{*listener};
  auto release_all = [&] {
    for (HostValue v : made) host.release(v);
  };
  auto type = host.make_string("abort");
  if (!type) {
    release_all();
    return signal_failure(std::move(type.error()));
  }
  made.push_back(*type);
  auto options = host.make_object();
  if (!options) {
    release_all();
    return signal_failure(std::move(options.error()));
  }
  made.push_back(*options);
  const HostValue once = host.make_bool(true);
  made.push_back(once);
  if (auto set = host.set_property(*options, "once", once); !set) {
    release_all();
    return signal_failure(std::move(set.error()));
  }
  const HostValue args[] = {*type, *listener, *options};
  auto result = host.call_method(signal.value, "addEventListener", args);
  // The call's own return value is a host value too, so it joins the list before everything is
  // released.
  if (result) made.push_back(*result);
  release_all();
  if (!result) return signal_failure(std::move(result.error()));
  return {};
}

}  // namespace

void AbortState::wait(Waker waker) {
  {
    // The flag must be checked under the lock. abort() sets it before taking the same lock, so a
    // waker stored here after reading false is still in the list when abort() empties it, and no
    // wake is lost.
    std::lock_guard guard(lock);
    if (!is_aborted()) {
      wakers.push_back(std::move(waker));
      return;
    }
  }
  // Runs after the lock is gone, so a waker may itself call wait() without deadlock.
  waker();
}

void abort(AbortState& state) {
  // exchange returns the earlier value, so among racing callers exactly one goes on to wake the
  // waiters.
  if (state.aborted.exchange(true, std::memory_order_acq_rel)) return;
  std::vector<AbortState::Waker> woken;
  {
    std::lock_guard guard(state.lock);
    woken.swap(state.wakers);
  }
  for (AbortState::Waker& waker : woken) waker();
}

DecodeResult<FieldState<SharedAbortState>> field_opt_signal(Input in) {
  using State = FieldState<SharedAbortState>;
  ValueHost& host = in.host;
  auto value = host.property(in.value, "signal");
  if (!value) return signal_failure(std::move(value.error()));
  const OwnedValue held(host, *value);
  const Input signal = held.input();
  const ValueKind k = host.kind(signal.value);
  if (k == ValueKind::Undefined) return State::not_given();
  if (k == ValueKind::Null) return State::null();

  auto behind = [](std::string_view inner) { return signal_failure(field_prefix("signal", inner)); };
  auto aborted_value = host.property(signal.value, "aborted");
  if (!aborted_value) return behind(aborted_value.error());
  const std::optional<bool> aborted = host.as_bool(*aborted_value);
  host.release(*aborted_value);
  if (!aborted) return behind(expected_error("an AbortSignal", signal));

  auto state = std::make_shared<AbortState>();
  // An aborted signal does not fire the event again, so a listener would be of no use.
  if (*aborted) {
    state->aborted.store(true, std::memory_order_release);
    return State::given(std::move(state));
  }
  auto installed = add_listener(signal, state);
  // `addEventListener` is looked up only after the install has failed, to choose which error to
  // report.
  if (installed) return State::given(std::move(state));
  // Without `addEventListener` the value is no AbortSignal; with it, the
  // failure is the caller's to see.
  auto method = host.property(signal.value, "addEventListener");
  if (!method) return behind(method.error());
  const ValueKind method_kind = host.kind(*method);
  host.release(*method);
  if (method_kind == ValueKind::Undefined || method_kind == ValueKind::Null) {
    return behind(expected_error("an AbortSignal", signal));
  }
  return behind(installed.error());
}

}  // namespace qel_core::decode
