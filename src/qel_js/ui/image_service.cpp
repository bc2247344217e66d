#include "qel_js/ui/image_service.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/services/runtime.h"
#include "qel_js/ui/components.h"
#include "qel_js/ui/image_sources.h"

namespace qel_js::inline ui::image_service {

namespace {

namespace op = qel_core::messages;
using binding_error::BindingError;
using binding_error::ErrorClass;

std::string got(JSContext* ctx, JSValueConst value) {
  const std::string text = host::describe_value(ctx, value);
  return JS_IsString(value) ? "\"" + text + "\"" : text;
}

}  // namespace

JSValue get_size(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  const JSValueConst src = argc > 0 ? argv[0] : JS_UNDEFINED;
  image_sources::ErrorSlot slot;
  std::optional<op::ImageSource> source = image_sources::decode_image_source(ctx, src, slot);
  image_sources::report_held_error(ctx, slot);
  const uint32_t id = native_functions::next_call_id(st->natives);
  if (!source || source->url.empty()) {
    JSValue promise = components::new_call_promise(ctx, id);
    if (JS_IsException(promise)) return promise;
    BindingError error{ErrorClass::TypeError, fmt::format(fmt::runtime(kSourceShape), got(ctx, src)), {}};
    if (components::settle_call(ctx, id, std::move(error))) {
      JS_FreeValue(ctx, promise);
      return JS_EXCEPTION;
    }
    return promise;
  }
  op::TextCommand request;
  request.text = std::move(source->url);
  request.id = id;
  if (!dom::push_op(ctx, op::OpRecord{op::ViewCommand{op::ViewCommandKind::ImageInfo, qel_core::records::kRootNode,
                                                      std::move(request)}})) {
    return JS_EXCEPTION;
  }
  // The answer comes in a later turn, after the promise is filed.
  return components::new_call_promise(ctx, id);
}

JSValue image_value(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  if (!services::runtime::install_service_object(ctx, object.get(), "qel", "Image")) return JS_EXCEPTION;
  return object.release();
}

}  // namespace qel_js::ui::image_service
