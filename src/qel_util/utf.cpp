/*
 * Decodes and encodes UTF-8 and UTF-16 in single forward passes that keep no state between calls.
 * The UTF-8 readers share decode(), which takes one sequence and gives a length of at least one
 * even when it fails, so a loop that adds that length moves on and agrees with the others on where
 * each character or bad subpart ends. Each conversion has one body for its strict and lossy forms,
 * chosen by a flag. The offset functions count from the start of the text on each call, so their
 * cost grows with the offset.
 */
#include "qel_util/utf.h"

#include <cstring>

#include <fmt/format.h>

namespace qel_util::utf {
namespace {

// The placeholders are filled in order, length before index. These templates go through
// fmt::runtime, so a mismatch with the arguments shows only when a message is built.
constexpr std::string_view kInvalidSequence = "invalid utf-8 sequence of {} bytes from index {}";
constexpr std::string_view kIncompleteSequence = "incomplete utf-8 byte sequence from index {}";
constexpr std::string_view kUnpairedSurrogate = "unpaired surrogate at index {}";

// The top bit of each byte. ASCII bytes have it clear, and since the mask is the same for each
// byte, byte order does not matter.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether the eight bytes at p are all ASCII.
inline bool ascii8(const uint8_t* p) {
  uint64_t w;
  // Copying avoids an unaligned read, as p can stand at any byte. The caller must have checked
  // that eight bytes remain.
  std::memcpy(&w, p, sizeof w);
  return (w & kHighBits) == 0;
}

enum class Status : uint8_t { Ok, Invalid, Incomplete };

struct Decoded {
  char32_t c;   // the scalar value when Ok
  uint8_t len;  // bytes consumed: the sequence, or the maximal subpart
  Status status;
};

// Decodes the sequence at p (p < end). Well-formed sequences follow table 3-7
// of the Unicode Standard: the second byte's range depends on the first, later
// bytes are 80..BF.
inline Decoded decode(const uint8_t* p, const uint8_t* end) {
  uint8_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1, Status::Ok};
  int need;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t c;
  // C0 and C1 are left out because they could only encode values below 0x80: C1 BF would be 0x7F.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    // E0 9F BF would be 0x7FF, which fits in two bytes, and ED A0 80 would be the surrogate
    // 0xD800. Narrowing the second byte rejects both before any value is built.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    // F0 8F BF BF would be 0xFFFF, which fits in three bytes, and F4 90 80 80 would be 0x110000,
    // past the last code point.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, Status::Invalid};
  }
  for (int i = 1; i <= need; ++i) {
    // This must come before the read of p[i]. The bytes so far were in range, so more input could
    // still complete the sequence.
    if (p + i == end) return {0, static_cast<uint8_t>(i), Status::Incomplete};
    uint8_t b = p[i];
    // The length leaves out the byte that failed, so the caller reads it again as a possible
    // start: C2 41 gives one bad byte, then the letter A.
    if (b < lo || b > hi) return {0, static_cast<uint8_t>(i), Status::Invalid};
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC, six bits a step.
    c = (c << 6) | (b & 0x3F);
    // Only the second byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
  }
  return {c, static_cast<uint8_t>(need + 1), Status::Ok};
}

inline const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// UTF-16 code units of a decoded sequence (invalid input counts as U+FFFD).
inline size_t units_of(const Decoded& d) { return d.status == Status::Ok && d.c >= 0x10000 ? 2 : 1; }

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::expected<void, Utf8Error> validate(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  while (p < end) {
    // The length test must come first, because ascii8 reads eight bytes whatever is left.
    if (end - p >= 8 && ascii8(p)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    Decoded d = decode(p, end);
    if (d.status == Status::Invalid) {
      return std::unexpected(Utf8Error{static_cast<size_t>(p - begin), d.len});
    }
    if (d.status == Status::Incomplete) {
      return std::unexpected(Utf8Error{static_cast<size_t>(p - begin), std::nullopt});
    }
    p += d.len;
  }
  return {};
}

// Converts to UTF-16; with `lossy` false stops at the first invalid subpart
// and returns where.
std::expected<std::u16string, Utf8Error> to_utf16(std::string_view utf8, bool lossy) {
  std::u16string out;
  // Every byte gives at most one code unit (a 4-byte sequence gives two).
  out.resize(utf8.size());
  char16_t* o = out.data();
  const uint8_t* begin = bytes_of(utf8);
  const uint8_t* end = begin + utf8.size();
  const uint8_t* p = begin;
  while (p < end) {
    if (end - p >= 8 && ascii8(p)) {
      for (int i = 0; i < 8; ++i) o[i] = p[i];
      o += 8;
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      *o++ = *p++;
      continue;
    }
    Decoded d = decode(p, end);
    if (d.status != Status::Ok) {
      if (!lossy) {
        std::optional<uint8_t> len;
        // The length stays empty for input that merely ends too early, which is how a caller tells
        // the two failures apart.
        if (d.status == Status::Invalid) len = d.len;
        return std::unexpected(Utf8Error{static_cast<size_t>(p - begin), len});
      }
      *o++ = static_cast<char16_t>(kReplacementCharacter);
    } else if (d.c >= 0x10000) {
      // For U+1D11E, v is 0xD11E. Its upper bits, 0x34, give D834 and its lower ten bits, 0x11E,
      // give DD1E.
      char32_t v = d.c - 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(d.c);
    }
    p += d.len;
  }
  // Drops the unused tail: three bytes of a euro sign reserved three units and filled one.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::expected<std::string, Utf16Error> to_utf8(std::u16string_view utf16, bool lossy) {
  std::string out;
  // Every code unit gives at most three bytes (a pair gives four).
  out.resize(utf16.size() * 3);
  char* o = out.data();
  // Does not check for surrogates itself; the loop below pairs or replaces them before calling it.
  auto put = [&o](char32_t c) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  const size_t n = utf16.size();
  size_t i = 0;
  while (i < n) {
    // Four ASCII code units at a time.
    if (n - i >= 4 && ((utf16[i] | utf16[i + 1] | utf16[i + 2] | utf16[i + 3]) & 0xFF80) == 0) {
      for (int k = 0; k < 4; ++k) o[k] = static_cast<char>(utf16[i + k]);
      o += 4;
      i += 4;
      continue;
    }
    char32_t u = utf16[i];
    // Only a high surrogate directly followed by a low one makes a pair, and the bound is tested
    // before the next unit is read. D834 DD1E gives 0x10000 + 0xD000 + 0x11E, which is 0x1D11E.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      i += 2;
      continue;
    }
    // Paired units were consumed above, so a surrogate that gets here stands alone. Only this one
    // unit is used up; the next is judged afresh.
    if (is_surrogate(u)) {
      if (!lossy) return std::unexpected(Utf16Error{i});
      u = kReplacementCharacter;
    }
    put(u);
    ++i;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_len) return fmt::format(fmt::runtime(kInvalidSequence), *error_len, valid_up_to);
  return fmt::format(fmt::runtime(kIncompleteSequence), valid_up_to);
}

std::string Utf16Error::message() const { return fmt::format(fmt::runtime(kUnpairedSurrogate), index); }

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
  return validate(bytes_of(bytes), bytes_of(bytes) + bytes.size());
}

std::expected<void, Utf8Error> validate_utf8(std::span<const uint8_t> bytes) {
  return validate(bytes.data(), bytes.data() + bytes.size());
}

std::string utf8_lossy(std::string_view bytes) {
  auto valid = validate_utf8(bytes);
  if (valid) return std::string(bytes);
  std::string out(bytes.substr(0, valid.error().valid_up_to));
  const uint8_t* begin = bytes_of(bytes);
  const uint8_t* end = begin + bytes.size();
  // The valid prefix is already copied, so decoding resumes at the first bad byte.
  const uint8_t* p = begin + out.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    Decoded d = decode(p, end);
    if (d.status == Status::Ok) {
      out.append(reinterpret_cast<const char*>(p), d.len);
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    p += d.len;
  }
  return out;
}

std::expected<std::u16string, Utf8Error> utf8_to_utf16(std::string_view utf8) { return to_utf16(utf8, false); }

// Dereferencing needs no check, because to_utf16 returns an error only when lossy is false. The
// same holds for to_utf8 below.
std::u16string utf8_to_utf16_lossy(std::string_view utf8) { return *to_utf16(utf8, true); }

std::expected<std::string, Utf16Error> utf16_to_utf8(std::u16string_view utf16) { return to_utf8(utf16, false); }

std::string utf16_to_utf8_lossy(std::u16string_view utf16) { return *to_utf8(utf16, true); }

size_t utf16_length(std::string_view utf8) {
  const uint8_t* p = bytes_of(utf8);
  const uint8_t* end = p + utf8.size();
  size_t units = 0;
  while (p < end) {
    if (end - p >= 8 && ascii8(p)) {
      p += 8;
      units += 8;
      continue;
    }
    Decoded d = decode(p, end);
    units += units_of(d);
    p += d.len;
  }
  return units;
}

size_t utf16_offset_from_byte(std::string_view utf8, size_t byte_offset) {
  if (byte_offset > utf8.size()) byte_offset = utf8.size();
  const uint8_t* p = bytes_of(utf8);
  const uint8_t* stop = p + byte_offset;
  const uint8_t* end = p + utf8.size();
  size_t units = 0;
  while (p < stop) {
    if (stop - p >= 8 && ascii8(p)) {
      p += 8;
      units += 8;
      continue;
    }
    // Decodes against the end of the text, not stop. Cut at stop, a character that crosses it
    // would look incomplete and be counted as a replacement.
    Decoded d = decode(p, end);
    if (p + d.len > stop) break;
    units += units_of(d);
    p += d.len;
  }
  return units;
}

size_t byte_offset_from_utf16(std::string_view utf8, size_t utf16_offset) {
  const uint8_t* begin = bytes_of(utf8);
  const uint8_t* end = begin + utf8.size();
  const uint8_t* p = begin;
  size_t units = 0;
  while (p < end) {
    // units never exceeds utf16_offset, as the check below breaks first, so the subtraction cannot
    // wrap. A block of eight is skipped only if all eight units fit.
    if (end - p >= 8 && utf16_offset - units >= 8 && ascii8(p)) {
      p += 8;
      units += 8;
      continue;
    }
    Decoded d = decode(p, end);
    size_t w = units_of(d);
    // With two units counted and a pair next, offset 3 stops here, since 2 + 2 passes it; p stays
    // at the start of the pair's character.
    if (units + w > utf16_offset) break;
    units += w;
    p += d.len;
  }
  return static_cast<size_t>(p - begin);
}

void append_utf8(std::string& out, char32_t c) {
  // Replacing first keeps the branches below to scalar values, which need at most four bytes.
  if (is_surrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace qel_util::utf
