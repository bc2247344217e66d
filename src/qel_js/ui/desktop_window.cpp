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

namespace qel_js::inline ui::desktop_window {
namespace {

namespace messages = qel_core::messages;
namespace reactive = qel_core::reactive;

constexpr std::array<std::string_view, messages::kWindowKindCount> kKindNames = {"normal", "dialog", "panel", "popup",
                                                                                "overlay"};
// The element kind of a window's root element.
constexpr uint8_t kWindowElementKind = 9;

// Missing, null and undefined are all absent.
bool absent(JSValueConst value) { return JS_IsUndefined(value) || JS_IsNull(value); }

std::string field_error(std::string_view field, std::string_view message) {
  return fmt::format("`{}`: {}", field, message);
}

// What a value was, for a decoding failure: a string in double quotes,
// anything else as the script would print it.
std::string got(JSContext* ctx, JSValueConst value) {
  const std::string text = host::describe_value(ctx, value);
  return JS_IsString(value) ? "\"" + text + "\"" : text;
}

std::optional<std::string> to_string(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

std::optional<double> number_of(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  if (!JS_IsNumber(v.get())) return std::nullopt;
  double out = 0;
  if (JS_ToFloat64(ctx, &out, v.get()) < 0) return std::nullopt;
  return out;
}

// A window id given as a string, or as an object whose `id` is one.
std::expected<std::optional<std::string>, std::string> parse_parent(JSContext* ctx, JSValueConst value) {
  if (absent(value)) return std::nullopt;
  if (JS_IsString(value)) return to_string(ctx, value);
  if (!JS_IsObject(value)) return std::unexpected(field_error("parent", "a WindowRef or a window id"));
  handles::Value id(ctx, JS_GetPropertyStr(ctx, value, "id"));
  if (absent(id.get())) return std::nullopt;
  return to_string(ctx, id.get());
}

std::expected<void, std::string> read_options(JSContext* ctx, JSValueConst value, qel_core::decode::Input in,
                                              ParsedOptions& out) {
  namespace wo = qel_core::window_options;
  messages::WindowOptions& options = out.options;
  const auto prop = [&](const char* name) { return handles::Value(ctx, JS_GetPropertyStr(ctx, value, name)); };

  auto id = wo::read_id(in);
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::unexpected(field_error("id", "a string"));
  options.id = std::move(**id);

  handles::Value kind = prop("kind");
  if (!absent(kind.get())) {
    std::optional<std::string> name = JS_IsString(kind.get()) ? to_string(ctx, kind.get()) : std::nullopt;
    const auto* at = name ? std::find(kKindNames.begin(), kKindNames.end(), *name) : kKindNames.end();
    if (at == kKindNames.end()) {
      return std::unexpected(field_error(
          "kind", fmt::format(R"(expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got {})",
                              got(ctx, kind.get()))));
    }
    options.kind = static_cast<uint8_t>(at - kKindNames.begin());
  }

  for (auto [name, flag] : {std::pair{"modal", &messages::WindowOptions::modal},
                            std::pair{"restoreBounds", &messages::WindowOptions::restore_bounds}}) {
    auto read = wo::read_bool(in, name);
    if (!read) return std::unexpected(read.error());
    if (*read) options.*flag = **read;
  }
  auto display = wo::read_display(in);
  if (!display) return std::unexpected(display.error());
  options.display = *display;
  auto mode = wo::read_default_mode(in);
  if (!mode) return std::unexpected(mode.error());
  if (*mode) options.default_mode = static_cast<std::uint8_t>(**mode);

  handles::Value size = prop("defaultSize");
  if (!absent(size.get())) {
    const std::optional<double> width = JS_IsObject(size.get()) ? number_of(ctx, size.get(), "width") : std::nullopt;
    const std::optional<double> height = JS_IsObject(size.get()) ? number_of(ctx, size.get(), "height") : std::nullopt;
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

  handles::Value title = prop("title");
  if (!absent(title.get())) {
    if (!JS_IsString(title.get())) return std::unexpected(field_error("title", "expected a string, got " + got(ctx, title.get())));
    out.title = to_string(ctx, title.get());
  }

  handles::Value parent = prop("parent");
  auto parent_id = parse_parent(ctx, parent.get());
  if (!parent_id) return std::unexpected(parent_id.error());
  options.parent = std::move(*parent_id);

  if (options.default_size && !(std::isfinite(options.default_size->width) && options.default_size->width > 0 &&
                                std::isfinite(options.default_size->height) && options.default_size->height > 0)) {
    return std::unexpected(field_error("defaultSize", "a positive width and height"));
  }
  return {};
}

dom::JsResult<> queue_window_command(JSContext* ctx, uint32_t node, messages::WindowCommand command) {
  return dom::push_op(ctx, messages::OpRecord{messages::ViewCommand{messages::ViewCommandKind::Desktop, node,
                                                                    std::move(command)}});
}

// Renders the component into the window's node under an owner of its own
// that lives as long as the window (the core disposes it when the window
// closes); none when the render failed.
std::optional<reactive::OptionalHandle> render_into(JSContext* ctx, JSValueConst component, JSValueConst node) {
  reactive::NewOwnerGuard scope = reactive::enter_new_owner();
  scope.armed = false;
  const reactive::OptionalHandle owner = scope.new_owner;
  bool failed = false;
  {
    JSValue props = JS_NewObject(ctx);
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    handles::Value result(ctx, JS_Call(ctx, component, JS_UNDEFINED, 1, &props));
    reactive::restore_observer(untracked);
    JS_FreeValue(ctx, props);
    failed = JS_IsException(result.get()) || !dom::insert_child_value(ctx, node, result.get(), JS_UNDEFINED);
  }
  reactive::leave_new_owner(scope);
  if (failed) {
    const reactive::ObserverGuard guard = reactive::suspend_observer();
    qel_core::reactive::dispose_owner_handle(owner);
    reactive::restore_observer(guard);
    return std::nullopt;
  }
  return owner;
}

JSValue open(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst component = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst options = argc > 1 ? argv[1] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, component)) return JS_ThrowTypeError(ctx, "%s", kNotAComponent);
  if (!JS_IsObject(options)) return JS_ThrowTypeError(ctx, "%s", kNoOptions);
  state::JsContextState& context = dom::context_state_or_stop(ctx);

  // An id that is open already: that window comes to the front.
  {
    handles::Value id(ctx, JS_GetPropertyStr(ctx, options, "id"));
    if (std::optional<std::string> text = absent(id.get()) ? std::nullopt : to_string(ctx, id.get())) {
      for (const auto& [open_id, node] : context.opened_windows) {
        if (open_id != *text) continue;
        messages::WindowCommand focus{.form = messages::kWindowRequestForm, .inner = messages::kFocusWindow};
        if (!queue_window_command(ctx, node, std::move(focus))) return JS_EXCEPTION;
        return JS_UNDEFINED;
      }
    }
  }

  // The options and the window's attributes are read by the decoders the
  // manifest's window block goes through (the same checks, the same words).
  value_host::JsHostFrame frame{ctx, argc, argv, JS_UNDEFINED, JS_UNDEFINED};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost values(inner);
  ParsedOptions parsed;
  if (auto read = read_options(ctx, options, {values, script_host::ScriptHost::handle_of(options)}, parsed); !read) {
    if (frame.exception) return JS_EXCEPTION;
    return JS_ThrowTypeError(ctx, "Window.open: %s", read.error().c_str());
  }
  auto decoded = qel_core::decode::window_attributes({values, script_host::ScriptHost::handle_of(options)});
  if (!decoded) {
    if (frame.exception) return JS_EXCEPTION;
    return JS_ThrowTypeError(ctx, "Window.open: %s", decoded.error().c_str());
  }
  auto element = dom::create_element(ctx, kWindowElementKind);
  if (!element) return JS_EXCEPTION;
  handles::Value node(ctx, *element);
  const std::optional<uint32_t> number = dom::node_id_of(ctx, node.get());
  if (!number) return JS_ThrowTypeError(ctx, "Window: no node");

  // The component is rendered first: the open request carries its scope.
  const std::optional<reactive::OptionalHandle> scope = render_into(ctx, component, node.get());
  if (!scope) return JS_EXCEPTION;
  auto attributes = std::make_shared<qel_core::style::WindowAttributes>(std::move(*decoded));
  const std::string id = parsed.options.id;
  messages::WindowCommand command{.form = messages::kOpenWindowForm, .attributes = std::move(attributes)};
  messages::OpenWindowRecord open_record{.options = std::move(parsed.options)};
  if (scope->present()) open_record.scope = std::array<uint32_t, 2>{scope->index, scope->generation};
  command.open = std::make_shared<const messages::OpenWindowRecord>(std::move(open_record));
  if (!queue_window_command(ctx, *number, std::move(command))) return JS_EXCEPTION;

  context.opened_windows.emplace_back(id, *number);
  // The window's state and title bar come as its window events.
  window::register_window(ctx, *number);
  const auto forget = [&] {
    std::erase_if(context.opened_windows, [&](const auto& entry) { return entry.second == *number; });
    window::forget_window(ctx, *number);
  };
  handles::Value root(ctx, dom::root_node(ctx));
  if (!dom::insert_node(ctx, root.get(), node.get(), JS_UNDEFINED)) {
    forget();
    return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

}  // namespace

std::expected<ParsedOptions, std::string> parse_window_options(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::unexpected("expected window options, got " + got(ctx, value));
  value_host::JsHostFrame frame{.ctx = ctx};
  value_host::ScriptValueHost inner(frame);
  script_host::ScriptHost values(inner);
  ParsedOptions parsed;
  if (auto read = read_options(ctx, value, {values, script_host::ScriptHost::handle_of(value)}, parsed); !read) {
    return std::unexpected(read.error());
  }
  return parsed;
}

JSValue window_value(JSContext* ctx) {
  handles::Value window(ctx, modules::exports::unbuilt_function(ctx, "Window", 1));
  if (window.is_exception()) return JS_EXCEPTION;
  JSValue open_function = JS_NewCFunction(ctx, open, "open", 2);
  if (JS_IsException(open_function) ||
      JS_DefinePropertyValueStr(ctx, window.get(), "open", open_function, JS_PROP_C_W_E) < 0) {
    return JS_EXCEPTION;
  }
  return window.release();
}

}  // namespace qel_js::ui::desktop_window
