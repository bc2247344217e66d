// `qel/i18n`: the script's translations and the app's language.
//
// `t(key, options?)` looks the key up for the locale that the app speaks:
// `options.locale` when given, else the first preferred language of the
// environment that the translations cover (whole, "zh-Hant-TW" for
// translations of "zh-Hant"), else the environment's locale; the lookup
// falls back through the locale's shorter forms and then "en". A missing
// text gives "<locale>.<key>". The other options fill "%{name}"
// placeholders. `t` depends on the translations and on the device's locale
// and locale settings, so a computation that calls it reruns when they
// change.
//
// `setLocale(tag | null)` puts a language first (a system locale name such
// as "zh_cn.UTF-8" is read as "zh-CN"), or takes the app's choice back;
// the core learns of it too. `addTranslations({locale: {key: text}})` lays
// new texts over the set (for the script and the core); `availableLocales()`
// lists the set's locales in ascending byte order.
//
// Engine thread only, inside a script entry.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quickjs.h"

namespace qel_js::inline ui::i18n {

inline constexpr const char* kLocaleExpected = "setLocale: expected a BCP 47 language tag (\"zh-CN\") or null";
inline constexpr const char* kTranslationsExpected =
    "addTranslations: expected an object of { [locale]: { [key]: string } }";
inline constexpr const char* kLocaleTranslationsExpected =
    "addTranslations: expected an object of translations for each locale";
inline constexpr const char* kStringValuesExpected = "addTranslations: expected string translation values";

// Replaces each "%{name}" whose name is among `arguments` by its text; other
// placeholders stay as written.
std::string interpolate(std::string_view text, std::span<const std::pair<std::string, std::string>> arguments);

JSValue t(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue set_locale(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue available_locales(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue add_translations(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

inline constexpr const char* kBundleLogTarget = "qel_js::i18n";
inline constexpr const char* kLanguageLogTarget = "qel_js::web::format::locale";

// `i18n(bundle)` of `qel:rt`: the bundle's JSON text (web/format/bundle.h)
// gives the languages' locale data (each checked whole: one that does not
// build for itself, a region or a numbering system is logged and left
// out), the zone records, and the translations, which replace the
// script's and the core's as a whole and bump the revision that `t`
// reads. A text that is no bundle is logged ("locales: ...") and changes
// nothing; only a full command queue throws.
JSValue install_bundle(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::i18n
