/*
 * Reads options for the Intl classes, builds and caches the bound `format` function, and makes the
 * arrays and objects their methods return. The option readers work on what options_object lets
 * through, where undefined means that no option is given. joined_format_getter wraps a parts
 * callback in a function body and leaves the caching to cached_format, while parts_array_of runs
 * such a callback directly on the receiver. A failed step is reported as Pending or JS_EXCEPTION.
 */
#include "qel_js/web/format/formatter.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace qel_js::web::format {

JsResult<JSValueConst> options_object(JSContext* ctx, JSValueConst value) {
  if (JS_IsNull(value)) return std::unexpected(throw_type_error(ctx, kOptionsNotObject));
  if (JS_IsObject(value)) return value;
  return JSValueConst(JS_UNDEFINED);
}

JsResult<std::optional<size_t>> get_string_option(JSContext* ctx, JSValueConst options, std::string_view name,
                                                  std::span<const std::string_view> allowed) {
  if (!JS_IsObject(options)) return std::optional<size_t>();
  auto value = get_property(ctx, options, name);
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return std::optional<size_t>();
  auto text = value_to_string(ctx, value->get());
  if (!text) return std::unexpected(text.error());
  // Matching is exact: with kTextStyles, "short" gives 1 and "Short" ends in the RangeError.
  for (size_t i = 0; i < allowed.size(); ++i)
    if (allowed[i] == *text) return std::optional<size_t>(i);
  return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kOutOfRange), *text, name)));
}

JsResult<std::optional<int32_t>> get_number_option(JSContext* ctx, JSValueConst options, std::string_view name,
                                                   int32_t minimum, int32_t maximum) {
  if (!JS_IsObject(options)) return std::optional<int32_t>();
  auto value = get_property(ctx, options, name);
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return std::optional<int32_t>();
  auto number = to_number(ctx, value->get());
  if (!number) return std::unexpected(number.error());
  // NaN needs its own test because both comparisons are false for it. With a range of 0 to 20,
  // 20.5 is refused although its floor would fit, and 2.9 gives 2. The test also keeps the cast
  // below within int32_t.
  if (std::isnan(*number) || *number < minimum || *number > maximum)
    return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kNumberOutOfRange), name)));
  return std::optional<int32_t>(static_cast<int32_t>(std::floor(*number)));
}

JSValue cached_format(JSContext* ctx, JSValueConst receiver, uint32_t record_type, std::string_view class_name,
                      int32_t length, NativeBody body) {
  // The record type is compared before the downcast, so a record of another class gives null
  // instead of a wrong cast.
  const auto view = [record_type](native_functions::WebRecord& record) -> FormatterRecord* {
    return record.record_type() == record_type ? static_cast<FormatterRecord*>(&record) : nullptr;
  };
  {
    auto record = brand_check_view<FormatterRecord>(ctx, receiver, class_name, view);
    if (!record) return JS_EXCEPTION;
    if (JS_IsObject((*record)->format.get())) return JS_DupValue(ctx, (*record)->format.get());
  }
  // Made with no borrow held: making a function can run the collector.
  auto function = new_native_function(ctx, "", length, std::move(body), held_list(Held::dup(ctx, receiver)));
  if (!function) return JS_EXCEPTION;
  // Borrowed afresh, since the first view ended with its block. Storing the function closes a
  // cycle between receiver and function, which FormatterRecord::trace lets the collector see.
  auto record = brand_check_view<FormatterRecord>(ctx, receiver, class_name, view);
  if (!record) return JS_EXCEPTION;
  (*record)->format = function->clone();
  return function->release();
}

JSValue joined_format_getter(JSContext* ctx, JSValueConst receiver, uint32_t record_type, std::string_view class_name,
                             PartsOf parts) {
  return cached_format(ctx, receiver, record_type, class_name, 1,
                       [parts](JSContext* cx, JSValueConst, std::span<const JSValueConst> args,
                               std::span<const JSValue> bound) -> JsResult<Held> {
                         // bound[0] is the receiver that cached_format stored, so the function
                         // still works when script detaches it from its object. A call without
                         // arguments formats undefined.
                         auto made = parts(cx, bound[0], args.empty() ? JS_UNDEFINED : args[0]);
                         if (!made) return std::unexpected(made.error());
                         return string_value(cx, join_parts(*made));
                       });
}

JSValue parts_array_of(JSContext* ctx, JSValueConst receiver, JSValueConst value, PartsOf parts) {
  auto made = parts(ctx, receiver, value);
  if (!made) return JS_EXCEPTION;
  return returned(parts_to_array(ctx, *made));
}

JSValue supported_locales_of(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto requested = intl::canonicalize_locale_list(ctx, arg(argc, argv, 0));
  if (!requested) return JS_EXCEPTION;
  const locale::LocaleRegistry& registry = intl::registry(ctx);
  std::vector<Held> kept;
  for (const std::string& text : *requested) {
    // Skipping keeps the request order, and a kept tag retains its extension, as in
    // "en-u-nu-arab".
    if (!registry.is_supported(text)) continue;
    auto value = string_value(ctx, text);
    if (!value) return JS_EXCEPTION;
    kept.push_back(std::move(*value));
  }
  return returned(array_from_values(ctx, std::move(kept)));
}

JsResult<Held> string_value(JSContext* ctx, std::string_view text) {
  Held value(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
  if (JS_IsException(value.get())) return std::unexpected(Pending{});
  return value;
}

JsResult<Held> options_result(JSContext* ctx, std::vector<OptionValue> values) {
  Held object(ctx, JS_NewObject(ctx));
  if (JS_IsException(object.get())) return std::unexpected(Pending{});
  for (OptionValue& v : values) {
    // A caller may put the result of a value-making call in the list unchecked; an exception among
    // them is caught here, before it could become a property.
    if (JS_IsException(v.value.get())) return std::unexpected(Pending{});
    // The C call needs a null-terminated name, which a string_view does not promise.
    const std::string name(v.name);
    if (JS_DefinePropertyValueStr(ctx, object.get(), name.c_str(), v.value.release(), JS_PROP_C_W_E) < 0)
      return std::unexpected(Pending{});
  }
  return object;
}

}  // namespace qel_js::web::format
