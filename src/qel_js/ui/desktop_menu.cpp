/*
 * Backs the script's `Menu` and `Tray` objects, whose functions check their arguments and queue a
 * desktop command as an operation record. A menu argument takes two paths: its items become a
 * native menu inside the command, while its `onSelect` functions go into the context's desktop
 * registries under the ids that the items carry, where later menu events find them. Decoding a
 * menu comes before the registries change, so a bad menu leaves the current callbacks in place.
 * Setting a menu, a popup or a tray also makes sure that the menu event handler exists, since a
 * choice could not reach the script without it.
 */
#include "qel_js/ui/desktop_menu.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/menu_entries.h"
#include "qel_core/messages/menus.h"
#include "qel_core/css/color.h"
#include "qel_core/element/style.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/tray_request.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/desktop_events.h"
#include "qel_js/ui/image_sources.h"
#include "qel_js/ui/menus.h"
#include "qel_js/ui/window.h"

namespace qel_js::inline ui::desktop_menu {

namespace messages = qel_core::messages;
namespace services = qel_core::services;

namespace {

// The platform bytes of macOS, Windows and Linux.
constexpr uint8_t kMacos = 2;
constexpr uint8_t kWindows = 3;
constexpr uint8_t kFirstDesktop = 2;
constexpr uint8_t kLastDesktop = 4;

// An absent text becomes a null pointer, while a present but empty one becomes a pointer to an
// empty string, so the two stay distinct.
messages::SharedText shared_text(const std::optional<std::string>& text) {
  return text ? std::make_shared<const std::string>(*text) : nullptr;
}

// Unlike `shared_text`, an empty URL counts as no icon and gives null.
messages::SharedText icon_url(const std::optional<messages::ImageSource>& icon) {
  if (!icon || icon->url.empty()) return nullptr;
  return std::make_shared<const std::string>(icon->url);
}

bool queue_for_main_window(JSContext* ctx, messages::WindowCommand command);
std::optional<messages::WindowCommand> decode_for_platform(JSContext* ctx, const state::JsContextState& st,
                                                           JSValueConst value, uint8_t form,
                                                           desktop_events::MenuList& callbacks);

// Null or undefined skips the decoding and queues a command without a menu, which still shifts the
// callback generations below. Outside the desktop platforms the call does nothing, and its
// argument is not even looked at.
JSValue set_application_menu(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->platform < kFirstDesktop || st->platform > kLastDesktop) return JS_UNDEFINED;
  const JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  messages::WindowCommand command{.form = messages::kSetMenuForm};
  desktop_events::MenuList callbacks;
  if (!JS_IsUndefined(value) && !JS_IsNull(value)) {
    std::optional<messages::WindowCommand> decoded =
        decode_for_platform(ctx, *st, value, messages::kSetMenuForm, callbacks);
    // Both failures return before the registries are touched, so the functions of the menu now
    // shown stay filed.
    if (!decoded) return JS_EXCEPTION;
    if (!dom::ensure_menu_handler(ctx)) return JS_EXCEPTION;
    command = std::move(*decoded);
  }
  // The shown menu's functions stay callable for one more replacement.
  auto& generations = st->desktop_registries.application_menus;
  // Slot 0 holds the newest menu's functions and slot 1 those of the one before. After menus A, B
  // and C are set in turn, slot 0 has C's, slot 1 has B's and A's are released, so a choice from B
  // that arrives late still finds its function. The oldest list is moved out first and cleared
  // last, once both slots hold their new lists.
  desktop_events::MenuList released = generations[1].take();
  generations[1].replace(generations[0].take());
  generations[0].replace(std::move(callbacks));
  released.clear();
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

// The command goes out as a view command on the root node. False means that the push failed, and
// callers then return JS_EXCEPTION, so the exception must be left pending.
bool queue_for_main_window(JSContext* ctx, messages::WindowCommand command) {
  return static_cast<bool>(dom::push_op(ctx, messages::OpRecord{messages::ViewCommand{
                                                 messages::ViewCommandKind::Desktop, qel_core::records::kRootNode,
                                                 std::move(command)}}));
}

// The argument's string conversion; none (the exception dropped) when it
// throws.
std::optional<std::string> text_of(JSContext* ctx, JSValueConst value) {
  // The conversion can run script, such as an object's `toString`. Taking the exception with
  // JS_GetException also clears it, which lets the callers throw their own TypeError instead.
  handles::CString text(ctx, value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

// `Menu.perform(role)`: the platform runs a menu role as if its item had
// been chosen.
JSValue perform(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  const std::optional<std::string> name = text_of(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // The role is checked before the platform, so a wrong name throws a TypeError even where the
  // call would otherwise do nothing.
  const uint8_t role = name ? messages::menu_role(*name) : messages::kNoRole;
  if (role == messages::kNoRole) return JS_ThrowTypeError(ctx, "%s", kNotARole);
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->platform < kFirstDesktop || st->platform > kLastDesktop) return JS_UNDEFINED;
  messages::WindowCommand command{.form = messages::kPerformMenuRoleForm};
  command.mode = role;
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

// `Menu.setMenuBar(mode)`: "shown" (0) or "autoHide" (1).
JSValue set_menu_bar(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  const std::optional<std::string> mode = text_of(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  // A call without an argument fails here too, since undefined converts to the text "undefined",
  // which is neither mode.
  if (!mode || (*mode != "shown" && *mode != "autoHide")) return JS_ThrowTypeError(ctx, "%s", kNotAMenuBarMode);
  messages::WindowCommand command{.form = messages::kSetMenuBarForm};
  command.mode = *mode == "shown" ? 0 : 1;
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

// A menu argument decoded for the platform: its items and the `onSelect`
// functions by callback id. A decode failure leaves a TypeError pending (or
// the exception a getter threw).
std::optional<messages::WindowCommand> decode_for_platform(JSContext* ctx, const state::JsContextState& st,
                                                           JSValueConst value, uint8_t form,
                                                           desktop_events::MenuList& callbacks) {
  menus::MenuDecodeContext decode;
  // The flag is set on macOS alone, so the same menu argument can decode differently from one
  // platform to another.
  decode.command_key = st.platform == kMacos;
  auto items = menus::decode_menu(ctx, decode, value);
  if (!items) {
    // An exception that a getter threw is kept as it is; the TypeError is made only when the
    // decoder failed without one. Passing the text through "%s" keeps a percent sign in it from
    // being read as a format.
    if (!JS_HasException(ctx)) JS_ThrowTypeError(ctx, "%s", fmt::format(kDesktopError, items.error()).c_str());
    return std::nullopt;
  }
  // The functions reach the caller's list only after the whole menu has decoded, so a failure
  // leaves that list as it was. They are appended, which lets `set_tray` add its click handler to
  // the same list.
  for (auto& [id, function] : decode.callbacks) callbacks.push_back({id, std::move(function)});
  messages::WindowCommand command{.form = form};
  command.menu = std::make_shared<const services::MenuItems>(native_menu(messages::menu::build_entries(*items)));
  return command;
}

bool on_desktop(const state::JsContextState& st) { return st.platform >= kFirstDesktop && st.platform <= kLastDesktop; }

// The window a popup opens over: on Windows the first window of the table
// that reported being focused; elsewhere, and when none is, the main one.
uint32_t popup_window(const state::JsContextState& st) {
  if (st.platform == kWindows) {
    for (const window::WindowEntry& e : *st.windows.windows.borrow())
      if (e.state && e.state->focused && e.node != 0) return e.node;
  }
  return qel_core::records::kRootNode;
}

// A coordinate of the popup's position; a conversion that throws counts
// as 0.
float coordinate(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value v(ctx, JS_GetPropertyStr(ctx, object, name));
  double n = 0;
  if (v.is_exception() || JS_ToFloat64(ctx, &n, v.get()) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  return static_cast<float>(n);
}

// `Menu.popup(menu, position)`: a promise that resolves when the popup
// closes or a later popup replaces it. Never throws: a bad menu or a failed
// request rejects the promise, except an error that cannot be caught.
JSValue popup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // QuickJS fills the first slot with the resolving function and the second with the rejecting
  // one. Each comes with a reference that must be freed, so both go into handles once the
  // capability is known to be good. Failing to make the promise has to throw, as there is nothing
  // to reject yet.
  JSValue functions[2];
  handles::Value promise(ctx, JS_NewPromiseCapability(ctx, functions));
  if (promise.is_exception()) return JS_EXCEPTION;
  handles::HeldValue resolve(ctx, functions[0]);
  handles::HeldValue reject(ctx, functions[1]);
  const auto settle = [&](const handles::HeldValue& with, JSValueConst value) {
    JSValueConst arg = value;
    handles::Value result(ctx, JS_Call(ctx, with.get(), JS_UNDEFINED, 1, &arg));
    return !result.is_exception();
  };
  // Expects a pending exception and moves it out of the context into the promise, so the script
  // sees a rejection and no throw. An uncatchable error is thrown again, because turning it into a
  // rejection would let script handle it.
  const auto rejected = [&]() -> JSValue {
    handles::Value error(ctx, JS_GetException(ctx));
    if (JS_IsUncatchableError(error.get())) return JS_Throw(ctx, error.release());
    if (!settle(reject, error.get())) return JS_EXCEPTION;
    return promise.release();
  };
  state::JsContextState* st = state::context_state(ctx);
  // Off the desktop no popup can open, so the promise resolves at once and the menu argument is
  // not decoded; a bad menu is not reported there.
  if (st == nullptr || !on_desktop(*st)) {
    if (!settle(resolve, JS_UNDEFINED)) return JS_EXCEPTION;
    return promise.release();
  }
  desktop_events::MenuList callbacks;
  std::optional<messages::WindowCommand> command =
      decode_for_platform(ctx, *st, argc > 0 ? argv[0] : JS_UNDEFINED, messages::kPopupMenuForm, callbacks);
  if (!command) return rejected();
  desktop_events::DesktopRegistries& r = st->desktop_registries;
  { desktop_events::MenuList released = r.popup_menu.take(); }
  // A popup keeps a single generation of callbacks: the earlier popup's functions are released
  // before the new ones are filed, unlike the two generations of the application menu and the
  // tray.
  r.popup_menu.replace(std::move(callbacks));
  // The popup before this one is over: its promise resolves now.
  handles::HeldValue earlier = std::exchange(r.close_callback, std::move(resolve));
  // The new resolving function is already in the slot when the earlier one is called, so the close
  // event of the new popup finds the right one. With popups P and Q opened in turn, opening Q
  // resolves P's promise, and Q's waits for its own close or for the next popup.
  if (earlier && !settle(earlier, JS_UNDEFINED)) return JS_EXCEPTION;
  // Without a position object the command's frame keeps its default values.
  if (argc > 1 && JS_IsObject(argv[1])) {
    command->frame.x = coordinate(ctx, argv[1], "x");
    command->frame.y = coordinate(ctx, argv[1], "y");
  }
  const uint32_t target = popup_window(*st);
  // The command is moved only once the handler exists, as `||` stops at the first failure. A
  // rejection here leaves the resolving function in the close slot; calling it later has no
  // effect, since a promise settles only once.
  if (!dom::ensure_menu_handler(ctx) ||
      !dom::push_op(ctx, messages::OpRecord{messages::ViewCommand{messages::ViewCommandKind::Desktop, target,
                                                                  std::move(*command)}}))
    return rejected();
  return promise.release();
}

// The result is JS_EXCEPTION in every case, so callers can return it directly. The "%s" keeps
// percent signs in the text literal, which matters for messages that contain the script's own
// input.
JSValue throw_text(JSContext* ctx, const std::string& text) { return JS_ThrowTypeError(ctx, "%s", text.c_str()); }

// The tray's `title` runs; false with the exception pending.
bool read_title(JSContext* ctx, JSValueConst title, std::vector<messages::TrayTitleRun>& out) {
  if (!JS_IsArray(title)) {
    throw_text(ctx, kTrayTitleShape);
    return false;
  }
  uint32_t budget = menus::kItemBudget;
  // The array's length is charged against the budget before any element is read, so a title that
  // is too long is refused without walking it. The length is read once, and later changes by
  // getters do not alter the loop's bound.
  dom::JsResult<uint32_t> length = protocol::charge_array_length(ctx, title, budget);
  if (!length) {
    // The reader's refusal is passed on in its string form.
    handles::Value error(ctx, JS_GetException(ctx));
    // If the error cannot be converted to a string, the TypeError carries an empty message.
    handles::CString text(ctx, error.get());
    throw_text(ctx, text.ok() ? text.str() : std::string());
    return false;
  }
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value element(ctx, JS_GetPropertyUint32(ctx, title, i));
    if (element.is_exception()) return false;
    if (!JS_IsObject(element.get())) {
      throw_text(ctx, kTrayTitleShape);
      return false;
    }
    handles::Value text(ctx, JS_GetPropertyStr(ctx, element.get(), "text"));
    if (text.is_exception()) return false;
    // The text must already be a string, so a number is refused, while the colour below goes
    // through string conversion and may be any value that converts.
    if (!JS_IsString(text.get())) {
      throw_text(ctx, kTrayTitleShape);
      return false;
    }
    messages::TrayTitleRun run;
    run.text = handles::CString(ctx, text.get()).str();
    handles::Value color(ctx, JS_GetPropertyStr(ctx, element.get(), "color"));
    if (color.is_exception()) return false;
    if (!JS_IsUndefined(color.get()) && !JS_IsNull(color.get())) {
      handles::CString color_text(ctx, color.get());
      if (!color_text.ok()) return false;
      const std::optional<qel_core::css::PackedColor> parsed = qel_core::css::parse_color(color_text.str());
      // A colour that converts to text but does not parse stops the whole title, with the text
      // quoted in the message. Null or undefined leaves the run's default colour.
      if (!parsed) {
        throw_text(ctx, fmt::format(kTrayColor, color_text.str()));
        return false;
      }
      run.color = qel_core::element::rgba_to_hsla(*parsed);
    }
    out.push_back(std::move(run));
  }
  return true;
}

// `Tray.set(spec)`: the tray icon with its title, tooltip, menu and click
// handler; null or undefined takes it away.
JSValue set_tray(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !on_desktop(*st)) return JS_UNDEFINED;
  const JSValueConst spec = argc > 0 ? argv[0] : JS_UNDEFINED;
  desktop_events::DesktopRegistries& r = st->desktop_registries;
  // Lists and bounds ids move in step, so a click on the previous icon still gets its bounds. If
  // the click id was 12 and the new one is 15, `bounds_ids` becomes {15, 12}; taking the tray away
  // then makes it {0, 15}, and the functions of id 12 are released.
  const auto replace = [&](desktop_events::MenuList callbacks, uint32_t click) {
    desktop_events::MenuList released = r.tray[1].take();
    r.tray[1].replace(r.tray[0].take());
    r.tray[0].replace(std::move(callbacks));
    r.bounds_ids[1] = r.bounds_ids[0];
    r.bounds_ids[0] = click;
    released.clear();
  };
  if (JS_IsUndefined(spec) || JS_IsNull(spec)) {
    replace({}, 0);
    return queue_for_main_window(ctx, messages::WindowCommand{.form = messages::kSetTrayForm}) ? JS_UNDEFINED
                                                                                               : JS_EXCEPTION;
  }
  if (!JS_IsObject(spec)) return throw_text(ctx, kTrayNotObject);
  auto icon = image_sources::decode_item_icon(ctx, spec);
  // The decoder can fail with or without a pending exception. One that is pending is passed on,
  // and otherwise the general icon message is thrown.
  if (!icon) return JS_HasException(ctx) ? JS_EXCEPTION : throw_text(ctx, kTrayIcon);
  auto text = std::make_shared<messages::TrayText>();
  handles::Value title(ctx, JS_GetPropertyStr(ctx, spec, "title"));
  if (title.is_exception()) return JS_EXCEPTION;
  // On failure the title may be partly filled, which does no harm because `text` is dropped with
  // the return.
  if (!JS_IsUndefined(title.get()) && !JS_IsNull(title.get()) && !read_title(ctx, title.get(), text->title))
    return JS_EXCEPTION;
  if (std::optional<std::string> placement = menus::converted_text_property(ctx, spec, "titlePlacement")) {
    if (*placement != "right" && *placement != "left") return throw_text(ctx, kTrayPlacement);
    text->title_placement =
        *placement == "left" ? messages::TrayTitlePlacement::Left : messages::TrayTitlePlacement::Right;
  }
  messages::WindowCommand command{.form = messages::kSetTrayForm};
  desktop_events::MenuList callbacks;
  handles::Value menu(ctx, JS_GetPropertyStr(ctx, spec, "menu"));
  if (menu.is_exception()) return JS_EXCEPTION;
  if (!JS_IsUndefined(menu.get()) && !JS_IsNull(menu.get())) {
    std::optional<messages::WindowCommand> decoded =
        decode_for_platform(ctx, *st, menu.get(), messages::kSetTrayForm, callbacks);
    if (!decoded) return JS_EXCEPTION;
    command = std::move(*decoded);
  } else {
    // A tray without a menu carries an empty list, whereas the request that takes the tray away
    // leaves both its menu and its tray text unset.
    command.menu = std::make_shared<const services::MenuItems>();
  }
  handles::Value on_click(ctx, JS_GetPropertyStr(ctx, spec, "onClick"));
  if (on_click.is_exception()) return JS_EXCEPTION;
  if (JS_IsFunction(ctx, on_click.get())) {
    // The click handler takes the next id of the context's counter and is filed beside the menu's
    // functions, so the event handler finds it with the same search. From a count of 41 the click
    // gets id 42, which also goes into `bounds_ids`. An `onClick` that is not a function is
    // ignored.
    text->click = ++st->item_callbacks.counter;
    callbacks.push_back({text->click, handles::HeldValue::dup(ctx, on_click.get())});
  }
  replace(std::move(callbacks), text->click);
  if (std::optional<std::string> tooltip = menus::converted_text_property(ctx, spec, "tooltip"))
    text->tooltip = std::move(*tooltip);
  command.icon = icon_url(*icon);
  // The command takes over `text` here, so the click id and the tooltip have to be stored in it
  // before this line.
  command.tray = std::move(text);
  if (!dom::ensure_menu_handler(ctx)) return JS_EXCEPTION;
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

// Builds the menu recursively, one output item for each input item in the same order, with nested
// submenus as deep as the input goes. The callback id travels in `command`, which is how a chosen
// entry can name its function later. Only a `checked` of exactly 1 gives a check mark; any other
// value becomes 0.
services::MenuItems native_menu(const std::vector<messages::MenuItem>& items) {
  services::MenuItems out;
  out.reserve(items.size());
  for (const messages::MenuItem& item : items) {
    if (std::holds_alternative<messages::MenuSeparator>(item.item)) {
      out.push_back({services::Separator{}});
    } else if (const auto* action = std::get_if<messages::MenuAction>(&item.item)) {
      out.push_back({services::Entry{.title = shared_text(action->label),
                                     .icon = icon_url(action->icon),
                                     .role = action->role,
                                     .command = action->select_callback,
                                     .enabled = action->enabled,
                                     .checked = static_cast<std::uint8_t>(action->checked == 1 ? 1 : 0),
                                     .shortcut = action->shortcut}});
    } else {
      const auto& submenu = std::get<messages::MenuSubmenu>(item.item);
      out.push_back({services::Submenu{.title = shared_text(submenu.label),
                                       .icon = icon_url(submenu.icon),
                                       .items = native_menu(submenu.items),
                                       .enabled = submenu.enabled,
                                       .inline_items = submenu.inline_items}});
    }
  }
  return out;
}

JSValue menu_value(JSContext* ctx) {
  handles::Value menu(ctx, JS_NewObject(ctx));
  if (menu.is_exception()) return JS_EXCEPTION;
  const struct {
    const char* name;
    JSCFunction* body;
    int length;
  } functions[] = {{"setApplicationMenu", set_application_menu, 1},
                   {"popup", popup, 2},
                   {"perform", perform, 1},
                   {"setMenuBar", set_menu_bar, 1}};
  for (const auto& f : functions) {
    JSValue function = JS_NewCFunction(ctx, f.body, f.name, f.length);
    // JS_DefinePropertyValueStr takes over the function's reference even when it fails, so nothing
    // is freed by hand here. The half-built object is released by its handle on return.
    if (JS_IsException(function) || JS_DefinePropertyValueStr(ctx, menu.get(), f.name, function, JS_PROP_C_W_E) < 0)
      return JS_EXCEPTION;
  }
  return menu.release();
}

// Follows the same ownership rules as `menu_value`: the definition consumes the function, and the
// handle frees the object unless it is released to the caller at the end.
JSValue tray_value(JSContext* ctx) {
  handles::Value tray(ctx, JS_NewObject(ctx));
  if (tray.is_exception()) return JS_EXCEPTION;
  JSValue function = JS_NewCFunction(ctx, set_tray, "set", 1);
  if (JS_IsException(function) || JS_DefinePropertyValueStr(ctx, tray.get(), "set", function, JS_PROP_C_W_E) < 0)
    return JS_EXCEPTION;
  return tray.release();
}

}  // namespace qel_js::ui::desktop_menu
