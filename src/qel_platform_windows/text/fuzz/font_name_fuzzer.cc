// libFuzzer target: what the registrar of downloaded fonts reads from a
// font's bytes: the family name (WOFF and WOFF2 unwrapped, the font's
// directory and its head and name tables read), and the bytes read as a
// `name` table themselves for the names the text fields know. Nothing
// crashes; a refusal is one of the fixed messages; no field name is empty.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "qel_core/fonts/fonts.h"
#include "qel_platform_windows/text/name_table.h"
#include "testing/fuzz/finding.h"

namespace {

using qel_testing::fuzz::finding;

bool is_known_refusal(std::string_view message) {
  namespace fonts = qel_core::fonts;
  for (std::string_view fixed : {fonts::kNotAFont, fonts::kDoesNotDecompress, fonts::kNoFamilyName,
                                 fonts::kDecoderDidNotLoad, std::string_view("the WOFF font's table")}) {
    if (message.starts_with(fixed)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const auto& name : qel_platform_windows::text::name_table_families(bytes)) {
    if (name.empty()) finding("font_name_fuzzer", "an empty family name");
  }
  auto family = qel_core::fonts::family_name(bytes);
  if (!family && !is_known_refusal(family.error())) finding("font_name_fuzzer", "a refusal without its fixed text");
  return 0;
}
