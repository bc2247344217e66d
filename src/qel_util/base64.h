// Base64 (the standard alphabet with "=" padding): encoding, the strict
// decoding of stored files, and the forgiving decoding of data URLs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_util::base64 {

std::string encode(std::span<const uint8_t> data);

// Groups of four characters of the alphabet, "=" only as the padding of the
// last group, written as the standard writes it (as many "=" as the group
// lacks, the spare bits of the last character zero): anything else is
// refused with the reason, one of
//   "Invalid symbol {byte value}, offset {offset}." (a byte outside the
//     alphabet, or a "=" before the final run of padding);
//   "Invalid input length: {symbols}" (symbols before the padding leave one
//     character over, which makes no byte);
//   "Invalid last symbol {byte value}, offset {offset}." (the last symbol has
//     spare bits set);
//   "Invalid padding" (missing padding, or more than the last group lacks).
// The checks run in that order; offsets count bytes from 0.
std::expected<std::vector<uint8_t>, std::string> decode_strict(std::string_view text);

// The forgiving decoding of data URLs: ASCII white space is dropped, one or
// two "=" may end a length divisible by four, padding may be left out; a
// length of 4n + 1 or a character outside the alphabet is refused.
std::optional<std::vector<uint8_t>> decode_forgiving(std::string_view text);

}  // namespace qel_util::base64
