// The script side of locale resolution: the canonical form of a locales
// argument, the locale a formatter gets for it, and the two functions of
// `Intl` (`getCanonicalLocales`, `supportedValuesOf`).
//
// A locales element is reduced to a tag (language, then scripts and
// regions; at most 15 bytes) and the Unicode extension keys the formatters
// read: `ca` when it names a calendar the formatters know, written
// "ca-gregory" or "ca-buddhist", and `nu` lower-cased, known or not
// ("en-u-ca-GREGORY-nu-ARAB" is "en-u-ca-gregory-nu-arab").
//
// Resolution goes by language: the first requested locale whose language
// has data wins whole (English always has); else the locale of the
// context's environment when its language has data; else "en-US".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/binding.h"
#include "qel_js/web/format/locale_registry.h"
#include "quickjs.h"

namespace qel_js::web::format::intl {

inline constexpr size_t kMaxRequestedLocales = 64;
inline constexpr std::string_view kDefaultLocale = "en-US";

// The value of the extension key `key` (two letters) of a tag text: the
// subtag after the key inside the "u" extension, 3 to 8 ASCII letters or
// digits, as written; none when absent, malformed or given twice.
std::optional<std::string> unicode_extension_value(std::string_view tag, std::string_view key);

// The canonical text of one locales element, or none when it is no tag.
std::optional<std::string> canonical_locale(std::string_view text);

// The canonical request list of a locales value: undefined gives none, an
// object its elements (at most 64, by its `length`), anything else its text;
// duplicates dropped. RangeError "Incorrect locale information provided:
// {}" for an element that is no tag.
JsResult<std::vector<std::string>> canonicalize_locale_list(JSContext* ctx, JSValueConst locales);

// The context's registry, made on first use.
locale::LocaleRegistry& registry(JSContext* ctx);

// The locale a formatter gets for a locales value; fails only when the
// canonical list throws.
JsResult<locale::ResolvedLocale> resolve_locale(JSContext* ctx, JSValueConst locales);

// The native functions `Intl.getCanonicalLocales` and
// `Intl.supportedValuesOf`.
JSValue get_canonical_locales(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue supported_values_of(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace qel_js::web::format::intl
