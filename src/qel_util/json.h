// JsonValue: the JSON value tree of host messages, native component props and
// manifest sections, with a strict reader and a compact writer.
//
// A value is one of six kinds, whose tag numbers other records store:
// null 0, bool 1, number 2, string 3, array 4, object 5. A number keeps an
// integer exactly: it holds an unsigned 64-bit integer (for an integer of 0
// or more), a signed 64-bit integer (for a negative integer) or a double;
// readers that want a plain number take `as_f64()`. Objects keep their keys
// sorted by bytes, so they come out in the same order whatever order they
// were built in. Copying a value copies the whole tree.
//
// The reader follows RFC 8259 strictly (no comments, no trailing commas, no
// lone surrogate escapes, UTF-8 input) and stops nesting at 64 levels. Its
// errors carry a fixed message and the 1-based line and byte column where the
// fault was found.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qel_util::json {

enum class JsonType : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

// A JSON number: an unsigned integer, a negative signed integer or a double.
// Integers are kept in canonical form (a signed integer of 0 or more is held
// as unsigned), so two equal integers always have the same kind.
class JsonNumber {
 public:
  enum class Kind : uint8_t { Unsigned, Signed, Double };

  JsonNumber() = default;
  static JsonNumber from_u64(uint64_t v) {
    JsonNumber n;
    n.u_ = v;
    return n;
  }
  static JsonNumber from_i64(int64_t v) {
    if (v >= 0) return from_u64(static_cast<uint64_t>(v));
    JsonNumber n;
    n.kind_ = Kind::Signed;
    n.i_ = v;
    return n;
  }
  // A double, kept as given (the writer turns a non-finite one into null).
  static JsonNumber from_f64(double v) {
    JsonNumber n;
    n.kind_ = Kind::Double;
    n.d_ = v;
    return n;
  }

  Kind kind() const { return kind_; }
  bool is_integer() const { return kind_ != Kind::Double; }
  // The value as a double (integers above 2^53 are rounded).
  double as_f64() const;
  // The value as u64 when it is an integer in range.
  std::optional<uint64_t> as_u64() const;
  // The value as i64 when it is an integer in range.
  std::optional<int64_t> as_i64() const;

  // Equal when they denote the same number, whatever their kinds (1 == 1.0).
  friend bool operator==(const JsonNumber& a, const JsonNumber& b);

 private:
  Kind kind_ = Kind::Unsigned;
  // The member named by kind_.
  union {
    uint64_t u_ = 0;
    int64_t i_;
    double d_;
  };
};

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
 public:
  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  JsonValue(I v)
      : v_(std::is_signed_v<I> ? JsonNumber::from_i64(static_cast<int64_t>(v))
                               : JsonNumber::from_u64(static_cast<uint64_t>(v))) {}
  JsonValue(double d) : v_(JsonNumber::from_f64(d)) {}
  JsonValue(JsonNumber n) : v_(n) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  // Any other pointer would silently become a bool.
  template <class P>
  JsonValue(const P*) = delete;
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(JsonArray a) : v_(std::move(a)) {}
  JsonValue(JsonObject o) : v_(std::move(o)) {}

  JsonType type() const { return static_cast<JsonType>(v_.index()); }
  bool is_null() const { return type() == JsonType::Null; }
  bool is_bool() const { return type() == JsonType::Bool; }
  bool is_number() const { return type() == JsonType::Number; }
  bool is_string() const { return type() == JsonType::String; }
  bool is_array() const { return type() == JsonType::Array; }
  bool is_object() const { return type() == JsonType::Object; }

  // Each accessor gives the held value, or nothing when the kind differs.
  std::optional<bool> as_bool() const;
  const JsonNumber* as_number() const { return std::get_if<JsonNumber>(&v_); }
  std::optional<double> as_f64() const;
  std::optional<uint64_t> as_u64() const;
  std::optional<int64_t> as_i64() const;
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&v_); }
  JsonArray* as_array() { return std::get_if<JsonArray>(&v_); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&v_); }
  JsonObject* as_object() { return std::get_if<JsonObject>(&v_); }

  // The member `key` of an object; null when this is not an object or has no
  // such member.
  const JsonValue* get(std::string_view key) const;

  // The keys that came more than once in the text this object was read
  // from, sorted (only when the reader was asked to keep them; empty
  // otherwise). Equality ignores them.
  const std::vector<std::string>& repeated_keys() const;
  void set_repeated_keys(std::vector<std::string> keys);

  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

 private:
  std::shared_ptr<const std::vector<std::string>> repeated_;
  // The alternatives are in tag order: index() is the JsonType.
  std::variant<std::monostate, bool, JsonNumber, std::string, JsonArray, JsonObject> v_;
};

struct JsonError {
  std::string message;  // a fixed text such as "expected value"
  size_t line = 1;      // 1-based
  size_t column = 1;    // 1-based, in bytes

  // "{message} at line {line} column {column}".
  std::string to_string() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

inline constexpr size_t kMaxDepth = 64;

// Reads one JSON text: a value with optional white space around it.
std::expected<JsonValue, JsonError> parse(std::string_view text);
// The same, and every object keeps which of its keys were repeated (the
// last value still wins), for record readers that refuse a field named twice.
std::expected<JsonValue, JsonError> parse_keeping_repeats(std::string_view text);
// The same, but a key that comes twice in one object, at any depth, refuses
// the text: "duplicate key \"{key}\"" at the second one, for files whose
// reader must not let a later value win unseen.
std::expected<JsonValue, JsonError> parse_refusing_repeats(std::string_view text);

// The compact JSON text of a value. Strings that are not valid UTF-8 are
// written with U+FFFD for each invalid sequence, and a non-finite double as
// null, so the output is always valid JSON.
std::string to_string(const JsonValue& value);
void write(const JsonValue& value, std::string& out);

}  // namespace qel_util::json

namespace qel_util {
using json::JsonValue;
}  // namespace qel_util
