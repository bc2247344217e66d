// The context set-up: turns a fresh JavaScript context into the
// application's script world, once, before the bundle is loaded and under
// the runtime lock.
//
// In order: the reactive wrapper classes, the per-context state record (made
// the context's opaque value and registered for its runtime), the
// environment slots, `console`, the lazy web globals (web/globals.h), the timer globals, and,
// when code from strings is refused, the hardening prelude (no `eval`, the
// function constructors throw, the common prototypes frozen).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"
#include "qel_util/error.h"

namespace qel_js::inline context::engine_context {

inline constexpr const char* kCodeFromStringsRefused =
    " is disabled: qel runs no code from strings (development builds allow it)";
inline constexpr uint8_t kWindowsPlatform = 3;  // the platform byte of "windows"

struct SetUpOptions {
  qel_util::Rc<host::JsHostShared> shared;
  // Non-zero: run the hardening prelude.
  uint8_t no_code_from_strings = 0;
  std::optional<std::string> url;
  // The engine's component libraries, each named one a module of its own
  // (modules/library_record.h), after the process-wide libraries.
  std::vector<qel_core::components::library::ComponentLibrary> component_libraries;
  // The application's own script libraries, after those.
  std::vector<modules::loader::LibraryRecord> extra_libraries;
};

inline constexpr const char* kNotANode = "qel: not a node";

// The element classes in registration order, and the 28 node methods with
// their lengths, in table order.
extern const std::array<const char*, 5> kElementClassNames;
extern const std::array<std::pair<const char*, int>, 28> kNodeMethods;

// The element bindings install their class hooks before the set-up runs.
void set_element_class_hooks(const state::ElementClassHooks& hooks);

// Marks the calling thread as the engine thread (the platform does this
// when it starts the thread); the set-up records whether the mark is there.
void mark_engine_thread(bool present);

// Sets the context up. A failure is the text of the script exception (or
// engine error) of the first step that failed; the globals installed so far
// stay.
qel_util::Result<void> set_up(JSContext* ctx, const SetUpOptions& options);

// Fills `table` with the libraries a script's context sees, in the order
// the loader searches them: the runtime modules, the other process-wide
// libraries, then `component_libraries`, the application's own (from
// `first_application_library` on). set_up makes each context's table so;
// qelc makes the same table to check a bundle's imports before it runs.
void add_libraries(modules::loader::ModuleTable& table,
                   std::span<const qel_core::components::library::ComponentLibrary> component_libraries);

}  // namespace qel_js::context::engine_context
