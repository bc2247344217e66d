/*
 * Turns parsed JSON locale data into typed records, or into an error text that says what was found
 * and what was expected. Most records go through read_struct, driven by a table of fields and a
 * callback that stores the field at a given index; nested records are read by the same means, and
 * the first failure ends the whole read. Native digits and currency symbols have looser readers of
 * their own, and overlay_object merges override data into a base object at the JSON level.
 */
#include "qel_js/web/format/locale.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_util/record_reader.h"
#include "qel_util/utf.h"

namespace qel_js::web::format::locale {

namespace record = qel_util::record;
using qel_util::json::JsonArray;
using qel_util::json::JsonNumber;
using qel_util::json::JsonObject;

namespace {

using Failure = std::optional<std::string>;

// These texts complete the "expected ..." part of error messages.
constexpr std::string_view kString = "a string";
constexpr std::string_view kBoolean = "a boolean";
constexpr std::string_view kU8 = "u8";
constexpr std::string_view kSequence = "a sequence";
constexpr std::string_view kTuple2 = "a tuple of size 2";
// Used when an array is too long, where the other length texts describe one that is too short.
constexpr std::string_view kFewer = "fewer elements in array";
constexpr std::string_view kMonthsLength = "an array of length 12";
constexpr std::string_view kWeekdaysLength = "an array of length 7";
constexpr std::string_view kMap = "a map";
constexpr std::string_view kI32 = "i32";
constexpr std::string_view kKeyNotNumber = "invalid value: expected key to be a number in quotes";

// A number where text belongs gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const JsonValue& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// How a field may be left out. Optional: absent or null gives no value.
// Defaulted: absent keeps the record's initial value. Omittable: may be
// absent but not null.
enum class Presence : uint8_t { Required, Optional, Defaulted, Omittable };

// A field's place in its table is both the index handed to the callback and its position in the
// array form, so a table and its callback must change together.
struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
  // Independent of presence: text in read_dates may be absent from an object, yet an array may not
  // end before it.
  bool array_default = false;  // a short array form may end before it
};

// Reads a record of N fields into `out` by the shared rules: `read(index,
// value, out)` reads one present field.
template <size_t N, class R, class ReadField>
ReadResult<R> read_struct(const JsonValue& value, std::string_view record_name, const Field (&fields)[N], R out,
                          ReadField read) {
  const std::string expected = fmt::format("struct {}", record_name);
  auto index_of = [&](std::string_view key) {
    for (size_t i = 0; i < N; ++i) {
      if (fields[i].name == key) return i;
    }
    // N stands for "no such field".
    return N;
  };
  if (const JsonObject* object = value.as_object()) {
    // Repeats are checked before any member is read, so a repeated field is reported ahead of a
    // bad value. Repeats of unknown keys are let through.
    for (const std::string& key : value.repeated_keys()) {
      if (index_of(key) != N) return std::unexpected(record::duplicate_field(key));
    }
    bool seen[N] = {};
    for (const auto& [key, member] : *object) {
      const size_t i = index_of(key);
      // Unknown keys are ignored, whatever their value.
      if (i == N) continue;
      seen[i] = true;
      // Null is skipped for Optional fields alone. For Defaulted and Omittable ones it goes on to
      // the reader, which rejects it as the wrong type.
      if (member.is_null() && fields[i].presence == Presence::Optional) continue;
      if (Failure f = read(i, member, out)) return std::unexpected(std::move(*f));
    }
    // Runs after the present members are read, so a bad value is reported before a missing field;
    // among missing fields the first in table order is named.
    for (size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) {
        return std::unexpected(record::missing_field(fields[i].name));
      }
    }
    // Fields that weren't read still hold what the caller passed in as out.
    return out;
  }
  if (const JsonArray* array = value.as_array()) {
    for (size_t i = 0; i < N && i < array->size(); ++i) {
      const JsonValue& element = (*array)[i];
      // In the array form a null keeps the place of an Optional field so that later fields stay in
      // position.
      if (element.is_null() && fields[i].presence == Presence::Optional) continue;
      if (Failure f = read(i, element, out)) return std::unexpected(std::move(*f));
    }
    // Checked after the first N elements, so a bad element among them is reported rather than the
    // excess length.
    if (array->size() > N) return std::unexpected(record::invalid_length(array->size(), kFewer));
    // The length reported is that of the first gap that has no default. For Numbers, with 17
    // fields, an array of 12 passes over indexes 12 to 14 and fails at 15, expecting "struct
    // Numbers with 17 elements".
    for (size_t i = array->size(); i < N; ++i) {
      if (!fields[i].array_default) {
        return std::unexpected(record::invalid_length(i, fmt::format("{} with {} elements", expected, N)));
      }
    }
    return out;
  }
  return std::unexpected(invalid_type(value, expected));
}

// Stores a read value or passes its failure on.
template <class T, class U>
Failure into(ReadResult<T> read, U& slot) {
  // On failure the slot is left untouched. Its type may differ from the one read, which lets a
  // string fill an optional string.
  if (!read) return std::move(read.error());
  slot = std::move(*read);
  return std::nullopt;
}

ReadResult<std::string> read_string(const JsonValue& value) {
  if (const std::string* s = value.as_string()) return *s;
  return std::unexpected(invalid_type(value, kString));
}

ReadResult<bool> read_bool(const JsonValue& value) {
  if (auto b = value.as_bool()) return *b;
  return std::unexpected(invalid_type(value, kBoolean));
}

ReadResult<uint8_t> read_u8(const JsonValue& value) {
  const JsonNumber* number = value.as_number();
  // A fraction or a non-number is a wrong type, while a whole number out of range is a wrong
  // value: 256 and -1 reach the message at the end.
  if (number == nullptr || !number->is_integer()) return std::unexpected(invalid_type(value, kU8));
  if (auto u = number->as_u64(); u && *u <= 255) return static_cast<uint8_t>(*u);
  return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(value), kU8));
}

// A JSON array of exactly two elements, read by `first` and `second`.
template <class A, class B>
ReadResult<std::pair<A, B>> read_tuple(const JsonValue& value, ReadResult<A> (*first)(const JsonValue&),
                                       ReadResult<B> (*second)(const JsonValue&)) {
  const JsonArray* array = value.as_array();
  if (array == nullptr) return std::unexpected(invalid_type(value, kTuple2));
  // Too short is checked before the elements are read and too long after them, so in an array of
  // three a bad first element is what gets reported.
  if (array->size() < 2) return std::unexpected(record::invalid_length(array->size(), kTuple2));
  std::pair<A, B> out;
  if (Failure f = into(first((*array)[0]), out.first)) return std::unexpected(std::move(*f));
  if (Failure f = into(second((*array)[1]), out.second)) return std::unexpected(std::move(*f));
  if (array->size() > 2) return std::unexpected(record::invalid_length(array->size(), kFewer));
  return out;
}

// A JSON array of entries read by `element`, in order.
template <class T>
ReadResult<std::vector<T>> read_sequence(const JsonValue& value, ReadResult<T> (*element)(const JsonValue&)) {
  // An empty array is valid and gives an empty vector. The first bad entry ends the read and drops
  // those before it.
  const JsonArray* array = value.as_array();
  if (array == nullptr) return std::unexpected(invalid_type(value, kSequence));
  std::vector<T> out;
  out.reserve(array->size());
  for (const JsonValue& item : *array) {
    auto read = element(item);
    if (!read) return std::unexpected(std::move(read.error()));
    out.push_back(std::move(*read));
  }
  return out;
}

// A choice among `names`, written as the string or as an object whose one
// key is the choice and whose value is null.
ReadResult<size_t> read_choice(const JsonValue& value, std::span<const std::string_view> names) {
  // Returns the position in names, which callers cast to an enum. Both "gregory" and {"gregory":
  // null} give 0 for the calendar names.
  const std::string* text = value.as_string();
  if (const JsonObject* object = value.as_object()) {
    // The dereference of begin() below relies on this check, which also turns away an empty
    // object.
    if (object->size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const auto& [key, unit] = *object->begin();
    for (size_t i = 0; i < names.size(); ++i) {
      if (key == names[i]) {
        // Reached once the name has matched, so an unknown name is reported first, whatever value
        // it has.
        if (!unit.is_null()) return std::unexpected(invalid_type(unit, "unit"));
        return i;
      }
    }
    return std::unexpected(record::unknown_variant(key, names));
  }
  if (text == nullptr) return std::unexpected(invalid_type(value, "string or map"));
  for (size_t i = 0; i < names.size(); ++i) {
    if (*text == names[i]) return i;
  }
  return std::unexpected(record::unknown_variant(*text, names));
}

// The index is cast to DatePart, and for the next table to Calendar, so the order here has to
// follow those enums.
constexpr std::string_view kDatePartNames[] = {"year", "month", "day"};
constexpr std::string_view kCalendarNames[] = {"gregory", "buddhist"};

ReadResult<DatePart> read_date_part(const JsonValue& value) {
  auto i = read_choice(value, kDatePartNames);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<DatePart>(*i);
}

// Written in JSON as a two-element array, a number from 0 to 255 and then a text.
ReadResult<CompactEntry> read_compact_entry(const JsonValue& value) {
  auto pair = read_tuple(value, &read_u8, &read_string);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return CompactEntry{pair->first, std::move(pair->second)};
}

ReadResult<std::pair<DatePart, std::string>> read_date_part_entry(const JsonValue& value) {
  return read_tuple(value, &read_date_part, &read_string);
}

// An array of exactly N strings.
template <size_t N>
ReadResult<std::array<std::string, N>> read_names_of(const JsonValue& value, std::string_view expected) {
  const JsonArray* array = value.as_array();
  if (array == nullptr) return std::unexpected(invalid_type(value, expected));
  std::array<std::string, N> out;
  // Strings are read before the length is judged: an array holding just the number 1 fails on its
  // type, while 11 good month names fail on the length.
  for (size_t i = 0; i < N && i < array->size(); ++i) {
    if (Failure f = into(read_string((*array)[i]), out[i])) return std::unexpected(std::move(*f));
  }
  if (array->size() < N) return std::unexpected(record::invalid_length(array->size(), expected));
  if (array->size() > N) return std::unexpected(record::invalid_length(array->size(), kFewer));
  return out;
}

// A relative-map key as the JSON reader would read a number in quotes: the
// whole key must be one JSON number that is an integer in i32 range.
Failure check_offset_key(std::string_view key, int32_t& out) {
  // The first character must be a minus sign or a digit, so a leading plus or space is refused.
  // The empty test has to come first, because key[0] is read next.
  if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9'))) return std::string(kKeyNotNumber);
  size_t pos = key[0] == '-' ? 1 : 0;
  // Moves pos past a run of digits and tells how many there were; a count of 0 means a required
  // digit is missing.
  auto digits = [&] {
    const size_t start = pos;
    while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9') ++pos;
    return pos - start;
  };
  const size_t int_start = pos;
  if (digits() == 0) return std::string(kKeyNotNumber);
  // A leading zero is allowed just when it is the whole integer part: "0" and "-0" pass, "07" does
  // not.
  if (key[int_start] == '0' && pos - int_start > 1) return std::string(kKeyNotNumber);
  bool fraction = false;
  if (pos < key.size() && key[pos] == '.') {
    ++pos;
    if (digits() == 0) return std::string(kKeyNotNumber);
    fraction = true;
  }
  if (pos < key.size() && (key[pos] == 'e' || key[pos] == 'E')) {
    ++pos;
    if (pos < key.size() && (key[pos] == '+' || key[pos] == '-')) ++pos;
    if (digits() == 0) return std::string(kKeyNotNumber);
    // An exponent counts as a fraction too, so "1e2" is refused although its value is whole.
    fraction = true;
  }
  // Anything left over after the number, even a space, makes the key invalid.
  if (pos != key.size()) return std::string(kKeyNotNumber);
  // The column is the length of the key, since the whole key has been consumed by this point.
  const std::string where = fmt::format(" at line 1 column {}", pos);
  const std::string_view number = key.substr(0, pos);
  if (fraction) {
    double d = 0;
    std::from_chars(number.data(), number.data() + number.size(), d);
    return invalid_type(JsonValue(d), kI32) + where;
  }
  int64_t wide = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wide);
  // The error code catches numbers too big even for 64 bits. The message quotes the key's own
  // digits, so such a number is still shown in full; "2147483648" is the first positive key to
  // fail.
  if (ec != std::errc() || wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    return fmt::format("invalid value: integer `{}`, expected {}{}", number, kI32, where);
  }
  // Written on success alone. "0" and "-0" both give 0.
  out = static_cast<int32_t>(wide);
  return std::nullopt;
}

template <class R>
ReadResult<R> read_fixed(const JsonValue& value, ReadResult<R> (*reader)(JsonValue)) {
  // The public readers take their argument by value, so each nested record is read from its own
  // copy.
  return reader(value);
}

}  // namespace

std::string describe(const JsonValue& value) {
  switch (value.type()) {
    case qel_util::json::JsonType::Null: return "null";
    case qel_util::json::JsonType::Bool: return fmt::format("boolean `{}`", *value.as_bool());
    case qel_util::json::JsonType::Number: {
      const JsonNumber& n = *value.as_number();
      // Unsigned is tried first and covers zero and up; negative integers fall to the signed line
      // below. A number that isn't an integer passes both by.
      if (auto u = n.as_u64(); u && n.is_integer()) return fmt::format("integer `{}`", *u);
      if (auto i = n.as_i64(); i && n.is_integer()) return fmt::format("integer `{}`", *i);
      const double d = n.as_f64();
      std::string text;
      if (std::isfinite(d)) {
        char buffer[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, which fits the buffer with room to spare.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
        text.assign(buffer, end);
        // Keeps a whole floating value from looking like an integer: 2 becomes "2.0", while
        // "1e+30" already shows its kind and is left alone.
        if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      } else {
        text = std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf");
      }
      return fmt::format("floating point `{}`", text);
    }
    case qel_util::json::JsonType::String: return fmt::format("string \"{}\"", *value.as_string());
    case qel_util::json::JsonType::Array: return "sequence";
    case qel_util::json::JsonType::Object: return "map";
  }
  // Each listed type returns inside the switch; this serves a type value outside the list.
  return "null";
}

std::string currency_shape_error(std::string_view code) {
  return fmt::format("currencies: `{}` is a symbol or [symbol, narrow symbol]", code);
}

ReadResult<std::vector<CompactEntry>> read_compact_list(JsonValue value) {
  return read_sequence(value, &read_compact_entry);
}

ReadResult<Numbers> read_numbers(JsonValue value) {
  using enum Presence;
  // By name, plus may be absent but not null, whereas currencyGroup may be either. The array form
  // needs all 17 places, because compactLong comes last and has no default there.
  static constexpr Field kFields[] = {
      {"decimal"},
      {"group"},
      {"minGrouping"},
      {"indian"},
      {"minus"},
      {"plus", Defaulted, true},
      {"percent"},
      {"percentBefore", Defaulted, true},
      {"nan", Defaulted, true},
      {"exponential", Defaulted, true},
      {"currencyBefore"},
      {"currencySpace"},
      {"currencyGroup", Optional, true},
      {"currencyDecimal", Optional, true},
      {"currencyMark", Defaulted, true},
      {"compactShort"},
      {"compactLong"},
  };
  // The case numbers are positions in kFields. A field put in the middle shifts every later case,
  // and the default branch takes the last index.
  return read_struct(value, "Numbers", kFields, Numbers{}, [](size_t i, const JsonValue& v, Numbers& n) -> Failure {
    switch (i) {
      case 0: return into(read_string(v), n.decimal);
      case 1: return into(read_string(v), n.group);
      case 2: return into(read_u8(v), n.min_grouping);
      case 3: return into(read_bool(v), n.indian);
      case 4: return into(read_string(v), n.minus);
      case 5: return into(read_string(v), n.plus);
      case 6: return into(read_string(v), n.percent);
      case 7: return into(read_bool(v), n.percent_before);
      case 8: return into(read_string(v), n.nan);
      case 9: return into(read_string(v), n.exponential);
      case 10: return into(read_bool(v), n.currency_before);
      case 11: return into(read_string(v), n.currency_space);
      case 12: return into(read_string(v), n.currency_group);
      case 13: return into(read_string(v), n.currency_decimal);
      case 14: return into(read_string(v), n.currency_mark);
      case 15: return into(read_compact_list(v), n.compact_short);
      default: return into(read_compact_list(v), n.compact_long);
    }
  });
}

ReadResult<DateParts> read_date_parts(JsonValue value) { return read_sequence(value, &read_date_part_entry); }

// Accepts the same two spellings as the other choices, a string or an object with a null value.
ReadResult<Calendar> read_calendar(JsonValue value) {
  auto i = read_choice(value, kCalendarNames);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<Calendar>(*i);
}

// Month and weekday lists must have exactly 12 and 7 names; there is no partial form.
ReadResult<MonthNames> read_month_names(JsonValue value) { return read_names_of<12>(value, kMonthsLength); }
ReadResult<WeekdayNames> read_weekday_names(JsonValue value) { return read_names_of<7>(value, kWeekdaysLength); }

ReadResult<Names> read_names(JsonValue value) {
  using enum Presence;
  // The two optional lists come last, so an array of 4, 5 or 6 elements is accepted; with 4, the
  // narrow and alone names stay unset.
  static constexpr Field kFields[] = {
      {"months"}, {"monthsShort"}, {"weekdays"}, {"weekdaysShort"},
      {"monthsNarrow", Optional, true}, {"monthsAlone", Optional, true},
  };
  return read_struct(value, "Names", kFields, Names{}, [](size_t i, const JsonValue& v, Names& n) -> Failure {
    switch (i) {
      case 0: return into(read_fixed(v, &read_month_names), n.months);
      case 1: return into(read_fixed(v, &read_month_names), n.months_short);
      case 2: return into(read_fixed(v, &read_weekday_names), n.weekdays);
      case 3: return into(read_fixed(v, &read_weekday_names), n.weekdays_short);
      case 4: return into(read_fixed(v, &read_month_names), n.months_narrow);
      default: return into(read_fixed(v, &read_month_names), n.months_alone);
    }
  });
}

ReadResult<Dates> read_dates(JsonValue value) {
  using enum Presence;
  // names may be left out of an object, which keeps the initial Names, but an explicit null fails.
  // cjk is last and required, so the array form needs all 19 elements, with null allowed at the
  // places of text, textLong and short.
  static constexpr Field kFields[] = {
      {"hour12"},
      {"padHour24"},
      {"am"},
      {"pm"},
      {"periodFirst"},
      {"periodSpace"},
      {"hourSuffix"},
      {"numeric"},
      {"shortYear2digit"},
      {"text", Optional},
      {"textLong", Optional},
      {"weekdayFirst"},
      {"weekdaySep"},
      {"dateTimeSep"},
      {"names", Omittable},
      {"calendar", Defaulted, true},
      {"buddhistEra", Defaulted, true},
      {"short", Optional, true},
      {"cjk"},
  };
  // Indexes follow kFields, so the table and this switch must be edited as a pair. The JSON name
  // short fills short_parts.
  return read_struct(value, "Dates", kFields, Dates{}, [](size_t i, const JsonValue& v, Dates& d) -> Failure {
    switch (i) {
      case 0: return into(read_bool(v), d.hour12);
      case 1: return into(read_bool(v), d.pad_hour24);
      case 2: return into(read_string(v), d.am);
      case 3: return into(read_string(v), d.pm);
      case 4: return into(read_bool(v), d.period_first);
      case 5: return into(read_string(v), d.period_space);
      case 6: return into(read_string(v), d.hour_suffix);
      case 7: return into(read_fixed(v, &read_date_parts), d.numeric);
      case 8: return into(read_bool(v), d.short_year_2digit);
      case 9: return into(read_fixed(v, &read_date_parts), d.text);
      case 10: return into(read_fixed(v, &read_date_parts), d.text_long);
      case 11: return into(read_bool(v), d.weekday_first);
      case 12: return into(read_string(v), d.weekday_sep);
      case 13: return into(read_string(v), d.date_time_sep);
      case 14: return into(read_fixed(v, &read_names), d.names);
      case 15: return into(read_fixed(v, &read_calendar), d.calendar);
      case 16: return into(read_string(v), d.buddhist_era);
      case 17: return into(read_fixed(v, &read_date_parts), d.short_parts);
      default: return into(read_bool(v), d.cjk);
    }
  });
}

ReadResult<Joint> read_joint(JsonValue value) {
  static constexpr Field kFields[] = {{"start"}, {"middle"}, {"end"}, {"pair"}};
  return read_struct(value, "Joint", kFields, Joint{}, [](size_t i, const JsonValue& v, Joint& j) -> Failure {
    // The slots stand in the order of kFields, so the index picks the member directly; a swap in
    // one list alone would store patterns under the wrong role without any error.
    std::string* slots[] = {&j.start, &j.middle, &j.end, &j.pair};
    return into(read_string(v), *slots[i]);
  });
}

ReadResult<Patterns> read_patterns(JsonValue value) {
  static constexpr Field kFields[] = {{"long"}, {"short"}, {"narrow"}};
  return read_struct(value, "Patterns", kFields, Patterns{}, [](size_t i, const JsonValue& v, Patterns& p) -> Failure {
    // JSON long and short map to long_form and short_form; the order must match kFields.
    Joint* slots[] = {&p.long_form, &p.short_form, &p.narrow};
    return into(read_fixed(v, &read_joint), *slots[i]);
  });
}

// Nothing here has a default: three list types with three styles of four patterns each mean 36
// strings must be present.
ReadResult<Lists> read_lists(JsonValue value) {
  static constexpr Field kFields[] = {{"conjunction"}, {"disjunction"}, {"unit"}};
  return read_struct(value, "Lists", kFields, Lists{}, [](size_t i, const JsonValue& v, Lists& l) -> Failure {
    Patterns* slots[] = {&l.conjunction, &l.disjunction, &l.unit};
    return into(read_fixed(v, &read_patterns), *slots[i]);
  });
}

ReadResult<Forms> read_forms(JsonValue value) {
  using enum Presence;
  // other is the one required form, and it comes last. An array must therefore have four elements,
  // with null for the forms a language doesn't use, as in [null, null, null, "x"].
  static constexpr Field kFields[] = {
      {"one", Optional, true}, {"few", Optional, true}, {"many", Optional, true}, {"other"}};
  return read_struct(value, "Forms", kFields, Forms{}, [](size_t i, const JsonValue& v, Forms& f) -> Failure {
    switch (i) {
      case 0: return into(read_string(v), f.one);
      case 1: return into(read_string(v), f.few);
      case 2: return into(read_string(v), f.many);
      default: return into(read_string(v), f.other);
    }
  });
}

ReadResult<std::map<int32_t, std::string>> read_relative_map(JsonValue value) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return std::unexpected(invalid_type(value, kMap));
  std::map<int32_t, std::string> out;
  // Each key is checked before its text, so a bad key is reported first. Unlike an optional field,
  // a null text is an error here.
  for (const auto& [key, text] : *object) {
    int32_t offset = 0;
    if (Failure f = check_offset_key(key, offset)) return std::unexpected(std::move(*f));
    // Indexing creates the entry before the text is stored; that does no harm on failure, since
    // the whole map is then discarded. Two spellings of one offset, "0" and "-0", share an entry
    // and the later one read stays.
    if (Failure f = into(read_string(text), out[offset])) return std::unexpected(std::move(*f));
  }
  return out;
}

ReadResult<UnitPatterns> read_unit_patterns(JsonValue value) {
  using enum Presence;
  // relative may be left out, also at the end of an array, and then keeps its initial value; null
  // is refused. past and future are required.
  static constexpr Field kFields[] = {{"past"}, {"future"}, {"relative", Defaulted, true}};
  return read_struct(value, "UnitPatterns", kFields, UnitPatterns{},
                     [](size_t i, const JsonValue& v, UnitPatterns& u) -> Failure {
                       switch (i) {
                         case 0: return into(read_fixed(v, &read_forms), u.past);
                         case 1: return into(read_fixed(v, &read_forms), u.future);
                         default: return into(read_fixed(v, &read_relative_map), u.relative);
                       }
                     });
}

ReadResult<Units> read_units(JsonValue value) {
  static constexpr Field kFields[] = {{"second"}, {"minute"}, {"hour"},    {"day"},
                                      {"week"},   {"month"},  {"quarter"}, {"year"}};
  return read_struct(value, "Units", kFields, Units{}, [](size_t i, const JsonValue& v, Units& u) -> Failure {
    // Eight slots for eight fields, in the same order as kFields.
    UnitPatterns* slots[] = {&u.second, &u.minute, &u.hour, &u.day, &u.week, &u.month, &u.quarter, &u.year};
    return into(read_fixed(v, &read_unit_patterns), *slots[i]);
  });
}

ReadResult<Relative> read_relative(JsonValue value) {
  static constexpr Field kFields[] = {{"long"}, {"short"}, {"narrow"}};
  return read_struct(value, "Relative", kFields, Relative{}, [](size_t i, const JsonValue& v, Relative& r) -> Failure {
    // Each style needs a complete set of units; a missing narrow form isn't filled in from the
    // short one.
    Units* slots[] = {&r.long_form, &r.short_form, &r.narrow};
    return into(read_fixed(v, &read_units), *slots[i]);
  });
}

ReadResult<std::optional<NativeSystem>> read_native_system(const JsonValue& numbers) {
  const JsonValue* name = numbers.get("numberingSystem");
  const JsonValue* digits = numbers.get("digits");
  // Having neither key is a success without a native system. One key without the other falls
  // through to the error below.
  if (name == nullptr && digits == nullptr) return std::nullopt;
  const std::string* name_text = name != nullptr ? name->as_string() : nullptr;
  const std::string* digit_text = digits != nullptr ? digits->as_string() : nullptr;
  // One message covers a missing half, a value that isn't text and an empty name.
  if (name_text == nullptr || digit_text == nullptr || name_text->empty()) {
    return std::unexpected(std::string(kDigitsMessage));
  }
  NativeSystem out{*name_text, {}};
  // Counted in Unicode scalar values: Arabic-Indic digits take two bytes.
  auto utf16 = qel_util::utf::utf8_to_utf16(*digit_text);
  // Text that can't be converted to UTF-16 is reported like a wrong number of digits.
  if (!utf16) return std::unexpected(std::string(kDigitsMessage));
  size_t count = 0;
  // count goes up once per character while i goes up twice for a surrogate pair, so digits outside
  // the basic plane still count as one.
  for (size_t i = 0; i < utf16->size(); ++i, ++count) {
    char32_t c = (*utf16)[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16->size()) {
      // Joins the two halves of a pair: 0xD835 and 0xDFCE give 0x10000 + 0xD400 + 0x3CE = 0x1D7CE.
      c = 0x10000 + ((c - 0xD800) << 10) + ((*utf16)[i + 1] - 0xDC00);
      ++i;
    }
    // Counting goes on past the end of the array without storing, so a string with too many digits
    // is caught below instead of being cut short.
    if (count < out.digits.size()) out.digits[count] = c;
  }
  if (count != out.digits.size()) return std::unexpected(std::string(kDigitsMessage));
  return out;
}

// Replaces whole members and doesn't merge nested objects: {"a": {"x": 1, "y": 2}} overlaid with
// {"a": {"x": 3}} ends with {"a": {"x": 3}}. When either side isn't an object, base stays as it
// was.
void overlay_object(JsonValue& base, const JsonValue& overrides) {
  JsonObject* target = base.as_object();
  const JsonObject* source = overrides.as_object();
  if (target == nullptr || source == nullptr) return;
  // Repeated keys from both sides are carried along, so read_struct still rejects a field repeated
  // in either one, even where the override replaced its value.
  std::vector<std::string> repeated = base.repeated_keys();
  repeated.insert(repeated.end(), overrides.repeated_keys().begin(), overrides.repeated_keys().end());
  for (const auto& [key, value] : *source) target->insert_or_assign(key, value);
  base.set_repeated_keys(std::move(repeated));
}

namespace {

Failure add_currencies(const JsonValue* section, CurrencyTable& table) {
  // A section that is absent or isn't an object adds nothing and is no error.
  const JsonObject* object = section != nullptr ? section->as_object() : nullptr;
  if (object == nullptr) return std::nullopt;
  for (const auto& [code, value] : *object) {
    if (const std::string* single = value.as_string()) {
      // A lone string serves as both the normal and the narrow symbol. An entry already in the
      // table is replaced.
      table.insert_or_assign(code, CurrencySymbols{*single, *single});
      continue;
    }
    const JsonArray* pair = value.as_array();
    // The size is tested before the elements are indexed. Entries added before a bad one stay in
    // the table, which the caller then drops along with the failure.
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_string()) {
      return currency_shape_error(code);
    }
    table.insert_or_assign(code, CurrencySymbols{*(*pair)[0].as_string(), *(*pair)[1].as_string()});
  }
  return std::nullopt;
}

}  // namespace

ReadResult<CurrencyTable> read_currency_table(const JsonValue& root, std::string_view region) {
  CurrencyTable table;
  if (Failure f = add_currencies(root.get("currencies"), table)) return std::unexpected(std::move(*f));
  if (const JsonValue* regions = root.get("currencyRegions")) {
    // Runs after the general section so that the region's symbols win: with "US$" for a code in
    // general and "$" for it in the region, the table ends with "$" in both places. A region
    // without an entry of its own leaves the general symbols standing.
    if (Failure f = add_currencies(regions->get(region), table)) return std::unexpected(std::move(*f));
  }
  return table;
}

}  // namespace qel_js::web::format::locale
