// libFuzzer target: the layout engine through the fixture reader. Any text
// the reader accepts is laid out in the fixture viewport and dumped; a
// layout that takes more than a second is a finding, like a crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "qel_layout/html_fixture.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr auto kSlowLayout = std::chrono::seconds(1);
  auto fixture = qel_layout::read_html_fixture(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fixture) return 0;
  const auto start = std::chrono::steady_clock::now();
  qel_layout::lay_out_fixture(*fixture);
  const auto took = std::chrono::steady_clock::now() - start;
  if (took > kSlowLayout) {
    qel_testing::fuzz::finding(
        "layout_fuzzer",
        fmt::format("a layout took {} ms", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
  (void)qel_layout::dump_boxes_json(*fixture);
  return 0;
}
