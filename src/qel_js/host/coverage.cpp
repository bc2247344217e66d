// The test coverage dump: reads `__qel_test_coverage` at teardown and hands
// the checked files, or the first error, to the coverage sink.
#include <cmath>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qel_js/host/host.h"
#include "qel_util/json.h"

namespace qel_js::host {
namespace {

constexpr const char* kCoverageGlobal = "__qel_test_coverage";
constexpr const char* kMapError = "coverage map for {}: {}";
constexpr const char* kCountMismatch = "coverage counters do not match the map for {}";

// Names the kind the value really has beside the type that was wanted. `detail` is passed only for
// a number outside the range: a counter of -1 ends in ": Underflow", a counter of "x" has no such
// ending.
std::string conversion_error(JSContext* ctx, JSValueConst value, const char* type, const char* detail = nullptr) {
  std::string text = fmt::format(fmt::runtime(kConversionError), value_kind_name(value_kind(ctx, value)), type);
  if (detail != nullptr) text += fmt::format(": {}", detail);
  return text;
}

// Reads the map text: an array of [number below 2^32, string or null]. The
// error is the reader's text (with its line and column) or what the map
// holds in the wrong place.
std::expected<std::vector<CoverageMapEntry>, std::string> read_map(std::string_view text) {
  using qel_util::json::JsonType;
  auto parsed = qel_util::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  const qel_util::json::JsonArray* outer = parsed->as_array();
  if (outer == nullptr) return std::unexpected("the map is not an array of pairs");
  std::vector<CoverageMapEntry> entries;
  entries.reserve(outer->size());
  for (const qel_util::JsonValue& item : *outer) {
    // Only an array goes on to the pair checks. An object or a boolean has its own text; a number,
    // string or null gets the same text as a map that is no array at all.
    switch (item.type()) {
      case JsonType::Array: break;
      case JsonType::Object: return std::unexpected("a map entry holds an object");
      case JsonType::Bool: return std::unexpected("a map entry holds a boolean");
      default: return std::unexpected("the map is not an array of pairs");
    }
    const qel_util::json::JsonArray& pair = *item.as_array();
    // The parts' types are judged before their count, so [1, true, 2] is refused for its boolean
    // and not for holding three elements.
    for (const qel_util::JsonValue& part : pair) {
      if (part.is_array()) return std::unexpected("a map entry holds an array");
      if (part.is_object()) return std::unexpected("a map entry holds an object");
      if (part.is_bool()) return std::unexpected("a map entry holds a boolean");
    }
    if (pair.size() != 2) return std::unexpected("a map entry is not a pair");
    const qel_util::json::JsonNumber* number = pair[0].as_number();
    if (number == nullptr) return std::unexpected("a map entry does not begin with a number");
    // The integer and sign checks come before `as_u64` is dereferenced, so a fraction or a
    // negative number does not reach it.
    if (!number->is_integer()) return std::unexpected("a map entry's number is not an integer");
    if (number->kind() == qel_util::json::JsonNumber::Kind::Signed)
      return std::unexpected("a map entry's number is negative");
    // 4294967295 is the largest number that passes; 4294967296 is refused before the cast below
    // could wrap it to 0.
    if (*number->as_u64() > UINT32_MAX) return std::unexpected("a map entry's number is not below 2^32");
    CoverageMapEntry entry{static_cast<uint32_t>(*number->as_u64()), std::nullopt};
    // A null second element takes neither branch and leaves the label as nullopt.
    if (const std::string* label = pair[1].as_string()) {
      entry.label = *label;
    } else if (pair[1].is_number()) {
      return std::unexpected("a map entry's second element is a number");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// One entry copied out of the engine. It holds no script value, so its map can be parsed and
// compared after the script's array has been read; `map` is still unparsed text.
struct RawEntry {
  std::string file;
  std::string map;
  std::vector<uint64_t> counters;
};

// Answers nullopt on success and the error's text on failure, as the other readers here do.
// Nothing is converted: a number, or an object with a `toString`, is refused.
std::optional<std::string> read_string(JSContext* ctx, JSValueConst value, std::string& out) {
  if (!JS_IsString(value)) return conversion_error(ctx, value, "string");
  handles::CString text(ctx, value);
  // Copying out a real string can still fail in the engine. The pending exception is then taken
  // off the context and its text becomes the error.
  if (!text.ok()) {
    handles::Value e = handles::take_exception(ctx);
    return script_error_from_exception(ctx, e.get()).text;
  }
  out = text.str();
  return std::nullopt;
}

// Integers with the int tag are taken directly; other numbers arrive as doubles and are cut toward
// zero, so 2.9 gives 2.
std::optional<std::string> read_counter(JSContext* ctx, JSValueConst value, uint64_t& out) {
  if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) {
    const int32_t n = JS_VALUE_GET_INT(value);
    if (n < 0) return conversion_error(ctx, value, "u64", "Underflow");
    out = static_cast<uint64_t>(n);
    return std::nullopt;
  }
  if (!JS_IsNumber(value)) return conversion_error(ctx, value, "u64");
  double d = 0;
  JS_ToFloat64(ctx, &d, value);
  // NaN counts as 0. It needs its own test because every comparison below is false for it, and the
  // final cast of a NaN is undefined.
  if (std::isnan(d)) {
    out = 0;
  } else if (d < 0) {
    return conversion_error(ctx, value, "u64", "Underflow");
  } else if (d > 18446744073709551616.0) {
    return conversion_error(ctx, value, "u64", "Overflow");
  } else if (d == 18446744073709551616.0) {
    // 2^64 is one past UINT64_MAX, but UINT64_MAX written as a double rounds to exactly 2^64. That
    // one value is therefore taken as the maximum, and only larger ones overflow.
    out = UINT64_MAX;
  } else {
    // Here d is at least 0 and below 2^64, the range in which this cast is defined.
    out = static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

// Exception-safe element read: the pending exception's text on failure.
// Only the array's own elements count: a hole reads as undefined and is
// refused by the conversion, never looked up on the prototype chain, where
// a proxy could answer every index of a length the script set.
std::optional<std::string> element(JSContext* ctx, JSValueConst array, uint32_t i, handles::Value& out) {
  const JSAtom atom = JS_NewAtomUInt32(ctx, i);
  // A failed atom and a failed own-property query both become -1, with the engine's exception left
  // pending for the code below to take.
  const int own = atom == JS_ATOM_NULL ? -1 : JS_GetOwnProperty(ctx, nullptr, array, atom);
  if (atom != JS_ATOM_NULL) JS_FreeAtom(ctx, atom);
  if (own == 0) {
    out = handles::Value(ctx, JS_UNDEFINED);
    return std::nullopt;
  }
  // An own element may be a getter, so this read can run script and throw.
  out = own < 0 ? handles::Value(ctx, JS_EXCEPTION) : handles::Value(ctx, JS_GetPropertyUint32(ctx, array, i));
  if (!out.is_exception()) return std::nullopt;
  handles::Value e = handles::take_exception(ctx);
  return script_error_from_exception(ctx, e.get()).text;
}

std::optional<std::string> array_length(JSContext* ctx, JSValueConst array, int64_t& out) {
  if (JS_GetLength(ctx, array, &out) == 0) return std::nullopt;
  handles::Value e = handles::take_exception(ctx);
  return script_error_from_exception(ctx, e.get()).text;
}

// Reads file, map text and counters from indexes 0, 1 and 2, in that order. The first failure ends
// it with `entry` partly filled, and the caller drops that entry; further elements are not looked
// at.
std::optional<std::string> convert_entry(JSContext* ctx, JSValueConst value, RawEntry& entry) {
  if (!JS_IsArray(value)) return conversion_error(ctx, value, "array");
  handles::Value file, map, counters;
  if (auto e = element(ctx, value, 0, file)) return e;
  if (auto e = read_string(ctx, file.get(), entry.file)) return e;
  if (auto e = element(ctx, value, 1, map)) return e;
  if (auto e = read_string(ctx, map.get(), entry.map)) return e;
  if (auto e = element(ctx, value, 2, counters)) return e;
  if (!JS_IsArray(counters.get())) return conversion_error(ctx, counters.get(), "array");
  int64_t length = 0;
  if (auto e = array_length(ctx, counters.get(), length)) return e;
  for (int64_t i = 0; i < length; ++i) {
    handles::Value counter;
    if (auto e = element(ctx, counters.get(), static_cast<uint32_t>(i), counter)) return e;
    uint64_t n = 0;
    if (auto e = read_counter(ctx, counter.get(), n)) return e;
    // Nothing is reserved from `length`, which a script can set to 4294967295 on an empty array:
    // the first hole ends the loop before anything is stored.
    entry.counters.push_back(n);
  }
  return std::nullopt;
}

// Works in two passes: all entries are copied out of the engine, then the maps are parsed. A bad
// value in the last entry is thus reported ahead of a broken map in the first. The result is the
// whole list or one error text, never part of a list.
CoverageResult read_coverage(JSContext* ctx) {
  handles::Value global = handles::global_object(ctx);
  handles::Value coverage = handles::property(ctx, global.get(), kCoverageGlobal);
  if (coverage.is_exception()) {
    handles::Value e = handles::take_exception(ctx);
    return script_error_from_exception(ctx, e.get()).text;
  }
  // No coverage value is not an error: the result is an empty list.
  if (JS_IsUndefined(coverage.get()) || JS_IsNull(coverage.get())) return std::vector<CoverageFile>{};
  if (!JS_IsArray(coverage.get())) return conversion_error(ctx, coverage.get(), "array");
  int64_t length = 0;
  if (auto e = array_length(ctx, coverage.get(), length)) return *e;
  std::vector<RawEntry> raw;
  for (int64_t i = 0; i < length; ++i) {
    handles::Value item;
    if (auto e = element(ctx, coverage.get(), static_cast<uint32_t>(i), item)) return *e;
    RawEntry entry;
    if (auto e = convert_entry(ctx, item.get(), entry)) return *e;
    raw.push_back(std::move(entry));
  }
  std::vector<CoverageFile> files;
  for (RawEntry& entry : raw) {
    auto map = read_map(entry.map);
    if (!map) return fmt::format(fmt::runtime(kMapError), entry.file, map.error());
    // Three map entries with two counters fail the whole read. `entry.file` is moved only after
    // this check, so both error texts can still name it.
    if (map->size() != entry.counters.size()) return fmt::format(fmt::runtime(kCountMismatch), entry.file);
    files.push_back({std::move(entry.file), std::move(*map), std::move(entry.counters)});
  }
  return files;
}

}  // namespace

void read_test_coverage(JsHost& host, const CoverageSink& sink) {
  const bool set_here = !host.entered;
  // Getters can run script during the read, so it needs a deadline: the bundle budget, index 0.
  // Inside an entry the deadline already set stays in force and is not cleared at the end.
  if (set_here) start_budget(host, JsPhase::LoadingBundle, 0);
  {
    auto live = host.context.borrow();
    if (!live->has_value()) qel_util::invariant_stop(kLiveContext);
    runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
    CoverageResult result = read_coverage((*live)->context.get());
    // The sink runs with the lock held and the context borrowed, and receives an error text as
    // well as a list of files.
    if (sink && *sink) (*sink)(std::move(result));
  }
  if (set_here) clear_budget(host);
}

}  // namespace qel_js::host
