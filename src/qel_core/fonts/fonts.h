// Web fonts and family names: the steps before an application's font
// bytes reach the text engine's registration.
//
// Font data is told apart by its first four bytes: "wOFF" (WOFF 1.0),
// "wOF2" (WOFF 2.0), 00 01 00 00, "OTTO" or "true" (one SFNT font) and
// "ttcf" (a collection, of which font 0 is read). WOFF data is turned into
// SFNT data by the calling thread's WOFF decoder slot, which every thread
// starts with `decode_woff` in it; callers pass any font data through
// `unwrap_woff` and never need to know its format. `family_name` names a
// font by its typographic family (name ID 16), else its family (ID 1).
//
// Everything here is synchronous, on bytes the caller owns; every failure
// is a fixed message that callers pass on unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_core::fonts {

inline constexpr std::string_view kNotWoff = "not a WOFF or WOFF2 font";
inline constexpr std::string_view kLargerCompressed =
    "the WOFF font's table {} is larger compressed ({} bytes) than it is ({})";
inline constexpr std::string_view kTablesTooLarge =
    "the WOFF font's tables declare {} bytes, more than a font may hold ({})";
inline constexpr std::string_view kDoesNotDecompress = "the WOFF font does not decompress: ";
inline constexpr std::string_view kDecoderDidNotLoad = "this web runtime's WOFF decoder did not load";
inline constexpr std::string_view kNotAFont = "not a font: ";
inline constexpr std::string_view kNoFamilyName = "the font has no family name";

// The font table reader's failures, after "not a font: ".
inline constexpr std::string_view kShortHeader = "the data is too short for a font header";
inline constexpr std::string_view kUnknownSignature = "the data does not start with a font signature";
inline constexpr std::string_view kShortDirectory = "the table directory runs past the end of the data";
inline constexpr std::string_view kEmptyCollection = "the collection holds no font";
inline constexpr std::string_view kMissingTable = "the font has no {} table";
inline constexpr std::string_view kOutOfBounds = "a read past the end of the {} table";

// The most bytes the tables of a WOFF 1.0 font may declare, all together.
inline constexpr uint64_t kMaxWoffTableBytes = 134217728;
// The shortest `head` table a font may have.
inline constexpr size_t kMinHeadBytes = 54;

using Decoded = std::expected<std::vector<uint8_t>, std::string>;
// A WOFF decoder: WOFF or WOFF2 bytes in, SFNT bytes or a message out.
using WoffDecoder = Decoded (*)(std::span<const uint8_t> data);

// This thread's WOFF decoder slot, made on the thread's first use and
// holding `decode_woff`; null is an empty slot. Nothing in the runner
// empties it; readers still answer an empty one with `kDecoderDidNotLoad`.
WoffDecoder& woff_decoder_slot();

// Whether the data starts with a WOFF 1.0 or WOFF 2.0 signature.
bool is_woff(std::span<const uint8_t> data);

// WOFF 1.0 or WOFF 2.0 data decoded to SFNT data. A WOFF 1.0 directory is
// checked first: no table larger compressed than it is, at most
// `kMaxWoffTableBytes` declared in all.
Decoded decode_woff(std::span<const uint8_t> data);

// Font data as SFNT data: the caller's own bytes when they are not WOFF,
// else the bytes the thread's decoder made, owned here. Move-only, since
// `bytes()` points into the owned buffer.
class FontData {
 public:
  explicit FontData(std::span<const uint8_t> borrowed) : bytes_(borrowed) {}
  explicit FontData(std::vector<uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
  FontData(FontData&& other) noexcept : owned_(std::move(other.owned_)), bytes_(other.bytes_) {}
  FontData& operator=(FontData&&) = delete;
  FontData(const FontData&) = delete;

  std::span<const uint8_t> bytes() const { return bytes_; }
  bool owned() const { return !owned_.empty(); }

 private:
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> bytes_;
};

std::expected<FontData, std::string> unwrap_woff(std::span<const uint8_t> data);

// One SFNT font opened for its tables: font 0 of a collection. The table
// records are as the directory gives them; `table` checks their bounds.
struct Font {
  struct TableRecord {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
  };
  std::span<const uint8_t> data;
  std::vector<TableRecord> tables;

  // The table's bytes, or the reader's text for a missing table or one
  // that lies past the end of the data.
  std::expected<std::span<const uint8_t>, std::string> table(uint32_t tag) const;
};

// The font, or the reader's text for why the data is none.
std::expected<Font, std::string> open_font(std::span<const uint8_t> data);

// The string of the first usable record of `name_id` in the font's `name`
// table: Unicode platform (any encoding) or Windows with encoding 0 or 1,
// inside the table, decoded from UTF-16BE. None when there is none.
std::optional<std::string> name_string(const Font& font, uint16_t name_id);

// The font's family name (ID 16, else ID 1), WOFF data decoded first.
std::expected<std::string, std::string> family_name(std::span<const uint8_t> data);

}  // namespace qel_core::fonts
