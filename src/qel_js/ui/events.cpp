#include "qel_js/ui/events.h"

#include <string_view>
#include <variant>

#include "qel_js/dom/dom.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::events {

namespace {

namespace ev = qel_core::records;

constexpr uint8_t kChangeKind = 9;

bool set_number(JSContext* ctx, JSValueConst object, const char* name, double value) {
  return JS_SetPropertyStr(ctx, object, name, JS_NewFloat64(ctx, value)) >= 0;
}

JSValue point_value(JSContext* ctx, ev::PointF p) {
  JSValue o = JS_NewObject(ctx);
  if (JS_IsException(o)) return o;
  if (!set_number(ctx, o, "x", p.x) || !set_number(ctx, o, "y", p.y)) {
    JS_FreeValue(ctx, o);
    return JS_EXCEPTION;
  }
  return o;
}

JSValue size_value(JSContext* ctx, ev::SizeF s) {
  JSValue o = JS_NewObject(ctx);
  if (JS_IsException(o)) return o;
  if (!set_number(ctx, o, "width", s.width) || !set_number(ctx, o, "height", s.height)) {
    JS_FreeValue(ctx, o);
    return JS_EXCEPTION;
  }
  return o;
}

// Sets `name` to `value` (consumed); false on an exception.
bool set_value(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  if (JS_IsException(value)) return false;
  return JS_SetPropertyStr(ctx, object, name, value) >= 0;
}

JSValue field_value(JSContext* ctx, const ev::FieldValue& value) {
  return std::visit(
      [&](const auto& v) -> JSValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ev::NullValue>) {
          return JS_NULL;
        } else if constexpr (std::is_same_v<T, bool>) {
          return JS_NewBool(ctx, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return JS_NewFloat64(ctx, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return JS_NewStringLen(ctx, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, ev::PointF>) {
          return point_value(ctx, v);
        } else if constexpr (std::is_same_v<T, ev::SizeF>) {
          return size_value(ctx, v);
        } else {
          JSValue o = JS_NewObject(ctx);
          if (JS_IsException(o)) return o;
          if (!set_value(ctx, o, "origin", point_value(ctx, {v.x, v.y})) ||
              !set_value(ctx, o, "size", size_value(ctx, {v.width, v.height}))) {
            JS_FreeValue(ctx, o);
            return JS_EXCEPTION;
          }
          return o;
        }
      },
      value);
}

bool set_modifiers(JSContext* ctx, JSValueConst o, const ev::Modifiers& m) {
  return set_value(ctx, o, "ctrlKey", JS_NewBool(ctx, m.control)) &&
         set_value(ctx, o, "altKey", JS_NewBool(ctx, m.alt)) &&
         set_value(ctx, o, "shiftKey", JS_NewBool(ctx, m.shift)) &&
         set_value(ctx, o, "metaKey", JS_NewBool(ctx, m.platform));
}

bool set_positions(JSContext* ctx, JSValueConst o, ev::PointF position, ev::PointF page) {
  return set_value(ctx, o, "position", point_value(ctx, position)) &&
         set_value(ctx, o, "pagePosition", point_value(ctx, page));
}

}  // namespace

JSValue payload_value(JSContext* ctx, uint8_t kind, const ev::EventPayload& payload) {
  if (const auto* json = std::get_if<ev::Json>(&payload)) return host_channel::json_to_js(ctx, json->value);
  if (std::holds_alternative<ev::NoPayload>(payload)) return JS_UNDEFINED;
  handles::Value o(ctx, JS_NewObject(ctx));
  if (o.is_exception()) return JS_EXCEPTION;
  const bool ok = std::visit(
      [&](const auto& p) -> bool {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ev::FieldList>) {
          for (const ev::Field& f : p.fields) {
            handles::Value present(ctx, JS_GetPropertyStr(ctx, o.get(), f.key.c_str()));
            if (!JS_IsUndefined(present.get())) continue;  // the first entry of a key wins
            if (!set_value(ctx, o.get(), f.key.c_str(), field_value(ctx, f.value))) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, ev::WholeSizePayload>) {
          return set_number(ctx, o.get(), "width", p.width) && set_number(ctx, o.get(), "height", p.height);
        } else if constexpr (std::is_same_v<T, ev::TextPayload>) {
          return set_value(ctx, o.get(), "message", JS_NewStringLen(ctx, p.text.data(), p.text.size()));
        } else if constexpr (std::is_same_v<T, ev::Offset>) {
          return set_number(ctx, o.get(), "x", p.offset.x) && set_number(ctx, o.get(), "y", p.offset.y);
        } else if constexpr (std::is_same_v<T, ev::TextChange>) {
          JSValue text = JS_NewStringLen(ctx, p.text.data(), p.text.size());
          if (kind == kChangeKind) return set_value(ctx, o.get(), "value", text);
          return set_value(ctx, o.get(), "text", text) && set_number(ctx, o.get(), "eventCount", p.count);
        } else if constexpr (std::is_same_v<T, ev::Mouse>) {
          return set_positions(ctx, o.get(), p.position, p.page_position) &&
                 set_number(ctx, o.get(), "pressure", p.pressure) && set_number(ctx, o.get(), "button", p.button) &&
                 set_number(ctx, o.get(), "pointerType", p.pointer_type) && set_modifiers(ctx, o.get(), p.modifiers);
        } else if constexpr (std::is_same_v<T, ev::Point>) {
          return set_positions(ctx, o.get(), p.position, p.page_position) && set_modifiers(ctx, o.get(), p.modifiers);
        } else if constexpr (std::is_same_v<T, ev::PointerClick>) {
          return set_positions(ctx, o.get(), p.position, p.page_position) &&
                 set_number(ctx, o.get(), "clickCount", p.click_count) && set_modifiers(ctx, o.get(), p.modifiers);
        } else if constexpr (std::is_same_v<T, ev::PanPayload> || std::is_same_v<T, ev::PanCancelledPayload>) {
          const ev::PanRecord& pan = p.pan;
          if (pan.value_x || pan.value_y) {
            JSValue value = JS_NewObject(ctx);
            if (JS_IsException(value)) return false;
            if ((pan.value_x && !set_number(ctx, value, "x", *pan.value_x)) ||
                (pan.value_y && !set_number(ctx, value, "y", *pan.value_y))) {
              JS_FreeValue(ctx, value);
              return false;
            }
            if (!set_value(ctx, o.get(), "value", value)) return false;
          }
          return set_value(ctx, o.get(), "origin", point_value(ctx, pan.origin)) &&
                 set_value(ctx, o.get(), "translation", point_value(ctx, pan.translation)) &&
                 set_value(ctx, o.get(), "velocity", point_value(ctx, pan.velocity)) &&
                 set_value(ctx, o.get(), "cancelled", JS_NewBool(ctx, std::is_same_v<T, ev::PanCancelledPayload>));
        } else if constexpr (std::is_same_v<T, ev::ClipboardContent>) {
          if (!p.record) return true;
          return set_value(ctx, o.get(), "text", JS_NewStringLen(ctx, p.record->text.data(), p.record->text.size())) &&
                 set_value(ctx, o.get(), "html", JS_NewStringLen(ctx, p.record->html.data(), p.record->html.size()));
        } else {
          return true;
        }
      },
      payload);
  if (!ok) return JS_EXCEPTION;
  return o.release();
}

bool dispatch_element_event(JSContext* ctx, uint32_t node, uint8_t kind, const ev::EventPayload& payload) {
  handles::Value object(ctx, dom::node_for_id(ctx, node));
  dom::NodeRecord* record = dom::node_of(ctx, object.get());
  if (record == nullptr) return false;
  handles::HeldValue handler;
  for (const auto& [k, fn] : record->handlers) {
    if (k == kind) {
      handler = handles::HeldValue::dup(ctx, fn);
      break;
    }
  }
  if (!handler || !JS_IsFunction(ctx, handler.get())) return false;
  host::JsHostShared* shared = dom::context_state_or_stop(ctx).shared.get();
  handles::Value argument(ctx, payload_value(ctx, kind, payload));
  if (argument.is_exception()) {
    if (shared->host != nullptr) host::report_pending_exception(*shared->host, ctx, JS_EXCEPTION);
    return true;
  }
  JSValue arg = argument.get();
  JSValue result = JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg);
  if (shared->host != nullptr) host::report_pending_exception(*shared->host, ctx, result);
  JS_FreeValue(ctx, result);
  return true;
}

}  // namespace qel_js::ui::events

namespace qel_js::host {

void dispatch_element_event(JsHost& host, uint32_t node, uint8_t kind, const qel_core::records::EventPayload& payload) {
  enter_js(host, [&](JSContext* ctx) { (void)events::dispatch_element_event(ctx, node, kind, payload); });
}

}  // namespace qel_js::host
