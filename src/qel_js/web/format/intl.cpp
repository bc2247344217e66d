/*
 * Turns a script's locales argument into canonical tags and picks the locale data a formatter
 * uses. canonicalize_locale_list reads the argument and sends each text through canonical_locale,
 * which rebuilds it with the `ca` and `nu` keys that unicode_extension_value finds. resolve_locale
 * walks that list, reads the keys back out of the first supported entry and asks the context's
 * registry for the data. The whole list is checked before any lookup, so a malformed tag throws
 * even when an earlier one is supported.
 */
#include "qel_js/web/format/intl.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "os/env/locale.h"
#include "qel_js/context/state.h"
#include "qel_js/web/format/zone.h"

namespace qel_js::web::format::intl {

namespace {

constexpr std::string_view kIncorrectLocale = "Incorrect locale information provided: {}";
constexpr std::string_view kInvalidKey = "Invalid key: {}";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The default tag: the locale of the context's environment record, once
// one is installed.
std::string environment_locale(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return std::string(kDefaultLocale);
  // The borrow ends with this statement; the shared pointer keeps the record alive while its
  // locale text is copied.
  std::shared_ptr<const void> held = st->environment.borrow()->record;
  if (held == nullptr) return std::string(kDefaultLocale);
  return std::string(static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get())->locale.view());
}

}  // namespace

// Walks the subtags with two flags: inside the "u" extension, and after the wanted key. For "nu"
// in "en-u-ca-gregory-nu-arab", "ca" leaves `matching` false, "nu" sets it and "arab" is
// collected. Subtags are lower-cased for the comparison, so `key` must be lower case already.
std::optional<std::string> unicode_extension_value(std::string_view tag, std::string_view key) {
  bool in_extension = false;
  bool matching = false;
  std::vector<std::string_view> values;
  size_t start = 0;
  // The bound includes tag.size() so that a trailing hyphen yields an empty last subtag:
  // "en-u-nu-arab-" collects two values and gives none.
  while (start <= tag.size()) {
    size_t end = tag.find('-', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view subtag = tag.substr(start, end - start);
    start = end + 1;
    if (subtag.size() == 1) {
      const char singleton = ascii_lower(subtag[0]);
      // Subtags after "x" are private use, so a "u" or "nu" there must not be read as a key.
      if (singleton == 'x') break;
      in_extension = singleton == 'u';
      matching = false;
      continue;
    }
    if (!in_extension) continue;
    if (subtag.size() == 2) {
      matching = lower(subtag) == key;
    } else if (matching) {
      values.push_back(subtag);
    }
  }
  // A value of several subtags, such as "ca-islamic-civil", is also turned down here, because it
  // collects two entries.
  if (values.size() != 1) return std::nullopt;
  const std::string_view value = values[0];
  if (value.size() < 3 || value.size() > 8 || !std::ranges::all_of(value, is_alphanumeric)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> canonical_locale(std::string_view text) {
  auto tag = os::env::normalize_locale_tag(text);
  if (!tag) return std::nullopt;
  std::vector<std::string> kept;
  // Both keys are read from the original text and appended in a fixed order.
  // "en-u-nu-arab-ca-gregory" thus becomes "en-u-ca-gregory-nu-arab", and requests that differ
  // only in key order compare equal as duplicates.
  if (auto ca = unicode_extension_value(text, "ca")) {
    switch (locale::parse_calendar(*ca)) {
      case locale::CalendarChoice::Gregory: kept.push_back("ca-gregory"); break;
      case locale::CalendarChoice::Buddhist: kept.push_back("ca-buddhist"); break;
      case locale::CalendarChoice::Unspecified: break;
    }
  }
  if (auto nu = unicode_extension_value(text, "nu")) kept.push_back("nu-" + lower(*nu));
  if (kept.empty()) return tag;
  return fmt::format("{}-u-{}", *tag, fmt::join(kept, "-"));
}

JsResult<std::vector<std::string>> canonicalize_locale_list(JSContext* ctx, JSValueConst locales) {
  std::vector<std::string> texts;
  if (JS_IsUndefined(locales)) return texts;
  if (JS_IsObject(locales)) {
    auto length_value = get_property(ctx, locales, "length");
    if (!length_value) return std::unexpected(length_value.error());
    auto length = to_number(ctx, length_value->get());
    if (!length) return std::unexpected(length.error());
    // NaN, which an object without `length` gives, and negative lengths count as empty; 2.7 gives
    // 2 and 1000 gives 64. The cap also keeps an infinite length within the uint32_t cast.
    const double count = std::isnan(*length) || *length < 0 ? 0 : std::min(std::trunc(*length), double(kMaxRequestedLocales));
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
      Held element(ctx, JS_GetPropertyUint32(ctx, locales, i));
      if (JS_IsException(element.get())) return std::unexpected(Pending{});
      auto text = value_to_string(ctx, element.get());
      if (!text) return std::unexpected(text.error());
      texts.push_back(std::move(*text));
    }
  } else {
    auto text = value_to_string(ctx, locales);
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  std::vector<std::string> out;
  // Checking starts once all texts are read, so getters and conversions of later elements have run
  // even when the first text is malformed.
  for (const std::string& text : texts) {
    auto canonical = canonical_locale(text);
    if (!canonical) return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kIncorrectLocale), text)));
    // Duplicates are judged by canonical text and the first position is kept; the list limit
    // bounds this linear search.
    if (std::ranges::find(out, *canonical) == out.end()) out.push_back(std::move(*canonical));
  }
  return out;
}

locale::LocaleRegistry& registry(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  // The context state owns the registry, so later calls in the same context share its languages.
  if (!st->locale_registry) st->locale_registry = std::make_shared<locale::LocaleRegistry>();
  return *st->locale_registry;
}

JsResult<locale::ResolvedLocale> resolve_locale(JSContext* ctx, JSValueConst locales) {
  auto requested = canonicalize_locale_list(ctx, locales);
  if (!requested) return std::unexpected(requested.error());
  locale::LocaleRegistry& reg = registry(ctx);
  for (const std::string& text : *requested) {
    auto tag = os::env::normalize_locale_tag(text);
    if (!tag || !reg.is_supported(*tag)) continue;
    std::optional<numbering::NumberingSystem> system;
    if (auto nu = unicode_extension_value(text, "nu")) system = numbering::by_name(*nu);
    locale::CalendarChoice calendar = locale::CalendarChoice::Unspecified;
    if (auto ca = unicode_extension_value(text, "ca")) calendar = locale::parse_calendar(*ca);
    // Later entries are not consulted, and keys of skipped ones are not carried over: if "xx" has
    // no data, "xx-u-nu-arab" followed by "en" resolves to "en" with no numbering system
    // requested.
    return reg.get_or_build(locale::LanguageTag::of(*tag), system, calendar);
  }
  auto fallback = os::env::normalize_locale_tag(environment_locale(ctx));
  // The environment's locale must both normalize and have data to be used, and its extension keys
  // are not read.
  const std::string tag = fallback && reg.is_supported(*fallback) ? *fallback : std::string(kDefaultLocale);
  return reg.get_or_build(locale::LanguageTag::of(tag), std::nullopt, locale::CalendarChoice::Unspecified);
}

JSValue get_canonical_locales(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto list = canonicalize_locale_list(ctx, arg(argc, argv, 0));
  if (!list) return JS_EXCEPTION;
  std::vector<Held> values;
  values.reserve(list->size());
  for (const std::string& text : *list) {
    Held value(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
    if (JS_IsException(value.get())) return JS_EXCEPTION;
    values.push_back(std::move(value));
  }
  return returned(array_from_values(ctx, std::move(values)));
}

JSValue supported_values_of(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto key = value_to_string(ctx, arg(argc, argv, 0));
  if (!key) return JS_EXCEPTION;
  // The zones the application declared, in byte order.
  if (*key == "timeZone") {
    std::vector<Held> names;
    for (const std::string& name : zone::zone_list(ctx).sorted_names()) {
      Held value(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
      if (JS_IsException(value.get())) return JS_EXCEPTION;
      names.push_back(std::move(value));
    }
    return returned(array_from_values(ctx, std::move(names)));
  }
  // Keys are compared exactly, so "timezone" ends here too. The throw sets the exception that
  // JS_EXCEPTION then signals to the engine.
  throw_range_error(ctx, fmt::format(fmt::runtime(kInvalidKey), *key));
  return JS_EXCEPTION;
}

}  // namespace qel_js::web::format::intl
