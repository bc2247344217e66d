// Base64 (the standard alphabet with "=" padding): encoding, the strict
// decoding of stored files, and the forgiving decoding of data URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_util::base64 {

std::string encode(std::span<const uint8_t> data);

// Groups of four characters of the alphabet, "=" only as the last one or
// two: anything else is refused.
std::optional<std::vector<uint8_t>> decode_strict(std::string_view text);

// The forgiving decoding of data URLs: ASCII white space is dropped, one or
// two "=" may end a length divisible by four, padding may be left out; a
// length of 4n + 1 or a character outside the alphabet is refused.
std::optional<std::vector<uint8_t>> decode_forgiving(std::string_view text);

}  // namespace qel_util::base64
