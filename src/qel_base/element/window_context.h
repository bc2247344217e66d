// The window a component sits in: what a window element gives its content
// through the reactive context, and the lookup of it.
//
// Content finds its window's id, state signals and close request through
// `window_context()`; content outside any window (the title bar of the main
// window, for one) finds none and stands for the window "main". Engine
// thread only, on the core's reactive runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "qel_core/components/props/element_props.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::element {

// The five state signals of a window, in their fixed order: executor link,
// state record (`optional<ambient::WindowState>`), insets (`ambient::Edges`),
// flag report (`ambient::WindowEventPulse`) and attribute overrides
// (`style::WindowAttributes`).
struct WindowStateHandles {
  std::optional<qel_core::reactive::ReactiveHandle> executor_link;
  std::optional<qel_core::reactive::ReactiveHandle> state;
  std::optional<qel_core::reactive::ReactiveHandle> insets;
  std::optional<qel_core::reactive::ReactiveHandle> flag_report;
  std::optional<qel_core::reactive::ReactiveHandle> attribute_overrides;
  bool complete() const { return executor_link && state && insets && flag_report && attribute_overrides; }
};

// The close request of a window: sets its closed latch (a bool signal, when
// it has one), then calls the window's close callback with the reason. A
// latch that was disposed stops the thread.
struct WindowCloseRequest {
  std::function<void(uint8_t)> on_close;
  std::optional<qel_core::reactive::ReactiveHandle> latch;
  void operator()(uint8_t reason) const;
};
using WindowCloseRequestRef = std::shared_ptr<const WindowCloseRequest>;

// What a window element gives its content through the reactive context.
struct WindowContext {
  WindowCloseRequestRef close;
  qel_core::components::StrRef id;
  WindowStateHandles state;
};

// A copy of the nearest window context from the current owner up, or none
// (outside a window, or with no current owner).
std::optional<WindowContext> window_context();

}  // namespace qel_base::element
