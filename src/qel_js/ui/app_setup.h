// The app-wide settings functions: `token`, `setTheme`,
// `setSnapToWindowMargin` and `appInfo` of `qel`, and `setup` and `target`
// of `qel:rt`, which compiled code calls first.
//
// The theme has two readers: the script, through `token` (which depends on
// the theme revision signal and the colour scheme, so a computation that
// calls it reruns on either change), and the native side, which gets the
// theme text as the root's `uiTheme` prop. Theme texts are read by the
// component library's theme provider, installed by the engine at start.
//
// Bad data handed over by the app (app info, status-bar text, a target
// version) is logged under "qel_js::env" and skipped; only a call with an
// argument of the wrong shape throws. Engine thread only, inside a script
// call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/messages/op_record.h"
#include "qel_core/tokens/theme_provider.h"
#include "qel_core/tokens/tokens.h"
#include "qel_js/context/state.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline ui::app_setup {

inline constexpr const char* kLogTarget = "qel_js::env";
inline constexpr const char* kSetThemeExpected = "setTheme: expected a theme ({ cssVars }) or null";
inline constexpr const char* kSnapExpected = "setSnapToWindowMargin: expected a number of points, 0 or more";
inline constexpr const char* kRefUnassignable =
    "ref={{{}}}: `{}` cannot be assigned (a const or an import) and is neither a signal nor a function: declare it "
    "with `let`, or give a signal or a function";
// The theme document with no tokens of its own.
inline constexpr std::string_view kEmptyTheme = R"({"cssVars":{}})";

// A release version: blanks trimmed, cut at the first "-" or "+", then
// exactly three dot-separated decimal parts that fit 32 bits.
std::optional<std::array<uint32_t, 3>> parse_release_version(std::string_view text);

// An app info JSON text: an object of "id", "name", "version" (texts),
// "build" (a number) and "development" (a boolean), each may be null or
// missing, other keys skipped, a key given twice refused; or an array of
// the five in that order. The error is the reader's message.
std::expected<state::AppInfo, std::string> read_app_info(std::string_view text);

// The status bar style of a JSON text: "hidden" true or false and
// "foreground" "auto", "light" or "dark" are taken, every other entry
// skipped; `animated` stays unset. None when the text is not JSON.
std::optional<qel_core::messages::AppearanceCommand> read_status_bar(std::string_view text);

// Equal when the four tables hold the same names with equal values (a NaN
// never equals).
bool same_tokens(const qel_core::tokens::Tokens& a, const qel_core::tokens::Tokens& b);

// Makes `tokens` the script's current theme unless it equals it; a change
// bumps the revision and writes it into the revision signal. Inside a
// script entry.
void install_theme(JSContext* ctx, std::shared_ptr<const qel_core::tokens::Tokens> tokens);

// Makes `tokens` (none: no theme) the theme installed over the current one
// unless it equals the one installed; a change bumps the revision as
// `install_theme` does. Inside a script entry.
void install_platform_theme(JSContext* ctx, std::shared_ptr<const qel_core::tokens::Tokens> tokens);

// Sends the current layout direction to the root and records it as sent.
bool send_layout_direction(JSContext* ctx);

JSValue token(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue set_theme(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue set_snap_to_window_margin(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue app_info(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
// `setup(tailwindTheme, uiTheme, colorScheme, statusBar, appInfo)`.
JSValue setup(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue target(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

// `metaUrl(specifier)`: the specifier resolved against the app directory's
// file URL, else the context's URL, else "asset:/"; "asset:/" and the text
// when it does not parse.
JSValue meta_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
// `ref(target, value, name)`: a signal is written, a function called with
// the value; true when assigned. Otherwise false, or with a `name` (a
// binding the compiled code cannot assign) a TypeError.
JSValue ref(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::app_setup

namespace qel_js::host {

// At engine start: the reader of theme texts, whose default theme becomes
// the script's current theme.
void install_theme_hook(JsHost& host, qel_core::tokens::ThemeProviderHook hook);
// Gives the script the theme the platform installed (none: no theme over
// the application's), in a script entry of its own.
void deliver_theme(JsHost& host, std::shared_ptr<const qel_core::tokens::Tokens> tokens);
// At engine start: what the engine knows of the app and its directory.
void install_app_identity(JsHost& host, std::optional<state::AppIdentity> identity,
                          std::optional<std::string> app_directory);

}  // namespace qel_js::host
