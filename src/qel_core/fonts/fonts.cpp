/*
 * Reads family names out of font bytes, unpacking WOFF data first. `family_name` runs the whole
 * path: `unwrap_woff` borrows or decodes the bytes, `open_font` reads the table directory, and
 * `name_string` searches the `name` table. Opened fonts and table spans point into the bytes they
 * were given and copy nothing, so those bytes must outlive them. Multi-byte fields are big-endian
 * and are read by unchecked helpers, so each caller compares sizes before it reads.
 */
#include "qel_core/fonts/fonts.h"

#include <fmt/core.h>

#include <cstring>
#include <string>

#include "os/text/web_font.h"
#include "os/utf.h"
#include "qel_util/utf.h"

namespace qel_core::fonts {
namespace {

// The caller must have checked that `at + 1` is inside the span; indexing does not check.
uint16_t be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }
uint32_t be32(std::span<const uint8_t> d, size_t at) {
  // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
  // would not fit a signed int. The bytes 00 01 00 00 give 0x00010000.
  return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | uint32_t{d[at + 3]};
}

// The array has five elements because of the literal's closing zero; only the first four are
// compared.
bool starts_with(std::span<const uint8_t> d, const char (&sig)[5]) {
  return d.size() >= 4 && std::memcmp(d.data(), sig, 4) == 0;
}

// Writes the tag's bytes from the highest down: 0x6E616D65 becomes "name".
std::string tag_text(uint32_t tag) {
  return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
          static_cast<char>(tag)};
}

// https://www.w3.org/TR/WOFF/#TableDirectory: each entry's compLength
// (entry + 8) and origLength (entry + 12). Entries cut off by the end of
// the data are left to the decoder, which judges a short directory itself.
std::optional<std::string> check_woff_directory(std::span<const uint8_t> d) {
  constexpr size_t kDirectory = 44, kEntry = 20;
  // The table count occupies bytes 12 and 13.
  if (d.size() < 14) return std::nullopt;
  const uint16_t count = be16(d, 12);
  // 64 bits hold the largest possible sum, 65535 tables of almost 4 GiB each; a 32-bit total could
  // wrap and slip under the limit.
  uint64_t total = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t entry = kDirectory + kEntry * k;
    // The two lengths end 16 bytes into the entry. Entry 1 starts at 44 + 20 = 64, so 80 bytes
    // must be present.
    if (d.size() < entry + 16) return std::nullopt;
    const uint32_t compressed = be32(d, entry + 8), original = be32(d, entry + 12);
    if (compressed > original) return fmt::format(fmt::runtime(kLargerCompressed), k, compressed, original);
    total += original;
  }
  if (total > kMaxWoffTableBytes) return fmt::format(fmt::runtime(kTablesTooLarge), total, kMaxWoffTableBytes);
  return std::nullopt;
}

std::string decoder_error(const os::Error& error) {
  return error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
}

// The UTF-16BE string of a name record: unpaired surrogates become U+FFFD,
// a trailing odd byte is dropped.
std::string utf16be_to_utf8(std::span<const uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Units are put together from byte pairs, so the result does not depend on the machine's byte
  // order: 00 41 gives U+0041. Writing the bound as `k + 1` also covers empty input, where `size()
  // - 1` would wrap.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) units.push_back(static_cast<char16_t>(be16(bytes, k)));
  return qel_util::utf::utf16_to_utf8_lossy(units);
}

}  // namespace

WoffDecoder& woff_decoder_slot() {
  // Each thread has its own slot, so assigning through the returned reference changes the decoder
  // for the calling thread only.
  thread_local WoffDecoder slot = &decode_woff;
  return slot;
}

bool is_woff(std::span<const uint8_t> data) { return starts_with(data, "wOFF") || starts_with(data, "wOF2"); }

Decoded decode_woff(std::span<const uint8_t> data) {
  if (!is_woff(data)) return std::unexpected(std::string(kNotWoff));
  // Both signatures share their first three bytes, so the fourth tells them apart. `is_woff` has
  // already ensured that it exists.
  if (data[3] == 'F') {
    if (std::optional<std::string> refused = check_woff_directory(data)) return std::unexpected(std::move(*refused));
  }
  auto decoded = os::text::decode_web_font(data);
  if (!decoded) return std::unexpected(std::string(kDoesNotDecompress) + decoder_error(decoded.error()));
  return std::move(*decoded);
}

std::expected<FontData, std::string> unwrap_woff(std::span<const uint8_t> data) {
  // The result borrows the caller's bytes here, so they must stay alive as long as it is used.
  if (!is_woff(data)) return FontData(data);
  WoffDecoder decoder = woff_decoder_slot();
  if (!decoder) return std::unexpected(std::string(kDecoderDidNotLoad));
  Decoded decoded = decoder(data);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return FontData(std::move(*decoded));
}

std::expected<std::span<const uint8_t>, std::string> Font::table(uint32_t tag) const {
  for (const TableRecord& t : tables) {
    if (t.tag != tag) continue;
    // Added in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass
    // the check. The first record with the tag decides, even if a later duplicate would be in
    // bounds.
    if (uint64_t{t.offset} + t.length > data.size()) {
      return std::unexpected(fmt::format(fmt::runtime(kOutOfBounds), tag_text(tag)));
    }
    return data.subspan(t.offset, t.length);
  }
  return std::unexpected(fmt::format(fmt::runtime(kMissingTable), tag_text(tag)));
}

// https://learn.microsoft.com/typography/opentype/spec/otff: the table
// directory (sfntVersion, numTables at 4, 16-byte records from 12) and the
// collection header (numFonts at 8, the first font's offset at 12).
std::expected<Font, std::string> open_font(std::span<const uint8_t> data) {
  if (data.size() < 12) return std::unexpected(std::string(kShortHeader));
  size_t start = 0;
  if (starts_with(data, "ttcf")) {
    if (data.size() < 16) return std::unexpected(std::string(kShortHeader));
    if (be32(data, 8) == 0) return std::unexpected(std::string(kEmptyCollection));
    start = be32(data, 12);
    // `start` is compared first because the unsigned subtraction would wrap for an offset past the
    // end. What remains must hold a 12-byte header.
    if (start > data.size() || data.size() - start < 12) return std::unexpected(std::string(kShortHeader));
  }
  const std::span<const uint8_t> face = data.subspan(start);
  const bool sfnt = be32(face, 0) == 0x00010000 || starts_with(face, "OTTO") || starts_with(face, "true");
  if (!sfnt) return std::unexpected(std::string(kUnknownSignature));
  const uint16_t count = be16(face, 4);
  if (12 + 16 * size_t{count} > face.size()) return std::unexpected(std::string(kShortDirectory));
  // The font keeps the whole data rather than `face`: in a collection, table offsets count from
  // the start of the file.
  Font font{data, {}};
  font.tables.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * i;
    // The record's second field, the checksum at +4, is skipped and not verified.
    font.tables.push_back({be32(face, record), be32(face, record + 8), be32(face, record + 12)});
  }
  return font;
}

// https://learn.microsoft.com/typography/opentype/spec/name
std::optional<std::string> name_string(const Font& font, uint16_t name_id) {
  auto found = font.table(os::text::sfnt_tag('n', 'a', 'm', 'e'));
  if (!found) return std::nullopt;
  const std::span<const uint8_t> table = *found;
  if (table.size() < 6) return std::nullopt;
  const uint16_t count = be16(table, 2), storage = be16(table, 4);
  if (6 + 12 * size_t{count} > table.size()) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 6 + 12 * i;
    const uint16_t platform = be16(table, record), encoding = be16(table, record + 2);
    // The language at +4 is not looked at, so among records with the same id the first usable one
    // wins.
    if (be16(table, record + 6) != name_id) continue;
    if (!(platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1)))) continue;
    const size_t at = size_t{storage} + be16(table, record + 10), length = be16(table, record + 8);
    // With storage at 30, a string at offset 8 and length 10 needs a table of 48 bytes. A record
    // that runs over is passed by, and a later one may still match.
    if (at + length > table.size()) continue;
    return utf16be_to_utf8(table.subspan(at, length));
  }
  return std::nullopt;
}

std::expected<std::string, std::string> family_name(std::span<const uint8_t> data) {
  auto unwrapped = unwrap_woff(data);
  if (!unwrapped) return std::unexpected(std::move(unwrapped.error()));
  auto font = open_font(unwrapped->bytes());
  // The spans in `font` point into `unwrapped`, which therefore has to stay in scope until the
  // name has been copied out.
  if (!font) return std::unexpected(std::string(kNotAFont) + font.error());
  constexpr uint32_t kHead = os::text::sfnt_tag('h', 'e', 'a', 'd');
  auto head = font->table(kHead);
  if (!head) return std::unexpected(std::string(kNotAFont) + head.error());
  // `head` is needed only as a sign of a real font: its presence and size are checked, and its
  // contents are never read.
  if (head->size() < kMinHeadBytes) {
    return std::unexpected(std::string(kNotAFont) + fmt::format(fmt::runtime(kOutOfBounds), tag_text(kHead)));
  }
  // ID 16 groups all styles under one family, while ID 1 may carry part of the style in the name,
  // so it serves only as the fallback.
  if (std::optional<std::string> name = name_string(*font, 16)) return std::move(*name);
  if (std::optional<std::string> name = name_string(*font, 1)) return std::move(*name);
  return std::unexpected(std::string(kNoFamilyName));
}

}  // namespace qel_core::fonts
