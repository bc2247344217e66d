// What the core keeps of each secondary window's shell reports, and the
// signals that feed it to the components observing the window.
//
// The window shell reports a window's state (window event 0: its bounds,
// placement, mode and flags), its title-bar geometry (event 1: the bar's
// height, the width kept free for the caption buttons, and two values this
// platform leaves at 0; all four 0 when the window has no such geometry)
// and its closing or hiding (event 3). For every window but the main one
// (node 1) the core keeps the last state and the last geometry from the
// first report on, so that a component that starts observing the window
// later starts from them.
//
// A binding ties a window to the component observing it: the reactive
// scope the binding owns (the observing component's own, or one made for
// the binding), a placement signal and a title-bar signal made inside that
// scope, and the references the observer handed over to keep alive with
// them. Reports write the signals (an equal value notifies no one); a
// signal that is gone (its row reused, its generation moved on, or its node
// disposed) is left alone. The close removes the window's last state and
// its binding and disposes the owned scope, so the observer's effects
// stop; a later report for the node only starts a new last state.
//
// Engine thread only. The table is never entered again while one of its
// operations changes it; finding it so stops the thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"

namespace qel_core::components::inline windows {

inline constexpr std::string_view kWindowStatesBorrowed = "the window state table is in use already";

// The title bar's height, the caption buttons' width and two values that
// this platform leaves at 0.
using TitleBarGeometry = std::array<float, 4>;

// A window's last reports; each none until its first.
struct WindowLastState {
  std::optional<ambient::WindowState> placement;
  std::optional<TitleBarGeometry> title_bar;
};

// The binding owns its scope: the close disposes it.
inline constexpr std::uint8_t kBindingOwnsScope = 1;

struct WindowBinding {
  std::uint8_t kind = kBindingOwnsScope;
  reactive::ReactiveHandle scope;
  // Holds std::optional<ambient::WindowState>: none before the first state.
  std::optional<reactive::ReactiveHandle> placement;
  // Holds a TitleBarGeometry: zeros before the first report.
  std::optional<reactive::ReactiveHandle> title_bar;
  std::vector<std::shared_ptr<const void>> kept;
};

struct WindowStates {
  std::unordered_map<records::NodeId, WindowLastState> last;
  std::unordered_map<records::NodeId, WindowBinding> bindings;
  bool in_use = false;
};

// The signals an observer reads, and the scope they live in.
struct WindowSignals {
  reactive::ReactiveHandle scope;
  std::optional<reactive::ReactiveHandle> placement;
  std::optional<reactive::ReactiveHandle> title_bar;
};

// Updates the window state of `node` (not the main window's) from one of
// its shell's window events, with `runtime` current for the signal writes
// and the disposal. Other events change nothing.
void apply_window_event(reactive::ReactiveRuntime& runtime, WindowStates& states, records::NodeId node,
                        const records::WindowEvent& event);

// What the close does, for a window the core forgets by itself (its root
// element removed): the window's last state and binding go, and the
// binding's scope is disposed when it still lives.
void forget_window_state(reactive::ReactiveRuntime& runtime, WindowStates& states, records::NodeId node);

// Which signals an observer asks for.
struct WindowObservation {
  bool placement = true;
  bool title_bar = true;
};

// A component starts observing the window `node`: the binding's signals,
// made on the first call inside `scope` (the observer's own scope; without
// one, a scope made for the binding under the current owner), each started
// from the window's last report, with `kept` held beside them. A window
// bound already answers the signals it has, whatever the arguments, while
// its scope lives; a binding whose scope is gone is made again. None when
// the given scope is gone or being disposed. The caller makes `runtime`
// current.
std::optional<WindowSignals> observe_window(WindowStates& states, records::NodeId node,
                                            std::optional<reactive::ReactiveHandle> scope = std::nullopt,
                                            WindowObservation observation = {},
                                            std::vector<std::shared_ptr<const void>> kept = {});

// The signals of the window's binding; none without one.
std::optional<WindowSignals> window_signals(const WindowStates& states, records::NodeId node);

}  // namespace qel_core::components::inline windows
