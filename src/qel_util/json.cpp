/*
 * Turns JSON text into a JsonValue tree and writes a tree back as compact text. Each parse
 * function builds a one-use Parser, whose methods descend recursively over a shared byte offset
 * and stop at the first fault, which is returned with its line and column. Escapes are decoded by
 * read_escape, while write_string quotes both the output strings and the key named in a
 * duplicate-key error. The writer walks the tree by type and appends to the caller's string.
 * Number kinds survive the round trip: integers come out exactly, and a finite double reads back
 * as a double.
 */
#include "qel_util/json.h"
#include "qel_util/json_string.h"
#include "qel_util/json_depth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "qel_util/utf.h"

namespace qel_util::json {

// ---------------------------------------------------------------------------
// Values

double JsonNumber::as_f64() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(u_);
    case Kind::Signed: return static_cast<double>(i_);
    case Kind::Double: return d_;
  }
  return 0;
}

// Goes by the stored kind and not by the value, so a double 1.0 gives nothing here even though it
// compares equal to the integer 1.
std::optional<uint64_t> JsonNumber::as_u64() const {
  if (kind_ == Kind::Unsigned) return u_;
  return std::nullopt;
}

std::optional<int64_t> JsonNumber::as_i64() const {
  if (kind_ == Kind::Signed) return i_;
  // Integers of 0 or more are held as unsigned, so the signed reading has to accept them up to
  // INT64_MAX. 5 is returned as 5, while 2^63 gives nothing.
  if (kind_ == Kind::Unsigned && u_ <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u_);
  return std::nullopt;
}

bool operator==(const JsonNumber& a, const JsonNumber& b) {
  using Kind = JsonNumber::Kind;
  if (a.kind_ == Kind::Double && b.kind_ == Kind::Double) return a.d_ == b.d_;
  if (a.kind_ != Kind::Double && b.kind_ != Kind::Double) {
    // Integers are canonical: equal values have equal kinds.
    return a.kind_ == b.kind_ && a.u_ == b.u_;
  }
  // One side is a double and the other an integer. The comparison is made in the integer's type,
  // because turning the integer into a double could round it: 2^53 + 1 would then wrongly equal
  // the double 2^53.
  const JsonNumber& d = a.kind_ == Kind::Double ? a : b;
  const JsonNumber& n = a.kind_ == Kind::Double ? b : a;
  if (std::trunc(d.d_) != d.d_) return false;  // also false for NaN and infinities
  constexpr double kTwo63 = 9223372036854775808.0;
  if (n.kind_ == Kind::Unsigned) {
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined. The upper bound 2^64 is excluded because the largest uint64_t is 2^64 - 1.
    // Negative zero passes and equals 0.
    return d.d_ >= 0 && d.d_ < 2 * kTwo63 && static_cast<uint64_t>(d.d_) == n.u_;
  }
  // A Signed number is below 0 by construction, so doubles of 0 or more are refused at once. -2^63
  // itself is allowed, being the smallest int64_t.
  return d.d_ < 0 && d.d_ >= -kTwo63 && static_cast<int64_t>(d.d_) == n.i_;
}

std::optional<bool> JsonValue::as_bool() const {
  // A held false comes back as an engaged optional, so testing the optional tells the kind and not
  // the truth value.
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> JsonValue::as_f64() const {
  if (const JsonNumber* n = as_number()) return n->as_f64();
  return std::nullopt;
}

std::optional<uint64_t> JsonValue::as_u64() const {
  if (const JsonNumber* n = as_number()) return n->as_u64();
  return std::nullopt;
}

std::optional<int64_t> JsonValue::as_i64() const {
  if (const JsonNumber* n = as_number()) return n->as_i64();
  return std::nullopt;
}

const std::vector<std::string>& JsonValue::repeated_keys() const {
  // One static empty list serves the values that have none, so the function can return a reference
  // without each value owning a vector.
  static const std::vector<std::string> kNone;
  return repeated_ ? *repeated_ : kNone;
}

void JsonValue::set_repeated_keys(std::vector<std::string> keys) {
  if (keys.empty()) {
    // No list is stored when nothing was repeated, which spares ordinary objects the allocation.
    // It also clears a list set earlier.
    repeated_.reset();
    return;
  }
  // unique drops only neighbouring duplicates, so the sort must come first. The stored list is
  // const and sits behind a shared pointer, so copies of the value share it.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  repeated_ = std::make_shared<const std::vector<std::string>>(std::move(keys));
}

const JsonValue* JsonValue::get(std::string_view key) const {
  const JsonObject* object = as_object();
  if (object == nullptr) return nullptr;
  // The map compares with std::less<>, so the string_view is looked up without building a
  // std::string. The returned pointer refers into the map and lasts only as long as that member
  // does.
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

std::string JsonError::to_string() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------------------
// Reader

namespace {

constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone surrogate in hex escape";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
// Followed by the key as JSON writes it.
constexpr std::string_view kDuplicateKey = "duplicate key ";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 to 15, or -1 for a byte that is no hex digit; callers test the sign before using the
// result.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view escape_message(EscapeError error) {
  switch (error) {
    case EscapeError::Eof: return kEofWhileParsingString;
    case EscapeError::InvalidEscape: return kInvalidEscape;
    case EscapeError::LoneSurrogate: break;
  }
  return kLoneSurrogate;
}

// Four hex digits at `pos`.
std::optional<EscapeFailure> read_hex4(std::string_view text, size_t& pos, uint32_t& unit) {
  // Builds the unit from the high digit down: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233. On
  // failure pos stays at the offending byte, or at the end of the text, and that offset is what
  // gets reported.
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size()) return EscapeFailure{EscapeError::Eof, pos};
    const int v = hex_value(text[pos]);
    if (v < 0) return EscapeFailure{EscapeError::InvalidEscape, pos};
    unit = unit * 16 + static_cast<uint32_t>(v);
    ++pos;
  }
  return std::nullopt;
}

// What an object's repeated key does: the later value wins, silently or
// noted in the object (`repeated_keys`), or the text is refused there.
enum class Repeats : uint8_t { last_wins, kept, refused };

// Recursive descent over text_. A parse method leaves pos_ just past what it read and returns
// true, or records the fault through fail and returns false. Callers must pass false straight up,
// so that error_ keeps the first fault. pos_ is never rewound, so an instance reads one document.
class Parser {
 public:
  Parser(std::string_view text, size_t max_depth, Repeats repeats = Repeats::last_wins)
      : text_(text), max_depth_(max_depth), repeats_(repeats) {}

  std::expected<JsonValue, JsonError> parse_document() {
    JsonValue value;
    if (!parse_value(value, 0)) return std::unexpected(error_);
    skip_white_space();
    // parse_value stops right after the value, so anything but white space left over is an error:
    // "1 2" fails at column 3.
    if (pos_ != text_.size()) {
      fail(kTrailingCharacters, pos_);
      return std::unexpected(error_);
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Unchecked read: the caller must already know that pos_ is inside the text.
  char peek() const { return text_[pos_]; }

  void skip_white_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // JSON allows just these four bytes as white space; std::isspace would also let form feed
      // and vertical tab through.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Records the error at byte offset `at`; returns false for `return fail(...)`.
  bool fail(std::string_view message, size_t at) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = JsonError{std::string(message), line, at - line_start + 1};
    return false;
  }

  // Skips white space before the value but not after it; the callers do that before looking for a
  // comma, a bracket or the end.
  bool parse_value(JsonValue& out, size_t depth) {
    skip_white_space();
    if (at_end()) return fail(kEofWhileParsingValue, pos_);
    switch (peek()) {
      case 'n':
        if (!parse_literal("null")) return false;
        out = nullptr;
        return true;
      case 't':
        if (!parse_literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!parse_literal("false")) return false;
        out = false;
        return true;
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
        return true;
      }
      // Only containers add a level. Scalars at the top are at depth 0 and the outermost array or
      // object is at depth 1.
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number(out);
        return fail(kExpectedValue, pos_);
    }
  }

  // Does not look at what follows the word. In "nullx" the literal succeeds and the caller then
  // refuses the x.
  bool parse_literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail(kEofWhileParsingValue, pos_);
      if (peek() != c) return fail(kExpectedIdent, pos_);
      ++pos_;
    }
    return true;
  }

  // https://www.rfc-editor.org/rfc/rfc8259#section-6
  // number = [ minus ] int [ frac ] [ exp ]
  bool parse_number(JsonValue& out) {
    const size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail(kEofWhileParsingValue, pos_);
    // int = zero / ( digit1-9 *DIGIT )
    const size_t int_start = pos_;
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone, so "01" is refused at the 1.
      if (!at_end() && is_digit(peek())) return fail(kInvalidNumber, pos_);
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++pos_;
    } else {
      return fail(kInvalidNumber, pos_);
    }
    const size_t int_end = pos_;
    bool integral = true;
    // These bounds stay empty without a fraction. They are kept for telling underflow from
    // overflow further down.
    size_t frac_start = pos_, frac_end = pos_;
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      frac_start = pos_;
      if (at_end()) return fail(kEofWhileParsingValue, pos_);
      if (!is_digit(peek())) return fail(kInvalidNumber, pos_);
      while (!at_end() && is_digit(peek())) ++pos_;
      frac_end = pos_;
    }
    int64_t exponent = 0;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      bool exponent_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exponent_negative = peek() == '-';
        ++pos_;
      }
      if (at_end()) return fail(kEofWhileParsingValue, pos_);
      if (!is_digit(peek())) return fail(kInvalidNumber, pos_);
      while (!at_end() && is_digit(peek())) {
        // The value stops growing at ten digits or fewer, so it cannot overflow int64_t however
        // long the exponent is: it reaches at most 9,999,999,999, far outside a double's range
        // already. The remaining digits are still consumed.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
        ++pos_;
      }
      if (exponent_negative) exponent = -exponent;
    }

    if (integral) {
      // Integers that fit stay exact; the rest fall through to a double.
      uint64_t magnitude = 0;
      // Starts after the minus sign, because from_chars accepts no sign for an unsigned type. A
      // magnitude above 2^64 - 1 reports an error and is then read as a double.
      auto [end, ec] = std::from_chars(text_.data() + int_start, text_.data() + int_end, magnitude);
      (void)end;
      if (ec == std::errc()) {
        if (!negative) {
          out = JsonNumber::from_u64(magnitude);
          return true;
        }
        // The limit is 2^63, one more than INT64_MAX, so that -9223372036854775808 stays exact.
        // Negating in unsigned arithmetic avoids the signed overflow that negating 2^63 would
        // cause. "-0" passes through from_i64 and becomes the unsigned 0, whereas "-0.0" stays a
        // double with its sign.
        if (magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
          out = JsonNumber::from_i64(static_cast<int64_t>(0 - magnitude));
          return true;
        }
      }
    }

    double d = 0;
    auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, d);
    (void)end;
    // from_chars gives the same error code for a number too large and one too small, and leaves d
    // untouched in both cases, so the text itself must decide.
    if (ec == std::errc::result_out_of_range) {
      // Tell underflow (which reads as zero) from overflow by the decimal
      // exponent of the first significant digit.
      int64_t scale;
      std::string_view int_digits = text_.substr(int_start, int_end - int_start);
      // The scale is the power of ten of the first significant digit. "1e400" has scale 0, and 0 +
      // 400 is overflow. "0.001e-400" has two zeros after the point, so its scale is -3, and -3 -
      // 400 = -403 is underflow.
      if (int_digits != "0") {
        scale = static_cast<int64_t>(int_digits.size()) - 1;
      } else {
        std::string_view frac = text_.substr(frac_start, frac_end - frac_start);
        size_t zeros = frac.find_first_not_of('0');
        scale = -static_cast<int64_t>(zeros == std::string_view::npos ? frac.size() : zeros) - 1;
      }
      if (scale + exponent >= 0) return fail(kNumberOutOfRange, start);
      // Underflow is accepted as zero and keeps the sign of the text.
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
      return fail(kInvalidNumber, start);
    }
    out = JsonNumber::from_f64(d);
    return true;
  }

  // pos_ is at the opening quote.
  bool parse_string(std::string& out) {
    ++pos_;
    for (;;) {
      // A run of plain bytes, copied at once.
      const size_t run_start = pos_;
      while (pos_ < text_.size()) {
        // The byte is made unsigned because char may be signed; bytes from 0x80 up would otherwise
        // be negative and count as control characters.
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (pos_ > run_start) {
        std::string_view run = text_.substr(run_start, pos_ - run_start);
        // Checking run by run cannot split a character: a run ends only at an ASCII byte or at the
        // end of the text, and neither occurs inside a valid multi-byte sequence. The error points
        // at the first bad byte.
        auto valid = utf::validate_utf8(run);
        if (!valid) return fail(kInvalidUnicode, run_start + valid.error().valid_up_to);
        out.append(run);
      }
      if (at_end()) return fail(kEofWhileParsingString, pos_);
      char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // The run stopped at a quote, a backslash or a control byte, and the quote is already
      // handled. pos_ then steps past the backslash, where read_escape expects it.
      if (c != '\\') return fail(kControlCharacter, pos_);
      ++pos_;
      if (const std::optional<EscapeFailure> failure = read_escape(text_, pos_, out)) {
        return fail(escape_message(failure->error), failure->at);
      }
    }
  }

  bool parse_array(JsonValue& out, size_t depth) {
    // Checked before anything is consumed, which bounds the recursion. With a limit of 64, the
    // 65th opening bracket in a row is refused, and the error points at it.
    if (depth > max_depth_) return fail(kRecursionLimitExceeded, pos_);
    ++pos_;  // '['
    JsonArray items;
    skip_white_space();
    if (at_end()) return fail(kEofWhileParsingList, pos_);
    if (peek() == ']') {
      ++pos_;
      out = std::move(items);
      return true;
    }
    for (;;) {
      // The element is added first and parsed in place. The reference to it stays valid because
      // items does not grow until the nested call has returned.
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      skip_white_space();
      if (at_end()) return fail(kEofWhileParsingList, pos_);
      char c = peek();
      if (c == ']') {
        ++pos_;
        out = std::move(items);
        return true;
      }
      if (c != ',') return fail(kExpectedListCommaOrEnd, pos_);
      ++pos_;
      skip_white_space();
      // Without this check "[1,]" would be reported as a missing value. A text that ends after the
      // comma is left to parse_value, which reports the end itself.
      if (!at_end() && peek() == ']') return fail(kTrailingComma, pos_);
    }
  }

  bool parse_object(JsonValue& out, size_t depth) {
    if (depth > max_depth_) return fail(kRecursionLimitExceeded, pos_);
    ++pos_;  // '{'
    JsonObject members;
    std::vector<std::string> repeated;
    skip_white_space();
    if (at_end()) return fail(kEofWhileParsingObject, pos_);
    if (peek() == '}') {
      ++pos_;
      out = std::move(members);
      return true;
    }
    for (;;) {
      if (peek() != '"') return fail(kKeyMustBeAString, pos_);
      const size_t key_start = pos_;
      std::string key;
      if (!parse_string(key)) return false;
      if (repeats_ == Repeats::refused && members.contains(key)) {
        std::string message(kDuplicateKey);
        write_string(key, message);
        return fail(message, key_start);
      }
      skip_white_space();
      if (at_end()) return fail(kEofWhileParsingObject, pos_);
      if (peek() != ':') return fail(kExpectedColon, pos_);
      ++pos_;
      JsonValue value;
      if (!parse_value(value, depth)) return false;
      // A repeated key keeps the later value.
      if (repeats_ == Repeats::kept && members.contains(key)) repeated.push_back(key);
      // insert_or_assign replaces an earlier value where emplace would keep it. The repeat test
      // has to run before this line, since afterwards the key is always present and has been moved
      // from.
      members.insert_or_assign(std::move(key), std::move(value));
      skip_white_space();
      if (at_end()) return fail(kEofWhileParsingObject, pos_);
      char c = peek();
      if (c == '}') {
        ++pos_;
        out = std::move(members);
        // Must follow the assignment, which replaces the whole value along with its list. A key
        // that came three times was pushed twice; the setter reduces it to one entry.
        out.set_repeated_keys(std::move(repeated));
        return true;
      }
      if (c != ',') return fail(kExpectedObjectCommaOrEnd, pos_);
      ++pos_;
      skip_white_space();
      // The loop begins with an unchecked peek, so the end must be ruled out here.
      if (at_end()) return fail(kEofWhileParsingObject, pos_);
      if (peek() == '}') return fail(kTrailingComma, pos_);
    }
  }

  // A view, not a copy: the caller's text must outlive the parser. The results own their strings
  // and do not refer back to it.
  std::string_view text_;
  size_t max_depth_ = kMaxDepth;
  Repeats repeats_ = Repeats::last_wins;
  size_t pos_ = 0;
  // Meaningful only after a parse method has returned false.
  JsonError error_;
};

// ---------------------------------------------------------------------------
// Writer

}  // namespace

// Expects pos just past the backslash, so pos must be at least 1. On success pos is past the whole
// escape and the decoded bytes are appended to out. On failure nothing is appended, but pos may
// have moved, so the offset to report is the one in the failure.
std::optional<EscapeFailure> read_escape(std::string_view text, size_t& pos, std::string& out) {
  const size_t escape_start = pos - 1;
  if (pos >= text.size()) return EscapeFailure{EscapeError::Eof, pos};
  const char e = text[pos++];
  switch (e) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': {
      uint32_t unit = 0;
      if (auto failure = read_hex4(text, pos, unit)) return failure;
      // A trailing surrogate with no leading one before it encodes no character. The error points
      // at the backslash and not at the digits.
      if (unit >= 0xDC00 && unit <= 0xDFFF) return EscapeFailure{EscapeError::LoneSurrogate, escape_start};
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A leading surrogate must be followed by an escaped trailing one.
        if (pos >= text.size() || (text[pos] == '\\' && pos + 1 == text.size())) {
          // Text that stops right after the leading surrogate, or after the next backslash, counts
          // as cut short and not as a lone surrogate.
          return EscapeFailure{EscapeError::Eof, text.size()};
        }
        if (text.substr(pos, 2) != "\\u") return EscapeFailure{EscapeError::LoneSurrogate, escape_start};
        pos += 2;
        uint32_t low = 0;
        if (auto failure = read_hex4(text, pos, low)) return failure;
        if (low < 0xDC00 || low > 0xDFFF) return EscapeFailure{EscapeError::LoneSurrogate, escape_start};
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      utf::append_utf8(out, static_cast<char32_t>(unit));
      break;
    }
    default: return EscapeFailure{EscapeError::InvalidEscape, pos - 1};
  }
  return std::nullopt;
}

void write_string(std::string_view s, std::string& out) {
  // Declared outside the if because s may be pointed at it for the rest of the function.
  std::string repaired;
  if (!utf::is_valid_utf8(s)) {
    repaired = utf::utf8_lossy(s);
    s = repaired;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run_start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before the character to be escaped, then restarts the run after it.
    // Bytes from 0x80 up are never escaped, so valid UTF-8 is copied as it stands.
    out.append(s.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  // Adds what follows the last escape, or the whole string when nothing needed escaping.
  out.append(s.substr(run_start));
  out.push_back('"');
}

namespace {

void write_number(const JsonNumber& n, std::string& out) {
  switch (n.kind()) {
    // The kind is already known, so the optional is sure to hold a value, here and in the signed
    // case.
    case JsonNumber::Kind::Unsigned: fmt::format_to(std::back_inserter(out), "{}", *n.as_u64()); return;
    case JsonNumber::Kind::Signed: fmt::format_to(std::back_inserter(out), "{}", *n.as_i64()); return;
    case JsonNumber::Kind::Double: break;
  }
  double d = n.as_f64();
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  // out may already hold earlier output, so the search for a point or exponent must begin where
  // this number does. 1.5 and 1e+20 are left alone, while 1 becomes 1.0.
  const size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", d);
  // A double that prints as an integer ("1", "-0") gets ".0" so that it reads
  // back as a double.
  if (out.find_first_not_of("-0123456789", start) == std::string::npos) out.append(".0");
}

}  // namespace

std::expected<JsonValue, JsonError> parse(std::string_view text) { return Parser(text, kMaxDepth).parse_document(); }

std::expected<JsonValue, JsonError> parse_keeping_repeats(std::string_view text) {
  return Parser(text, kMaxDepth, Repeats::kept).parse_document();
}

std::expected<JsonValue, JsonError> parse_refusing_repeats(std::string_view text) {
  return Parser(text, kMaxDepth, Repeats::refused).parse_document();
}

// A max_depth of 0 admits only scalars, and repeated keys follow the default where the last value
// wins without a note.
std::expected<JsonValue, JsonError> parse(std::string_view text, size_t max_depth) {
  return Parser(text, max_depth).parse_document();
}

// The type tag picks the branch, so the accessor dereferenced there cannot be null.
void write(const JsonValue& value, std::string& out) {
  switch (value.type()) {
    case JsonType::Null: out.append("null"); return;
    case JsonType::Bool: out.append(*value.as_bool() ? "true" : "false"); return;
    case JsonType::Number: write_number(*value.as_number(), out); return;
    case JsonType::String: write_string(*value.as_string(), out); return;
    case JsonType::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : *value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write(item, out);
      }
      out.push_back(']');
      return;
    }
    case JsonType::Object: {
      out.push_back('{');
      bool first = true;
      // Iterates in the map's byte order of keys, not the order of the text that was read. The
      // list of repeated keys is not written.
      for (const auto& [key, item] : *value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(key, out);
        out.push_back(':');
        write(item, out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string to_string(const JsonValue& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace qel_util::json
