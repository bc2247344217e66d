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
#pragma once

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

}  // namespace os::env
