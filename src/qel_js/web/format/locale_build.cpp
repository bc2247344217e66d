// Building one locale's records from its JSON data: the region overlay,
// the numbering-system symbols, the currency table and the record reads.
#include "qel_js/web/format/locale.h"

namespace qel_js::web::format::locale {

using qel_util::json::JsonObject;

namespace {

// The symbols the Arabic-script systems bring when a locale whose own
// digits are others formats with them.
JsonValue arabext_symbols(const JsonValue& numbers) {
  // Serves when the numbers carry no percent string; otherwise the locale's own text is kept and
  // only the sign within it changes.
  std::string percent = "\u066A";
  if (const JsonValue* current = numbers.get("percent"); current != nullptr && current->is_string()) {
    percent.clear();
    // Going byte by byte works in UTF-8, where '%' never occurs inside a longer character, so a
    // no-break space before the sign survives.
    for (char c : *current->as_string()) {
      if (c == '%') {
        percent += "\u066A";
      } else {
        percent += c;
      }
    }
  }
  return JsonObject{
      {"decimal", "\u066B"},
      {"group", "\u066C"},
      {"minus", "\u200E-\u200E"},
      {"plus", "\u200E+\u200E"},
      {"percent", std::move(percent)},
      {"exponential", "\u00D7\u06F1\u06F0^"},
      {"currencyGroup", nullptr},
      {"currencyDecimal", nullptr},
  };
}

// Unlike the arabext set, this one takes nothing from the locale: it also fixes on which side the
// currency and percent signs stand.
JsonValue arab_symbols() {
  return JsonObject{
      {"decimal", "\u066B"},
      {"group", "\u066C"},
      {"minus", "\u061C-"},
      {"plus", "\u061C+"},
      {"percent", "\u066A\u061C"},
      {"exponential", "\u0627\u0633"},
      {"currencyBefore", false},
      {"currencySpace", "\u00A0"},
      {"currencyMark", ""},
      {"currencyGroup", nullptr},
      {"currencyDecimal", nullptr},
      {"percentBefore", false},
  };
}

// The object under `numberingSystems` then `name` of `holder`, if any.
const JsonValue* system_entry(const JsonValue* holder, std::string_view name) {
  if (holder == nullptr) return nullptr;
  const JsonValue* systems = holder->get("numberingSystems");
  const JsonValue* entry = systems != nullptr ? systems->get(name) : nullptr;
  // An entry that is not an object counts as absent and raises no message.
  return entry != nullptr && entry->is_object() ? entry : nullptr;
}

void overlay_if(JsonValue& numbers, const JsonValue* entry) {
  if (entry != nullptr) overlay_object(numbers, *entry);
}

}  // namespace

// Works on a copy, so the shared data stays untouched. A null base stays null even under a region
// section, and the record reader then refuses it.
JsonValue merge_section(const JsonValue& root, const JsonValue* region_entry, std::string_view name) {
  const JsonValue* base = root.get(name);
  JsonValue copy = base != nullptr ? *base : JsonValue();
  if (region_entry != nullptr) {
    if (const JsonValue* section = region_entry->get(name)) overlay_object(copy, *section);
  }
  return copy;
}

ReadResult<BuiltLocale> build_locale_data(const JsonValue& data, std::string_view region,
                                          const std::optional<numbering::NumberingSystem>& system) {
  // A region without an entry is no error: English for "GB" gets the base sections alone. The
  // empty key is looked up like the others.
  const JsonValue* regions = data.get("regions");
  const JsonValue* region_entry = regions != nullptr ? regions->get(region) : nullptr;

  // The region overlay comes first because it may itself name the native system.
  JsonValue numbers_json = merge_section(data, region_entry, "numbers");
  auto native = read_native_system(numbers_json);
  if (!native) return std::unexpected(std::move(native.error()));
  std::string_view native_name = *native ? std::string_view((*native)->name) : "latn";

  std::string system_name(native_name);
  std::array<char32_t, 10> digits = *native ? (*native)->digits : Numbers{}.digits;
  // Asking for the native system by name changes nothing, and the digits then come from the data,
  // not from `system`. Otherwise each overlay wins over those before it: for English "AU" with
  // arab, the region's exponential "e" gives way to U+0627 U+0633.
  if (system && system->name != native_name) {
    overlay_if(numbers_json, system_entry(&data, "latn"));
    // Computed after the latn overlay, so the percent text starts from the latn form.
    if (system->name == "arabext") overlay_object(numbers_json, arabext_symbols(numbers_json));
    if (system->name == "arab") overlay_object(numbers_json, arab_symbols());
    overlay_if(numbers_json, system_entry(&data, system->name));
    overlay_if(numbers_json, system_entry(region_entry, system->name));
    system_name = system->name;
    digits = system->digits;
  }

  BuiltLocale out;
  auto numbers = read_numbers(std::move(numbers_json));
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  out.numbers = std::move(*numbers);
  // Name and digits must follow the assignment above, which replaces the whole record.
  out.numbers.numbering_system = std::move(system_name);
  out.numbers.digits = digits;
  // Takes the region key, not its entry, since `currencyRegions` lies at the root: for "CA", CAD
  // turns from CA$ into $ while USD stays US$.
  auto currencies = read_currency_table(data, region);
  if (!currencies) return std::unexpected(std::move(currencies.error()));
  out.numbers.currencies = std::move(*currencies);
  // A locale without long compact suffixes uses its short ones.
  if (out.numbers.compact_long.empty()) out.numbers.compact_long = out.numbers.compact_short;

  auto dates = read_dates(merge_section(data, region_entry, "dates"));
  if (!dates) return std::unexpected(std::move(dates.error()));
  out.dates = std::move(*dates);
  // No region entry is passed here or for `relative`, so a region cannot alter these two sections.
  auto lists = read_lists(merge_section(data, nullptr, "lists"));
  if (!lists) return std::unexpected(std::move(lists.error()));
  out.lists = std::move(*lists);
  auto relative = read_relative(merge_section(data, nullptr, "relative"));
  if (!relative) return std::unexpected(std::move(relative.error()));
  out.relative = std::move(*relative);
  return out;
}

}  // namespace qel_js::web::format::locale
