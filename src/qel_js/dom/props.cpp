/*
 * Turns one script assignment of a prop into node commands in the host's pending list, and into
 * state kept on the node's record. Script calls enter through `js_prop`, which sends "style"
 * straight to `set_style_prop` and other names to `set_prop`. That function tries its special
 * names in a fixed order, and what is left goes through `protocol::decode_prop`, then
 * `replace_blob_source`, then `push_op`. Scoped objects and scroll content props come back into
 * `set_prop` under another name or node. A failed result means that a script exception is pending
 * in the context, so callers return it at once and queue nothing more; commands queued before the
 * failure stay queued.
 */
#include "qel_js/dom/props.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/messages/prop.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/children.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/desktop_events.h"
#include "qel_js/ui/image_sources.h"
#include "qel_js/ui/menus.h"
#include "qel_js/protocol/header_items.h"
#include "qel_js/protocol/native_prop.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"
#include "qel_js/ui/signals.h"
#include "qel_js/web/blob.h"
#include "qel_util/json.h"
#include "qel_js/context/state.h"

namespace qel_js::dom {

namespace {

namespace op = qel_core::messages;
using qel_core::messages::PropKind;
using PropValue = qel_core::messages::PropValue;

// Leaves the TypeError in the context and answers Pending, which carries no message of its own.
// The text goes through "%s" so that it is never read as a format string.
JsResult<> throw_not_a_node(JSContext* ctx) {
  JS_ThrowTypeError(ctx, "%s", kNotANode);
  return std::unexpected(Pending{});
}

// The props whose value is a style object, with their kinds.
struct StyleProp {
  // Compared whole and by case with the prop's name.
  std::string_view name;
  PropKind kind;
};
// The size must equal the number of entries: a spare entry would have an empty name, and the
// search in `set_prop` would then match a prop named "".
constexpr std::array<StyleProp, 12> kStyleProps = {{
    {"activeStyle", PropKind::ActiveStyle},
    {"hoverStyle", PropKind::HoverStyle},
    {"focusStyle", PropKind::FocusStyle},
    {"disabledStyle", PropKind::DisabledStyle},
    {"selectedStyle", PropKind::SelectedStyle},
    {"checkedStyle", PropKind::CheckedStyle},
    {"indeterminateStyle", PropKind::IndeterminateStyle},
    {"expandedStyle", PropKind::ExpandedStyle},
    {"pressedStyle", PropKind::PressedStyle},
    {"focusWithinStyle", PropKind::FocusWithinStyle},
    {"focusVisibleStyle", PropKind::FocusVisibleStyle},
    {"headerStyle", PropKind::HeaderStyle},
}};

// Names whose script value stays alive on the node beside its command.
constexpr std::array<std::string_view, 8> kNamedValueProps = {
    "pan", "pinch", "tooltip", "rotation", "uniforms", "pullValue", "scrollValue", "stickyHeaderOffset"};

// Decides only whether a name is a scope. `set_prop` drops the whole object of a scope that does
// not apply, so a name accepted here never reaches the decoder or its "unsupported prop" warning.
bool is_platform_scope(std::string_view name) {
  return name == "ios" || name == "android" || name == "macos" || name == "windows" || name == "web" ||
         name == "desktop";
}

// "desktop" follows its own flag and not the platform byte. The other names are compared with the
// table entry of that byte: with platform 2, "macos" applies and "windows" does not. A byte past
// the table's end matches no name.
bool scope_applies(const state::JsContextState& st, std::string_view name) {
  if (name == "desktop") return st.desktop;
  return st.platform < std::size(kPlatformNames) && kPlatformNames[st.platform] == name;
}

// Queues at the end of the pending list. It fails with the script stopped when the list is at the
// batch cap, so callers must pass the result on.
JsResult<> queue_native(JSContext* ctx, NodeId node, PropValue prop) {
  return push_op(ctx, OpRecord{op::SetNativeProp{node, std::move(prop)}});
}

// The own enumerable string keys of an object (none for other values).
JsResult<std::vector<std::string>> own_keys(JSContext* ctx, JSValueConst value) {
  // Keys are copied into strings because a key's view is read from `AtomText`, which lives for one
  // turn of the loop.
  std::vector<std::string> keys;
  if (!JS_IsObject(value)) return keys;
  handles::PropertyList props{ctx};
  // Listing the keys can run script (a proxy's trap), so it can fail with that script's exception.
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(Pending{});
  }
  keys.reserve(props.len);
  for (uint32_t i = 0; i < props.len; ++i) {
    handles::AtomText key(ctx, props.tab[i].atom);
    if (!key.ok()) return std::unexpected(Pending{});
    keys.emplace_back(key.view());
  }
  return keys;
}

// Reading may run a getter. A throw comes back as an exception value and not as an error result,
// so the caller has to test `is_exception` before using it. A non-object answers undefined, which
// makes a missing previous object read as having no values.
handles::Value read_key(JSContext* ctx, JSValueConst object, const std::string& key) {
  if (!JS_IsObject(object)) return handles::Value(ctx, JS_UNDEFINED);
  return handles::Value(ctx, JS_GetPropertyStr(ctx, object, key.c_str()));
}

// A platform-scoped prop object that applies: keys that disappeared are set
// to undefined, then every key of the new object is set, each with the
// previous object's entry as its previous value.
JsResult<> set_scoped_props(JSContext* ctx, JSValueConst node, std::string_view scope, JSValueConst value,
                            JSValueConst previous) {
  // Both key lists are complete before the first prop is set, so what the setters or getters do to
  // the objects later does not change which keys are visited. An undefined `previous` gives no old
  // keys, and then nothing is removed.
  auto old_keys = own_keys(ctx, previous);
  if (!old_keys) return std::unexpected(old_keys.error());
  auto new_keys = own_keys(ctx, value);
  if (!new_keys) return std::unexpected(new_keys.error());
  auto scoped = [&](const std::string& key) {
    // Only "windows" renames its keys: `backdrop` is set as "windows.backdrop", while `nativeID`
    // inside "macos" is set as plain "nativeID".
    return scope == "windows" ? "windows." + key : key;
  };
  // Removal runs first. With previous {a, b} and new {b, c}, `a` is set to undefined here, then
  // `b` and `c` are set below. A key present in both is skipped here, so it is not cleared before
  // it is set again.
  for (const std::string& key : *old_keys) {
    if (std::find(new_keys->begin(), new_keys->end(), key) != new_keys->end()) continue;
    handles::Value before = read_key(ctx, previous, key);
    if (before.is_exception()) return std::unexpected(Pending{});
    if (auto r = set_prop(ctx, node, scoped(key), JS_UNDEFINED, before.get()); !r) return r;
  }
  for (const std::string& key : *new_keys) {
    handles::Value now = read_key(ctx, value, key);
    if (now.is_exception()) return std::unexpected(Pending{});
    handles::Value before = read_key(ctx, previous, key);
    if (before.is_exception()) return std::unexpected(Pending{});
    if (auto r = set_prop(ctx, node, scoped(key), now.get(), before.get()); !r) return r;
  }
  return {};
}

// The inner content element of a scroll element, made on first use: it
// takes the scroll element's children and then receives them all.
JsResult<JSValue> content_node(JSContext* ctx, JSValueConst scroll, NodeRecord& record) {
  state::JsContextState& st = context_state_or_stop(ctx);
  // Zero stands for no content element yet. A recorded id whose node is no longer in the table
  // falls through, and a new content element is made. The table's borrow ends with this block,
  // before `create_element` runs.
  if (record.content_node() != 0) {
    auto table = st.nodes.borrow();
    if (NodeRecord* content = table->get(record.content_node())) return JS_DupValue(ctx, content->object());
  }
  auto made = create_element(ctx, static_cast<uint8_t>(ElementKind::View));
  if (!made) return made;
  handles::Value content(ctx, *made);
  // The children are collected first, as owned values: inserting them elsewhere changes the very
  // sibling links that this loop follows, and the handles keep the objects alive between the two
  // steps.
  std::vector<handles::Value> children;
  for (NodeRecord* c = record.first_child; c != nullptr; c = c->next) {
    children.push_back(handles::Value::dup(ctx, c->object()));
  }
  // The content element goes in before the first child, or at the end when there is none.
  JSValueConst first = children.empty() ? JS_UNDEFINED : children.front().get();
  if (auto r = insert_node(ctx, scroll, content.get(), first); !r) return std::unexpected(r.error());
  // Recorded only after the content element sits in the scroll element. Once the id is set,
  // children inserted into the scroll element go to the content element instead, which must not
  // happen to the content element itself.
  record.rare_to_write().content_node = node_id_of(ctx, content.get()).value_or(0);
  // Each child is appended in the collected order, so the children keep their order under the new
  // parent.
  for (const handles::Value& child : children) {
    if (auto r = insert_node(ctx, content.get(), child.get(), JS_UNDEFINED); !r) return std::unexpected(r.error());
  }
  // The caller receives this reference and must free it; on the failing paths above the handle
  // frees it.
  return content.release();
}

// How the prop protocol's warnings name the element.
protocol::WarningSubject warning_subject(const NodeRecord& record) {
  // A kind without a name falls back to "element", so that a warning still has a word for its
  // subject.
  const std::string_view kind = kind_name(record.kind);
  return {.kind = kind.empty() ? std::string_view("element") : kind, .id = record.id};
}

// A style-valued prop: its declarations, shared (none without any).
JsResult<> set_style_valued(JSContext* ctx, const NodeRecord& record, PropKind kind, JSValueConst value) {
  auto decoded = protocol::decode_style_value(ctx, value, context_state_or_stop(ctx).warnings);
  if (!decoded) return std::unexpected(decoded.error());
  PropValue prop;
  prop.kind = qel_core::messages::to_byte(kind);
  // An empty style leaves the payload unset, which is how the command says that the state has no
  // style: `pressedStyle={}` queues PressedStyle with no declarations. The payload type is erased
  // to `void`, so readers must choose the type to cast to by the prop's kind.
  if (!decoded->empty()) {
    prop.payload = std::shared_ptr<const void>(std::make_shared<const op::StyleDeclarations>(std::move(*decoded)));
  }
  return queue_native(ctx, record.id, std::move(prop));
}

// A value that is not a string queues an empty text and not an absent payload, so null or
// undefined clears the class.
JsResult<> set_class_text(JSContext* ctx, const NodeRecord& record, PropKind kind, JSValueConst value) {
  std::string text;
  if (JS_IsString(value)) {
    handles::CString s(ctx, value);
    if (!s.ok()) return std::unexpected(Pending{});
    text = s.str();
  }
  PropValue prop;
  prop.kind = qel_core::messages::to_byte(kind);
  prop.payload = std::make_shared<const std::string>(std::move(text));
  return queue_native(ctx, record.id, std::move(prop));
}

// The warning subject is set here as well as in `set_prop`, because `js_prop` calls this function
// directly.
JsResult<> set_style_prop(JSContext* ctx, state::JsContextState& st, NodeRecord& record, JSValueConst value) {
  const protocol::ScopedWarningSubject subject(st.warnings, warning_subject(record));
  std::vector<handles::Value> bound;
  // The command is queued before the kept values are touched. If decoding throws or the batch cap
  // is reached, the node keeps the values of its earlier style. `bound` receives the animated
  // values that the style uses.
  if (auto r = protocol::queue_set_style(ctx, st, record.id, value, &bound); !r) return r;
  // Nothing bound now and nothing kept from before: nothing to change.
  if (bound.empty() && !record.keeps_named_values()) return {};
  // These are borrowed copies without references of their own: `bound` owns the values and has to
  // outlive the `sync_style_values` call.
  std::vector<JSValue> values;
  values.reserve(bound.size());
  for (const handles::Value& v : bound) values.push_back(v.get());
  // Replaces the whole kept set. With an empty list it drops what the earlier style kept, for
  // example when {opacity: av} is followed by {}.
  sync_style_values(ctx, record, values);
  return {};
}

// For callers that do not hold the context's state; it looks the state up and does the same.
JsResult<> set_style_prop(JSContext* ctx, NodeRecord& record, JSValueConst value) {
  return set_style_prop(ctx, context_state_or_stop(ctx), record, value);
}

// The named value stored under `name`, when it is an animated value.
bool holds_animated_value(JSContext* ctx, const NodeRecord& record, std::string_view name) {
  // Only the entry with this name decides the answer. A name that was never kept counts as not
  // animated.
  for (const auto& [key, held] : record.rare().named_values) {
    if (key == name) return protocol::animated_value_id(ctx, held).has_value();
  }
  return false;
}

// "selectionMenu": the items of the context menu of selected text.
JsResult<> set_selection_menu(JSContext* ctx, NodeRecord& record, JSValueConst value) {
  record.menu = true;
  // The root handler is in place before any menu is queued, so a choice has something to answer
  // it.
  if (auto r = ensure_menu_handler(ctx); !r) return r;
  PropValue prop;
  prop.kind = qel_core::messages::to_byte(PropKind::SelectionMenu);
  // Clearing drops the functions stored for this node's selection menu slot and sends an empty
  // item list, so that the native side loses its menu too.
  if (JS_IsNull(value) || JS_IsUndefined(value)) {
    menus::clear_item_callbacks(ctx, record.id, menus::kSelectionMenuSlot);
    prop.payload = std::shared_ptr<const void>(std::make_shared<const std::vector<image_sources::MenuItem>>());
    return queue_native(ctx, record.id, std::move(prop));
  }
  image_sources::ErrorSlot slot;
  menus::MenuDecodeContext decode;
  // The functions found in the items are gathered in `decode` and not registered yet, so a menu
  // that fails halfway leaves the callbacks of the earlier menu as they were.
  image_sources::SelectionMenu menu = image_sources::decode_selection_menu(ctx, value, slot, &decode.callbacks);
  image_sources::report_held_error(ctx, slot);
  if (!menu) {
    JS_ThrowTypeError(ctx, "%s", fmt::format(kSelectionMenuError, menu.error()).c_str());
    return std::unexpected(Pending{});
  }
  // The value decoded without an error but is no menu, such as the string 'x'. Nothing is queued,
  // and the earlier menu with its functions stays.
  if (!*menu) return {};
  // The items' functions, for the root menu handler to call on a choice;
  // they replace the node's earlier selection menu's.
  menus::register_item_callbacks(ctx, record.id, menus::kSelectionMenuSlot, decode);
  prop.payload = std::shared_ptr<const void>(std::make_shared<const std::vector<image_sources::MenuItem>>(std::move(**menu)));
  return queue_native(ctx, record.id, std::move(prop));
}

// "headerLeftItems" / "headerRightItems": the header group's item lists.
JsResult<> set_header_items(JSContext* ctx, NodeRecord& record, std::string_view name, JSValueConst value) {
  // The caller passes only the two item-list names, so a name that is not the left one is the
  // right one. The same choice picks the callback slot here and the sub-kind of the command below.
  const bool left = name == "headerLeftItems";
  record.menu = true;
  auto items = protocol::decode_header_items(ctx, record.id, left ? protocol::kHeaderLeft : protocol::kHeaderRight,
                                             name, value);
  if (!items) return std::unexpected(items.error());
  PropValue prop;
  prop.kind = qel_core::messages::to_byte(PropKind::ScreenGroup);
  prop.sub_kind = left ? kHeaderLeftItemsSubKind : kHeaderRightItemsSubKind;
  prop.payload = std::shared_ptr<const void>(std::make_shared<const std::vector<protocol::HeaderItem>>(std::move(*items)));
  return queue_native(ctx, record.id, std::move(prop));
}

// An image source that names a registered `blob:` URL carries the blob's
// bytes instead: the URL means nothing outside the script.
// The image source prop of library components (the Avatar's).
constexpr std::string_view kComponentSourceProp = "src";

// The `data:` URI of the script's blob behind `url` (encoded once per
// registered URL), or none when `url` names none: a blob URL means nothing
// outside this context.
std::optional<std::string> blob_data_uri(JSContext* ctx, std::string_view url) {
  // The prefix test spares other URLs the lookup. A blob URL that names no registered blob also
  // answers none, and the caller then leaves the prop as it was.
  if (!url.starts_with("blob:")) return std::nullopt;
  std::shared_ptr<const std::string> uri = web::blob::media_data_uri_of(ctx, url);
  if (!uri) return std::nullopt;
  return *uri;
}

// A library component's image source (`src`, a URL or an object with
// `url`) naming a blob goes as the blob's bytes, in a `data:` URI: the
// component's image element loads outside this context.
void replace_component_blob_source(JSContext* ctx, PropValue& prop) {
  // The stored name comes without the `$` of the script's prop: `$src` arrives here as "src".
  // Other component props are left alone even if their text looks like a blob URL.
  if (!prop.name || *prop.name != kComponentSourceProp) return;
  const auto* held = std::get_if<std::shared_ptr<const void>>(&prop.payload);
  if (held == nullptr || !*held) return;
  // The cast relies on the caller having checked the kind: a NativeComponentProp with a shared
  // payload holds a JSON value.
  const auto& json = *static_cast<const qel_util::JsonValue*>(held->get());
  if (const std::string* url = json.as_string()) {
    if (std::optional<std::string> data = blob_data_uri(ctx, *url))
      prop.payload = std::shared_ptr<const void>(std::make_shared<const qel_util::JsonValue>(std::move(*data)));
    return;
  }
  const qel_util::json::JsonObject* object = json.as_object();
  if (object == nullptr) return;
  auto url = object->find("url");
  if (url == object->end() || url->second.as_string() == nullptr) return;
  std::optional<std::string> data = blob_data_uri(ctx, *url->second.as_string());
  if (!data) return;
  // The payload is shared and const, so the object is copied, only `url` is changed in the copy,
  // and the copy becomes the new payload. The object's other entries are carried over.
  qel_util::json::JsonObject replaced = *object;
  replaced["url"] = qel_util::JsonValue(std::move(*data));
  prop.payload = std::shared_ptr<const void>(std::make_shared<const qel_util::JsonValue>(std::move(replaced)));
}

// Runs between decoding and queueing. Commands other than SetNativeProp pass unchanged, and so
// does a source for which no blob bytes are found.
void replace_blob_source(JSContext* ctx, op::OpRecord& command) {
  auto* native = command.get_if<op::SetNativeProp>();
  if (native == nullptr) return;
  PropValue& prop = native->value;
  if (prop.kind == qel_core::messages::to_byte(PropKind::NativeComponentProp)) {
    replace_component_blob_source(ctx, prop);
    return;
  }
  // The kind is settled before the cast below, since the untyped payload cannot tell what it
  // holds. Of ImageGroup, only sub-kinds 0 and 1 are read as an image source.
  const bool image = prop.kind == qel_core::messages::to_byte(PropKind::ImageSource) ||
                     (prop.kind == qel_core::messages::to_byte(PropKind::ImageGroup) && prop.sub_kind <= 1);
  const auto* held = std::get_if<std::shared_ptr<const void>>(&prop.payload);
  if (!image || held == nullptr || !*held) return;
  const auto& source = *std::static_pointer_cast<const image_sources::ImageSource>(*held);
  if (std::shared_ptr<const image_sources::ImageSource> bytes = image_sources::blob_bytes_source(ctx, source)) {
    prop.payload = std::shared_ptr<const void>(std::move(bytes));
  }
}

}  // namespace

JsResult<> ensure_menu_handler(JSContext* ctx) {
  state::JsContextState& st = context_state_or_stop(ctx);
  if (st.menu_handler) return {};
  NodeRecord* root = node_of(ctx, st.root_node.get());
  // Without a root node nothing is installed and the flag stays false, so a later menu tries
  // again.
  if (root == nullptr) return {};
  handles::Value handler(ctx, JS_NewCFunction(ctx, desktop_events::on_menu, kMenuHandlerName, 1));
  if (handler.is_exception()) return std::unexpected(Pending{});
  if (auto r =
          set_event_handler(ctx, *root, qel_core::records::to_byte(qel_core::records::EventKind::Menu), handler.get());
      !r) {
    return r;
  }
  // Set only after the handler is in place: a failure above leaves it false and the next call
  // retries.
  st.menu_handler = true;
  return {};
}

// Reads the property on each call, so a later change of the props object shows. The atom belongs
// to this function and is freed even when the property read throws; the exception marker is then
// returned as the value.
JSValue read_bound_prop(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  if (!JS_IsObject(data[0])) return JS_UNDEFINED;
  const JSAtom atom = JS_ValueToAtom(ctx, data[1]);
  if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
  JSValue value = JS_GetProperty(ctx, data[0], atom);
  JS_FreeAtom(ctx, atom);
  return value;
}

JSValue prop_getter(JSContext* ctx, JSValueConst props, std::string_view name) {
  handles::Value text = handles::new_string(ctx, name);
  if (text.is_exception()) return JS_EXCEPTION;
  // The function object takes its own references to both values, so `text` may be released when
  // this returns.
  JSValue data[2] = {props, text.get()};
  return JS_NewCFunctionData(ctx, read_bound_prop, 0, 0, 2, data);
}

JsResult<bool> assign_ref(JSContext* ctx, JSValueConst ref, JSValueConst value) {
  state::JsContextState& st = context_state_or_stop(ctx);
  // Signals come first because they are callable too (`r()` reads one): the function branch below
  // would call the signal instead of writing to it.
  if (auto signal = signals::live_signal(ctx, st, ref)) {
    signals::write_signal(ctx, st, *signal, value);
    return true;
  }
  const JSClassID ref_class = JS_GetClassID(ref);
  // Checked before the function case, so that a memo is refused and not called with the node.
  // Class 0 is excluded so that it cannot match an id in the state that is itself zero.
  if (JS_IsObject(ref) && ref_class != 0 && (ref_class == st.memo_class || ref_class == st.element_classes[2])) {
    JS_ThrowTypeError(ctx, "%s", kRefIsMemo);
    return std::unexpected(Pending{});
  }
  if (!JS_IsFunction(ctx, ref)) return false;
  qel_core::reactive::RuntimeScope scope(*st.reactive);
  // While the function runs no observer is active, so signals it reads do not become dependencies
  // of an effect that happens to set the ref. The observer is restored before the result is
  // examined, so a throw does not leave it suspended.
  auto guard = qel_core::reactive::suspend_observer();
  JSValue arg = value;
  handles::Value result(ctx, JS_Call(ctx, ref, JS_UNDEFINED, 1, &arg));
  qel_core::reactive::restore_observer(guard);
  if (result.is_exception()) return std::unexpected(Pending{});
  return true;
}

JsResult<> set_ref(JSContext* ctx, JSValueConst ref, JSValueConst node) {
  if (auto assigned = assign_ref(ctx, ref, node); !assigned) return std::unexpected(assigned.error());
  return {};
}

JsResult<> set_prop(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst value,
                    JSValueConst previous) {
  // The record is needed by nearly all branches, so a value that is no node is refused before the
  // name is looked at.
  NodeRecord* record = node_of(ctx, node);
  if (record == nullptr) return throw_not_a_node(ctx);
  state::JsContextState& st = context_state_or_stop(ctx);
  const protocol::ScopedWarningSubject subject(st.warnings, warning_subject(*record));

  if (name == "ref") return set_ref(ctx, value, node);
  // The most common prop, first: no other name below is "style".
  if (name == "style") return set_style_prop(ctx, *record, value);
  if (is_platform_scope(name)) {
    if (!scope_applies(st, name)) return {};
    return set_scoped_props(ctx, node, name, value, previous);
  }
  // A function that is itself a node is not taken as a tooltip function; it goes on to the
  // ordinary path, where the value is kept and decoded.
  if (name == "tooltip" && JS_IsFunction(ctx, value) && node_of(ctx, value) == nullptr) {
    return run_tooltip_effect(ctx, node, value);
  }
  // Ends here so that the decoder does not warn about it: a "children" prop queues nothing and
  // reports nothing.
  if (name == "children") return {};
  const bool scroll = record->kind == static_cast<uint8_t>(ElementKind::Scroll);
  // On a scroll element both names are redirected to the inner content element, as its "style" or
  // "class". On other elements "contentClass" gets its own kind below, and "contentStyle" goes to
  // the decoder.
  if (scroll && (name == "contentStyle" || name == "contentClass")) {
    auto content = content_node(ctx, node, *record);
    if (!content) return std::unexpected(content.error());
    // Owns the reference that `content_node` handed over and keeps the element alive during the
    // nested call.
    handles::Value held(ctx, *content);
    return set_prop(ctx, held.get(), name == "contentStyle" ? "style" : "class", value, previous);
  }
  for (const StyleProp& p : kStyleProps) {
    if (p.name == name) return set_style_valued(ctx, *record, p.kind, value);
  }
  if (name == "headerClass") return set_class_text(ctx, *record, PropKind::HeaderClass, value);
  if (name == "contentClass") return set_class_text(ctx, *record, PropKind::ContentClass, value);
  if (name == "selectionMenu") return set_selection_menu(ctx, *record, value);
  if (name == "headerLeftItems" || name == "headerRightItems") return set_header_items(ctx, *record, name, value);
  // This flag and the next do not end the work: the prop is still decoded and queued.
  // `component_host` is only ever turned on here, while `pan_activation` follows the latest value
  // and is false for null.
  if (name == "component" || name == "componentSlot") record->component_host = true;
  if (name == "panActivation") record->pan_activation = JS_IsObject(value);

  if (auto responder = protocol::responder_prop_kind(name)) {
    return set_responder_handler(ctx, *record, *responder, value);
  }
  // A name that looks like an event but has no kind falls through to the decoder, which can warn
  // about it.
  if (protocol::looks_like_event_prop(name)) {
    const uint8_t kind = protocol::event_prop_kind(name);
    if (kind != protocol::kNotAnEventProp) return set_event_handler(ctx, *record, kind, value);
  }

  bool had_animated = false;
  if (name == kImageSourceValue && record->kind == static_cast<uint8_t>(ElementKind::Image)) {
    keep_image_source(ctx, *record, value);
  }
  for (std::string_view kept : kNamedValueProps) {
    if (kept == name) keep_named_value(ctx, *record, std::string(name), value);
  }
  // The old value must be examined before `keep_named_value` stores the new one, or the earlier
  // animated binding could no longer be detected.
  if (!name.empty() && name[0] == '$') {
    had_animated = holds_animated_value(ctx, *record, name);
    keep_named_value(ctx, *record, std::string(name), value);
  }

  // There are three outcomes: an error means a pending exception, an empty result means nothing to
  // queue, and otherwise there is one command.
  auto command = protocol::decode_prop(ctx, record->id, record->kind, name, value, st.warnings);
  if (!command) return std::unexpected(command.error());
  if (!*command) return {};
  replace_blob_source(ctx, **command);
  if (had_animated) {
    // The native side drops the animated binding before the plain value.
    const auto* native = (*command)->get_if<op::SetNativeProp>();
    // Only a plain value needs the unbinding. Setting `$size` to {__av: 4} and then to {b: 1}
    // queues NativeAnimatedProp "size" without a payload, then NativeComponentProp "size" with the
    // JSON. An animated value that follows another one has a different kind and skips this step.
    if (native != nullptr && native->value.kind == qel_core::messages::to_byte(PropKind::NativeComponentProp)) {
      PropValue unbind;
      unbind.kind = qel_core::messages::to_byte(PropKind::NativeAnimatedProp);
      unbind.name = native->value.name;
      if (auto r = queue_native(ctx, record->id, std::move(unbind)); !r) return r;
    }
  }
  return push_op(ctx, std::move(**command));
}

JSValue js_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // Missing arguments read as undefined, so a call without `previous` counts as having no earlier
  // value.
  auto arg = [&](int i) -> JSValueConst { return i < argc ? argv[i] : JS_UNDEFINED; };
  const JSValueConst node = arg(0);
  const JSValueConst name_value = arg(1);
  // The context's state, found once for the record, the name's memo and
  // the style command; without it no value is a node.
  state::JsContextState* st = state::context_state(ctx);
  NodeRecord* record = st != nullptr ? node_of(*st, node) : nullptr;
  if (record == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  // The most common name, read as the engine converts it: "style" needs no
  // repair of its text. The string last read as "style" (a loop's literal)
  // is not read again.
  if (JS_IsString(name_value)) {
    StringMemo& memo = st->style_name;
    // Only the memo's hit matters here, not the number stored with it. Names other than "style"
    // are never kept, so they cannot be mistaken for it.
    bool style = memo.find(name_value).has_value();
    if (!style) {
      size_t length = 0;
      const char* text = JS_ToCStringLen(ctx, &length, name_value);
      if (text == nullptr) return JS_EXCEPTION;
      style = std::string_view(text, length) == "style";
      // The text is freed right after the comparison; `style` is a plain bool by then.
      JS_FreeCString(ctx, text);
      if (style) memo.keep(ctx, name_value, 1);
    }
    // What set_prop does for "style", with the record found above.
    if (style) return set_style_prop(ctx, *st, *record, arg(2)) ? JS_UNDEFINED : JS_EXCEPTION;
  }
  // Accepts names that are not strings by converting them, which can run script and throw. One
  // that converts to "style" is still handled, by the branch in `set_prop`.
  handles::CString name(ctx, name_value);
  if (!name.ok()) return JS_EXCEPTION;
  auto r = set_prop(ctx, node, name.view(), arg(2), arg(3));
  return r ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace qel_js::dom
