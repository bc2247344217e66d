// The process's native components: what an embedding program (or the
// runner itself) registers by name before the UI thread starts, and what
// each surface's component table is made from when its window is created.
#pragma once

#include <memory>
#include <string>

#include "qel_platform_windows/native/component.h"
#include "qel_platform_windows/native/host.h"

namespace qel_platform_windows::native {

// Registers `component` as `name` for the surfaces made from now on,
// replacing an earlier one of that name. Any thread.
void register_component(std::string name, std::shared_ptr<NativeComponent> component);

// The components registered now, with an empty set of reported names.
ComponentTables registered_components();

// Forgets every registration.
void clear_registrations_for_testing();

}  // namespace qel_platform_windows::native
