/*
 * Turns an image data URI into bytes in layers: png_of_data_uri checks the media type on top of
 * decode_base64_data_uri, which splits at the first comma and passes the rest to
 * decode_lenient_base64. That decoder looks each byte up in a table built at compile time. A
 * refusal comes back as an empty optional, while empty data is a success with no bytes.
 */
#include "qel_platform_windows/clipboard/data_uri.h"

#include <array>
#include <utility>

namespace qel_platform_windows::clipboard {

namespace {

// Negative, so that neither mark can be taken for a symbol value, 0 to 63.
constexpr std::int8_t kSkip = -1;
constexpr std::int8_t kRefuse = -2;

// Each byte's symbol value, or what is done with it.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = kRefuse;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::int8_t>(i);
    table['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
  table['+'] = table['-'] = 62;
  table['/'] = table['_'] = 63;
  for (const unsigned char c : {'\t', '\n', '\f', '\r', ' ', '='}) table[c] = kSkip;
  return table;
}

constexpr std::array<std::int8_t, 256> kTable = make_table();

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kBase64Marker = ";base64";

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_lenient_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const std::int8_t value = kTable[static_cast<unsigned char>(c)];
    if (value == kSkip) continue;
    if (value == kRefuse) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      // Keeps only the bits not yet written out, at most six, so the shifts never overflow `bits`.
      bits &= (1u << held) - 1;
    }
  }
  return out;
}

std::optional<DataUri> decode_base64_data_uri(std::string_view uri) {
  if (!uri.starts_with(kScheme)) return std::nullopt;
  const std::size_t comma = uri.find(',', kScheme.size());
  // The length test keeps the marker from overlapping "data:" and the subtractions below from
  // wrapping.
  if (comma == std::string_view::npos || comma < kScheme.size() + kBase64Marker.size()) return std::nullopt;
  if (uri.substr(comma - kBase64Marker.size(), kBase64Marker.size()) != kBase64Marker) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = decode_lenient_base64(uri.substr(comma + 1));
  if (!bytes) return std::nullopt;
  // `media_type` is a view into `uri`, so the caller's text must outlive the result.
  return DataUri{uri.substr(kScheme.size(), comma - kBase64Marker.size() - kScheme.size()), std::move(*bytes)};
}

std::optional<std::vector<std::uint8_t>> png_of_data_uri(std::string_view uri) {
  std::optional<DataUri> decoded = decode_base64_data_uri(uri);
  if (!decoded || decoded->media_type != "image/png") return std::nullopt;
  return std::move(decoded->bytes);
}

}  // namespace qel_platform_windows::clipboard
