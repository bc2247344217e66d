// The script's side of the core's mobile tab bar: the `TabBar` component of
// `qel/mobile`. Calling it makes a host view of the core's component type
// "qel_core::mobile::TabBar" whose props "items", "selectedIndex" and
// "hidden" reach the core as named props, each sent again when it changes;
// the component's "change" event calls the `onChange` prop with {index}.
#pragma once

#include "qel_js/modules/loader.h"

namespace qel_js::inline ui::tab_bar {

// The component's descriptor (it lives as long as the process).
const modules::loader::ComponentDescriptor& descriptor();

}  // namespace qel_js::ui::tab_bar
