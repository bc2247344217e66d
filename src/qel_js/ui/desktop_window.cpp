/*
 * Opens application windows for scripts and finds them again by id. An open call checks the
 * options, makes a window node with its reference object, files both in the context's window table
 * and renders the component into the node under an owner of its own; then it queues the open
 * request and puts the node under the root. The table ties the steps together, because a window is
 * looked up there by its number, which is the node's id. When rendering, queueing or inserting
 * fails, the entry is taken out again and the exception passed on.
 */
#include "qel_js/ui/desktop_window.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "qel_core/decode/window_attributes.h"
#include "qel_core/decode/window_options.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/style/window_attributes.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/modules/exports.h"
#include "qel_js/host/errors.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/window.h"
#include "qel_js/ui/window_ref.h"
#include "qel_js/ui/window_element.h"
#include "qel_core/access/window_grants.h"
#include "qel_core/records/node_id.h"

namespace qel_js::inline ui::desktop_window {
namespace {

namespace messages = qel_core::messages;
namespace reactive = qel_core::reactive;

// A name's position is the kind byte stored in the options, so "normal" is 0 and "overlay" is 4;
// reordering the list would change what is sent.
constexpr std::array<std::string_view, messages::kWindowKindCount> kKindNames = {"normal", "dialog", "panel", "popup",
                                                                                "overlay"};
// The element kind of a window's root element, and the event a window
// node hears when it is dismissed.
constexpr uint8_t kWindowElementKind = 9;
constexpr uint8_t kDismissEventKind = 21;

// Missing, null and undefined are all absent.
bool absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

std::string field_error(std::string_view field, std::string_view message) {
  return fmt::format("`{}`: {}", field, message);
}

// What a value was, for a decoding failure: a string in double quotes,
// anything else as the script would print it.
std::string got(JSContext* ctx, JSValueConst value) {
  // The quotes tell a string from a number in the message: the string 3 is reported as got "3",
  // the number as got 3.
  const std::string text = host::describe_value(ctx, value);
  return JS_IsString(value) ? "\"" + text + "\"" : text;
}

// A conversion can run script and throw. The pending exception is cleared here, so an empty result
// means no text and leaves the caller nothing to pass on.
std::optional<std::string> to_string(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

// The type test comes before the conversion because JS_ToFloat64 accepts other types: a width of
// "800" gives none here instead of 800.
std::optional<double> number_of(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (!JS_IsNumber(v.get())) return std::nullopt;
  double out = 0;
  if (JS_ToFloat64(ctx, &out, v.get()) < 0) return std::nullopt;
  return out;
}

// A window id given as a string, or as an object whose `id` is one.
std::expected<std::optional<std::string>, std::string> parse_parent(JSContext* ctx, JSValueConst value) {
  // Three outcomes are possible: no parent, a parent id, or an error. "main" and { id: "main" }
  // give the same id, {} gives no parent, and the number 5 is an error.
  if (absent(value)) return std::nullopt;
  if (JS_IsString(value)) return to_string(ctx, value);
  if (!JS_IsObject(value)) return std::unexpected(field_error("parent", "a WindowRef or a window id"));
  handles::Value id(ctx, JS_GetPropertyStr(ctx, value, "id"));
  if (absent(id.get())) return std::nullopt;
  return to_string(ctx, id.get());
}

// The options in their fixed order; the first failure ends the reading.
std::expected<void, std::string> read_options(JSContext* ctx, JSValueConst value, qel_core::decode::Input in,
                                              ParsedOptions& out) {
  namespace wo = qel_core::window_options;
  messages::WindowOptions& options = out.options;
  const auto prop = [&](const char* name) { return handles::Value(ctx, JS_GetPropertyStr(ctx, value, name)); };

  // The result has two layers: the outer one fails on an id that cannot be read, the inner one is
  // empty when there is none. Both end the reading, because a window cannot do without an id.
  auto id = wo::read_id(in);
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::unexpected(field_error("id", "a string"));
  options.id = std::move(**id);

  handles::Value kind = prop("kind");
  if (!absent(kind.get())) {
    std::optional<std::string> name = JS_IsString(kind.get()) ? to_string(ctx, kind.get()) : std::nullopt;
    // A kind that is not a string skips the search and ends in the same error as an unknown name.
    // "panel" is found at index 2, and 2 is what gets stored.
    const auto* at = name ? std::find(kKindNames.begin(), kKindNames.end(), *name) : kKindNames.end();
    if (at == kKindNames.end()) {
      return std::unexpected(field_error(
          "kind", fmt::format(R"(expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got {})",
                              got(ctx, kind.get()))));
    }
    options.kind = static_cast<uint8_t>(at - kKindNames.begin());
  }

  auto modal = wo::read_bool(in, "modal");
  if (!modal) return std::unexpected(modal.error());
  // Assigned when the option is present, so an absent one keeps the default that WindowOptions
  // gives it; the fields below follow the same pattern.
  if (*modal) options.modal = **modal;

  handles::Value size = prop("defaultSize");
  if (!absent(size.get())) {
    const std::optional<double> width = JS_IsObject(size.get()) ? number_of(ctx, size.get(), "width") : std::nullopt;
    const std::optional<double> height = JS_IsObject(size.get()) ? number_of(ctx, size.get(), "height") : std::nullopt;
    // Both sides must be numbers at this point. Whether they are positive is checked after the
    // other fields, so a bad parent is reported before a zero width.
    if (!width || !height) {
      return std::unexpected(field_error("defaultSize", "expected a size, got " + got(ctx, size.get())));
    }
    options.default_size = messages::WindowSizeRecord{static_cast<float>(*width), static_cast<float>(*height)};
  }

  auto position = wo::read_default_position(in);
  if (!position) return std::unexpected(position.error());
  if (*position) {
    using Kind = messages::WindowPosition::Kind;
    const qel_core::decode::WindowPosition& p = **position;
    // The decoder's kinds are mapped by name rather than cast, so the two enums need not share an
    // order. The centred forms carry no coordinates.
    switch (p.kind) {
      case qel_core::decode::WindowPosition::Kind::Point:
        options.default_position = messages::WindowPosition{Kind::At, p.point.x, p.point.y};
        break;
      case qel_core::decode::WindowPosition::Kind::Center:
        options.default_position = messages::WindowPosition{Kind::Center};
        break;
      case qel_core::decode::WindowPosition::Kind::ParentCenter:
        options.default_position = messages::WindowPosition{Kind::ParentCenter};
        break;
    }
  }

  auto display = wo::read_display(in);
  if (!display) return std::unexpected(display.error());
  options.display = *display;
  auto mode = wo::read_default_mode(in);
  if (!mode) return std::unexpected(mode.error());
  if (*mode) options.default_mode = static_cast<std::uint8_t>(**mode);
  auto restore = wo::read_bool(in, "restoreBounds");
  if (!restore) return std::unexpected(restore.error());
  if (*restore) options.restore_bounds = **restore;

  // The window's attributes are read by the decoder the manifest's window
  // block goes through (the same checks, the same words).
  auto attributes = qel_core::decode::window_attributes(in);
  if (!attributes) return std::unexpected(attributes.error());
  out.attributes = std::move(*attributes);

  handles::Value parent = prop("parent");
  auto parent_id = parse_parent(ctx, parent.get());
  if (!parent_id) return std::unexpected(parent_id.error());
  options.parent = std::move(*parent_id);

  // The finite test is needed beside the sign test, because Infinity is a JavaScript number
  // greater than zero. { width: 0, height: 400 } passes the type check above and is refused here.
  if (options.default_size && !(std::isfinite(options.default_size->width) && options.default_size->width > 0 &&
                                std::isfinite(options.default_size->height) && options.default_size->height > 0)) {
    return std::unexpected(field_error("defaultSize", "a positive width and height"));
  }
  return {};
}

// The grant bytes of the attributes: the level and the pointer events.
qel_core::access::GrantedWindowAttributes grant_bytes(const qel_core::style::WindowAttributes& attributes) {
  return {.level = attributes.level, .pointer_events = attributes.pointer_events};
}

// The pairs become text fields of the error, so a script can branch on `code` without parsing the
// message.
JSValue throw_coded(JSContext* ctx, std::string message, std::vector<std::pair<std::string, std::string>> props) {
  const binding_error::BindingError error{binding_error::ErrorClass::Error, std::move(message),
                                         binding_error::text_fields(std::move(props))};
  return JS_Throw(ctx, host::throw_binding_error(ctx, error));
}

// The dismiss handler of a window node: the close flow, as a close press.
JSValue on_window_dismiss(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // The window number that make_window bound into the function when it created the handler.
  uint32_t number = 0;
  JS_ToUint32(ctx, &number, data[0]);
  return window::close_window(ctx, number, window::kClosePressReason);
}

// Renders the component into the window's node under a new child owner of
// the current one, which the window entry keeps (it is disposed when the
// window goes); the window's `WindowRef` is on the context chain there, for
// `currentWindow`. False when the render failed (the exception pending).
bool render_into(JSContext* ctx, uint32_t number, JSValueConst component, JSValueConst ref, JSValueConst node) {
  // The owner is recorded under the window's number before the component runs. The entry therefore
  // has to be in the table by now, and open can read the owner back even when the render fails.
  reactive::NewOwnerGuard scope = reactive::enter_new_owner();
  scope.armed = false;
  window::set_content_owner(ctx, number, scope.new_owner);
  bool failed = false;
  {
    handles::Value key(ctx, window::context_key(ctx));
    if (!key.is_exception()) reactive_exports::provide_script_context(ctx, key.get(), ref);
    JSValue props = JS_NewObject(ctx);
    // The component runs without an observer, so signals it reads do not subscribe the computation
    // that called open, which would otherwise run again when they change.
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    handles::Value result(ctx, JS_Call(ctx, component, JS_UNDEFINED, 1, &props));
    reactive::restore_observer(untracked);
    JS_FreeValue(ctx, props);
    // The result is inserted while the new owner is still current, so whatever the insertion sets
    // up reactively belongs to the window and goes with it.
    failed = JS_IsException(result.get()) || !dom::insert_child_value(ctx, node, result.get(), JS_UNDEFINED);
  }
  reactive::leave_new_owner(scope);
  return !failed;
}

// The window was not opened after all: its entry goes (its listeners hear
// "close", then its content owner is disposed) with the exception kept for
// the caller.
JSValue undo_open(JSContext* ctx, uint32_t number) {
  // Taken out before the removal, because listeners and disposal can run script, which must not
  // start with this exception still pending.
  handles::Value error(ctx, JS_GetException(ctx));
  window::remove_window(ctx, number);
  return JS_Throw(ctx, error.release());
}

// The order of steps matters: the checks come before anything is made, the entry is filed before
// the render, and the open request follows the content. Failures from the render up to the
// insertion go through undo_open; earlier ones leave no entry behind, and the local handles
// release what was made.
JSValue open(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst component = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst options = argc > 1 ? argv[1] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, component)) return JS_ThrowTypeError(ctx, "%s", kNotAComponent);
  if (!JS_IsObject(options)) return JS_ThrowTypeError(ctx, "%s", kNoOptions);
  state::JsContextState& context = dom::context_state_or_stop(ctx);

  // An id that is open already: that window comes to the front.
  {
    handles::Value id(ctx, JS_GetPropertyStr(ctx, options, "id"));
    if (id.is_exception()) return JS_EXCEPTION;
    // Handled before the options are parsed, so a call for a window that is already open needs
    // just its id: the other options are not read and the component is not rendered.
    if (std::optional<std::string> text = to_string(ctx, id.get())) {
      uint32_t open_number = 0;
      std::optional<JSValue> ref;
      {
        // The reference is duplicated while the table is borrowed, and the borrow ends before the
        // request is queued. `held` then frees the duplicate if queueing fails, or gives it to the
        // script.
        auto list = context.windows.windows.borrow();
        for (const window::WindowEntry& e : *list) {
          if (e.id != *text) continue;
          open_number = e.node;
          ref = JS_DupValue(ctx, e.ref.get());
          break;
        }
      }
      if (ref) {
        handles::Value held(ctx, *ref);
        messages::WindowCommand focus{.form = messages::kWindowRequestForm, .inner = messages::kFocusWindow};
        if (!window_ref::queue_desktop_request(ctx, open_number, std::move(focus))) return JS_EXCEPTION;
        return held.release();
      }
    }
  }

  std::optional<ParsedOptions> parsed = parse_window_options(ctx, "Window.open", options);
  if (!parsed) return JS_EXCEPTION;
  NewWindow made;
  if (!make_window(ctx, *parsed, made)) return JS_EXCEPTION;
  // make_window hands over owned references; these handles free them on the returns below, apart
  // from the reference that is released to the script at the end.
  handles::Value node(ctx, made.node);
  handles::Value ref(ctx, made.ref);
  const std::optional<uint32_t> number = made.number;
  const std::string id = parsed->options.id;

  // The entry is there while the component renders: what it asks of its
  // window (`currentWindow`, listeners) finds it.
  window::add_window(ctx, id, *number, false, node.get(), ref.get());
  // The outcome is kept instead of acted on at once, because the content owner has to be listed
  // for teardown even when the render failed partway.
  const bool rendered = render_into(ctx, *number, component, ref.get(), node.get());
  std::optional<reactive::OptionalHandle> scope;
  for (const window::WindowEntry& e : *context.windows.windows.borrow())
    if (e.node == *number) scope = e.content_owner;
  // Disposed with the context at the latest, so that what it holds goes
  // before the engine ends.
  if (scope && scope->present()) signals::list_for_teardown(context, {scope->index, scope->generation});
  if (!rendered || !scope) return undo_open(ctx, *number);

  // The open request goes after the content, carrying the scope the core
  // binds the window to.
  std::optional<std::array<uint32_t, 2>> open_scope;
  if (scope->present()) open_scope = std::array<uint32_t, 2>{scope->index, scope->generation};
  // `parsed` is moved from here on, so code added below must not read it.
  if (!queue_open(ctx, *number, std::move(*parsed), open_scope)) return undo_open(ctx, *number);

  handles::Value root(ctx, dom::root_node(ctx));
  // The node goes under the root after the open request has been queued; a failure here still
  // removes the entry.
  if (!dom::insert_node(ctx, root.get(), node.get(), JS_UNDEFINED)) return undo_open(ctx, *number);
  JSValue written = signals::finish_call(ctx, context, JS_UNDEFINED);
  if (JS_IsException(written)) return JS_EXCEPTION;
  return ref.release();
}

JSValue get(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::CString id(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!id.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_ThrowTypeError(ctx, "Window.get: the id is a string");
  }
  // Read before the lookup, so a computation that got null is subscribed as well and runs again
  // when windows come or go.
  window::read_windows_version(ctx);
  std::optional<JSValue> ref = window::ref_of_id(ctx, id.str());
  return ref ? *ref : JS_NULL;
}

}  // namespace

// Builds the node, its reference and its dismiss handler without touching the window table. `out`
// is filled at the very end, so after false it holds nothing to free; after true the caller owns
// `out.node` and `out.ref`.
bool make_window(JSContext* ctx, const ParsedOptions& parsed, NewWindow& out) {
  auto element = dom::create_element(ctx, kWindowElementKind);
  if (!element) return false;
  handles::Value node(ctx, *element);
  const std::optional<uint32_t> number = dom::node_id_of(ctx, node.get());
  if (!number) {
    JS_ThrowTypeError(ctx, "Window: no node");
    return false;
  }
  handles::Value parent(ctx, JS_NULL);
  // A parent id that matches no window in the table leaves the parent null instead of failing. The
  // id itself stays in the options and still goes out with the open request.
  if (parsed.options.parent) {
    if (std::optional<JSValue> found = window::ref_of_id(ctx, *parsed.options.parent)) parent = handles::Value(ctx, *found);
  }
  handles::Value ref(ctx, window_ref::make_ref(ctx, parsed.options.id, *number, parent.get()));
  if (ref.is_exception()) return false;
  // JS_NewCFunctionData keeps its own copy of the value, and an integer is not reference counted,
  // so `data` needs no freeing.
  JSValue data = JS_NewUint32(ctx, *number);
  handles::Value dismiss(ctx, JS_NewCFunctionData(ctx, on_window_dismiss, 0, 0, 1, &data));
  if (dismiss.is_exception()) return false;
  if (dom::NodeRecord* record = dom::node_of(ctx, node.get())) {
    if (!dom::set_event_handler(ctx, *record, kDismissEventKind, dismiss.get())) return false;
  }
  out.node = node.release();
  out.ref = ref.release();
  out.number = *number;
  return true;
}

// Takes `parsed` by value and splits it between two shared records, the attributes in one and the
// remaining options with the scope in the other. Copies of the command then share them.
bool queue_open(JSContext* ctx, uint32_t number, ParsedOptions parsed, std::optional<std::array<uint32_t, 2>> scope) {
  auto attributes = std::make_shared<qel_core::style::WindowAttributes>(std::move(parsed.attributes));
  messages::WindowCommand command{.form = messages::kOpenWindowForm, .attributes = std::move(attributes)};
  messages::OpenWindowRecord open_record{.options = std::move(parsed.options), .scope = scope};
  command.open = std::make_shared<const messages::OpenWindowRecord>(std::move(open_record));
  return window_ref::queue_desktop_request(ctx, number, std::move(command));
}

// Checks run in a fixed order: the platform, the type of the value, its fields, then the grant. An
// empty result means an exception is pending for the caller to pass on. `prefix` names the API in
// the messages, so a missing id reads "Window.open: `id`: a string".
std::optional<ParsedOptions> parse_window_options(JSContext* ctx, std::string_view prefix, JSValueConst value) {
  if (!window_ref::desktop_available(ctx)) {
    throw_coded(ctx, fmt::format("{}: windows of the app's own open on the desktops (`isAvailable`)", prefix),
                {{"code", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"}});
    return std::nullopt;
  }
  if (!JS_IsObject(value)) {
    // A string_view need not end in a null byte, so its length is passed along with the pointer.
    JS_ThrowTypeError(ctx, "%.*s: expected window options, got %s", static_cast<int>(prefix.size()), prefix.data(),
                      got(ctx, value).c_str());
    return std::nullopt;
  }
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost values(inner);
  ParsedOptions parsed;
  if (auto read = read_options(ctx, value, {values, script_host::ScriptHost::handle_of(value)}, parsed); !read) {
    // An exception recorded while the fields were read is passed on unchanged; any other failure
    // becomes a TypeError built from the decoder's message.
    if (frame.exception) return std::nullopt;
    JS_ThrowTypeError(ctx, "%.*s: %s", static_cast<int>(prefix.size()), prefix.data(), read.error().c_str());
    return std::nullopt;
  }
  // The windows grant, asked with the kind, the attributes and how many
  // windows are open.
  state::JsContextState* st = state::context_state(ctx);
  // Without a capabilities object there is nothing to ask, and the parsed options are returned as
  // they are.
  const qel_core::access::GrantScope* grants = st && st->shared ? st->shared->services.capabilities.get() : nullptr;
  if (grants != nullptr) {
    // The main window is not one of the app's own further windows: the
    // count is that of the others, as the core counts them.
    uint32_t open_count = 0;
    // With the main window and two others open the count is 2. The window being asked for is not
    // in it, because open files the new entry after this function has returned.
    for (const window::WindowEntry& e : *st->windows.windows.borrow())
      if (e.node != qel_core::records::kRootNode) ++open_count;
    if (std::optional<std::string> refusal = qel_core::access::window_open_refusal(
            *grants, parsed.options.kind, grant_bytes(parsed.attributes), open_count)) {
      throw_coded(ctx, fmt::format("{}: {}", prefix, *refusal),
                  {{"code", "ERR_ACCESS_DENIED"}, {"permission", "windows"}, {"resource", parsed.options.id}});
      return std::nullopt;
    }
  }
  return parsed;
}

// The exported value has two roles: the function itself is the window component, and the
// imperative calls hang on it as properties.
JSValue window_value(JSContext* ctx) {
  handles::Value window(ctx, JS_NewCFunction(ctx, window_element::window_component, "Window", 1));
  if (window.is_exception()) return JS_EXCEPTION;
  JSValue open_function = JS_NewCFunction(ctx, open, "open", 2);
  // The define call consumes the function reference whether or not it succeeds, so the error
  // return frees nothing by hand and leaves `window` to its handle.
  if (JS_IsException(open_function) ||
      JS_DefinePropertyValueStr(ctx, window.get(), "open", open_function, JS_PROP_C_W_E) < 0) {
    return JS_EXCEPTION;
  }
  JSValue get_function = JS_NewCFunction(ctx, get, "get", 1);
  if (JS_IsException(get_function) ||
      JS_DefinePropertyValueStr(ctx, window.get(), "get", get_function, JS_PROP_C_W_E) < 0) {
    return JS_EXCEPTION;
  }
  return window.release();
}

}  // namespace qel_js::ui::desktop_window
