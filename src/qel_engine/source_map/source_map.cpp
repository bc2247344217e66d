/*
 * Reads the JSON text of a version 3 source map and decodes its `mappings` into a flat list of
 * segments with absolute positions. `parse` drives a `Reader` over the text and gathers the fields
 * in a `Document`, then settles the ignore list, and last runs `decode`, which checks indices
 * against the sizes of the sources and names just read. The reading functions share the reader's
 * cursor and error text: a `false` travels up to `parse`, which turns the stored text into the
 * returned error. Refused mappings give an error kind without text.
 */
#include "qel_engine/source_map/source_map.h"

#include <array>
#include <fmt/format.h>

#include "qel_util/json_string.h"

namespace qel_engine::source_map {

namespace {

// The record's keys, in the order the record declares them; the array form
// of a map gives the fields in this order too.
constexpr std::array<std::string_view, 10> kKeys = {
    "version", "file",    "mappings", "sourceRoot", "sources", "sourcesContent",
    "names",   "debugId", "ignoreList", "x_google_ignoreList",
};
// The values index both `kKeys` and `Document::seen`, and the array form counts through the same
// numbers, so this enum, the key table and the order of array elements have to change together.
enum Field : size_t {
  kVersion,
  kFile,
  kMappings,
  kSourceRoot,
  kSources,
  kSourcesContent,
  kNames,
  kDebugId,
  kIgnoreList,
  kGoogleIgnoreList,
};

constexpr uint32_t kSupportedVersion = 3;
// Levels of nesting a value the record reads may reach, the document's own
// object or array being the first.
constexpr size_t kDepthLimit = 127;

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectU32 = "u32";
constexpr std::string_view kExpectRecord = "struct BorrowedJSONSourceMap";
// The 10 is the size of `kKeys` written out, so it has to follow that table.
constexpr std::string_view kExpectRecordLength = "struct BorrowedJSONSourceMap with 10 elements";

// The document as read; `mappings` may point into the input.
struct Document {
  // Indexed by `Field`. A key counts as seen even when its value is null, so a second `"file":
  // null` is a duplicate.
  std::array<bool, 10> seen{};
  std::optional<std::string> file;
  // Views the input, or `mappings_copy` when the string held an escape. In the second case the
  // view is tied to this very object, so a `Document` must not be copied or moved between reading
  // and decoding.
  std::string_view mappings;
  std::string mappings_copy;
  std::optional<std::string> source_root;
  std::vector<std::string> sources;
  // A null in the array becomes an empty optional instead of being dropped, so later entries keep
  // their positions.
  std::vector<std::optional<std::string>> sources_content;
  std::vector<std::string> names;
  std::optional<std::string> debug_id;
  std::optional<std::vector<uint32_t>> ignore_list;
  // Where the value of `x_google_ignoreList` starts; it is converted only
  // when `ignoreList` is none.
  std::optional<size_t> google_ignore_list_at;
};

std::string_view escape_message(qel_util::json::EscapeError error) {
  switch (error) {
    case qel_util::json::EscapeError::Eof: return "EOF while parsing a string";
    case qel_util::json::EscapeError::InvalidEscape: return "invalid escape";
    case qel_util::json::EscapeError::LoneSurrogate: break;
  }
  return "lone surrogate in hex escape";
}

// A streaming JSON reader over the whole text. Every function returns false
// after storing the first error; the caller stops there.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  const std::string& error() const { return error_; }
  size_t position() const { return i_; }
  void seek(size_t at) { i_ = at; }

  bool fail(std::string_view message) {
    size_t line = 1;
    size_t column = 0;
    for (size_t k = 0; k < i_ && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error_ = fmt::format("{} at line {} column {}", message, line, column);
    return false;
  }

  void skip_ws() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++i_;
    }
  }
  bool at_end() const { return i_ >= text_.size(); }
  // There is no bounds check: the caller must first know from `value_ahead` or `at_end` that a
  // byte is left.
  char peek() const { return text_[i_]; }

  // Skips white space and fails at the end of the text.
  bool value_ahead() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    return true;
  }

  // On a mismatch the cursor stays at the start of the word, so the error points there. What
  // follows the word is not looked at: in `nullx` the `x` is left for the caller, which meets it
  // where a comma or closing bracket has to stand.
  bool literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return fail("expected value");
    i_ += word.size();
    return true;
  }

  // At a '"': reads the string. `borrowed` is set to the text in place when
  // it holds no escape; otherwise the unescaped text goes into `out`.
  bool string(std::string& out, std::string_view* borrowed = nullptr) {
    ++i_;
    const size_t start = i_;
    while (i_ < text_.size()) {
      // Where `char` is signed, a UTF-8 byte of 0x80 or more would be negative without this cast
      // and be refused below as a control character.
      const auto c = static_cast<unsigned char>(text_[i_]);
      if (c == '"') {
        if (borrowed != nullptr) {
          *borrowed = text_.substr(start, i_ - start);
        } else {
          out.assign(text_.substr(start, i_ - start));
        }
        ++i_;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      ++i_;
    }
    // Reached at the first backslash, or at the end of an unterminated string, which the loop
    // below reports. The part scanned so far is copied, and the loop goes on from the cursor byte
    // by byte.
    out.assign(text_.substr(start, i_ - start));
    while (true) {
      if (i_ >= text_.size()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(text_[i_]);
      if (c == '"') {
        ++i_;
        // The view now refers to `out`, so it holds only while the caller keeps that string alive
        // and unchanged.
        if (borrowed != nullptr) *borrowed = out;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      ++i_;
      if (const std::optional<qel_util::json::EscapeFailure> failure = qel_util::json::read_escape(text_, i_, out)) {
        // `fail` derives line and column from the cursor, so it is set to the place of the bad
        // escape first.
        i_ = failure->at;
        return fail(escape_message(failure->error));
      }
    }
  }

  // Reads a JSON number as an unsigned 32-bit integer.
  bool u32(uint32_t& out) {
    const size_t start = i_;
    bool negative = false;
    if (text_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (at_end() || text_[i_] < '0' || text_[i_] > '9') return fail("invalid number");
    bool overflow = false;
    uint64_t value = 0;
    // A leading zero stands alone: `012` reads as 0 and leaves `12` for the caller to refuse.
    if (text_[i_] == '0') {
      ++i_;
    } else {
      while (!at_end() && text_[i_] >= '0' && text_[i_] <= '9') {
        // Above 1844674407370955160 another digit may not fit in 64 bits. The loop still runs on,
        // so that the message can quote the whole number; the wrapped value is never used, because
        // `overflow` is tested first.
        if (value > (UINT64_MAX - 9) / 10) overflow = true;
        value = value * 10 + static_cast<uint64_t>(text_[i_] - '0');
        ++i_;
      }
    }
    bool fraction = false;
    if (!at_end() && text_[i_] == '.') {
      fraction = true;
      ++i_;
      if (at_end() || text_[i_] < '0' || text_[i_] > '9') return fail("invalid number");
      while (!at_end() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    }
    if (!at_end() && (text_[i_] == 'e' || text_[i_] == 'E')) {
      fraction = true;
      ++i_;
      if (!at_end() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
      if (at_end() || text_[i_] < '0' || text_[i_] > '9') return fail("invalid number");
      while (!at_end() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    }
    const std::string_view token = text_.substr(start, i_ - start);
    // The written form decides, not the value: `3.0` and `3e0` are refused although they are
    // whole, and an integer too long for 64 bits is reported as floating point as well.
    if (fraction || overflow) {
      return fail(fmt::format("invalid type: floating point `{}`, expected {}", token, kExpectU32));
    }
    // `-0` passes and reads as 0.
    if (negative && value != 0) return fail(fmt::format("invalid value: integer `{}`, expected {}", token, kExpectU32));
    if (value > UINT32_MAX) return fail(fmt::format("invalid value: integer `{}`, expected {}", token, kExpectU32));
    out = static_cast<uint32_t>(value);
    return true;
  }

  // The refusal of a value of the wrong JSON type, naming what stood there.
  bool wrong_type(std::string_view expected) {
    const char c = peek();
    std::string found;
    if (c == 'n') {
      if (!literal("null")) return false;
      found = "null";
    } else if (c == 't' || c == 'f') {
      if (!literal(c == 't' ? "true" : "false")) return false;
      found = fmt::format("boolean `{}`", c == 't' ? "true" : "false");
    } else if (c == '"') {
      std::string s;
      if (!string(s)) return false;
      found = fmt::format("string \"{}\"", s);
    } else if (c == '[') {
      found = "sequence";
    } else if (c == '{') {
      found = "map";
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t start = i_;
      uint32_t ignored = 0;
      // Called to move the cursor: a well-formed number is consumed whole even when its value is
      // refused. For `1.5` where a string is expected, the reader's own complaint is cleared and
      // the message becomes: invalid type: floating point `1.5`, expected a string.
      if (!u32(ignored)) {
        // A fraction, sign or size the number reader names itself.
        if (expected == kExpectU32) return false;
        error_.clear();
      }
      const std::string_view token = text_.substr(start, i_ - start);
      const bool integer = token.find_first_of(".eE") == std::string_view::npos;
      found = fmt::format("{} `{}`", integer ? "integer" : "floating point", token);
    } else {
      return fail("expected value");
    }
    return fail(fmt::format("invalid type: {}, expected {}", found, expected));
  }

  // Steps over one well-formed value of any kind. `depth` is the level the
  // value stands at; with `limited` an array or object deeper than the
  // limit is refused.
  bool skip(size_t depth, bool limited) {
    // Open containers: '[' or '{'; kept here, not on the call stack, so a
    // deeply nested unknown key cannot exhaust the thread's stack.
    std::string open;
    while (true) {
      if (!value_ahead()) return false;
      const char c = peek();
      if (c == '[' || c == '{') {
        // `open` does not hold the new container yet, so its level is `depth + open.size()`. From
        // depth 2, 126 nested arrays pass and the 127th is refused.
        if (limited && depth + open.size() > kDepthLimit) return fail("recursion limit exceeded");
        open.push_back(c);
        ++i_;
        skip_ws();
        // An empty container is a finished value and goes on to the closing loop. Otherwise the
        // outer loop comes round to read the first element, or the value of the member whose key
        // was just taken.
        if (!at_end() && peek() == (c == '[' ? ']' : '}')) {
          ++i_;
          open.pop_back();
        } else if (c == '{') {
          if (!member_key()) return false;
          continue;
        } else {
          continue;
        }
      } else if (c == '"') {
        std::string ignored;
        if (!string(ignored)) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return false;
      } else {
        return fail("expected value");
      }
      // After a value: close containers, or go on to the next element.
      while (true) {
        // Nothing is open any more, so the value asked for is complete and the cursor stands right
        // after it.
        if (open.empty()) return true;
        skip_ws();
        if (at_end()) return fail(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
        const char close = open.back() == '[' ? ']' : '}';
        if (peek() == close) {
          ++i_;
          open.pop_back();
          continue;
        }
        if (peek() != ',') return fail(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        // Once the comma is taken, the outer loop demands a value, so `[1,]` ends in "expected
        // value".
        ++i_;
        if (open.back() == '{' && !member_key()) return false;
        break;
      }
    }
  }

  // Inside an object, before a member: the key and its colon.
  bool member_key() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() != '"') return fail("key must be a string");
    std::string key;
    if (!string(key)) return false;
    return colon();
  }

  bool colon() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() != ':') return fail("expected `:`");
    ++i_;
    return true;
  }

  // Between elements of an array: true with `more` set when another element
  // follows, false on an error.
  bool next_element(bool& more, bool first) {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    // This is tested before the comma, so the first call accepts an empty array. The bracket is
    // consumed here, and the caller must not step over it again.
    if (peek() == ']') {
      ++i_;
      more = false;
      return true;
    }
    if (!first) {
      if (peek() != ',') return fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
    more = true;
    return true;
  }

 private:
  // A number whose value nobody reads: only its form is checked.
  bool number() {
    if (peek() == '-') ++i_;
    if (at_end() || peek() < '0' || peek() > '9') return fail("invalid number");
    if (peek() == '0') {
      ++i_;
    } else {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (at_end() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    return true;
  }

  std::string_view text_;
  size_t i_ = 0;
  std::string error_;
};

// An optional text field: a string, or null for none.
bool read_optional_string(Reader& r, std::optional<std::string>& out) {
  if (!r.value_ahead()) return false;
  // Null leaves `out` untouched, which is none here because a repeated key has been refused
  // earlier.
  if (r.peek() == 'n') return r.literal("null");
  if (r.peek() != '"') return r.wrong_type(kExpectString);
  std::string s;
  if (!r.string(s)) return false;
  out = std::move(s);
  return true;
}

// An array whose elements `element` reads; at a null, `null_ok` decides.
template <typename Element>
bool read_array(Reader& r, bool null_ok, Element&& element) {
  if (!r.value_ahead()) return false;
  if (r.peek() == 'n' && null_ok) return r.literal("null");
  if (r.peek() != '[') return r.wrong_type(kExpectSequence);
  r.seek(r.position() + 1);
  bool more = false;
  for (bool first = true;; first = false) {
    if (!r.next_element(more, first)) return false;
    if (!more) return true;
    if (!r.value_ahead()) return false;
    // `element` starts with the cursor on the first byte of the element. It must consume exactly
    // that element, and store an error before it returns false.
    if (!element()) return false;
  }
}

// Null is refused here as not being a sequence, so callers that allow it test for it first. `out`
// is set only after the whole list has been read.
bool read_u32_list(Reader& r, std::optional<std::vector<uint32_t>>& out) {
  std::vector<uint32_t> list;
  const bool ok = read_array(r, false, [&] {
    uint32_t v = 0;
    if (r.peek() != '-' && (r.peek() < '0' || r.peek() > '9')) return r.wrong_type(kExpectU32);
    if (!r.u32(v)) return false;
    list.push_back(v);
    return true;
  });
  if (!ok) return false;
  out = std::move(list);
  return true;
}

bool read_field(Reader& r, Document& doc, size_t field) {
  switch (field) {
    case kVersion: {
      if (!r.value_ahead()) return false;
      if (r.peek() != '-' && (r.peek() < '0' || r.peek() > '9')) return r.wrong_type(kExpectU32);
      uint32_t version = 0;
      if (!r.u32(version)) return false;
      if (version != kSupportedVersion) return r.fail(fmt::format("unsupported source map version: {}", version));
      return true;
    }
    case kFile: return read_optional_string(r, doc.file);
    case kSourceRoot: return read_optional_string(r, doc.source_root);
    case kDebugId: return read_optional_string(r, doc.debug_id);
    case kMappings:
      if (!r.value_ahead()) return false;
      if (r.peek() != '"') return r.wrong_type(kExpectString);
      return r.string(doc.mappings_copy, &doc.mappings);
    case kSources:
    case kNames: {
      std::vector<std::string>& list = field == kSources ? doc.sources : doc.names;
      return read_array(r, false, [&] {
        if (r.peek() != '"') return r.wrong_type(kExpectString);
        // The text is read straight into the new element. A failure leaves a partial entry behind,
        // but `parse` then drops the whole document.
        return r.string(list.emplace_back());
      });
    }
    case kSourcesContent:
      return read_array(r, true, [&] {
        if (r.peek() == 'n') {
          doc.sources_content.emplace_back();
          return r.literal("null");
        }
        if (r.peek() != '"') return r.wrong_type(kExpectString);
        std::string s;
        if (!r.string(s)) return false;
        doc.sources_content.emplace_back(std::move(s));
        return true;
      });
    case kIgnoreList: {
      if (!r.value_ahead()) return false;
      if (r.peek() == 'n') return r.literal("null");
      return read_u32_list(r, doc.ignore_list);
    }
    case kGoogleIgnoreList: {
      if (!r.value_ahead()) return false;
      if (r.peek() == 'n') return r.literal("null");
      // Only the start is kept, because `ignoreList` may still follow and takes precedence. `skip`
      // checks form and depth, not element types: `["a"]` passes here and is refused only if
      // `parse` comes back to convert it.
      doc.google_ignore_list_at = r.position();
      return r.skip(2, true);
    }
    default: return false;
  }
}

bool read_object(Reader& r, Document& doc) {
  r.seek(r.position() + 1);
  r.skip_ws();
  bool first = true;
  while (true) {
    r.skip_ws();
    if (r.at_end()) return r.fail("EOF while parsing an object");
    if (r.peek() == '}') {
      r.seek(r.position() + 1);
      break;
    }
    if (!first) {
      if (r.peek() != ',') return r.fail("expected `,` or `}`");
      r.seek(r.position() + 1);
      r.skip_ws();
      if (!r.at_end() && r.peek() == '}') return r.fail("trailing comma");
    }
    first = false;
    r.skip_ws();
    if (r.at_end()) return r.fail("EOF while parsing an object");
    if (r.peek() != '"') return r.fail("key must be a string");
    std::string key;
    if (!r.string(key)) return false;
    // The table size stands for an unknown key. Keys are compared after unescaping, so an escaped
    // spelling of a known key matches it too.
    size_t field = kKeys.size();
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (key == kKeys[k]) field = k;
    }
    // This covers known keys only; an unknown key may repeat.
    if (field < kKeys.size() && doc.seen[field]) return r.fail(fmt::format("duplicate field `{}`", key));
    if (!r.colon()) return false;
    if (field == kKeys.size()) {
      if (!r.skip(2, false)) return false;
      continue;
    }
    doc.seen[field] = true;
    if (!read_field(r, doc, field)) return false;
  }
  // Presence is enough, since a null for these three was refused when read. For an empty object
  // the message names `version`, the first in this order. `names` may be absent, which leaves an
  // empty list.
  for (const size_t required : {kVersion, kMappings, kSources}) {
    if (!doc.seen[required]) return r.fail(fmt::format("missing field `{}`", kKeys[required]));
  }
  return true;
}

bool read_array_form(Reader& r, Document& doc) {
  r.seek(r.position() + 1);
  bool more = false;
  // No element may be left out; a field that can be none is given as null. `[3]` fails with
  // "invalid length 1".
  for (size_t field = 0; field < kKeys.size(); ++field) {
    if (!r.next_element(more, field == 0)) return false;
    if (!more) return r.fail(fmt::format("invalid length {}, expected {}", field, kExpectRecordLength));
    doc.seen[field] = true;
    if (!read_field(r, doc, field)) return false;
  }
  r.skip_ws();
  if (r.at_end()) return r.fail("EOF while parsing a list");
  if (r.peek() != ']') return r.fail("trailing characters");
  r.seek(r.position() + 1);
  return true;
}

std::unexpected<SourceMapError> json_error(const Reader& r) {
  return std::unexpected(SourceMapError{ErrorKind::Json, r.error()});
}

std::unexpected<SourceMapError> decode_error(ErrorKind kind) { return std::unexpected(SourceMapError{kind, {}}); }

// The value of each byte as a digit of `mappings`. A byte outside the
// alphabet reads like '/': all five value bits and the continuation bit
// set. The separators never reach the table.
constexpr std::array<uint8_t, 256> kDigits = [] {
  std::array<uint8_t, 256> table{};
  table.fill(63);
  for (int c = 0; c < 26; ++c) {
    table['A' + c] = static_cast<uint8_t>(c);
    table['a' + c] = static_cast<uint8_t>(26 + c);
  }
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<uint8_t>(52 + c);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}();

constexpr uint8_t kContinuation = 32;
// Twelve digits of five bits carry 60 bits, and the thirteenth adds the last four of a 64-bit
// value.
constexpr size_t kMaxDigits = 13;
constexpr size_t kUsedValues = 5;

// The length is tested first, so `m[i]` is not read past the end.
bool ends_segment(std::string_view m, size_t i) { return i >= m.size() || m[i] == ',' || m[i] == ';'; }

// The low bit is the sign and the other bits are the size: `C` is digit 2 and gives 1, `D` is
// digit 3 and gives -1.
int64_t single_digit(uint8_t d) {
  const int64_t magnitude = d >> 1;
  return (d & 1) != 0 ? -magnitude : magnitude;
}

// Reads one value at `i`; on success `i` stands after its last digit.
std::optional<ErrorKind> read_value(std::string_view m, size_t& i, int64_t& out) {
  // The caller must make sure that `i` is not at a separator or the end. Digits come lowest first:
  // in `gB`, `g` is 32, a continuation with value bits 0, and `B` adds 1 << 5, so the bits are 32
  // and the value is 16.
  uint64_t bits = 0;
  for (size_t n = 0;; ++n) {
    const uint8_t d = kDigits[static_cast<uint8_t>(m[i])];
    ++i;
    const bool more = (d & kContinuation) != 0;
    if (n == kMaxDigits - 1) {
      bits |= static_cast<uint64_t>(d & 15) << 60;
      if (more) return ends_segment(m, i) ? ErrorKind::TruncatedValue : ErrorKind::ValueTooLong;
      break;
    }
    bits |= static_cast<uint64_t>(d & 31) << (5 * n);
    if (!more) break;
    // Tested before the next round, so that a separator is not read as a digit and `m[i]` stays in
    // range.
    if (ends_segment(m, i)) return ErrorKind::TruncatedValue;
  }
  const int64_t magnitude = static_cast<int64_t>(bits) >> 1;
  out = (bits & 1) != 0 ? -magnitude : magnitude;
  return std::nullopt;
}

struct Running {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t source = 0;
  uint32_t source_line = 0;
  uint32_t source_column = 0;
  uint32_t name = 0;
};

// `base` plus a value, when the sum stays at or above zero; the sum keeps
// its low 32 bits.
bool add_non_negative(uint32_t& base, int64_t value) {
  // The sum cannot overflow: `base` is below 2^32 and a decoded value has a size of at most 2^62.
  // On a negative sum `base` is left as it was.
  const int64_t sum = static_cast<int64_t>(base) + value;
  if (sum < 0) return false;
  base = static_cast<uint32_t>(static_cast<uint64_t>(sum));
  return true;
}

std::optional<ErrorKind> apply(Running& run, const int64_t* v, size_t k, size_t source_count, size_t name_count,
                               std::vector<MappingSegment>& out) {
  if (!add_non_negative(run.column, v[0])) return ErrorKind::BadSegment;
  if (k == 1) {
    // A lone column has no source, so both indices are `kNoIndex`; the source position is the
    // running one, unchanged.
    out.push_back({run.line, run.column, run.source_line, run.source_column, kNoIndex, kNoIndex});
    return std::nullopt;
  }
  if (k != 4 && k != 5) return ErrorKind::BadSegment;
  const int64_t source = static_cast<int64_t>(run.source) + v[1];
  if (source < 0 || static_cast<uint64_t>(source) >= source_count) return ErrorKind::BadSourceIndex;
  uint32_t source_line = run.source_line;
  uint32_t source_column = run.source_column;
  if (!add_non_negative(source_line, v[2]) || !add_non_negative(source_column, v[3])) return ErrorKind::BadSegment;
  uint32_t name = kNoIndex;
  if (k == 5) {
    // The sum is cut to 32 bits, so one below zero wraps high: name 0 with -1 gives 4294967295,
    // which the range test then refuses.
    name = static_cast<uint32_t>(run.name + static_cast<uint64_t>(v[4]));
    if (name >= name_count) return ErrorKind::BadNameIndex;
    run.name = name;
  }
  run.source = static_cast<uint32_t>(source);
  run.source_line = source_line;
  run.source_column = source_column;
  out.push_back({run.line, run.column, source_line, source_column, run.source, name});
  return std::nullopt;
}

// This sizes a reservation and is no limit. A short text is counted exactly, at one segment per
// separator plus one; a long one is estimated at four bytes per segment, and the vector grows if
// there are more.
size_t segment_capacity(std::string_view m) {
  if (m.size() >= 256) return m.size() / 4 + 1;
  size_t separators = 0;
  for (const char c : m) separators += (c == ',' || c == ';') ? 1 : 0;
  return separators + 1;
}

// Segments come out in line order, because `;` only moves the line forward. Columns within a line
// may step back, since a negative difference is accepted while the column stays at or above zero.
std::optional<ErrorKind> decode(std::string_view m, size_t source_count, size_t name_count,
                                std::vector<MappingSegment>& out) {
  out.reserve(segment_capacity(m));
  Running run;
  size_t i = 0;
  std::array<int64_t, kUsedValues> v{};
  while (i < m.size()) {
    const char c = m[i];
    if (c == ',') {
      ++i;
      continue;
    }
    if (c == ';') {
      ++run.line;
      run.column = 0;
      ++i;
      continue;
    }
    // Most segments are four or five one-digit values: decoded without the
    // digit loop.
    if (i + 4 <= m.size()) {
      const auto d0 = kDigits[static_cast<uint8_t>(m[i])];
      const auto d1 = kDigits[static_cast<uint8_t>(m[i + 1])];
      const auto d2 = kDigits[static_cast<uint8_t>(m[i + 2])];
      const auto d3 = kDigits[static_cast<uint8_t>(m[i + 3])];
      // Digits are below 64, so the joined value is below 32 only if none of the four has the
      // continuation bit. A separator among them reads as 63, which sends shorter segments to the
      // loop below.
      if ((d0 | d1 | d2 | d3) < kContinuation) {
        size_t k = 0;
        if (ends_segment(m, i + 4)) {
          k = 4;
        } else if (kDigits[static_cast<uint8_t>(m[i + 4])] < kContinuation && ends_segment(m, i + 5)) {
          k = 5;
          v[4] = single_digit(kDigits[static_cast<uint8_t>(m[i + 4])]);
        }
        if (k != 0) {
          v[0] = single_digit(d0);
          v[1] = single_digit(d1);
          v[2] = single_digit(d2);
          v[3] = single_digit(d3);
          if (auto e = apply(run, v.data(), k, source_count, name_count, out)) return e;
          i += k;
          continue;
        }
      }
    }
    size_t k = 0;
    while (!ends_segment(m, i)) {
      int64_t value = 0;
      if (auto e = read_value(m, i, value)) return e;
      // Values past the fifth are counted but not stored, which keeps `v` in bounds and lets
      // `apply` refuse the segment by its count.
      if (k < kUsedValues) v[k] = value;
      ++k;
    }
    if (auto e = apply(run, v.data(), k, source_count, name_count, out)) return e;
  }
  out.shrink_to_fit();
  return std::nullopt;
}

}  // namespace

std::expected<SourceMap, SourceMapError> parse(std::string_view text) {
  Reader r(text);
  Document doc;
  if (!r.value_ahead()) return json_error(r);
  bool ok = false;
  if (r.peek() == '{') {
    ok = read_object(r, doc);
  } else if (r.peek() == '[') {
    ok = read_array_form(r, doc);
  } else {
    ok = r.wrong_type(kExpectRecord);
  }
  if (!ok) return json_error(r);
  r.skip_ws();
  if (!r.at_end()) {
    r.fail("trailing characters");
    return json_error(r);
  }

  // `ignoreList` when given, even empty; else the older key, converted.
  if (!doc.ignore_list && doc.google_ignore_list_at) {
    // The cursor can be moved back because the whole text has already been read and checked to its
    // end.
    r.seek(*doc.google_ignore_list_at);
    if (!read_u32_list(r, doc.ignore_list)) return json_error(r);
  }
  if (doc.ignore_list) {
    for (const uint32_t entry : *doc.ignore_list) {
      if (entry >= doc.sources.size()) return decode_error(ErrorKind::BadSourceIndex);
    }
  }

  SourceMap map;
  if (auto e = decode(doc.mappings, doc.sources.size(), doc.names.size(), map.segments)) return decode_error(*e);
  // The lists are moved only after `decode` has taken their sizes; moved earlier, they would be
  // empty and valid indices would be refused.
  map.sources = std::move(doc.sources);
  map.names = std::move(doc.names);
  map.sources_content = std::move(doc.sources_content);
  map.ignore_list = std::move(doc.ignore_list);
  map.file = std::move(doc.file);
  map.source_root = std::move(doc.source_root);
  map.debug_id = std::move(doc.debug_id);
  return map;
}

}  // namespace qel_engine::source_map
