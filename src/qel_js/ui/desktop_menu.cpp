#include "qel_js/ui/desktop_menu.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/menu_entries.h"
#include "qel_core/messages/menus.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/dom/props.h"
#include "qel_js/ui/desktop_events.h"
#include "qel_js/ui/menus.h"

namespace qel_js::inline ui::desktop_menu {

namespace messages = qel_core::messages;
namespace services = qel_core::services;

namespace {

// The platform bytes of macOS, Windows and Linux.
constexpr uint8_t kMacos = 2;
constexpr uint8_t kFirstDesktop = 2;
constexpr uint8_t kLastDesktop = 4;

messages::SharedText shared_text(const std::optional<std::string>& text) {
  return text ? std::make_shared<const std::string>(*text) : nullptr;
}

messages::SharedText icon_url(const std::optional<messages::ImageSource>& icon) {
  if (!icon || icon->url.empty()) return nullptr;
  return std::make_shared<const std::string>(icon->url);
}

bool queue_for_main_window(JSContext* ctx, messages::WindowCommand command);

JSValue set_application_menu(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->platform < kFirstDesktop || st->platform > kLastDesktop) return JS_UNDEFINED;
  const JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  messages::WindowCommand command{.form = messages::kSetMenuForm};
  desktop_events::MenuList callbacks;
  if (!JS_IsUndefined(value) && !JS_IsNull(value)) {
    menus::MenuDecodeContext decode;
    decode.command_key = st->platform == kMacos;
    auto items = menus::decode_menu(ctx, decode, value);
    if (!items) {
      if (JS_HasException(ctx)) return JS_EXCEPTION;
      return JS_ThrowTypeError(ctx, "%s", fmt::format(kDesktopError, items.error()).c_str());
    }
    for (auto& [id, function] : decode.callbacks) callbacks.push_back({id, std::move(function)});
    if (!dom::ensure_menu_handler(ctx)) return JS_EXCEPTION;
    command.menu = std::make_shared<const services::MenuItems>(native_menu(messages::menu::build_entries(*items)));
  }
  // The shown menu's functions stay callable for one more replacement.
  auto& generations = st->desktop_registries.application_menus;
  desktop_events::MenuList released = generations[1].take();
  generations[1].replace(generations[0].take());
  generations[0].replace(std::move(callbacks));
  released.clear();
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

bool queue_for_main_window(JSContext* ctx, messages::WindowCommand command) {
  return static_cast<bool>(dom::push_op(ctx, messages::OpRecord{messages::ViewCommand{
                                                 messages::ViewCommandKind::Desktop, qel_core::records::kRootNode,
                                                 std::move(command)}}));
}

// The argument's string conversion; none (the exception dropped) when it
// throws.
std::optional<std::string> text_of(JSContext* ctx, JSValueConst value) {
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
  if (!mode || (*mode != "shown" && *mode != "autoHide")) return JS_ThrowTypeError(ctx, "%s", kNotAMenuBarMode);
  messages::WindowCommand command{.form = messages::kSetMenuBarForm};
  command.mode = *mode == "shown" ? 0 : 1;
  return queue_for_main_window(ctx, std::move(command)) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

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
                   {"perform", perform, 1},
                   {"setMenuBar", set_menu_bar, 1}};
  for (const auto& f : functions) {
    JSValue function = JS_NewCFunction(ctx, f.body, f.name, f.length);
    if (JS_IsException(function) || JS_DefinePropertyValueStr(ctx, menu.get(), f.name, function, JS_PROP_C_W_E) < 0)
      return JS_EXCEPTION;
  }
  return menu.release();
}

}  // namespace qel_js::ui::desktop_menu
