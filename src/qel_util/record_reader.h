// A JSON text reader for typed records: it reads one value at a time from a
// position in the text, and its errors name what went wrong the way record
// readers do ("missing field `size`", "invalid type: string \"a\",
// expected struct Point", "invalid length 1, expected struct Point with 2
// elements"), followed by " at line {} column {}" (1-based, the column in
// bytes) of the place the fault was found.
//
// Records are read from an object with named fields in any order (other
// keys skipped unless the record refuses them) or from an array holding the
// fields in declared order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_util::record {

class RecordReader {
 public:
  // What the next value is, by its first byte.
  enum class Next : uint8_t { Null, Bool, Number, String, Array, Object, End, Other };

  explicit RecordReader(std::string_view text) : text_(text) {}
  // A reader whose arrays and objects may nest at most `nesting_limit` - 1
  // levels, the outermost counting as the first, however they are read
  // (records, skipped or kept values): the one that would reach the limit
  // fails with "recursion limit exceeded". Without a limit, only a skipped
  // value is limited, to 64 levels below where it starts.
  RecordReader(std::string_view text, size_t nesting_limit) : text_(text), nesting_limit_(nesting_limit) {}

  // Skips white space and tells what comes next.
  Next peek();

  // The error `message` at the current position.
  Error error(std::string_view message) const;
  // "invalid type: {what the next value is}, expected {expected}", at the
  // value (which is not consumed). A word that begins as null, true or
  // false but is not one ("nope", "tru") is no value: its syntax error.
  Error invalid_type(std::string_view expected);

  // The next value, which must be of that kind, else the invalid-type error
  // naming `expected`. Numbers are any JSON number.
  Result<double> read_number(std::string_view expected);
  // An unsigned 64-bit integer, written without fraction or exponent. A
  // number with either is the invalid-type error ("floating point `1.5`"),
  // a negative one "invalid value: integer `-1`, expected {expected}", one
  // above 2^64 - 1 "number out of range".
  Result<uint64_t> read_u64(std::string_view expected);
  // The same for 32 bits: a value above 2^32 - 1 is "invalid value: integer
  // `{}`, expected {expected}".
  Result<uint32_t> read_u32(std::string_view expected);
  // A signed integer in [min, max], written without fraction or exponent:
  // one with either is the invalid-type error, one outside the range
  // "invalid value: integer `{}`, expected {expected}".
  Result<int64_t> read_integer(std::string_view expected, int64_t min, int64_t max);
  Result<std::string> read_string(std::string_view expected);
  Result<void> read_null(std::string_view expected);
  Result<bool> read_bool(std::string_view expected);
  // Consumes one value of any kind (nested up to 64 levels, or up to the
  // reader's nesting limit).
  Result<void> skip_value();
  // Consumes one value as skip_value does and answers its text, for a
  // caller that reads it later as a record of its own.
  Result<std::string_view> read_raw_value();
  // One value of any kind as a tree: an integer stays exact (unsigned when
  // it is 0 or more and fits in 64 bits, signed when it is negative and
  // fits), other numbers are doubles; a repeated object key keeps its last
  // value. Nesting as for skip_value.
  Result<JsonValue> read_value();

  // Objects: `begin_object` consumes "{"; `next_key` gives the next key
  // (consuming the ":" after it) or none at the closing "}".
  Result<void> begin_object(std::string_view expected);
  Result<std::optional<std::string>> next_key();
  // Arrays: `begin_array` consumes "["; `next_element` tells whether an
  // element follows (consuming a ","), false at the closing "]".
  Result<void> begin_array(std::string_view expected);
  Result<bool> next_element();

  // Only white space may follow the value read.
  Result<void> finish();

 private:
  Result<void> expect_byte(char c, std::string_view message);
  // The text of an integer written without fraction or exponent (the
  // invalid-type error, the reader unmoved, for another number).
  Result<std::string_view> scan_integer(std::string_view expected);
  Result<std::string> scan_string();
  Result<double> scan_number();
  Result<void> skip_nested(size_t depth);
  // At a byte n, t or f: the literal it begins, when the text holds it whole.
  std::optional<std::string_view> literal() const;
  // Consumes the literal's bytes up to the first that differs and answers
  // "expected ident" there, or "EOF while parsing a value" at the end.
  Error literal_error();
  Result<JsonValue> read_nested(size_t depth);
  Result<void> open_container();
  void advance(size_t n = 1);

  std::string_view text_;
  size_t nesting_limit_ = 0;  // 0: none
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t column_ = 0;  // of the last byte consumed
  // Each container: whether its first member was read.
  std::string first_;
};

// The record texts, for readers that make the decisions themselves.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown field `{}`, expected {}", the expectation listing the fields in
// backquotes ("`a` or `b`", "one of `a`, `b`, `c`", "there are no fields").
std::string unknown_field(std::string_view name, std::span<const std::string_view> fields);
std::string invalid_length(size_t length, std::string_view expected);
// `message` at the byte `offset` of `text`, placed as the reader places its
// errors (for faults found before reading, such as a byte that is no UTF-8).
Error error_at(std::string_view text, size_t offset, std::string_view message);
// "unknown variant `{}`, expected one of `a`, `b`, `c`" (or "`a` or `b`").
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// How a record reader treats what the record does not name: an object's
// member of another name is skipped or refused ("unknown field"); fields
// whose bit is set in `optional_fields` may be left out of the object form;
// an array form with more elements than fields is refused by its length
// ("invalid length {count}") or as "trailing characters" at the first extra
// element.
struct RecordForm {
  bool refuse_other_keys = false;
  uint32_t optional_fields = 0;
  bool extra_elements_trail = false;
};

// The object form of a record of N fields: keys in any order, each field at
// most once ("duplicate field"), all but those whose bit is set in
// `optional_fields` required ("missing field", the first missing in field
// order); a key of another name goes to `read_other(reader, key)`, which
// reads, skips or refuses its value. Anything but an object is the
// invalid-type error naming `name`.
template <size_t N, class ReadField, class ReadOther>
Result<void> read_object_fields(RecordReader& reader, std::string_view name, const std::string_view (&fields)[N],
                                uint32_t optional_fields, ReadField read_field, ReadOther read_other) {
  if (reader.peek() != RecordReader::Next::Object) return std::unexpected(reader.invalid_type(name));
  if (auto r = reader.begin_object(name); !r) return r;
  bool seen[N] = {};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t index = N;
    for (size_t i = 0; i < N; ++i) {
      if (**key == fields[i]) index = i;
    }
    if (index == N) {
      if (auto r = read_other(reader, **key); !r) return r;
      continue;
    }
    if (seen[index]) return std::unexpected(reader.error(duplicate_field(fields[index])));
    seen[index] = true;
    if (auto r = read_field(reader, index); !r) return r;
  }
  for (size_t i = 0; i < N; ++i) {
    if (!seen[i] && !((optional_fields >> i) & 1)) return std::unexpected(reader.error(missing_field(fields[i])));
  }
  return {};
}

// The elements of an array, each read by `element(reader)`; anything but
// an array is the invalid-type error naming `expected`.
template <class Element>
Result<void> read_elements(RecordReader& reader, std::string_view expected, Element element) {
  if (reader.peek() != RecordReader::Next::Array) return std::unexpected(reader.invalid_type(expected));
  if (auto r = reader.begin_array(expected); !r) return r;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto r = element(reader); !r) return r;
  }
}

// The object form of a record whose other keys are skipped; then only
// white space may follow.
template <size_t N, class ReadField>
Result<void> read_whole_object(RecordReader& reader, std::string_view name, const std::string_view (&fields)[N],
                               uint32_t optional_fields, ReadField read_field) {
  auto skip = [](RecordReader& r, const std::string&) { return r.skip_value(); };
  if (auto r = read_object_fields(reader, name, fields, optional_fields, read_field, skip); !r) return r;
  return reader.finish();
}

// A record of N fields read from an object (keys in any order, each at most
// once, all but the optional ones required) or an array of the N fields in order:
// `read_field(reader, index)` reads field `index` into the caller's state.
// `name` is the record's expectation ("struct Point"); an array of fewer
// elements fails with "invalid length {count}, expected {name} with N
// elements".
template <size_t N, class ReadField>
Result<void> read_record(RecordReader& reader, std::string_view name, const std::string_view (&fields)[N],
                         RecordForm form, ReadField read_field) {
  using Next = RecordReader::Next;
  const Next next = reader.peek();
  if (next == Next::Array) {
    if (auto r = reader.begin_array(name); !r) return r;
    size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (count < N) {
        if (auto r = read_field(reader, count); !r) return r;
      } else if (form.extra_elements_trail) {
        return std::unexpected(reader.error("trailing characters"));
      } else if (auto r = reader.skip_value(); !r) {
        return r;
      }
      ++count;
    }
    if (count != N) {
      return std::unexpected(
          reader.error(invalid_length(count, std::string(name) + " with " + std::to_string(N) + " elements")));
    }
    return {};
  }
  return read_object_fields(reader, name, fields, form.optional_fields, read_field,
                            [&](RecordReader& r, const std::string& key) -> Result<void> {
                              if (form.refuse_other_keys) return std::unexpected(r.error(unknown_field(key, fields)));
                              return r.skip_value();
                            });
}

// A record of two fields whose object form skips other keys and whose
// array form must hold exactly two elements.
template <class ReadField>
Result<void> read_pair_record(RecordReader& reader, std::string_view name,
                              const std::string_view (&fields)[2], ReadField read_field) {
  return read_record(reader, name, fields, RecordForm{}, read_field);
}

}  // namespace qel_util::record
