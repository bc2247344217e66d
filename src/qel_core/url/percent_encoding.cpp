#include "qel_core/url/percent_encoding.h"

#include "qel_core/url/code_points.h"

namespace qel_core::url {

namespace {
constexpr char kUpperHex[] = "0123456789ABCDEF";
}  // namespace

namespace {

template <bool kSpaceAsPlus>
void encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set) {
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy the run of bytes that stay as they are in one append.
    const std::size_t run = i;
    while (i < n && !set.contains(static_cast<unsigned char>(input[i])) &&
           !(kSpaceAsPlus && input[i] == ' '))
      ++i;
    out.append(input.data() + run, i - run);
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(input[i++]);
    if (kSpaceAsPlus && byte == ' ') {
      out.push_back('+');
    } else {
      const char escape[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
      out.append(escape, 3);
    }
  }
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus) {
  if (space_as_plus)
    encode_append<true>(out, input, set);
  else
    encode_append<false>(out, input, set);
}

std::string percent_encode(std::string_view input, const PercentEncodeSet& set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

namespace {

std::string decode(std::string_view input, bool plus_as_space) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // "If byte is not 0x25 (%), then append byte to output." / "Otherwise, if
    // byte is 0x25 (%) and the next two bytes after byte in input are not in
    // the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to
    // 0x66 (f), all inclusive, append byte to output."
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_as_space && input[i] == '+' ? ' ' : input[i]);
    }
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view input) { return decode(input, false); }
std::string percent_decode_plus(std::string_view input) { return decode(input, true); }

}  // namespace qel_core::url
