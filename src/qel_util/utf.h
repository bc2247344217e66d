// UTF-8 validation, UTF-8 <-> UTF-16 conversion and offset conversion
// between UTF-8 byte offsets and UTF-16 code-unit offsets.
//
// Invalid input is measured in "maximal subparts" as the Unicode Standard
// defines them (chapter 3, "U+FFFD Substitution of Maximal Subparts"): the
// longest prefix of a well-formed sequence, or one byte when the first byte
// cannot begin one. A lossy conversion writes one U+FFFD per maximal subpart,
// and an error reports the subpart's length.
//
// Every function walks ASCII eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel_util::utf {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Where UTF-8 validation stopped.
struct Utf8Error {
  // Bytes [0, valid_up_to) are well-formed UTF-8.
  size_t valid_up_to = 0;
  // The length (1 to 3) of the invalid maximal subpart at valid_up_to; none
  // when the input ends inside a sequence that could still be completed.
  std::optional<uint8_t> error_len;

  // "invalid utf-8 sequence of {n} bytes from index {i}" or
  // "incomplete utf-8 byte sequence from index {i}".
  std::string message() const;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// An unpaired surrogate in UTF-16 input.
struct Utf16Error {
  // Index of the unpaired surrogate code unit.
  size_t index = 0;

  // "unpaired surrogate at index {i}".
  std::string message() const;
  friend bool operator==(const Utf16Error&, const Utf16Error&) = default;
};

// Succeeds when the bytes are well-formed UTF-8.
std::expected<void, Utf8Error> validate_utf8(std::string_view bytes);
std::expected<void, Utf8Error> validate_utf8(std::span<const uint8_t> bytes);

inline bool is_valid_utf8(std::string_view bytes) { return validate_utf8(bytes).has_value(); }

// The bytes with every invalid maximal subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Strict conversions: fail on the first invalid sequence or unpaired surrogate.
std::expected<std::u16string, Utf8Error> utf8_to_utf16(std::string_view utf8);
std::expected<std::string, Utf16Error> utf16_to_utf8(std::u16string_view utf16);

// Lossy conversions: U+FFFD for each invalid maximal subpart (UTF-8) or each
// unpaired surrogate (UTF-16).
std::u16string utf8_to_utf16_lossy(std::string_view utf8);
std::string utf16_to_utf8_lossy(std::u16string_view utf16);

// The number of UTF-16 code units the text converts to (lossily).
size_t utf16_length(std::string_view utf8);

// Offset conversions over UTF-8 text. Invalid bytes count as their lossy
// replacement (one U+FFFD per maximal subpart).
//
// The UTF-16 offset of byte offset `byte_offset`: the code units of every
// character that ends at or before it. An offset inside a character counts
// as the start of that character; an offset past the end counts as the end.
size_t utf16_offset_from_byte(std::string_view utf8, size_t byte_offset);

// The byte offset of UTF-16 offset `utf16_offset`: the end of the last
// character whose UTF-16 end does not pass it. An offset between the two
// halves of a surrogate pair gives the start of that character; an offset past
// the end gives the text's length.
size_t byte_offset_from_utf16(std::string_view utf8, size_t utf16_offset);

// Appends the UTF-8 form of a scalar value (a surrogate or a value above
// U+10FFFF is written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

}  // namespace qel_util::utf
