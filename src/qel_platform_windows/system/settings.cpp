/*
 * Gathers the user's locale, two registry values and two system parameters into a
 * `SystemSettings`, and merges such a read into a surface's environment. Regional conventions are
 * layered: defaults of the normalized locale, then keywords in the locale's name, then the user's
 * own formats. The normalized locale must therefore be set before the conventions and languages
 * are worked out. The conversions for time format, text scale and zone text work on plain values
 * and touch no system state.
 */
#include "qel_platform_windows/system/settings.h"

#include <algorithm>
#include <span>
#include <utility>

#include "os/env/locale.h"
#include "os/registry/registry.h"
#include "os/utf.h"
#include "os/window/metrics.h"
#include "os/window/window_values.h"
#include "qel_core/i18n/region_prefs.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/time_zone.h"

namespace qel_platform_windows::system {

namespace {

namespace i18n = qel_core::i18n;

constexpr uint32_t kLeastTextScale = 100;
constexpr uint32_t kMostTextScale = 225;

// Puts the value together with the low byte first: bytes 0x96, 0, 0, 0 give 150. A failed read or
// a size other than four bytes gives none, which callers can tell from a stored 0.
std::optional<uint32_t> read_dword(std::u16string_view key, std::u16string_view value) {
  std::array<uint8_t, 4> buffer{};
  uint32_t size = buffer.size();
  const uint32_t status = os::registry::get_value(os::registry::Root::current_user, key, value,
                                                  os::registry::RRF_RT_REG_DWORD, nullptr, buffer, &size);
  if (status != 0 || size != buffer.size()) return std::nullopt;
  return uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 | uint32_t{buffer[2]} << 16 | uint32_t{buffer[3]} << 24;
}

// None means the parameter could not be read, so each caller picks its own default.
std::optional<bool> system_flag(uint32_t action) {
  os::window::SystemParameter parameter;
  if (!os::window::system_parameters(action, parameter)) return std::nullopt;
  return parameter.value != 0;
}

// Adjacent separators yield an empty piece ("a__b" gives "a", "", "b"), but a trailing separator
// adds none and empty text calls nothing. The pieces are views into `text`.
void split_at(std::string_view text, std::string_view separators, auto&& each) {
  while (!text.empty()) {
    const size_t cut = text.find_first_of(separators);
    each(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
}

// Setting bit 0x20 folds capitals to small letters, so "HC" passes as "hc" does, while a digit as
// in "b1" fails.
bool is_letter_pair(std::string_view part) {
  return part.size() == 2 && std::ranges::all_of(part, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// The keywords of a locale name: the "key=value" entries after its "@",
// and the Unicode extension among the subtags before it (its encoding
// suffix cut off), where each two-letter subtag is a key and the subtags up
// to the next key its value.
i18n::LocaleKeywords name_keywords(std::string_view name) {
  i18n::LocaleKeywords keywords;
  const size_t at = name.find('@');
  // When a mark is absent, the search result makes `substr` keep everything. "de_DE.UTF-8@fw=sun"
  // leaves "de_DE" here and "fw=sun" for the entries below.
  std::string_view tag = name.substr(0, at);
  tag = tag.substr(0, tag.find('.'));
  bool in_extension = false;
  std::string_view key;
  std::string value;
  // Hands over the key collected so far and clears it, so a second call in a row does nothing. A
  // key without value subtags is passed with an empty value.
  const auto flush = [&] {
    if (!key.empty()) i18n::apply_extension_keyword(keywords, key, value);
    key = {};
    value.clear();
  };
  // In "de-DE-u-hc-h12-mu-fahrenhe", "de" and "DE" are letter pairs but come before the "u" and
  // are skipped. "hc" becomes a key with value "h12"; "mu" flushes it and starts the next key.
  // Subtags between "u" and the first key are dropped.
  split_at(tag, "_-", [&](std::string_view part) {
    if (part == "u" || part == "U") {
      flush();
      in_extension = true;
    } else if (in_extension && is_letter_pair(part)) {
      flush();
      key = part;
    } else if (in_extension && !key.empty()) {
      if (!value.empty()) value.push_back('-');
      value.append(part);
    }
  });
  // The last key has no successor to flush it.
  flush();
  if (at != std::string_view::npos) {
    split_at(name.substr(at + 1), ";", [&](std::string_view entry) {
      const size_t equals = entry.find('=');
      if (equals != std::string_view::npos) {
        i18n::apply_extension_keyword(keywords, entry.substr(0, equals), entry.substr(equals + 1));
      }
    });
  }
  return keywords;
}

// Needs `settings.locale` to be set already, since the region's defaults come from it. The
// keywords come from the raw name, or from the user locale when there is no name.
void apply_conventions(SystemSettings& settings, const os::env::Locale& locale) {
  const std::string name = os::utf8_lossy(locale.name.empty() ? locale.user_locale : locale.name);
  const i18n::LocaleKeywords keywords = name_keywords(name);
  const i18n::RegionConventions defaults = i18n::tag_conventions(settings.locale);
  // Here 2, and below 255 and 0, mark a convention that the name's keywords left open; only then
  // does the region's default apply.
  settings.temperature_unit = keywords.temperature_unit != 2 ? keywords.temperature_unit : defaults.temperature_unit;
  settings.measurement_system =
      keywords.measurement_system != 255 ? keywords.measurement_system : defaults.measurement_system;
  settings.hour_cycle = keywords.hour_cycle != 255 ? keywords.hour_cycle : defaults.hour_cycle;
  settings.first_day = keywords.first_day_of_week != 0 ? keywords.first_day_of_week : defaults.first_day_of_week;
  // The user's own formats over both.
  if (std::optional<uint8_t> cycle = hour_cycle_of_time_format(locale.time_format)) settings.hour_cycle = *cycle;
  // The locale counts days from 0 for Monday, the settings from 1, so 2 becomes 3 (Wednesday).
  // Values above 6 leave the day chosen so far.
  if (locale.first_day <= 6) settings.first_day = static_cast<uint8_t>(locale.first_day + 1);
  // 1 forces the US system. 0 replaces only the US system, so a UK locale keeps its own; other
  // values change nothing.
  if (locale.measure == 1) {
    settings.measurement_system = i18n::kUsSystem;
  } else if (locale.measure == 0 && settings.measurement_system == i18n::kUsSystem) {
    settings.measurement_system = i18n::kMetric;
  }
}

void take_languages(SystemSettings& settings, const os::env::Locale& locale) {
  uint8_t count = 0;
  for (const std::u16string& entry : locale.ui_languages) {
    if (count == kMaxLanguages) break;
    // Normalized before the duplicate check, so two spellings of one tag, such as "de_AT" and
    // "de-AT", count once. Entries that are not tags take up no slot.
    std::optional<std::string> tag = os::env::normalize_locale_tag(os::utf8_lossy(entry));
    if (!tag) continue;
    const auto taken = std::span(settings.languages).first(count);
    if (std::ranges::find(taken, *tag) != taken.end()) continue;
    settings.languages[count++] = std::move(*tag);
  }
  // Keeps the list from being empty; the locale must be settled by now.
  if (count == 0) settings.languages[count++] = settings.locale;
  settings.language_count = count;
}

}  // namespace

std::optional<uint8_t> hour_cycle_of_time_format(std::u16string_view format) {
  bool quoted = false;
  for (const char16_t c : format) {
    // A doubled apostrophe closes and reopens the quote, which leaves the state as it was.
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    switch (c) {
      case u'H': return i18n::kH23;
      case u'h': return i18n::kH12;
      case u'K': return i18n::kH11;
      case u'k': return i18n::kH24;
      default: break;
    }
  }
  return std::nullopt;
}

float text_scale_of(std::optional<uint32_t> factor) {
  if (!factor || *factor < kLeastTextScale || *factor > kMostTextScale) return 1.0f;
  return static_cast<float>(*factor) / 100.0f;
}

std::string time_zone_text(std::optional<std::string_view> zone) {
  // A zone id that is too long is replaced whole, since a shortened one would no longer name the
  // zone.
  if (!zone || zone->empty() || zone->size() > kTimeZoneRoom) return std::string(kFallbackTimeZone);
  return std::string(*zone);
}

SystemSettings read_system_settings() {
  SystemSettings settings;
  const os::env::Locale locale = os::env::user_locale();
  const std::string locale_text = os::utf8_lossy(locale.user_locale);
  std::optional<std::string> tag = os::env::normalize_locale_tag(locale_text);
  // A locale such as "C" has no normalized tag and becomes the fallback.
  settings.locale = tag ? std::move(*tag) : std::string(kFallbackLocale);
  apply_conventions(settings, locale);
  // The apps' theme: dark when the light theme is switched off.
  settings.dark = read_dword(kPersonalizeKey, kAppsUseLightTheme) == 0u;
  settings.text_scale = text_scale_of(read_dword(kAccessibilityKey, kTextScaleFactor));
  const std::optional<bool> animations = system_flag(os::window::SPI_GETCLIENTAREAANIMATION);
  // Motion is reduced only when the parameter was read and is off; a failed read leaves motion on.
  settings.reduce_motion = animations && !*animations;
  settings.right_to_left = locale.right_to_left;
  settings.screen_reader = system_flag(os::window::SPI_GETSCREENREADER).value_or(false);
  take_languages(settings, locale);
  return settings;
}

void apply_system_settings(surface::Surface& surface, const SystemSettings& settings) {
  using Tag = qel_core::ambient::ShortText<15>;
  // Works on a copy, so fields not assigned below keep their present values and the surface sees
  // one commit.
  qel_core::ambient::AmbientEnvironment environment = surface.environment;
  environment.color_scheme = settings.dark;
  environment.locale = Tag::of(settings.locale);
  auto& locale = environment.locale_settings;
  locale.temperature_unit = settings.temperature_unit;
  locale.measurement_system = settings.measurement_system;
  // An unspecified cycle keeps the environment's current one.
  if (settings.hour_cycle != kHourCycleUnspecified) locale.hour_cycle = settings.hour_cycle;
  locale.first_day_of_week = settings.first_day;
  // Cleared first, so that a shorter list leaves no old entries behind its end.
  locale.languages = {};
  for (uint8_t i = 0; i < settings.language_count; ++i) locale.languages[i] = Tag::of(settings.languages[i]);
  locale.language_count = settings.language_count;
  environment.font_scale = settings.text_scale;
  environment.reduce_motion = settings.reduce_motion;
  environment.rtl = settings.right_to_left;
  environment.screen_reader_enabled = settings.screen_reader;
  // The zone is read here and is not part of `SystemSettings`, so comparing two reads does not
  // show a change of zone.
  locale.time_zone = qel_core::ambient::ShortText<kTimeZoneRoom>::of(time_zone_text(system_time_zone()));
  surface::commit_environment(surface, std::move(environment));
}

}  // namespace qel_platform_windows::system
