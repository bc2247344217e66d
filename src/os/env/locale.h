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
  friend bool operator==(const Locale&, const Locale&) = default;
};

// Read from the environment at each call, unless a test set one.
Locale user_locale();
// Replaces the answer of user_locale() until called with nullopt.
void set_user_locale_for_testing(std::optional<Locale> locale);

// A POSIX locale name as a tag ("pt_BR.UTF-8" is "pt-BR"); none for an
// empty name, "C", "POSIX" or a name with other characters than ASCII
// letters, digits, "_" and "-" before its codeset.
std::optional<std::string> locale_tag(std::string_view posix_name);

// The conventions of a tag's locale, as user_locale() fills them; a tag
// ICU cannot read answers as kDefaultLocale does.
struct LocaleConventions {
  std::u16string time_format;
  std::uint32_t first_day = 0;
  std::uint32_t measure = 0;
  friend bool operator==(const LocaleConventions&, const LocaleConventions&) = default;
};
LocaleConventions locale_conventions(std::string_view tag);

}  // namespace os::env
