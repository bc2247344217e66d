/*
 * Decodes a script array into header items in two stages. decode_item checks and fills one item
 * while the press and menu callbacks it meets collect in a local MenuDecodeContext;
 * decode_header_items hands that context to the registry only after the last item has passed. The
 * system item table serves both this path and decode_system_item, so a word has the same code in
 * either.
 */
#include "qel_js/protocol/header_items.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "qel_core/messages/menu_entries.h"
#include "qel_js/dom/props.h"
#include "qel_js/context/handles.h"
#include "qel_js/ui/image_sources.h"
#include "qel_js/ui/menus.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"
#include "qel_js/context/state.h"

namespace qel_js::protocol {

namespace {

// Codes must stay below 255, which decode_system_item returns for no match.
constexpr std::pair<std::string_view, uint8_t> kSystemItems[] = {
    {"add", 0},    {"done", 1},  {"close", 2}, {"edit", 3}, {"compose", 4},
    {"search", 5}, {"share", 6}, {"trash", 7}, {"save", 8}, {"cancel", 9}};

// Only null and undefined count as missing: false, 0 and an empty string are present, so `menu:
// false` goes to the menu decoder and not to onPress.
bool present(JSValueConst v) { return !JS_IsUndefined(v) && !JS_IsNull(v); }

handles::Value read(JSContext* ctx, JSValueConst object, const char* name) {
  return menus::property_or_undefined(ctx, object, name);
}

std::optional<std::string> text_prop(JSContext* ctx, JSValueConst object, const char* name) {
  return menus::converted_text_property(ctx, object, name);
}

// A null pointer means there was no text. An empty text still gives a pointer, and so passes the
// content checks in decode_item as given.
std::shared_ptr<const std::string> shared(std::optional<std::string> text) {
  if (!text) return nullptr;
  return std::make_shared<const std::string>(std::move(*text));
}

// One item; an error text fails the whole list.
std::expected<HeaderItem, std::string> decode_item(JSContext* ctx, JSValueConst object,
                                                   menus::MenuDecodeContext& decode, state::JsContextState& st) {
  HeaderItem item;
  std::optional<uint8_t> system_item;
  if (auto name = text_prop(ctx, object, "systemItem")) {
    for (const auto& [word, code] : kSystemItems) {
      if (word == *name) system_item = code;
    }
    if (!system_item) return std::unexpected(fmt::format(kUnknownSystemItem, *name));
  }
  auto symbol = shared(text_prop(ctx, object, "symbol"));
  auto label = shared(text_prop(ctx, object, "label"));
  auto title = shared(text_prop(ctx, object, "title"));
  // A system item may carry a label but neither a symbol nor a title: {systemItem: "add", label:
  // "New"} gives code 0 with that label. With a symbol, title and label can both be added, and the
  // title alone decides between Symbol and SymbolWithTitle.
  if (system_item) {
    if (symbol) return std::unexpected(std::string(kHeaderItemContent));
    if (title) return std::unexpected(std::string(kHeaderItemTitle));
    item.content = HeaderItem::Content::SystemItem;
    item.system_item = *system_item;
    item.label = std::move(label);
  } else if (symbol) {
    item.content = title ? HeaderItem::Content::SymbolWithTitle : HeaderItem::Content::Symbol;
    item.symbol = std::move(symbol);
    item.title = std::move(title);
    item.label = std::move(label);
  } else if (title) {
    return std::unexpected(std::string(kHeaderItemTitle));
  } else if (label) {
    item.content = HeaderItem::Content::Label;
    // For Content::Label the text travels in item.symbol and item.label stays unset, so readers
    // must look at content first.
    item.symbol = std::move(label);
  } else {
    return std::unexpected(std::string(kHeaderItemContent));
  }
  handles::Value menu = read(ctx, object, "menu");
  // A menu takes precedence: when one is present, onPress is not even read.
  if (present(menu.get())) {
    auto items = menus::decode_menu(ctx, decode, menu.get());
    if (!items) return std::unexpected(std::move(items.error()));
    item.menu = qel_core::messages::menu::build_entries(*items);
  } else {
    handles::Value on_press = read(ctx, object, "onPress");
    if (JS_IsFunction(ctx, on_press.get())) {
      // The counter advances before use, so 41 gives id 42. If a later item fails the list, the
      // ids drawn are skipped, not handed out again.
      item.press_callback = ++st.item_callbacks.counter;
      decode.callbacks.emplace_back(item.press_callback, handles::HeldValue(std::move(on_press)));
    }
  }
  item.key = shared(text_prop(ctx, object, "key"));
  handles::Value disabled = read(ctx, object, "disabled");
  // JS_ToBool gives -1 on an exception; comparing with 1 makes that count as not disabled.
  item.disabled = JS_ToBool(ctx, disabled.get()) == 1;
  handles::Value shares = read(ctx, object, "sharesBackground");
  // Defaults to true: a missing value shares the background, and a present one must be truthy.
  item.shares_background = !present(shares.get()) || JS_ToBool(ctx, shares.get()) == 1;
  return item;
}

}  // namespace

dom::JsResult<std::vector<HeaderItem>> decode_header_items(JSContext* ctx, uint32_t node, uint8_t side,
                                                           std::string_view prop_name, JSValueConst value) {
  if (auto r = dom::ensure_menu_handler(ctx); !r) return std::unexpected(r.error());
  if (!present(value)) {
    menus::clear_item_callbacks(ctx, node, side);
    return std::vector<HeaderItem>{};
  }
  if (!is_array(ctx, value)) {
    JS_ThrowTypeError(ctx, "%s", fmt::format(kHeaderItemsNotArray, prop_name).c_str());
    return std::unexpected(dom::Pending{});
  }
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  menus::MenuDecodeContext decode;
  decode.command_key = st.platform == 2;
  image_sources::ErrorSlot read;
  const uint32_t n = array_length(ctx, value, read);
  if (read.error) {
    // A length that cannot be read, or one past the item budget.
    JS_Throw(ctx, read.error->release());
    return std::unexpected(dom::Pending{});
  }
  std::vector<HeaderItem> items;
  // The length comes from script, so it only sets the first reservation up to 64; a longer list
  // grows as its elements are decoded.
  items.reserve(n < 64 ? n : 64);
  for (uint32_t i = 0; i < n; ++i) {
    handles::Value element(ctx, JS_GetPropertyUint32(ctx, value, i));
    // An element whose read throws is skipped with its exception taken, so the next engine call
    // starts with none pending. The result can therefore be shorter than the array.
    if (element.is_exception()) {
      handles::take_exception(ctx);
      continue;
    }
    std::expected<HeaderItem, std::string> item;
    // [false, {symbol: "star"}] gives one item, while [1] fails the whole list.
    if (!JS_IsObject(element.get())) {
      if (JS_ToBool(ctx, element.get()) != 1) continue;  // a falsy entry: a condition that was not met
      item = std::unexpected(std::string(kHeaderItemNotObject));
    } else {
      item = decode_item(ctx, element.get(), decode, st);
    }
    if (!item) {
      // `decode` releases the callbacks collected so far; nothing is registered.
      JS_ThrowTypeError(ctx, "%s", fmt::format(kHeaderItemError, prop_name, item.error()).c_str());
      return std::unexpected(dom::Pending{});
    }
    items.push_back(std::move(*item));
  }
  // An empty array also ends here, registering an empty set instead of taking the clearing path
  // used for null.
  menus::register_item_callbacks(ctx, node, side, decode);
  return items;
}

// An unknown word is no error here, unlike in decode_item, which throws for it.
uint8_t decode_system_item(JSContext* ctx, JSValueConst value) {
  auto text = string_of(ctx, value);
  if (!text) return 255;
  for (const auto& [word, code] : kSystemItems) {
    if (word == *text) return code;
  }
  return 255;
}

uint8_t decode_title_align(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"left", 0}, {"center", 1}}, 2);
}

uint8_t decode_header_slot(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"left", 0}, {"right", 1}, {"title", 2}, {"header", 3}});
}

}  // namespace qel_js::protocol
