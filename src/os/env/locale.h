// The user's locale as the system reports it: the locale tag of the
// process's message locale and the ordered list of languages the user
// prefers for the interface.
//
// The locale comes from the first of LC_ALL, LC_MESSAGES and LANG that is
// set to a real locale ("C" and "POSIX" name none): "de_DE.UTF-8@euro" is
// "de-DE" (the codeset and the modifier dropped, "_" becoming "-"). The
// interface languages are LANGUAGE's colon-separated list in the same
// form, or the locale alone. Without any, the locale is "en-US". Tags are
// kept as UTF-16, the form Windows hands them out in.
//
// The locale's conventions come from ICU's locale data for the tag: the
// time format pattern (ICU's medium time pattern, "HH:mm:ss" in German),
// the first day of the week (0 Monday to 6 Sunday) and the measurement
// system (0 metric, 1 US; the British system counts as metric).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"

namespace os::env {

inline constexpr std::u16string_view kDefaultLocale = u"en-US";

struct Locale {
  std::u16string user_locale;
  std::vector<std::u16string> ui_languages;
  // The locale's language writes right to left.
  bool right_to_left = false;
  std::u16string time_format;
  std::uint32_t first_day = 0;
  std::uint32_t measure = 0;
  // The locale's name as the system gives it, its keywords kept
  // ("en_US.UTF-8@fw=sun"); empty when no variable names a locale.
  std::u16string name;
  friend bool operator==(const Locale&, const Locale&) = default;
};

// Read from the environment at each call, unless a test set one.
Locale user_locale();
// Replaces the answer of user_locale() until called with nullopt.
void set_user_locale_for_testing(std::optional<Locale> locale);

// A system locale name as a language tag of at most 15 bytes
// ("pt_BR.UTF-8" is "pt-BR", "zh_hant_tw" is "zh-Hant-TW"). The name is cut
// at its first "." or "@" (codeset, modifier) and split at "_" and "-"; the
// first part must be 2 or 3 ASCII letters (lower-cased), else there is no
// tag ("C", "POSIX", "english_US"). Each later part is kept while the tag
// stays within 15 bytes: 2 letters upper-cased (a region), 3 digits (a
// region such as 419), 4 letters capitalised (a script); the first part
// that is none of these, or would not fit, ends the tag.
std::optional<std::string> normalize_locale_tag(std::string_view name);
inline constexpr std::size_t kMaxLocaleTagBytes = 15;

// The conventions of a tag's locale, as user_locale() fills them; a tag
// ICU cannot read answers as kDefaultLocale does.
struct LocaleConventions {
  std::u16string time_format;
  std::uint32_t first_day = 0;
  std::uint32_t measure = 0;
  friend bool operator==(const LocaleConventions&, const LocaleConventions&) = default;
};
LocaleConventions locale_conventions(std::string_view tag);

// The locales most hosts name, with what ICU's locale data says of them:
// user_locale() and locale_conventions() answer these tags from this table
// without reading ICU's data (a start then reads none of it). The tests
// hold every row to the data.
struct KnownLocale {
  std::string_view tag;
  bool right_to_left = false;
  std::u16string_view time_format;
  std::uint32_t first_day = 0;
  std::uint32_t measure = 0;
};
const KnownLocale* known_locale(std::string_view tag);
// Every row of the table.
std::vector<KnownLocale> known_locales();
// The answers read from ICU's data, the table passed over.
LocaleConventions locale_conventions_from_data(std::string_view tag);
bool writes_right_to_left_from_data(std::string_view tag);

// Locale names and locale identifiers, for callers that hand a language tag
// to code that keys text by LCID (the edit service's line breaking).
//
// LocaleNameToLCID's flag that lets a neutral name ("en") answer its neutral
// identifier (0x09) instead of its likeliest specific one (0x409).
inline constexpr std::uint32_t LOCALE_ALLOW_NEUTRAL_NAMES = 0x0800'0000;

// The specific locale a BCP-47 tag stands for, as a name: the language, the
// likeliest region when the tag names none ("en" is "en-US", "zh-Hant" is
// "zh-TW"), the script only when it is not the likeliest one for the two;
// extensions and variants are dropped, so the name is at most 17 units and
// fits any buffer of LOCALE_NAME_MAX_LENGTH (85). ERROR_INVALID_PARAMETER
// for text that is not a tag as a whole, or names no language.
Result<std::u16string> resolve_locale_name(std::u16string_view tag);
// The locale identifier of a tag (0x409 for "en-US"); a neutral tag answers
// its likeliest specific locale's unless `flags` has
// LOCALE_ALLOW_NEUTRAL_NAMES. 0 for a tag that is not one and for a locale
// that has no identifier.
std::uint32_t locale_name_to_lcid(std::u16string_view tag, std::uint32_t flags = 0);

}  // namespace os::env
