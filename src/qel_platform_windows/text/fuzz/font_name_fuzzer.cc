// libFuzzer target: what the registrar of downloaded fonts reads from a
// font's bytes: the web font decoded (WOFF and WOFF2 to sfnt), its `name`
// table found, and the family names read from it; the bytes are also read
// as a `name` table themselves. Nothing crashes; the first family name is
// the first of all of them, and none is empty.
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/text/web_font.h"
#include "qel_platform_windows/text/name_table.h"
#include "testing/fuzz/finding.h"

namespace {

void read_names(std::span<const std::uint8_t> table) {
  using qel_testing::fuzz::finding;
  namespace text = qel_platform_windows::text;
  const auto first = text::next_family_name(table);
  const auto all = text::name_table_families(table);
  if (first.has_value() != !all.empty()) finding("font_name_fuzzer", "a first name without the list, or the reverse");
  if (first && *first != all.front()) finding("font_name_fuzzer", "the first name is not the list's first");
  for (const auto& name : all) {
    if (name.empty()) finding("font_name_fuzzer", "an empty family name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  read_names(bytes);
  auto font = os::text::decode_web_font(bytes);
  if (!font) return 0;
  auto name = os::text::read_font_table(*font, 0, os::text::sfnt_tag('n', 'a', 'm', 'e'));
  if (name) read_names(*name);
  return 0;
}
