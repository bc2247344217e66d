/*
 * Reads JSON text from front to back, handing values to the caller as it meets them instead of
 * building a tree first. Callers look ahead with peek(), which also skips white space, and then
 * call a read method, which scans the value or describes what stood there instead. The position,
 * line and column move together through advance(), and errors are placed at the last byte
 * consumed, so many failure paths consume the offending byte before they build the error. Open
 * containers are stacked in first_, which begin calls push and closing brackets pop.
 */
#include "qel_util/record_reader.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "qel_util/json.h"

namespace qel_util::record {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two names are joined as "`a` or `b`", three or more with commas; callers put "one of " in front
// for the longer lists.
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Picks the shortest UTF-8 form by range: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// Surrogate halves are not checked here, so scan_string must refuse or combine them first.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The literal a value beginning with `first` (n, t or f) must be.
std::string_view literal_word(char first) { return first == 'n' ? "null" : first == 't' ? "true" : "false"; }

}  // namespace

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string unknown_field(std::string_view name, std::span<const std::string_view> fields) {
  if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", name);
  return fmt::format("unknown field `{}`, expected {}{}", name, fields.size() > 2 ? "one of " : "",
                     quoted_list(fields));
}

std::string invalid_length(size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  return fmt::format("unknown variant `{}`, expected {}{}", name, variants.size() > 2 ? "one of " : "",
                     quoted_list(variants));
}

// Stops at the end of the text, so asking for too much does no harm. Columns count bytes, so a
// two-byte letter moves the column by 2, and a line break itself sits at column 0 of the new line.
void RecordReader::advance(size_t n) {
  for (size_t i = 0; i < n && pos_ < text_.size(); ++i) {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }
}

Error RecordReader::error(std::string_view message) const {
  return Error{fmt::format("{} at line {} column {}", message, line_, column_)};
}

Error error_at(std::string_view text, size_t offset, std::string_view message) {
  // The reader's place after consuming the byte at `offset`.
  const std::string_view consumed = text.substr(0, offset + 1);
  size_t line = 1;
  size_t column = 0;
  for (char c : consumed) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error{fmt::format("{} at line {} column {}", message, line, column)};
}

// Judges by one byte only, so Null and Bool do not yet promise a whole literal, nor Number a valid
// number. Separators and closing brackets come out as Other. Any result but End means that
// text_[pos_] may be read, which the callers rely on.
RecordReader::Next RecordReader::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) advance();
  if (pos_ >= text_.size()) return Next::End;
  switch (text_[pos_]) {
    case 'n': return Next::Null;
    case 't':
    case 'f': return Next::Bool;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    default: return text_[pos_] == '-' || is_digit(text_[pos_]) ? Next::Number : Next::Other;
  }
}

// Needs pos_ at an n, t or f, since literal_word takes other letters for "false". Only the word's
// own bytes are compared: "nullx" passes, and the x is left for the next read to refuse.
std::optional<std::string_view> RecordReader::literal() const {
  const std::string_view word = literal_word(text_[pos_]);
  if (text_.substr(pos_, word.size()) != word) return std::nullopt;
  return word;
}

// The word is chosen once, before the loop advances. For "nope" the n matches and the o does not,
// so the error is at column 2; "tru" runs out at column 3. Callers come here after literal() found
// no whole word, so the loop ends in one of those two errors.
Error RecordReader::literal_error() {
  for (const char c : literal_word(text_[pos_])) {
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    const bool same = text_[pos_] == c;
    advance();
    if (!same) return error("expected ident");
  }
  return error("expected ident");
}

Error RecordReader::invalid_type(std::string_view expected) {
  const Next next = peek();
  // A broken word has no type to name, so its syntax error wins, and in this case the reader does
  // move.
  if ((next == Next::Null || next == Next::Bool) && !literal()) return literal_error();
  std::string what;
  // Describing the value reads it; the reader stays where it was.
  const RecordReader saved = *this;
  switch (next) {
    case Next::Null: what = "null"; break;
    case Next::Bool: what = fmt::format("boolean `{}`", text_[pos_] == 't'); break;
    case Next::Number: {
      const size_t start = pos_;
      auto n = scan_number();
      const std::string_view written = text_.substr(start, pos_ - start);
      const bool integral = written.find_first_of(".eE") == std::string_view::npos;
      // A number with broken syntax still gets a type description here; its own scan error is
      // dropped.
      if (!n) {
        what = "a number";
      } else if (integral) {
        what = fmt::format("integer `{}`", written);
      } else {
        what = fmt::format("floating point `{}`", *n);
      }
      break;
    }
    case Next::String: {
      auto s = scan_string();
      what = s ? fmt::format("string {}", json::to_string(JsonValue(*s))) : "a string";
      break;
    }
    case Next::Array: what = "sequence"; break;
    case Next::Object: what = "map"; break;
    case Next::End: return error("EOF while parsing a value");
    case Next::Other: return error("expected value");
  }
  *this = saved;
  return error(fmt::format("invalid type: {}, expected {}", what, expected));
}

// Skips white space first. A wrong byte is consumed before the error so that the place names that
// byte.
Result<void> RecordReader::expect_byte(char c, std::string_view message) {
  const Next next = peek();
  if (next == Next::End) return std::unexpected(error("EOF while parsing a value"));
  if (text_[pos_] != c) {
    advance();
    return std::unexpected(error(message));
  }
  advance();
  return {};
}

// Walks the JSON grammar by hand and leaves only the conversion to from_chars, which would also
// accept forms JSON refuses, such as "inf". Nothing is consumed until the extent or the fault is
// known, because p runs ahead of pos_.
Result<double> RecordReader::scan_number() {
  const size_t start = pos_;
  size_t p = pos_;
  if (p < text_.size() && text_[p] == '-') ++p;
  if (p >= text_.size() || !is_digit(text_[p])) {
    // Takes in the byte that should have been a digit, if there is one: "-x" fails at column 2, a
    // lone "-" at column 1.
    advance(p - pos_ + (p < text_.size() ? 1 : 0));
    return std::unexpected(error("invalid number"));
  }
  // A leading zero ends the integer part. "012" therefore reads as 0 and leaves "12" behind, which
  // finish() would report as trailing characters.
  if (text_[p] == '0') {
    ++p;
  } else {
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  if (p < text_.size() && text_[p] == '.') {
    ++p;
    if (p >= text_.size() || !is_digit(text_[p])) {
      // Here the place is the last byte that still fitted, so "1.x" fails at column 2, on the dot.
      advance(p - pos_);
      return std::unexpected(error("invalid number"));
    }
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    ++p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (p >= text_.size() || !is_digit(text_[p])) {
      advance(p - pos_);
      return std::unexpected(error("invalid number"));
    }
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + p, value);
  // Consumed before the checks, so a range error is placed at the number's last byte.
  advance(p - pos_);
  // from_chars reports a magnitude beyond the double range as out of range.
  if (ec == std::errc::result_out_of_range) return std::unexpected(error("number out of range"));
  if (ec != std::errc() || end != text_.data() + p) return std::unexpected(error("invalid number"));
  return value;
}

// Must start at the opening quote. The result is an owned string because escapes make it differ
// from the source text; after an error the reader stays at the fault, inside the string.
Result<std::string> RecordReader::scan_string() {
  advance();  // the opening quote
  std::string out;
  // Reads four hex digits in either case. Digits are consumed one at a time, so a bad digit stops
  // the reader just before it; with fewer than four bytes left nothing is consumed.
  auto hex4 = [&]() -> std::optional<uint32_t> {
    if (text_.size() - pos_ < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_];
      const int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
      advance();
    }
    return v;
  };
  for (;;) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      advance();
      return out;
    }
    // Raw control characters must be written as escapes in JSON. The unsigned cast lets bytes from
    // 0x80 up through, and they are copied as they stand.
    if (static_cast<unsigned char>(c) < 0x20) {
      advance();
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      out += c;
      advance();
      continue;
    }
    advance();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char e = text_[pos_];
    advance();
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto first = hex4();
        if (!first) return std::unexpected(error("invalid escape"));
        uint32_t cp = *first;
        // A low half is valid only as the second of a pair, where it is read by the branch below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") return std::unexpected(error("unexpected end of hex escape"));
          advance(2);
          auto second = hex4();
          if (!second || *second < 0xDC00 || *second > 0xDFFF) {
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

Result<double> RecordReader::read_number(std::string_view expected) {
  if (peek() != Next::Number) return std::unexpected(invalid_type(expected));
  return scan_number();
}

// Returns the digits as written, so the callers choose the integer type without passing through a
// double. The view points into the text, not into the reader. Size is not judged here, except that
// digits beyond the double range already fail in scan_number.
Result<std::string_view> RecordReader::scan_integer(std::string_view expected) {
  if (peek() != Next::Number) return std::unexpected(invalid_type(expected));
  const RecordReader saved = *this;
  const size_t start = pos_;
  if (auto n = scan_number(); !n) return std::unexpected(n.error());
  const std::string_view written = text_.substr(start, pos_ - start);
  // The number has been consumed by now, so the reader must go back before invalid_type can
  // describe it from its first byte.
  if (written.find_first_of(".eE") != std::string_view::npos) {
    *this = saved;
    return std::unexpected(invalid_type(expected));
  }
  return written;
}

Result<uint64_t> RecordReader::read_u64(std::string_view expected) {
  auto scanned = scan_integer(expected);
  if (!scanned) return std::unexpected(scanned.error());
  const std::string_view written = *scanned;
  // front() is valid because scan_number accepts nothing without a digit. "-0" is the one negative
  // spelling taken, as 0.
  if (written.front() == '-') {
    if (written == "-0") return uint64_t{0};
    return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected {}", written, expected)));
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
  if (ec != std::errc() || end != written.data() + written.size()) {
    return std::unexpected(error("number out of range"));
  }
  return value;
}

Result<uint32_t> RecordReader::read_u32(std::string_view expected) {
  auto value = read_u64(expected);
  if (!value) return std::unexpected(value.error());
  // For example 4294967296 fails here, while a value too large even for 64 bits keeps the range
  // error from read_u64.
  if (*value > UINT32_MAX) {
    return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected {}", *value, expected)));
  }
  return static_cast<uint32_t>(*value);
}

Result<int64_t> RecordReader::read_integer(std::string_view expected, int64_t min, int64_t max) {
  auto scanned = scan_integer(expected);
  if (!scanned) return std::unexpected(scanned.error());
  const std::string_view written = *scanned;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
  // Overflow of int64_t and a miss of the caller's bounds share one error, which quotes the digits
  // as written since value may not hold them. Both bounds are allowed values.
  if (ec != std::errc() || end != written.data() + written.size() || value < min || value > max) {
    return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected {}", written, expected)));
  }
  return value;
}

Result<std::string> RecordReader::read_string(std::string_view expected) {
  if (peek() != Next::String) return std::unexpected(invalid_type(expected));
  return scan_string();
}

Result<void> RecordReader::read_null(std::string_view expected) {
  // The order matters: literal() may look at text_[pos_] only once peek() has ruled out the end.
  if (peek() != Next::Null || !literal()) return std::unexpected(invalid_type(expected));
  advance(4);
  return {};
}

Result<bool> RecordReader::read_bool(std::string_view expected) {
  if (peek() != Next::Bool || !literal()) return std::unexpected(invalid_type(expected));
  const bool value = text_[pos_] == 't';
  advance(value ? 4 : 5);
  return value;
}

Result<void> RecordReader::skip_value() { return skip_nested(0); }

// The peek() drops leading white space so that the view starts at the value itself. The value is
// checked in full while it is skipped, and the view stays usable only as long as the underlying
// text.
Result<std::string_view> RecordReader::read_raw_value() {
  (void)peek();
  const size_t start = pos_;
  if (auto r = skip_nested(0); !r) return std::unexpected(r.error());
  return text_.substr(start, pos_ - start);
}

// Skips by running the same scanners as a real read, so a skipped value must be valid JSON and
// fails with the same kind of errors. `depth` counts the containers around this value, starting
// from 0 where the skip began.
Result<void> RecordReader::skip_nested(size_t depth) {
  // This check bounds the recursion for a reader without a nesting limit; with one, open_container
  // does it. It also stops a plain number or string at that depth, since it runs before the kind
  // is known.
  if (nesting_limit_ == 0 && depth >= json::kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  switch (peek()) {
    case Next::End: return std::unexpected(error("EOF while parsing a value"));
    case Next::Other: advance(); return std::unexpected(error("expected value"));
    case Next::Null:
    case Next::Bool: {
      const std::optional<std::string_view> word = literal();
      if (!word) return std::unexpected(literal_error());
      advance(word->size());
      return {};
    }
    case Next::Number: {
      auto n = scan_number();
      if (!n) return std::unexpected(n.error());
      return {};
    }
    case Next::String: {
      auto s = scan_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case Next::Array: {
      if (auto r = begin_array("a sequence"); !r) return r;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // The element must be consumed before next_element() runs again, which then expects a
        // comma or the closing bracket.
        if (auto r = skip_nested(depth + 1); !r) return r;
      }
    }
    case Next::Object: {
      if (auto r = begin_object("a map"); !r) return r;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto r = skip_nested(depth + 1); !r) return r;
      }
    }
  }
  return {};
}

Result<JsonValue> RecordReader::read_value() { return read_nested(0); }

// Mirrors skip_nested but builds the tree. On an error the items gathered so far are dropped, and
// the error from the innermost value is passed up unchanged.
Result<JsonValue> RecordReader::read_nested(size_t depth) {
  if (nesting_limit_ == 0 && depth >= json::kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  switch (peek()) {
    case Next::Null:
      if (auto r = read_null("null"); !r) return std::unexpected(r.error());
      return JsonValue();
    case Next::Bool: {
      auto value = read_bool("a boolean");
      if (!value) return std::unexpected(value.error());
      return JsonValue(*value);
    }
    case Next::Number: {
      const size_t start = pos_;
      auto n = scan_number();
      if (!n) return std::unexpected(n.error());
      const std::string_view written = text_.substr(start, pos_ - start);
      // 18446744073709551615 is kept as an unsigned integer; one more no longer fits and falls
      // back to the double from the scan. A number written with a fraction or exponent, even
      // "1.0", goes straight to the double.
      if (written.find_first_of(".eE") == std::string_view::npos) {
        // An integer that fits is kept exact; a larger one is the double.
        const auto exact = [&](auto value) -> std::optional<JsonValue> {
          const char* last = written.data() + written.size();
          const auto [end, ec] = std::from_chars(written.data(), last, value);
          if (ec != std::errc() || end != last) return std::nullopt;
          return JsonValue(value);
        };
        // The zero passed in only selects the type that from_chars fills. "-0" takes the signed
        // way and becomes integer 0.
        auto value = written.front() == '-' ? exact(int64_t{0}) : exact(uint64_t{0});
        if (value) return std::move(*value);
      }
      return JsonValue(*n);
    }
    case Next::String: {
      auto s = scan_string();
      if (!s) return std::unexpected(s.error());
      return JsonValue(std::move(*s));
    }
    case Next::Array: {
      if (auto r = begin_array("a sequence"); !r) return std::unexpected(r.error());
      json::JsonArray items;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return JsonValue(std::move(items));
        auto item = read_nested(depth + 1);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
    }
    case Next::Object: {
      if (auto r = begin_object("a map"); !r) return std::unexpected(r.error());
      json::JsonObject members;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return JsonValue(std::move(members));
        auto member = read_nested(depth + 1);
        if (!member) return member;
        // A second member with the same key replaces the first, so {"a":1,"a":2} yields 2 for a.
        members.insert_or_assign(std::move(**key), std::move(*member));
      }
    }
    case Next::End: return std::unexpected(error("EOF while parsing a value"));
    case Next::Other: advance(); return std::unexpected(error("expected value"));
  }
  return std::unexpected(error("expected value"));
}

// Consumes the opening byte of an array or an object, within the nesting
// limit.
Result<void> RecordReader::open_container() {
  // Consumed before the check, so the limit error points at the bracket that went too deep.
  advance();
  // first_.size() is the number of containers already open. With a limit of 3, the first and
  // second open and the third fails, as 2 + 1 >= 3.
  if (nesting_limit_ != 0 && first_.size() + 1 >= nesting_limit_) {
    return std::unexpected(error("recursion limit exceeded"));
  }
  // 1 means that no member has been started, so no comma is due yet; next_key and next_element set
  // it to 0.
  first_.push_back(1);
  return {};
}

Result<void> RecordReader::begin_object(std::string_view expected) {
  if (peek() != Next::Object) return std::unexpected(invalid_type(expected));
  return open_container();
}

// Valid only while the object is the innermost open container. The caller must read or skip the
// value before asking for the next key, or that value is met where a comma is due.
Result<std::optional<std::string>> RecordReader::next_key() {
  const Next next = peek();
  if (next == Next::End) return std::unexpected(error("EOF while parsing an object"));
  // Tested before the comma, so it closes an empty object as well as one after its last member.
  // Popping returns to the state of the enclosing container.
  if (text_[pos_] == '}') {
    advance();
    first_.pop_back();
    return std::optional<std::string>();
  }
  if (first_.back() == 0) {
    if (text_[pos_] != ',') {
      advance();
      return std::unexpected(error("expected `,` or `}`"));
    }
    advance();
    // Looks again after the comma because text_[pos_] must not be read at the end, and because
    // {"a":1,} needs its own message.
    if (peek() == Next::End) return std::unexpected(error("EOF while parsing an object"));
    if (text_[pos_] == '}') {
      advance();
      return std::unexpected(error("trailing comma"));
    }
  }
  first_.back() = 0;
  if (peek() != Next::String) {
    advance();
    return std::unexpected(error("key must be a string"));
  }
  auto key = scan_string();
  if (!key) return std::unexpected(key.error());
  // Checked ahead of expect_byte, whose message for the end of text speaks of a value and not of
  // an object.
  if (peek() == Next::End) return std::unexpected(error("EOF while parsing an object"));
  if (auto colon = expect_byte(':', "expected `:`"); !colon) return std::unexpected(colon.error());
  return std::optional<std::string>(std::move(*key));
}

Result<void> RecordReader::begin_array(std::string_view expected) {
  if (peek() != Next::Array) return std::unexpected(invalid_type(expected));
  return open_container();
}

// Answers true with the reader in front of the element and does not check that a value is there:
// for "[,1]" it says true, and the element's reader then refuses the comma. Valid only while the
// array is the innermost open container.
Result<bool> RecordReader::next_element() {
  if (peek() == Next::End) return std::unexpected(error("EOF while parsing a list"));
  if (text_[pos_] == ']') {
    advance();
    first_.pop_back();
    return false;
  }
  // From the second element on, a comma must come first; a closing bracket right after it is a
  // trailing comma, not an end.
  if (first_.back() == 0) {
    if (text_[pos_] != ',') {
      advance();
      return std::unexpected(error("expected `,` or `]`"));
    }
    advance();
    if (peek() == Next::End) return std::unexpected(error("EOF while parsing a list"));
    if (text_[pos_] == ']') {
      advance();
      return std::unexpected(error("trailing comma"));
    }
  }
  first_.back() = 0;
  return true;
}

// Call it once the outermost value is read. The first byte left over is consumed, so "1 x" fails
// at column 3.
Result<void> RecordReader::finish() {
  if (peek() != Next::End) {
    advance();
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

}  // namespace qel_util::record
