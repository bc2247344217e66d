/*
 * Joins formatted parts into one string, or turns the same parts into script objects gathered in
 * an array; a failed QuickJS call is passed up as Pending, with its exception left in the context.
 */
#include "qel_js/web/format/format.h"

namespace qel_js::web::format {

std::string join_parts(const std::vector<FormatPart>& parts) {
  std::string out;
  for (const FormatPart& part : parts) out += part.value;
  return out;
}

JsResult<Held> parts_to_array(JSContext* ctx, const std::vector<FormatPart>& parts) {
  std::vector<Held> objects;
  objects.reserve(parts.size());
  for (const FormatPart& part : parts) {
    Held object(ctx, JS_NewObject(ctx));
    if (JS_IsException(object.get())) return std::unexpected(Pending{});
    for (const auto& [name, text] : {std::pair{"type", part.type}, std::pair{"value", std::string_view(part.value)}}) {
      JSValue string = JS_NewStringLen(ctx, text.data(), text.size());
      // The define call takes over `string` even when it fails, so neither path frees it here.
      if (JS_IsException(string) || JS_DefinePropertyValueStr(ctx, object.get(), name, string, JS_PROP_C_W_E) < 0) {
        return std::unexpected(Pending{});
      }
    }
    objects.push_back(std::move(object));
  }
  return array_from_values(ctx, std::move(objects));
}

}  // namespace qel_js::web::format
