#include "os/env/locale.h"

#include <unicode/uloc.h>

#include <mutex>

#include "os/env/env.h"
#include "os/utf.h"

namespace os::env {

namespace {

std::mutex& override_lock() {
  static std::mutex m;
  return m;
}
std::optional<Locale>& override_slot() {
  static std::optional<Locale> slot;
  return slot;
}

bool tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool writes_right_to_left(const std::string& tag) {
  char language[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), language, sizeof(language), nullptr, &status);
  if (U_FAILURE(status)) return false;
  return uloc_isRightToLeft(language) != 0;
}

}  // namespace

std::optional<std::string> locale_tag(std::string_view name) {
  const std::size_t end = name.find_first_of(".@");
  std::string_view base = name.substr(0, end);
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  std::string tag;
  tag.reserve(base.size());
  for (char c : base) {
    if (!tag_char(c)) return std::nullopt;
    tag.push_back(c == '_' ? '-' : c);
  }
  if (tag.front() == '-' || tag.back() == '-') return std::nullopt;
  return tag;
}

Locale user_locale() {
  {
    std::lock_guard lock(override_lock());
    if (override_slot()) return *override_slot();
  }
  std::optional<std::string> tag;
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const Read r = get(name);
    if (!r.has_value()) continue;
    tag = locale_tag(r.value);
    // The first variable that is set decides, as with setlocale.
    break;
  }
  Locale out;
  out.user_locale = tag ? utf16_lossy(*tag) : std::u16string(kDefaultLocale);
  if (const Read languages = get("LANGUAGE"); languages.has_value()) {
    std::string_view rest = languages.value;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (std::optional<std::string> t = locale_tag(rest.substr(0, colon))) out.ui_languages.push_back(utf16_lossy(*t));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (out.ui_languages.empty()) out.ui_languages.push_back(out.user_locale);
  out.right_to_left = writes_right_to_left(utf8_lossy(out.user_locale));
  return out;
}

void set_user_locale_for_testing(std::optional<Locale> locale) {
  std::lock_guard lock(override_lock());
  override_slot() = std::move(locale);
}

}  // namespace os::env
