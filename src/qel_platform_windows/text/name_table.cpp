/*
 * Walks the records of a font's name table and collects the family names as UTF-16. Sizes and
 * offsets from the table are checked before bytes are read.
 */
#include "qel_platform_windows/text/name_table.h"

namespace qel_platform_windows::text {
namespace {

// Reads a big-endian value, 01 02 giving 258. The caller must make sure that at + 1 lies within
// the data.
uint16_t name_table_be16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
}

template <class F>
void each_family_record(std::span<const uint8_t> table, F&& on_name) {
  if (table.size() < 6) return;
  uint16_t count = name_table_be16(table, 2), storage = name_table_be16(table, 4);
  // Rejects the whole table when its records do not fit: 3 records need 6 + 36 = 42 bytes.
  if (6 + size_t{count} * 12 > table.size()) return;
  for (uint16_t i = 0; i < count; ++i) {
    size_t r = 6 + size_t{i} * 12;
    uint16_t platform = name_table_be16(table, r), encoding = name_table_be16(table, r + 2);
    uint16_t name_id = name_table_be16(table, r + 6);
    uint16_t length = name_table_be16(table, r + 8), offset = name_table_be16(table, r + 10);
    if (name_id != 1 && name_id != 16) continue;
    if (!(platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1)))) continue;
    // Added as size_t, because two 16-bit values can exceed 65535. A name outside the table skips
    // only its own record.
    size_t start = size_t{storage} + offset;
    if (start + length > table.size()) continue;
    std::u16string name;
    // An odd last byte is dropped: 5 bytes give 2 units.
    for (size_t k = 0; k + 1 < length; k += 2) name.push_back(static_cast<char16_t>(name_table_be16(table, start + k)));
    // Unpaired surrogates become U+FFFD.
    for (size_t k = 0; k < name.size(); ++k) {
      char16_t c = name[k];
      bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
      if (high && k + 1 < name.size() && name[k + 1] >= 0xDC00 && name[k + 1] <= 0xDFFF) {
        ++k;
      } else if (high || low) {
        name[k] = 0xFFFD;
      }
    }
    if (!name.empty()) on_name(std::move(name));
  }
}

}  // namespace

std::vector<std::u16string> name_table_families(std::span<const uint8_t> name_table) {
  // The records' language is not looked at and duplicates are kept, so one family can appear
  // several times.
  std::vector<std::u16string> all;
  each_family_record(name_table, [&](std::u16string name) { all.push_back(std::move(name)); });
  return all;
}

}  // namespace qel_platform_windows::text
