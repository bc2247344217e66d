/*
 * Offers the function to the running reactive owner first, and hands it to the module being loaded
 * only when no owner takes it.
 */
#include "qel_js/keymap/cleanup.h"

#include "qel_js/context/state.h"
#include "qel_js/modules/hot.h"
#include "qel_js/ui/signals.h"

namespace qel_js::keymap {

void register_cleanup(JSContext* ctx, JSValueConst fn) {
  state::JsContextState* st = state::context_state(ctx);
  if (st != nullptr && st->reactive != nullptr && signals::add_script_cleanup(ctx, *st, fn)) return;
  modules::hot::keep_in_current_module(ctx, JS_DupValue(ctx, fn));
}

}  // namespace qel_js::keymap
