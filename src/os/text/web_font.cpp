/*
 * Turns web font bytes into plain font data and copies single tables out of such data. The first
 * four bytes pick the path: WOFF is unpacked here with zlib, WOFF2 goes to a decoder library
 * opened on demand, and other input is copied through unexamined. Both decoders refuse output
 * above kMaxDecodedFontBytes, so a small file cannot ask for unbounded memory. Failures come back
 * as errors, with E_INVALIDARG for bad data and E_FAIL for a decoder that cannot be had.
 */
#include "os/text/web_font.h"

#include <hb.h>
#include <woff2/decode.h>
#include <woff2/output.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "os/utf.h"
#include "qel_util/shared_library.h"

namespace os::text {
namespace {

inline constexpr char16_t kTruncated[] = u"the web font is truncated";
inline constexpr char16_t kBadTable[] = u"a table of the web font lies outside the data";
inline constexpr char16_t kTooLarge[] = u"the decoded web font would be too large";
inline constexpr char16_t kInflate[] = u"a table of the web font does not inflate to its size";
inline constexpr char16_t kWoff2[] = u"the WOFF2 data does not decode";

// The casts come before the shifts: a byte of 0x80 or more shifted left by 24 as an int would
// reach the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v >> 24);
  out[at + 1] = uint8_t(v >> 16);
  out[at + 2] = uint8_t(v >> 8);
  out[at + 3] = uint8_t(v);
}
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}

std::unexpected<Error> fail(const char16_t* why) { return std::unexpected(Error{E_INVALIDARG, why}); }

// https://www.w3.org/TR/WOFF/
HrResult<std::vector<uint8_t>> decode_woff(std::span<const uint8_t> d) {
  constexpr size_t kHeader = 44, kEntry = 20;
  if (d.size() < kHeader) return fail(kTruncated);
  uint32_t flavor = be32(&d[4]);
  uint16_t count = be16(&d[12]);
  if (kHeader + size_t{count} * kEntry > d.size()) return fail(kTruncated);
  struct Table {
    uint32_t tag, offset, length, original, checksum;
  };
  std::vector<Table> tables;
  // 12 bytes of header and 16 per directory record. The sum is 64-bit because up to 65535 tables
  // can each claim almost 4 GiB.
  uint64_t total = 12 + 16ull * count;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = &d[kHeader + i * kEntry];
    Table t{be32(e), be32(e + 4), be32(e + 8), be32(e + 12), be32(e + 16)};
    // Widening the offset keeps the sum from wrapping: 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits
    // and pass. A stored length above the original one is refused, so a table is either stored
    // plain or compressed.
    if (uint64_t{t.offset} + t.length > d.size() || t.length > t.original) return fail(kBadTable);
    // Tables start on 4-byte boundaries, so 5 bytes take (5 + 3) & ~3 = 8. The padding needs no
    // write, as the output starts zeroed.
    total += (uint64_t{t.original} + 3) & ~uint64_t{3};
    tables.push_back(t);
  }
  // Must precede the allocation, since the sizes so far are only the file's claims.
  if (total > kMaxDecodedFontBytes) return fail(kTooLarge);
  std::vector<uint8_t> out(static_cast<size_t>(total), 0);
  put32(out, 0, flavor);
  put16(out, 4, count);
  // Binary search fields, from the largest power of two not above the count: 10 tables give power
  // 8 and log2 3, so 128, 3 and 160 - 128 = 32 are written.
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) {
    power = static_cast<uint16_t>(power * 2);
    ++log2;
  }
  put16(out, 6, static_cast<uint16_t>(power * 16));
  put16(out, 8, log2);
  put16(out, 10, static_cast<uint16_t>(count * 16 - power * 16));
  // Advances by the same rounded sizes that were summed into `total`, which keeps each table's
  // write inside `out`.
  size_t at = 12 + 16 * size_t{count};
  // The directory is sorted by tag in WOFF as in sfnt.
  for (uint16_t i = 0; i < count; ++i) {
    const Table& t = tables[i];
    size_t record = 12 + 16 * size_t{i};
    put32(out, record, t.tag);
    put32(out, record + 4, t.checksum);
    put32(out, record + 8, static_cast<uint32_t>(at));
    put32(out, record + 12, t.original);
    if (t.length == t.original) {
      std::memcpy(out.data() + at, d.data() + t.offset, t.length);
    } else {
      uLongf size = t.original;
      // `size` goes in as the room for this table and comes back as the bytes produced; a shorter
      // result is an error too.
      if (uncompress(out.data() + at, &size, d.data() + t.offset, t.length) != Z_OK || size != t.original) {
        return fail(kInflate);
      }
    }
    at += (size_t{t.original} + 3) & ~size_t{3};
  }
  return out;
}

namespace sl = qel_util::shared_library;

// The WOFF2 decoder (and its common part) is opened by the first WOFF2
// font: a process that loads none maps none of their pages.
// Its functions are C++ ones, bound by their mangled names; the headers'
// declarations give their types.
constexpr char kWoff2Soname[] = "libwoff2dec.so.1.0.2";

struct Woff2Library {
  decltype(&woff2::ComputeWOFF2FinalSize) final_size = nullptr;
  // Spelled out because the library overloads this function, so decltype could not choose one. It
  // must agree with the mangled name bound below.
  bool (*convert)(const uint8_t* data, size_t length, woff2::WOFF2Out* out) = nullptr;
};

const Woff2Library* woff2_library(std::string* error) {
  // Opened once, with concurrent first callers waiting; a failed outcome is kept as well and not
  // retried.
  static const sl::Loaded<Woff2Library> loaded =
      sl::open<Woff2Library>(kWoff2Soname, [](void* handle, sl::Loaded<Woff2Library>& out) {
        // The `m` in these names encodes unsigned long, which is size_t on 64-bit Linux.
        sl::bind_symbol(handle, kWoff2Soname, "_ZN5woff2", "21ComputeWOFF2FinalSizeEPKhm", out.table.final_size,
                        out.error);
        sl::bind_symbol(handle, kWoff2Soname, "_ZN5woff2", "17ConvertWOFF2ToTTFEPKhmPNS_8WOFF2OutE",
                        out.table.convert, out.error);
      });
  return sl::table_of(loaded, error);
}

// The decoder's output: bytes written at the end or at an offset (the
// offset table and checksums are written after the tables), the gap before
// an offset past the end zero-filled, never more than `limit` bytes.
class DecodedFontOut final : public woff2::WOFF2Out {
 public:
  // Keeps a reference, so the vector must outlive this object; it must also start empty, because
  // appending begins at offset 0.
  DecodedFontOut(std::vector<uint8_t>& bytes, size_t limit) : bytes_(bytes), limit_(limit) {}
  bool Write(const void* buf, size_t n) override { return Write(buf, size_, n); }
  bool Write(const void* buf, size_t offset, size_t n) override {
    // Compares by subtraction, as offset + n could wrap. With limit 100 and offset 90, 20 bytes
    // are refused because only 10 remain.
    if (offset > limit_ || n > limit_ - offset) return false;
    if (offset + n > bytes_.size()) bytes_.resize(offset + n);
    if (n > 0) std::memcpy(bytes_.data() + offset, buf, n);
    // Rewriting earlier bytes leaves the end alone: 12 bytes at offset 0 of 1000 keep the size at
    // 1000.
    size_ = std::max(size_, offset + n);
    return true;
  }
  size_t Size() override { return size_; }

 private:
  std::vector<uint8_t>& bytes_;
  size_t limit_;
  size_t size_ = 0;
};

HrResult<std::vector<uint8_t>> decode_woff2(std::span<const uint8_t> d) {
  std::string unavailable;
  const Woff2Library* woff2 = woff2_library(&unavailable);
  if (!woff2) return std::unexpected(Error{E_FAIL, utf16_lossy(unavailable)});
  const size_t size = woff2->final_size(d.data(), d.size());
  if (size == 0) return fail(kWoff2);
  if (size > kMaxDecodedFontBytes) return fail(kTooLarge);
  std::vector<uint8_t> bytes;
  // Only a reservation from the computed size; the writer may go beyond it, up to the general
  // limit.
  bytes.reserve(size);
  DecodedFontOut out(bytes, kMaxDecodedFontBytes);
  if (!woff2->convert(d.data(), d.size(), &out)) return fail(kWoff2);
  bytes.resize(out.Size());
  return bytes;
}

}  // namespace

HrResult<std::vector<uint8_t>> decode_web_font(std::span<const uint8_t> data) {
  if (data.size() >= 4 && std::memcmp(data.data(), "wOFF", 4) == 0) return decode_woff(data);
  if (data.size() >= 4 && std::memcmp(data.data(), "wOF2", 4) == 0) return decode_woff2(data);
  return std::vector<uint8_t>(data.begin(), data.end());
}

// The tag has its first letter in the highest byte ("name" is 0x6E616D65), the reverse of
// make_opentype_tag. A missing table and an empty one both give nullopt.
std::optional<std::vector<uint8_t>> read_font_table(std::span<const uint8_t> font, uint32_t face_index,
                                                    uint32_t tag) {
  // The blob borrows the caller's bytes without copying, so the table is copied out before the
  // references are released.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  std::optional<std::vector<uint8_t>> out;
  if (face_index < hb_face_count(blob)) {
    hb_face_t* face = hb_face_create(blob, face_index);
    hb_blob_t* table = hb_face_reference_table(face, tag);
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(table, &length);
    if (length > 0) out.emplace(bytes, bytes + length);
    hb_blob_destroy(table);
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return out;
}

}  // namespace os::text
