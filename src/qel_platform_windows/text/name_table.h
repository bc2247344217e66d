// A font's `name` table read for its family names: the reader behind the
// registrar of downloaded and bundled fonts, kept apart from the text
// system so that it can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel_platform_windows::text {

// Every family name of a `name` table (ID 1 or 16, platform 0, or 3 with
// encoding 0 or 1, inside the string storage, not empty), in table order:
// the names the text fields' service knows a registered face by. The
// family a registration answers is `qel_core::fonts::family_name`'s.
std::vector<std::u16string> name_table_families(std::span<const uint8_t> name_table);

}  // namespace qel_platform_windows::text
