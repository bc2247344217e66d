#include "qel_util/base64.h"

#include <fmt/format.h>

namespace qel_util::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  const size_t pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Decodes characters of the alphabet only (no padding); leftover bits must
// be whole bytes' worth short of a group, as the callers have checked.
std::optional<std::vector<uint8_t>> decode_unpadded(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value_of(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

}  // namespace

std::string encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t chunk = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < data.size()) chunk |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) chunk |= data[i + 2];
    out.push_back(kAlphabet[(chunk >> 18) & 63]);
    out.push_back(kAlphabet[(chunk >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kAlphabet[chunk & 63] : '=');
  }
  return out;
}

std::expected<std::vector<uint8_t>, std::string> decode_strict(std::string_view text) {
  // The final run of "=" is the padding; every byte before it must be a
  // symbol of the alphabet.
  const size_t last_symbol = text.find_last_not_of('=');
  const size_t symbols = last_symbol == std::string_view::npos ? 0 : last_symbol + 1;
  for (size_t i = 0; i < symbols; ++i) {
    if (value_of(text[i]) < 0) {
      return std::unexpected(
          fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(static_cast<unsigned char>(text[i])), i));
    }
  }
  const size_t left_over = symbols % 4;
  if (left_over == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  // Two symbols carry one byte and four spare bits, three carry two bytes and
  // two spare bits; the standard writes them as zero.
  if (left_over != 0) {
    const unsigned spare_mask = left_over == 2 ? 0x0F : 0x03;
    const char last = text[symbols - 1];
    if ((static_cast<unsigned>(value_of(last)) & spare_mask) != 0) {
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                         static_cast<unsigned>(static_cast<unsigned char>(last)), symbols - 1));
    }
  }
  const size_t padding = text.size() - symbols;
  if (padding != (4 - left_over) % 4) return std::unexpected(std::string("Invalid padding"));
  return *decode_unpadded(text.substr(0, symbols));
}

std::optional<std::vector<uint8_t>> decode_forgiving(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') kept.push_back(c);
  }
  if (kept.size() % 4 == 0) {
    for (int i = 0; i < 2 && !kept.empty() && kept.back() == '='; ++i) kept.pop_back();
  }
  if (kept.size() % 4 == 1) return std::nullopt;
  return decode_unpadded(kept);
}

}  // namespace qel_util::base64
