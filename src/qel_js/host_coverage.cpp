// The test coverage dump: reads `__qel_test_coverage` at teardown and hands
// the checked files, or the first error, to the coverage sink.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qel_js/host.h"

namespace qel_js::host {
namespace {

constexpr const char* kCoverageGlobal = "__qel_test_coverage";
constexpr const char* kMapError = "coverage map for {}: {}";
constexpr const char* kCountMismatch = "coverage counters do not match the map for {}";

// Names the kind of the value found and the type wanted; a detail follows after a colon, as in ":
// Underflow" for a counter of -1.
std::string conversion_error(JSContext* ctx, JSValueConst value, const char* type, const char* detail = nullptr) {
  std::string text = fmt::format(fmt::runtime(kConversionError), value_kind_name(value_kind(ctx, value)), type);
  if (detail != nullptr) text += fmt::format(": {}", detail);
  return text;
}

// Reads the map text: an array of [number below 2^32, string or null].
class MapReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<CoverageMapEntry> entries;
  std::string error;

  // Null is a valid label, kept as an absent one; in the number's place `label` refuses it.
  bool null() override { return label(std::nullopt); }
  bool boolean(bool) override { return refuse("a map entry holds a boolean"); }
  // The parser sends literals with a minus sign here and other integers to `number_unsigned`. A
  // "-0" arrives as 0 and is accepted.
  bool number_integer(number_integer_t n) override {
    return n < 0 ? refuse("a map entry's number is negative") : number(static_cast<uint64_t>(n));
  }
  bool number_unsigned(number_unsigned_t n) override { return number(n); }
  // Besides fractions and exponents, an integer too large for 64 bits arrives here.
  bool number_float(number_float_t, const string_t&) override {
    return refuse("a map entry's number is not an integer");
  }
  bool string(string_t& s) override { return label(s); }
  bool binary(binary_t&) override { return refuse("unexpected binary value"); }
  bool start_object(std::size_t) override { return refuse("a map entry holds an object"); }
  // Not reached, since `start_object` refuses and a false return ends the parse.
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      depth_ = 2;
      position_ = 0;
      // The entry is added when its pair opens, so `number` and `label` can fill in
      // `entries.back()`.
      entries.emplace_back();
      return true;
    }
    return refuse("a map entry holds an array");
  }
  bool end_array() override {
    if (depth_ == 2) {
      // Catches short pairs: `[]` closes at position 0 and `[5]` at position 1.
      if (position_ != 2) return refuse("a map entry is not a pair");
      depth_ = 1;
      return true;
    }
    depth_ = 3;  // The outer array closed; only white space may follow.
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps a reason that is already there; otherwise the parser's own text becomes the error.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  bool refuse(const char* why) {
    if (error.empty()) error = why;
    return false;
  }
  // True for a value that stands outside a pair, as in the texts `5` or `[5]`.
  bool outer_value() const { return depth_ != 2; }
  bool number(uint64_t n) {
    if (outer_value()) return refuse("the map is not an array of pairs");
    if (position_ != 0) return refuse("a map entry's second element is a number");
    // 4294967295 is the largest number accepted. The check comes before the cast, which would
    // silently drop the high bits.
    if (n > UINT32_MAX) return refuse("a map entry's number is not below 2^32");
    entries.back().number = static_cast<uint32_t>(n);
    position_ = 1;
    return true;
  }
  bool label(std::optional<std::string> text) {
    if (outer_value()) return refuse("the map is not an array of pairs");
    if (position_ != 1) return refuse("a map entry does not begin with a number");
    entries.back().label = std::move(text);
    position_ = 2;
    return true;
  }

  // 0 before the outer array, 1 inside it, 2 inside a pair, 3 after the end. For `[[7,"f"]]` it
  // goes 1, 2, 1, 3.
  int depth_ = 0;
  // The next place in the open pair: 0 expects the number, 1 the label, 2 means full.
  int position_ = 0;
};

// One item copied out of the script heap, so the map texts can be parsed without touching script
// values again.
struct RawEntry {
  std::string file;
  std::string map;
  std::vector<uint64_t> counters;
};

// Like the other readers here, returns the error text, or nothing on success; `out` is written
// only on success.
std::optional<std::string> read_string(JSContext* ctx, JSValueConst value, std::string& out) {
  if (!JS_IsString(value)) return conversion_error(ctx, value, "string");
  handles::CString text(ctx, value);
  if (!text.ok()) {
    handles::Value e = handles::take_exception(ctx);
    return script_error_from_exception(ctx, e.get()).text;
  }
  out = text.str();
  return std::nullopt;
}

std::optional<std::string> read_counter(JSContext* ctx, JSValueConst value, uint64_t& out) {
  // The engine holds small integers under their own tag; other numbers take the double path below.
  if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) {
    const int32_t n = JS_VALUE_GET_INT(value);
    if (n < 0) return conversion_error(ctx, value, "u64", "Underflow");
    out = static_cast<uint64_t>(n);
    return std::nullopt;
  }
  if (!JS_IsNumber(value)) return conversion_error(ctx, value, "u64");
  double d = 0;
  JS_ToFloat64(ctx, &d, value);
  if (std::isnan(d)) {
    // NaN counts as 0. A fraction is cut off by the cast at the end, so 2.9 gives 2.
    out = 0;
  } else if (d < 0) {
    return conversion_error(ctx, value, "u64", "Underflow");
  } else if (d > 18446744073709551616.0) {
    return conversion_error(ctx, value, "u64", "Overflow");
  } else if (d == 18446744073709551616.0) {
    // The largest 64-bit value becomes exactly 2^64 as a double, so this one value is clamped and
    // not refused. Casting it directly would be undefined.
    out = UINT64_MAX;
  } else {
    out = static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

// Exception-safe element read: the pending exception's text on failure.
std::optional<std::string> element(JSContext* ctx, JSValueConst array, uint32_t i, handles::Value& out) {
  // Reading an element can run script, such as a getter, and so can throw. The exception is taken
  // off the context and turned into text.
  out = handles::Value(ctx, JS_GetPropertyUint32(ctx, array, i));
  if (!out.is_exception()) return std::nullopt;
  handles::Value e = handles::take_exception(ctx);
  return script_error_from_exception(ctx, e.get()).text;
}

std::optional<std::string> array_length(JSContext* ctx, JSValueConst array, int64_t& out) {
  if (JS_GetLength(ctx, array, &out) == 0) return std::nullopt;
  handles::Value e = handles::take_exception(ctx);
  return script_error_from_exception(ctx, e.get()).text;
}

// An item is `[file, map text, counters]`, read in that order, and the first failure ends it.
// Elements after the third are not looked at.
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
    entry.counters.push_back(n);
  }
  return std::nullopt;
}

// Works in two passes: every item is copied from script first, and only then are the maps parsed.
// A bad value in the last item is therefore reported before a broken map in the first. One error
// replaces the whole result, with no partial list of files.
CoverageResult read_coverage(JSContext* ctx) {
  handles::Value global = handles::global_object(ctx);
  handles::Value coverage = handles::property(ctx, global.get(), kCoverageGlobal);
  if (coverage.is_exception()) {
    handles::Value e = handles::take_exception(ctx);
    return script_error_from_exception(ctx, e.get()).text;
  }
  // A script without coverage data gives an empty list, which is a success.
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
    MapReader reader;
    // The final `true` makes the parser strict, so text after the closing bracket is an error.
    const bool ok = nlohmann::json::sax_parse(entry.map, &reader, nlohmann::json::input_format_t::json, true);
    if (!ok || !reader.error.empty()) {
      // The fixed text covers a parse that stopped without leaving a reason.
      return fmt::format(fmt::runtime(kMapError), entry.file, reader.error.empty() ? "not a map" : reader.error);
    }
    // Counters belong to map entries by position, so the two lists must have the same length.
    if (reader.entries.size() != entry.counters.size()) return fmt::format(fmt::runtime(kCountMismatch), entry.file);
    files.push_back({std::move(entry.file), std::move(reader.entries), std::move(entry.counters)});
  }
  return files;
}

}  // namespace

void read_test_coverage(JsHost& host, const CoverageSink& sink) {
  // A budget is started only when no entry is active; inside one, the outer budget stays in force
  // and is not cleared at the end. One is needed because property reads can run script.
  const bool set_here = !host.entered;
  if (set_here) start_budget(host, JsPhase::LoadingBundle, 0);
  {
    auto live = host.context.borrow();
    // A live context is a precondition; without one the process stops here and the sink is not
    // called.
    if (!live->has_value()) qel_util::invariant_stop(kLiveContext);
    runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
    CoverageResult result = read_coverage((*live)->context.get());
    // Runs with the runtime lock and the context borrow still held. It receives the error text as
    // well as the files, and an unset sink is skipped.
    if (sink && *sink) (*sink)(std::move(result));
  }
  if (set_here) clear_budget(host);
}

}  // namespace qel_js::host
