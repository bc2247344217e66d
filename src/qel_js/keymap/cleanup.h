// Ties an unbind or unsubscribe function to what is running: inside a
// reactive owner that is not disposed (a component, memo or effect as it
// runs) the function becomes a clean-up of that owner, so the binding goes
// when the owner does; otherwise it is kept with the module being hot-loaded
// (called before that module is evaluated again), and with no module loading
// it is not kept. Engine thread only, inside a script entry.
#pragma once

#include "quickjs.h"

namespace qel_js::keymap {

// `fn` is not taken; the owner or the module keeps its own reference.
void register_cleanup(JSContext* ctx, JSValueConst fn);

}  // namespace qel_js::keymap
