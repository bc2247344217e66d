/*
 * Decodes a script's menu array into `MenuItem` records and keeps the functions behind its items.
 * `decode_menu` calls itself for submenus, and all levels share one `MenuDecodeContext`, which
 * carries the nesting depth, the budget and the callbacks collected so far. After a decode,
 * `register_item_callbacks` moves those callbacks into the context's map under a node and slot;
 * the remove and clear functions take them out again. Lists leaving the map are released only once
 * its borrow has ended.
 */
#include "qel_js/ui/menus.h"

#include <fmt/format.h>

#include "qel_js/ui/image_sources.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::menus {
namespace {

namespace core = qel_core::messages;

bool present(JSValueConst v) { return !JS_IsUndefined(v) && !JS_IsNull(v); }

handles::Value read(JSContext* ctx, JSValueConst object, const char* name) {
  return property_or_undefined(ctx, object, name);
}

std::optional<std::string> text_prop(JSContext* ctx, JSValueConst object, const char* name) {
  return converted_text_property(ctx, object, name);
}

// `JS_ToBool` answers -1 for an exception, which counts as false here.
bool truthy(JSContext* ctx, JSValueConst v) { return JS_ToBool(ctx, v) == 1; }

// The script exception's text (empty when it cannot be converted).
std::string exception_message(JSContext* ctx) {
  handles::Value e = handles::take_exception(ctx);
  handles::Value message = JS_IsObject(e.get()) ? handles::property(ctx, e.get(), "message") : e.clone();
  handles::CString text(ctx, message.get());
  // Converting to text can run script and throw again; that second exception is taken too, so none
  // stays pending.
  if (!text.ok()) {
    handles::take_exception(ctx);
    return {};
  }
  return text.str();
}

// Restores the depth on every return path, so sibling submenus do not add up; only real nesting
// does.
struct DepthGuard {
  explicit DepthGuard(uint32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  uint32_t& depth;
};

// The slot fills the low 8 bits, so keys of different nodes never meet: node 4, slot 2 gives 4 *
// 256 + 2 = 1026.
uint64_t key_of(uint32_t node, uint8_t slot) { return (static_cast<uint64_t>(node) << 8) | slot; }

}  // namespace

handles::Value property_or_undefined(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (v.is_exception()) {
    handles::take_exception(ctx);
    return handles::Value(ctx, JS_UNDEFINED);
  }
  return v;
}

std::optional<std::string> converted_text_property(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v = property_or_undefined(ctx, object, name);
  if (!present(v.get())) return std::nullopt;
  handles::CString text(ctx, v.get());
  if (!text.ok()) {
    handles::take_exception(ctx);
    return std::nullopt;
  }
  return text.str();
}

// The first bad item ends the whole decode, at whatever level it is. Callbacks collected before
// the error stay in `decode`, which owns them until they are registered or it is destroyed.
std::expected<std::vector<MenuItem>, std::string> decode_menu(JSContext* ctx, MenuDecodeContext& decode,
                                                              JSValueConst value) {
  if (!JS_IsArray(value)) return std::unexpected(std::string(kNotAnArray));
  // Checked before the guard counts this level: the top array sees depth 0, the 64th nested one
  // sees 64 and passes, the 65th is refused. This bounds the native recursion.
  if (decode.depth > kMaxDepth) return std::unexpected(std::string(kTooDeep));
  auto length = protocol::charge_array_length(ctx, value, decode.budget);
  if (!length) return std::unexpected(exception_message(ctx));
  DepthGuard depth(decode.depth);
  std::vector<MenuItem> items;
  // The length is fixed before the loop although getters may change the array meanwhile; an index
  // that has vanished reads as undefined and is skipped as falsy.
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
    if (item.is_exception()) return std::unexpected(exception_message(ctx));
    if (!JS_IsObject(item.get())) {
      // Lets a script write `cond && {...}`: false, null, 0 or '' adds no item, while 3 is an
      // error.
      if (!truthy(ctx, item.get())) continue;
      return std::unexpected(std::string(kItemNotObject));
    }
    JSValueConst object = item.get();
    if (text_prop(ctx, object, "type") == "separator") {
      items.push_back(MenuItem{core::MenuSeparator{}});
      continue;
    }
    std::optional<std::string> label = text_prop(ctx, object, "label");
    handles::Value disabled = read(ctx, object, "disabled");
    const bool enabled = !truthy(ctx, disabled.get());
    auto icon = image_sources::decode_item_icon(ctx, object);
    if (!icon) return std::unexpected(std::move(icon.error()));
    std::optional<std::string> symbol = text_prop(ctx, object, "symbol");
    handles::Value submenu = read(ctx, object, "submenu");
    // An item with a submenu becomes a `MenuSubmenu`, and its `role`, `shortcut`, `when`,
    // `onSelect`, `checked` and `destructive` are never read.
    if (present(submenu.get())) {
      // The nested menu is decoded before the label is checked, but a missing label is the error
      // reported when both are wrong.
      auto inner = decode_menu(ctx, decode, submenu.get());
      if (!label) return std::unexpected(std::string(kSubmenuNeedsLabel));
      if (!inner) return std::unexpected(std::move(inner.error()));
      handles::Value inline_value = read(ctx, object, "inline");
      core::MenuSubmenu sub;
      sub.label = std::move(label);
      sub.icon = std::move(*icon);
      sub.symbol = std::move(symbol);
      sub.enabled = enabled;
      sub.inline_items = truthy(ctx, inline_value.get());
      sub.items = std::move(*inner);
      items.push_back(MenuItem{std::move(sub)});
      continue;
    }
    core::MenuAction action;
    action.label = std::move(label);
    action.icon = std::move(*icon);
    action.symbol = std::move(symbol);
    action.enabled = enabled;
    if (std::optional<std::string> role = text_prop(ctx, object, "role")) {
      action.role = core::menu_role(*role);
      if (action.role == core::kNoRole) return std::unexpected(fmt::format(kUnknownRole, *role));
    }
    if (!action.label && action.role == core::kNoRole) return std::unexpected(std::string(kNeedsLabelOrRole));
    // A given shortcut replaces the role's default, and one that does not parse refuses the menu
    // rather than falling back to that default.
    if (std::optional<std::string> shortcut = text_prop(ctx, object, "shortcut")) {
      auto parsed = qel_core::input::parse_keystroke(*shortcut, decode.command_key);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      action.shortcut = *parsed;
    } else {
      action.shortcut = core::default_role_shortcut(action.role, decode.command_key);
    }
    if (std::optional<std::string> when = text_prop(ctx, object, "when")) {
      if (*when == "auto") {
        action.when = core::ShortcutWhen::Auto;
      } else if (*when == "always") {
        action.when = core::ShortcutWhen::Always;
      } else if (*when == "notEditing") {
        action.when = core::ShortcutWhen::NotEditing;
      } else {
        return std::unexpected(fmt::format(kBadWhen, protocol::quoted(*when)));
      }
    }
    handles::Value on_select = read(ctx, object, "onSelect");
    // A value that is not a function is ignored without an error and uses up no id.
    if (JS_IsFunction(ctx, on_select.get())) {
      state::JsContextState* st = state::context_state(ctx);
      if (st != nullptr) {
        // Incremented before use, so the first id is 1 and 0 is left to items without a callback.
        // The counter belongs to the context and is not reset between decodes, so a later menu
        // continues the numbering.
        action.select_callback = ++st->item_callbacks.counter;
        decode.callbacks.emplace_back(action.select_callback, handles::HeldValue(std::move(on_select)));
      }
    }
    handles::Value checked = read(ctx, object, "checked");
    // Three states: 0 unchecked, 1 checked, 2 when `checked` is absent or null.
    action.checked = present(checked.get()) ? static_cast<uint8_t>(truthy(ctx, checked.get())) : 2;
    handles::Value destructive = read(ctx, object, "destructive");
    action.destructive = truthy(ctx, destructive.get());
    items.push_back(MenuItem{std::move(action)});
  }
  return items;
}

void register_item_callbacks(JSContext* ctx, uint32_t node, uint8_t slot, MenuDecodeContext& decode) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // Declared outside the block below, so it outlives the map's borrow.
  CallbackList previous;
  {
    auto map = st->item_callbacks.map.borrow_mut();
    // Creates the entry when there is none. A decode without callbacks therefore still leaves an
    // entry, holding an empty list.
    CallbackList& entry = (*map)[key_of(node, slot)];
    previous = std::exchange(entry, std::move(decode.callbacks));
  }
  // A moved-from vector has no guaranteed content; clearing it leaves `decode` holding no
  // functions.
  decode.callbacks.clear();
  // `previous` releases its functions after the borrow ended.
}

CallbackList remove_item_callbacks(ItemCallbacks& callbacks, uint32_t node, uint8_t slot) {
  CallbackList removed;
  auto map = callbacks.map.borrow_mut();
  // The entry itself is erased, not just emptied, so the map does not keep keys of cleared menus.
  if (auto it = map->find(key_of(node, slot)); it != map->end()) {
    removed = std::move(it->second);
    map->erase(it);
  }
  return removed;
}

void clear_item_callbacks(JSContext* ctx, uint32_t node, uint8_t slot) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // Released here, after the borrow ended.
  CallbackList removed = remove_item_callbacks(st->item_callbacks, node, slot);
}

}  // namespace qel_js::ui::menus
