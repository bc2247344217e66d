// libFuzzer target: the BMP file of any CF_DIB block. Whatever the bytes,
// nothing crashes; below 36 bytes there is no file; a file is the block
// behind a 14-byte header that names its size and a pixel offset past the
// DIB's header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_platform_windows/clipboard/reading.h"
#include "testing/fuzz/finding.h"

namespace {

std::uint32_t u32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "dib_bmp_fuzzer";
  const std::optional<std::vector<std::uint8_t>> file =
      qel_platform_windows::clipboard::bmp_of_dib(std::span<const std::uint8_t>(data, size));
  if (size < 36) {
    if (file) finding(kName, "a file from a block under 36 bytes");
    return 0;
  }
  if (!file) {
    // A small header, bit count and colour count keep the offset in 32 bits.
    const std::uint32_t bits = std::uint32_t{data[14]} | std::uint32_t{data[15]} << 8;
    if (u32_at(data) <= 1024 && bits <= 32 && u32_at(data + 32) <= (1u << 20)) finding(kName, "no file for a small DIB");
    return 0;
  }
  if (file->size() != size + 14) finding(kName, "the file is not 14 bytes longer");
  if ((*file)[0] != 'B' || (*file)[1] != 'M') finding(kName, "the file does not start with BM");
  if (u32_at(file->data() + 2) != size + 14) finding(kName, "the file names another size");
  if (u32_at(file->data() + 10) < 14 + std::uint64_t{u32_at(data)}) finding(kName, "the pixels start inside the header");
  if (!std::equal(data, data + size, file->begin() + 14)) finding(kName, "the block is not copied whole");
  return 0;
}
