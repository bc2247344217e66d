/*
 * Records a font name in two places, the host's shared request list and the context's own declared
 * fonts, without dropping duplicates.
 */
#include "qel_js/ui/fonts.h"

#include <string>

#include "qel_js/dom/dom.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::fonts {

JSValue js_font(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::CString name(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!name.ok()) return JS_EXCEPTION;
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  st.shared->font_requests.borrow_mut()->push_back(std::string(name.view()));
  st.app.declared_fonts.emplace_back(name.view());
  // The argument is borrowed, so the caller gets a reference of its own.
  return argc > 1 ? JS_DupValue(ctx, argv[1]) : JS_UNDEFINED;
}

}  // namespace qel_js::ui::fonts
