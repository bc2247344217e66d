/*
 * Decodes script values into image sources, item icons and selection-menu items. Reads are
 * lenient: a property getter that throws counts as undefined, and its error is either kept in the
 * caller's ErrorSlot or dropped, so decoding goes on with the remaining fields. Menu decoding
 * recurses through submenus with one shared slot and a depth count, and an exceeded depth is the
 * one failure that ends a whole menu. Callers have to look at the slot after a decode, since a
 * returned value does not mean that no getter threw.
 */
#include "qel_js/ui/image_sources.h"

#include <array>

#include "qel_core/messages/image_prepare.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"
#include "qel_js/web/blob.h"
#include "qel_util/log.h"

namespace qel_js::inline ui::image_sources {
namespace {

namespace menus = qel_core::messages;
namespace ops = qel_core::messages;

// Null counts as absent, like undefined; false, 0 and '' count as present.
bool present(JSValueConst v) { return !JS_IsUndefined(v) && !JS_IsNull(v); }

// Reads a property; a throw goes to the slot and reads as undefined.
handles::Value read(JSContext* ctx, JSValueConst object, const char* name, ErrorSlot& slot) {
  // A non-object reads as undefined without touching the engine, so nested reads such as
  // `size.width` need no check first, and a string's prototype is not searched.
  if (!JS_IsObject(object)) return handles::Value(ctx, JS_UNDEFINED);
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (v.is_exception()) {
    // Taking the exception also clears it from the context, so the next reads can run.
    slot.hold(handles::take_exception(ctx));
    return handles::Value(ctx, JS_UNDEFINED);
  }
  return v;
}

ImageSource with_url(std::string url) {
  ImageSource source;
  source.url = std::move(url);
  return source;
}

// A number as f32 (image sizes and scales are f32).
std::optional<float> number_of(JSValueConst v) {
  std::optional<double> n = protocol::number_of(v);
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

// A string's text; none for other values and for a failed conversion.
std::optional<std::string> string_of(JSContext* ctx, JSValueConst v) { return protocol::decode_text_value(ctx, v); }

using protocol::array_length;

// Joins one bit for each known scale found in the array, so order and repeats do not matter: [2,
// 1, 2] gives the same flags as [1, 2]. Numbers outside the table and values that are not numbers
// add nothing.
uint8_t scale_flags(JSContext* ctx, JSValueConst scales) {
  constexpr std::array<std::pair<float, uint8_t>, 5> kScales = {{{1.0f, qel_core::messages::variant::k1x},
                                                                 {1.5f, qel_core::messages::variant::k1_5x},
                                                                 {2.0f, qel_core::messages::variant::k2x},
                                                                 {3.0f, qel_core::messages::variant::k3x},
                                                                 {4.0f, qel_core::messages::variant::k4x}}};
  uint8_t flags = 0;
  // A slot of its own keeps an error met here away from the caller, and keeps this array off the
  // caller's item budget.
  ErrorSlot dropped;
  // Elements past the eighth are not read, even if they hold a known scale.
  const uint32_t n = std::min(array_length(ctx, scales, dropped), kMaxScaleElements);
  for (uint32_t i = 0; i < n; ++i) {
    handles::Value element(ctx, JS_GetPropertyUint32(ctx, scales, i));
    if (element.is_exception()) {
      handles::take_exception(ctx);  // skipped, its error dropped
      continue;
    }
    if (std::optional<float> x = number_of(element.get()))
      for (const auto& [scale, flag] : kScales)
        if (*x == scale) flags |= flag;
  }
  return flags;
}

}  // namespace

// An empty string gives no source, while an object with an empty `url` gives a source whose URL is
// empty, so callers that need a URL must test for it. A throwing `url` getter leaves no source; a
// throwing `size` or `scales` getter still gives a source, without that field. In each case the
// slot holds the first error.
std::optional<ImageSource> decode_image_source(JSContext* ctx, JSValueConst value, ErrorSlot& slot) {
  if (JS_IsString(value)) {
    std::optional<std::string> url = string_of(ctx, value);
    if (!url || url->empty()) return std::nullopt;
    return with_url(std::move(*url));
  }
  if (!JS_IsObject(value)) return std::nullopt;
  handles::Value url_value = read(ctx, value, "url", slot);
  std::optional<std::string> url = string_of(ctx, url_value.get());
  if (!url) return std::nullopt;
  ImageSource source = with_url(std::move(*url));
  handles::Value size = read(ctx, value, "size", slot);
  if (present(size.get())) {
    handles::Value width = read(ctx, size.get(), "width", slot);
    handles::Value height = read(ctx, size.get(), "height", slot);
    std::optional<float> w = number_of(width.get()), h = number_of(height.get());
    // The size is set only as a pair: {width: 10} alone leaves it unset.
    if (w && h) source.size = ops::ImageSize{*w, *h};
  }
  handles::Value scales = read(ctx, value, "scales", slot);
  if (JS_IsArray(scales.get())) source.variants = scale_flags(ctx, scales.get());
  return source;
}

std::shared_ptr<const ImageSource> blob_bytes_source(JSContext* ctx, const ImageSource& source) {
  // A source that already carries bytes has nothing to replace, so it gives null as well.
  if (source.bytes || !source.url.starts_with("blob:")) return nullptr;
  std::string type;
  web::blob::SharedByteSource blob = web::blob::media_source_of(ctx, source.url, &type);
  if (!blob) return nullptr;
  const std::span<const uint8_t> data = blob->bytes();
  // The bytes are copied into a vector that the new source shares, so it does not depend on how
  // long the registry keeps the blob. The original source is passed along so that fields such as
  // `size` carry over.
  return qel_core::messages::keyed_source(source, type,
                                          std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end()));
}

std::expected<std::optional<ImageSource>, std::string> decode_item_icon(JSContext* ctx, JSValueConst item) {
  ErrorSlot read_error;
  handles::Value icon = read(ctx, item, "icon", read_error);
  // Reported at once, so a throwing `icon` getter is logged and the item simply has no icon. The
  // decode below uses a fresh slot for its own errors.
  report_held_error(ctx, read_error);
  if (!present(icon.get())) return std::optional<ImageSource>();
  // An empty string means no icon rather than a wrong shape. The "x" makes a string whose
  // conversion failed count as not empty, so it ends in kIconShape below.
  const bool empty_string = JS_IsString(icon.get()) && string_of(ctx, icon.get()).value_or("x").empty();
  ErrorSlot slot;
  std::optional<ImageSource> source = decode_image_source(ctx, icon.get(), slot);
  report_held_error(ctx, slot);
  if (!source) {
    if (empty_string) return std::optional<ImageSource>();
    return std::unexpected(std::string(kIconShape));
  }
  if (std::shared_ptr<const ImageSource> bytes = blob_bytes_source(ctx, *source)) return *bytes;
  return source;
}

// There are three outcomes: an item, an empty optional that tells the caller to skip this entry,
// and an error that ends the whole menu. Each level passes the error up unchanged.
std::expected<std::optional<MenuItem>, std::string> decode_menu_item(JSContext* ctx, JSValueConst value,
                                                                      uint32_t depth, ErrorSlot& slot,
                                                                      qel_js::ui::menus::CallbackList* callbacks) {
  if (!JS_IsObject(value)) return std::optional<MenuItem>();
  handles::Value type = read(ctx, value, "type", slot);
  if (string_of(ctx, type.get()) == "separator") return MenuItem{menus::MenuSeparator{}};
  std::optional<std::string> label = opt_string_prop(ctx, value, "label");
  handles::Value disabled = read(ctx, value, "disabled", slot);
  // Only the boolean true disables an item; 1 or 'yes' leaves it enabled.
  const bool enabled = !(JS_IsBool(disabled.get()) && JS_ToBool(ctx, disabled.get()) == 1);
  std::optional<ImageSource> icon;
  handles::Value icon_value = read(ctx, value, "icon", slot);
  // A wrong shape here just leaves the icon unset, with no kIconShape error, and a `blob:` URL
  // stays a URL.
  if (present(icon_value.get())) icon = decode_image_source(ctx, icon_value.get(), slot);
  std::optional<std::string> symbol = opt_string_prop(ctx, value, "symbol");

  handles::Value submenu = read(ctx, value, "submenu", slot);
  // Any `submenu` other than null or undefined makes this a submenu item; one that is not an array
  // gives an empty submenu.
  if (present(submenu.get())) {
    // Checked before the array is read. An item at depth 63 may still open a submenu, whose items
    // have depth 64; a `submenu` on one of those fails. This bound is also what ends a cyclic
    // array.
    if (depth >= kMaxSubmenuDepth) return std::unexpected(std::string(kSubmenusTooDeep));
    menus::MenuSubmenu out;
    out.label = std::move(label);
    out.icon = std::move(icon);
    out.symbol = std::move(symbol);
    out.enabled = enabled;
    if (JS_IsArray(submenu.get())) {
      const uint32_t n = array_length(ctx, submenu.get(), slot);
      for (uint32_t i = 0; i < n; ++i) {
        handles::Value element(ctx, JS_GetPropertyUint32(ctx, submenu.get(), i));
        if (element.is_exception()) {
          slot.hold(handles::take_exception(ctx));
          continue;
        }
        auto item = decode_menu_item(ctx, element.get(), depth + 1, slot, callbacks);
        if (!item) return std::unexpected(std::move(item.error()));
        if (*item) out.items.push_back(std::move(**item));
      }
    }
    handles::Value inline_value = read(ctx, value, "inline", slot);
    out.inline_items = JS_IsBool(inline_value.get()) && JS_ToBool(ctx, inline_value.get()) == 1;
    return MenuItem{std::move(out)};
  }
  std::optional<std::string> role = opt_string_prop(ctx, value, "role");
  const uint8_t role_code = role ? menus::menu_role(*role) : menus::kNoRole;
  // An action needs a label or a role with a code; {} has neither and is skipped.
  if (!label && role_code == menus::kNoRole) return std::optional<MenuItem>();
  menus::MenuAction action;
  action.label = std::move(label);
  action.icon = std::move(icon);
  action.symbol = std::move(symbol);
  action.enabled = enabled;
  action.role = role_code;
  if (callbacks != nullptr) {
    handles::Value on_select = read(ctx, value, "onSelect", slot);
    state::JsContextState* st = state::context_state(ctx);
    if (st != nullptr && JS_IsFunction(ctx, on_select.get())) {
      // The same id goes into the action and the list entry, which is what ties the function to
      // its item. A value that is not a function uses up no id. Entries appended before a later
      // item fails stay in the list.
      action.select_callback = ++st->item_callbacks.counter;
      callbacks->emplace_back(action.select_callback, handles::HeldValue(std::move(on_select)));
    }
  }
  handles::Value checked = read(ctx, value, "checked", slot);
  // Three states: 0 for false, 1 for true, and 2 when `checked` is not a boolean.
  action.checked = JS_IsBool(checked.get()) ? static_cast<uint8_t>(JS_ToBool(ctx, checked.get()) == 1) : 2;
  handles::Value destructive = read(ctx, value, "destructive", slot);
  action.destructive = JS_IsBool(destructive.get()) && JS_ToBool(ctx, destructive.get()) == 1;
  return MenuItem{std::move(action)};
}

SelectionMenu decode_selection_menu(JSContext* ctx, JSValueConst value, ErrorSlot& slot,
                                    qel_js::ui::menus::CallbackList* callbacks) {
  if (!present(value)) return std::optional<std::vector<MenuItem>>(std::vector<MenuItem>{});
  if (!JS_IsArray(value)) return std::optional<std::vector<MenuItem>>();
  std::vector<MenuItem> items;
  const uint32_t n = array_length(ctx, value, slot);
  for (uint32_t i = 0; i < n; ++i) {
    handles::Value element(ctx, JS_GetPropertyUint32(ctx, value, i));
    if (element.is_exception()) {
      slot.hold(handles::take_exception(ctx));
      // An element whose getter throws is skipped and the rest are still read.
      continue;
    }
    auto item = decode_menu_item(ctx, element.get(), 0, slot, callbacks);
    if (!item) return std::unexpected(std::move(item.error()));
    if (*item) items.push_back(std::move(**item));
  }
  return std::optional<std::vector<MenuItem>>(std::move(items));
}

std::optional<std::string> opt_string_prop(JSContext* ctx, JSValueConst object, const char* name) {
  if (!JS_IsObject(object)) return std::nullopt;
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (v.is_exception()) {
    // The error is dropped, not held, so a throwing `label`, `symbol` or `role` getter looks like
    // a missing property.
    handles::take_exception(ctx);
    return std::nullopt;
  }
  return string_of(ctx, v.get());
}

void report_held_error(JSContext* ctx, ErrorSlot& slot) {
  if (!slot.error) return;
  // The slot is emptied first, so the error is released and the slot can hold a new one even when
  // the log level is off.
  handles::Value error = std::move(*slot.error);
  slot.error.reset();
  // Tested before the text is built, because reading `message` can run script code.
  if (!qel_util::log::would_log(qel_util::log::Level::Warn, kLogTarget)) return;
  std::string text;
  if (JS_IsError(error.get())) {
    handles::Value message = handles::property(ctx, error.get(), "message");
    handles::CString c(ctx, message.get());
    text = c.ok() ? c.str() : std::string();
    // A failed conversion leaves an exception pending in the context; it is cleared here so that
    // it does not surface in the script's next call.
    if (!c.ok()) handles::take_exception(ctx);
  } else {
    text = host::thrown_value_text(ctx, error.get());
  }
  QEL_WARN(kLogTarget, "{}", text);
}

}  // namespace qel_js::ui::image_sources
