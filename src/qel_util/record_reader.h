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

namespace qel_util::record {

class RecordReader {
 public:
  // What the next value is, by its first byte.
  enum class Next : uint8_t { Null, Bool, Number, String, Array, Object, End, Other };

  explicit RecordReader(std::string_view text) : text_(text) {}

  // Skips white space and tells what comes next.
  Next peek();

  // The error `message` at the current position.
  Error error(std::string_view message) const;
  // "invalid type: {what the next value is}, expected {expected}", at the
  // value (which is not consumed).
  Error invalid_type(std::string_view expected);

  // The next value, which must be of that kind, else the invalid-type error
  // naming `expected`. Numbers are any JSON number.
  Result<double> read_number(std::string_view expected);
  Result<std::string> read_string(std::string_view expected);
  Result<void> read_null(std::string_view expected);
  // Consumes one value of any kind (nested up to 64 levels).
  Result<void> skip_value();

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
  Result<std::string> scan_string();
  Result<double> scan_number();
  Result<void> skip_nested(size_t depth);
  void advance(size_t n = 1);

  std::string_view text_;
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
// "unknown variant `{}`, expected one of `a`, `b`, `c`" (or "`a` or `b`").
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// A record of two fields read from an object (keys in any order, other
// keys skipped) or an array of exactly two elements: `read_field(reader,
// index)` reads field 0 or 1 into the caller's state. `name` is the record's
// expectation ("struct Point").
template <class ReadField>
Result<void> read_pair_record(RecordReader& reader, std::string_view name,
                              const std::string_view (&fields)[2], ReadField read_field) {
  using Next = RecordReader::Next;
  const Next next = reader.peek();
  if (next == Next::Array) {
    if (auto r = reader.begin_array(name); !r) return r;
    size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (count < 2) {
        if (auto r = read_field(reader, count); !r) return r;
      } else if (auto r = reader.skip_value(); !r) {
        return r;
      }
      ++count;
    }
    if (count != 2) {
      return std::unexpected(reader.error(invalid_length(count, std::string(name) + " with 2 elements")));
    }
    return {};
  }
  if (next != Next::Object) return std::unexpected(reader.invalid_type(name));
  if (auto r = reader.begin_object(name); !r) return r;
  bool seen[2] = {false, false};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t index = 2;
    for (size_t i = 0; i < 2; ++i) {
      if (**key == fields[i]) index = i;
    }
    if (index == 2) {
      if (auto r = reader.skip_value(); !r) return r;
      continue;
    }
    if (seen[index]) return std::unexpected(reader.error(duplicate_field(fields[index])));
    seen[index] = true;
    if (auto r = read_field(reader, index); !r) return r;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (!seen[i]) return std::unexpected(reader.error(missing_field(fields[i])));
  }
  return {};
}

}  // namespace qel_util::record
