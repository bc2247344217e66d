#include "os/clipboard/file_list.h"

#include "os/clipboard/clipboard_values.h"

namespace os::clipboard {
namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t u32_at(std::span<const uint8_t> bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

void put_unit(std::vector<uint8_t>& out, char16_t unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

// DROPFILES' fields by offset.
constexpr size_t kListOffsetField = 0;
constexpr size_t kWideField = 16;

}  // namespace

std::vector<uint8_t> encode_file_list(std::span<const std::u16string> paths) {
  std::vector<uint8_t> out;
  size_t units = 1;
  for (const std::u16string& p : paths) units += p.size() + 1;
  out.reserve(kDropFilesHeaderSize + units * 2);
  put_u32(out, kDropFilesHeaderSize);
  put_u32(out, 0);  // point x
  put_u32(out, 0);  // point y
  put_u32(out, 0);  // not in the non-client area
  put_u32(out, 1);  // wide
  for (const std::u16string& p : paths) {
    // A path holds no NUL: a NUL inside one would end it early for every
    // reader, so the path is cut there; an empty path would end the list
    // and is left out.
    if (p.empty() || p.front() == 0) continue;
    for (char16_t unit : p) {
      if (unit == 0) break;
      put_unit(out, unit);
    }
    put_unit(out, 0);
  }
  put_unit(out, 0);
  return out;
}

std::vector<std::u16string> decode_file_list(std::span<const uint8_t> block) {
  std::vector<std::u16string> paths;
  if (block.size() < kDropFilesHeaderSize) return paths;
  const uint32_t offset = u32_at(block, kListOffsetField);
  if (offset < kDropFilesHeaderSize || offset > block.size()) return paths;
  if (u32_at(block, kWideField) == 0) return paths;
  const std::span<const uint8_t> list = block.subspan(offset);
  std::u16string path;
  for (size_t at = 0; at + 1 < list.size(); at += 2) {
    const auto unit = static_cast<char16_t>(list[at] | (list[at + 1] << 8));
    if (unit != 0) {
      path.push_back(unit);
      continue;
    }
    if (path.empty()) break;
    paths.push_back(std::move(path));
    path.clear();
  }
  return paths;
}

}  // namespace os::clipboard
