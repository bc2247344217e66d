/*
 * Keeps the last reports of each window and passes them on to the signals of whoever observes it.
 * A report is stored under a short in-use mark, and the bound signal is written only after the
 * mark is released, because the write can run effects that come back to this table. Observing
 * copies the last reports, makes the signals inside a scope and then stores the binding. Closing
 * takes the entries out of the table before it disposes the scope, for the same reason.
 */
#include "qel_core/components/windows/window_states.h"

#include <utility>

#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline windows {

namespace r = reactive;
using records::WindowEvent;

namespace {

// Marks the table in use for one change; an operation that finds it in
// use already is a broken invariant.
class InUse {
 public:
  explicit InUse(WindowStates& states) : states_(states) {
    // The test comes before the mark is set, so a nested operation stops here and does not clear
    // the outer one's mark.
    if (states_.in_use) qel_util::invariant_stop(kWindowStatesBorrowed);
    states_.in_use = true;
  }
  ~InUse() { states_.in_use = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  WindowStates& states_;
};

// Writes a binding's signal when it is still the node it was: a reused
// row, a newer generation or a disposed node is left alone.
template <class T>
void set_if_live(const std::optional<r::ReactiveHandle>& signal, T value) {
  // Liveness covers index and generation together, so a handle to row 5 is refused once that row
  // has been given to a newer signal.
  if (!signal || !r::current_runtime().live(*signal)) return;
  (void)r::write_typed<T>(*signal, std::move(value), "a window signal");
}

template <class T>
r::ReactiveHandle make_signal(T value) {
  // The custom comparison is what keeps a repeated, equal report from running the observers again.
  return r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, r::equal_as<T>);
}

// Stores one report and answers the signal it goes to, if any.
template <class T>
std::optional<r::ReactiveHandle> store(WindowStates& states, records::NodeId node, std::optional<T> WindowLastState::*slot,
                                       std::optional<r::ReactiveHandle> WindowBinding::*signal, const T& value) {
  InUse in_use(states);
  // Creates the window's entry on its first report, bound or not, and leaves the other report's
  // slot untouched.
  states.last[node].*slot = value;
  auto bound = states.bindings.find(node);
  if (bound == states.bindings.end()) return std::nullopt;
  return bound->second.*signal;
}

void close_window(WindowStates& states, records::NodeId node) {
  std::optional<WindowBinding> binding;
  {
    InUse in_use(states);
    states.last.erase(node);
    if (auto bound = states.bindings.find(node); bound != states.bindings.end()) {
      // Moved out whole, so the scope handle and the kept references outlive the table entry until
      // the disposal below is done.
      binding = std::move(bound->second);
      states.bindings.erase(bound);
    }
  }
  if (!binding) return;
  // Out of the table first: the scope's cleanups may observe windows.
  if (binding->kind == kBindingOwnsScope && r::current_runtime().live(binding->scope)) {
    r::dispose_owner_handle(r::OptionalHandle::of(binding->scope));
  }
  // Released after the disposal, so cleanups of the scope still run while the kept references are
  // held.
  binding->kept.clear();
}

WindowSignals signals_of(const WindowBinding& binding) {
  return {binding.scope, binding.placement, binding.title_bar};
}

}  // namespace

void apply_window_event(r::ReactiveRuntime& runtime, WindowStates& states, records::NodeId node,
                        const WindowEvent& event) {
  if (node == records::kRootNode) return;
  r::RuntimeScope current(runtime);
  switch (event.code) {
    case WindowEvent::kState: {
      // A state event without a record is dropped before the table is touched, so the last state
      // stays.
      if (!event.state) return;
      const std::optional<r::ReactiveHandle> signal =
          store(states, node, &WindowLastState::placement, &WindowBinding::placement, *event.state);
      // Wrapped in an optional because the signal was made with that type, to be able to hold "no
      // state yet"; the typed write has to name the same one.
      set_if_live(signal, std::optional<ambient::WindowState>(*event.state));
      return;
    }
    case WindowEvent::kTitleBar: {
      const std::optional<r::ReactiveHandle> signal =
          store(states, node, &WindowLastState::title_bar, &WindowBinding::title_bar, event.metrics);
      set_if_live(signal, event.metrics);
      return;
    }
    case WindowEvent::kHidden:
      close_window(states, node);
      return;
    default:
      return;
  }
}

void forget_window_state(r::ReactiveRuntime& runtime, WindowStates& states, records::NodeId node) {
  r::RuntimeScope current(runtime);
  close_window(states, node);
}

std::optional<WindowSignals> observe_window(WindowStates& states, records::NodeId node,
                                            std::optional<r::ReactiveHandle> scope, WindowObservation observation,
                                            std::vector<std::shared_ptr<const void>> kept) {
  r::ReactiveRuntime& runtime = r::current_runtime();
  WindowLastState last;
  {
    InUse in_use(states);
    if (auto bound = states.bindings.find(node); bound != states.bindings.end()) {
      // A live binding answers before the given scope is looked at. If the first observer asked
      // for the placement only, a later one that wants both still gets no title-bar signal.
      if (runtime.live(bound->second.scope)) return signals_of(bound->second);
      // The old binding goes even when the next check then refuses the given scope.
      states.bindings.erase(bound);
    }
    if (scope && !runtime.live(*scope)) return std::nullopt;
    // Copied, because the signals are made after the in-use mark is gone and the table may change
    // by then.
    if (auto found = states.last.find(node); found != states.last.end()) last = found->second;
  }
  // The signals are made outside the table's use: making them may run
  // nothing, but the scope's creation opens a batch.
  WindowBinding binding;
  binding.kept = std::move(kept);
  auto make_signals = [&] {
    if (observation.placement) binding.placement = make_signal(last.placement);
    if (observation.title_bar) binding.title_bar = make_signal(last.title_bar.value_or(TitleBarGeometry{}));
  };
  if (scope) {
    binding.scope = *scope;
    // Signals belong to the owner current when they are made, so entering the scope ties their
    // life to it.
    const r::EnterOwnerGuard owner = r::enter_owner(r::OptionalHandle::of(*scope));
    make_signals();
    r::restore_owner(owner);
  } else {
    r::NewOwnerGuard made = r::enter_new_owner();
    made.armed = false;
    make_signals();
    r::leave_new_owner(made);
    // Without a live new owner there is nothing to own the signals, so no binding is stored.
    if (!made.new_owner.present() || !runtime.live(made.new_owner.handle())) return std::nullopt;
    binding.scope = made.new_owner.handle();
  }
  InUse in_use(states);
  // Replaces any binding stored for the node since the lookup, so a window has one at most.
  auto [at, inserted] = states.bindings.insert_or_assign(node, std::move(binding));
  (void)inserted;
  return signals_of(at->second);
}

// Answers the handles as stored, without asking whether the scope still lives; a caller that needs
// that must check it.
std::optional<WindowSignals> window_signals(const WindowStates& states, records::NodeId node) {
  auto bound = states.bindings.find(node);
  if (bound == states.bindings.end()) return std::nullopt;
  return signals_of(bound->second);
}

}  // namespace qel_core::components::inline windows
