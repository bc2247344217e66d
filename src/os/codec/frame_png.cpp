// The frame PNG writer: one zlib stream of deflate blocks with dynamic
// codes, whose matches come from the shapes a UI frame is made of instead
// of a general match search. Each row is written unfiltered (filter byte
// 0); a row equal to the one above is one match of the whole row at the
// row's distance (a one-colour row: its first pixel from above, then a
// run); in other rows each pixel starts the longest of four matches (the
// pixel before it, the pixel above it, the last start of its colour and of
// its pair with the next pixel, in this row or the one above), or is
// written as four literals. Comparing whole pixels is several times cheaper
// than the byte hashing of zlib's fastest level; the example applications'
// frames, text included, come out smaller than that level writes them,
// noise-like pixels larger (zlib also matches three bytes inside pixels).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/codec/codec.h"
#include "os/codec/formats.h"
#include "os/codec/frame_png.h"
#include "os/draw/bitmap.h"
#include "qel_util/bands.h"

namespace os::codec {
namespace {

// RFC 1951, 3.2.5: the base lengths and distances of the codes and their
// extra bits.
constexpr std::array<uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase{1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                 33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;

constexpr uint32_t reversed(uint32_t code, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; ++i) out |= ((code >> i) & 1u) << (bits - 1 - i);
  return out;
}

constexpr uint8_t length_symbol_of(uint32_t length) {
  uint8_t i = 0;
  while (i + 1u < kLengthBase.size() && kLengthBase[i + 1] <= length) ++i;
  return i;
}
constexpr uint8_t distance_code_of(uint32_t distance) {
  uint8_t i = 0;
  while (i + 1u < kDistanceBase.size() && kDistanceBase[i + 1] <= distance) ++i;
  return i;
}

// A length's symbol index (0..28) for lengths 3..258; a distance's code for
// distances 1..256, and by (distance - 1) >> 7 above.
struct CodeTables {
  std::array<uint8_t, kMaxMatch + 1> length_symbol{};
  std::array<uint8_t, 257> near_distance{};
  std::array<uint8_t, 256> far_distance{};
  constexpr CodeTables() {
    for (uint32_t len = 3; len <= kMaxMatch; ++len) length_symbol[len] = length_symbol_of(len);
    for (uint32_t d = 1; d <= 256; ++d) near_distance[d] = distance_code_of(d);
    for (uint32_t k = 0; k < 256; ++k) far_distance[k] = distance_code_of((k << 7) + 1);
  }
  uint8_t distance_code(uint32_t distance) const {
    return distance <= 256 ? near_distance[distance] : far_distance[(distance - 1) >> 7];
  }
};
constexpr CodeTables kTables;

constexpr size_t kLiteralCodes = 286;  // 0..255, the end 256, lengths 257..285
constexpr size_t kDistanceCodes = 30;
constexpr size_t kLengthCodes = 19;    // the code lengths' own alphabet
constexpr uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Huffman code lengths of at most `limit` bits for the counts (a symbol
// with count 0 gets none). Counts are halved until the tree fits. A lone
// symbol is given a partner, so that every code is complete.
void code_lengths(const uint32_t* counts, size_t n, int limit, uint8_t* lengths) {
  std::vector<uint32_t> weight(counts, counts + n);
  std::vector<uint32_t> used;
  for (size_t i = 0; i < n; ++i) {
    if (weight[i] != 0) used.push_back(static_cast<uint32_t>(i));
  }
  std::fill(lengths, lengths + n, 0);
  if (used.size() < 2) {
    const uint32_t one = used.empty() ? 0 : used[0];
    lengths[one] = 1;
    lengths[one == 0 ? 1 : 0] = 1;
    return;
  }
  struct Item {
    uint64_t weight;
    int32_t parent;
  };
  for (;;) {
    // Leaves by weight, then the two-queue merge: internal nodes come out
    // in order of weight, so the smallest two are always at a queue's front.
    std::sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) {
      return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
    });
    const size_t leaves = used.size();
    std::vector<Item> items(2 * leaves - 1);
    for (size_t i = 0; i < leaves; ++i) items[i] = {weight[used[i]], -1};
    size_t leaf = 0, inner = leaves, made = leaves;
    auto take = [&]() {
      if (leaf < leaves && (inner >= made || items[leaf].weight <= items[inner].weight)) return leaf++;
      return inner++;
    };
    while (made < items.size()) {
      const size_t a = take(), b = take();
      items[made] = {items[a].weight + items[b].weight, -1};
      items[a].parent = items[b].parent = static_cast<int32_t>(made);
      ++made;
    }
    std::vector<uint8_t> depth(items.size(), 0);
    int deepest = 0;
    for (size_t i = items.size() - 1; i-- > 0;) {
      depth[i] = static_cast<uint8_t>(depth[items[i].parent] + 1);
      deepest = std::max<int>(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < leaves; ++i) lengths[used[i]] = depth[i];
      return;
    }
    for (uint32_t s : used) weight[s] = (weight[s] + 1) / 2;
  }
}

// Canonical codes for the lengths (RFC 1951, 3.2.2), bit-reversed for a
// stream written from the low bit up.
void canonical_codes(const uint8_t* lengths, size_t n, uint16_t* codes) {
  uint32_t count[16] = {};
  for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (size_t i = 0; i < n; ++i) {
    codes[i] = lengths[i] == 0 ? 0 : static_cast<uint16_t>(reversed(next[lengths[i]]++, lengths[i]));
  }
}

// The bit stream, written from the low bit up into room made ahead: a
// block's bits are bounded before they are written (`reserve`), so each
// value goes into a 64-bit accumulator whose full low half is stored as
// four bytes, without growing the vector for each one.
class DeflateBits {
 public:
  explicit DeflateBits(std::vector<uint8_t>& out) : out_(out) {}

  // Room for at least `bits` more bits.
  void reserve(size_t bits) {
    const size_t need = at_ + (bits + count_) / 8 + 8;
    if (out_.size() < need) out_.resize(std::max(need, out_.size() + out_.size() / 2));
  }
  // `bits` (at most 32) bits of `value`, which holds no higher ones.
  void put(uint32_t value, int bits) {
    acc_ |= static_cast<uint64_t>(value) << count_;
    count_ += bits;
    if (count_ >= 32) {
      const uint32_t low = static_cast<uint32_t>(acc_);
      const uint8_t bytes[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24)};
      std::memcpy(out_.data() + at_, bytes, 4);
      at_ += 4;
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  // The last byte's spare bits; the vector ends with the stream.
  void flush() {
    while (count_ > 0) {
      out_[at_++] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    out_.resize(at_);
  }
  // Whole bytes after a flush.
  void append(std::initializer_list<uint8_t> bytes) {
    out_.insert(out_.end(), bytes);
    at_ = out_.size();
  }

 private:
  std::vector<uint8_t>& out_;
  size_t at_ = out_.size();  // where the next stored byte goes
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The rows' literals and matches, gathered for one block with codes made
// for them, then written when the block is full or the image ends.
class Deflater {
 public:
  explicit Deflater(std::vector<uint8_t>& out) : bits_(out) { tokens_.reserve(kBlockTokens); }

  void literal(uint8_t byte) {
    tokens_.push_back(byte);
    if (tokens_.size() >= kBlockTokens) write_block(false);
  }
  void literals(uint32_t pixel) {
    for (int i = 0; i < 4; ++i) literal(static_cast<uint8_t>(pixel >> (8 * i)));
  }
  // `length` bytes (3 or more) from `distance` back (1 to 32768), in pieces
  // of at most 258 that leave no piece shorter than 3.
  void match(uint32_t length, uint32_t distance) {
    while (length > 0) {
      uint32_t piece = length > kMaxMatch ? kMaxMatch : length;
      if (length - piece != 0 && length - piece < 3) piece = length - 3;
      tokens_.push_back(kMatch | (piece << 15) | (distance - 1));
      if (tokens_.size() >= kBlockTokens) write_block(false);
      length -= piece;
    }
  }
  void finish() {
    write_block(true);
    bits_.flush();
  }
  // Ends this part of the stream on a byte boundary without ending the
  // stream (an empty stored block, not the last), so that the next part's
  // blocks can follow its bytes.
  void finish_open() {
    if (!tokens_.empty()) write_block(false);
    bits_.reserve(3);
    bits_.put(0, 3);  // not the last block, stored
    bits_.flush();
    bits_.append({0x00, 0x00, 0xFF, 0xFF});  // its length, 0, and the length's complement
  }

 private:
  static constexpr uint32_t kMatch = 0x8000'0000u;
  static constexpr size_t kBlockTokens = 1 << 16;

  void write_block(bool last) {
    uint32_t literal_counts[kLiteralCodes] = {};
    uint32_t distance_counts[kDistanceCodes] = {};
    for (uint32_t t : tokens_) {
      if (t & kMatch) {
        ++literal_counts[257 + kTables.length_symbol[(t >> 15) & 0x1FF]];
        ++distance_counts[kTables.distance_code((t & 0x7FFF) + 1)];
      } else {
        ++literal_counts[t];
      }
    }
    literal_counts[256] = 1;
    uint8_t lengths[kLiteralCodes + kDistanceCodes];
    uint8_t* literal_lengths = lengths;
    uint8_t* distance_lengths = lengths + kLiteralCodes;
    code_lengths(literal_counts, kLiteralCodes, 15, literal_lengths);
    code_lengths(distance_counts, kDistanceCodes, 15, distance_lengths);
    size_t literal_used = kLiteralCodes;
    while (literal_used > 257 && literal_lengths[literal_used - 1] == 0) --literal_used;
    size_t distance_used = kDistanceCodes;
    while (distance_used > 1 && distance_lengths[distance_used - 1] == 0) --distance_used;
    // Both lists of lengths, run-length coded as one sequence.
    uint8_t sequence[kLiteralCodes + kDistanceCodes];
    std::memcpy(sequence, literal_lengths, literal_used);
    std::memcpy(sequence + literal_used, distance_lengths, distance_used);
    const size_t total = literal_used + distance_used;
    struct Step {
      uint8_t symbol, extra;
    };
    std::vector<Step> steps;
    uint32_t step_counts[kLengthCodes] = {};
    auto step = [&](uint8_t symbol, uint8_t extra) {
      steps.push_back({symbol, extra});
      ++step_counts[symbol];
    };
    for (size_t i = 0; i < total;) {
      const uint8_t v = sequence[i];
      size_t n = 1;
      while (i + n < total && sequence[i + n] == v) ++n;
      i += n;
      if (v == 0) {
        while (n >= 11) {
          const size_t take = std::min<size_t>(n, 138);
          step(18, static_cast<uint8_t>(take - 11));
          n -= take;
        }
        if (n >= 3) {
          step(17, static_cast<uint8_t>(n - 3));
          n = 0;
        }
      } else {
        step(v, 0);
        --n;
        while (n >= 3) {
          const size_t take = std::min<size_t>(n, 6);
          step(16, static_cast<uint8_t>(take - 3));
          n -= take;
        }
      }
      for (; n > 0; --n) step(v, 0);
    }
    uint8_t step_lengths[kLengthCodes];
    code_lengths(step_counts, kLengthCodes, 7, step_lengths);
    uint16_t step_codes[kLengthCodes];
    canonical_codes(step_lengths, kLengthCodes, step_codes);
    size_t order_used = kLengthCodes;
    while (order_used > 4 && step_lengths[kLengthOrder[order_used - 1]] == 0) --order_used;

    // The header, the code lengths and at most 48 bits a token (a length's
    // code and extra bits, a distance's code and extra bits).
    bits_.reserve(17 + 3 * kLengthCodes + steps.size() * 14 + (tokens_.size() + 1) * 48);
    bits_.put(last ? 1 : 0, 1);
    bits_.put(2, 2);  // dynamic codes
    bits_.put(static_cast<uint32_t>(literal_used - 257), 5);
    bits_.put(static_cast<uint32_t>(distance_used - 1), 5);
    bits_.put(static_cast<uint32_t>(order_used - 4), 4);
    for (size_t i = 0; i < order_used; ++i) bits_.put(step_lengths[kLengthOrder[i]], 3);
    static constexpr uint8_t kStepExtra[3] = {2, 3, 7};
    for (const Step& s : steps) {
      bits_.put(step_codes[s.symbol], step_lengths[s.symbol]);
      if (s.symbol >= 16) bits_.put(s.extra, kStepExtra[s.symbol - 16]);
    }

    uint16_t literal_codes[kLiteralCodes];
    uint16_t distance_codes[kDistanceCodes];
    canonical_codes(literal_lengths, kLiteralCodes, literal_codes);
    canonical_codes(distance_lengths, kDistanceCodes, distance_codes);
    // A match is two values: its length's code with the extra bits above
    // it, and its distance's. A frame's matches come in long runs of the
    // same one (each repeated row is a row's length in pieces of 258 at the
    // row's distance), so the last match's values are kept.
    uint32_t last_match = 0, length_bits = 0, distance_bits = 0;
    int length_count = 0, distance_count = 0;
    for (uint32_t t : tokens_) {
      if (!(t & kMatch)) {
        bits_.put(literal_codes[t], literal_lengths[t]);
        continue;
      }
      if (t != last_match) {
        last_match = t;
        const uint32_t length = (t >> 15) & 0x1FF;
        const uint32_t distance = (t & 0x7FFF) + 1;
        const uint8_t s = kTables.length_symbol[length];
        length_count = literal_lengths[257 + s];
        length_bits = literal_codes[257 + s] | (length - kLengthBase[s]) << length_count;
        length_count += kLengthExtra[s];
        const uint8_t d = kTables.distance_code(distance);
        distance_count = distance_lengths[d];
        distance_bits = distance_codes[d] | (distance - kDistanceBase[d]) << distance_count;
        distance_count += kDistanceExtra[d];
      }
      bits_.put(length_bits, length_count);
      bits_.put(distance_bits, distance_count);
    }
    bits_.put(literal_codes[256], literal_lengths[256]);
    tokens_.clear();
  }

  DeflateBits bits_;
  std::vector<uint32_t> tokens_;
};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Closes the chunk whose length field starts at `start`.
void end_chunk(std::vector<uint8_t>& out, size_t start) {
  const size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  put_u32(out, static_cast<uint32_t>(crc32(0, out.data() + start + 4, static_cast<uInt>(length + 4))));
}

size_t begin_chunk(std::vector<uint8_t>& out, const char (&type)[5]) {
  const size_t start = out.size();
  put_u32(out, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

// The frame's rows with straight alpha, one at a time. Rows read through
// a reader, and premultiplied rows made straight, go into two rows used in
// turn, so a row and the one read before it can be compared without a copy
// of the whole frame.
class StraightRows {
 public:
  StraightRows(const FrameRows& frame, const FrameView* view) : frame_(frame), view_(view) {
    if (view == nullptr || frame.format == PixelFormat::bgra_premultiplied) {
      rows_.resize(static_cast<size_t>(frame.width) * 8);
    }
  }
  // Row y's bytes, valid until two more rows are asked for.
  const uint8_t* row(uint32_t y) {
    const uint8_t* in = view_ != nullptr ? view_->pixels.data() + static_cast<size_t>(y) * view_->stride : nullptr;
    if (rows_.empty()) return in;
    uint8_t* out = rows_.data() + static_cast<size_t>(next_ ^= 1) * frame_.width * 4;
    if (in == nullptr) {
      frame_.read_row(frame_.context, y, out);
      in = out;
    }
    if (frame_.format != PixelFormat::bgra_premultiplied) return in;
    // An opaque pixel is the same straight ((c * 255 + 127) / 255 is c),
    // and a composed window is opaque almost everywhere: its opaque
    // stretches are copied, or the row is taken as it is, and only the
    // other pixels are divided.
    uint32_t x = opaque_run(in, 0);
    if (x == frame_.width) return in;
    if (in != out) std::memcpy(out, in, static_cast<size_t>(x) * 4);
    // In place when the row was read into `out`: a pixel's alpha is read
    // before its channels are written.
    while (x < frame_.width) {
      const uint8_t a = in[x * 4 + 3];
      for (int c = 0; c < 3; ++c) out[x * 4 + c] = unpremultiply(in[x * 4 + c], a);
      out[x * 4 + 3] = a;
      const uint32_t end = opaque_run(in, ++x);
      if (in != out) std::memcpy(out + static_cast<size_t>(x) * 4, in + static_cast<size_t>(x) * 4,
                                 static_cast<size_t>(end - x) * 4);
      x = end;
    }
    return out;
  }

 private:
  // The first pixel from x on whose alpha is not 255 (the width when none).
  uint32_t opaque_run(const uint8_t* in, uint32_t x) const {
    const uint32_t w = frame_.width;
#if defined(__SSE2__)
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; x + 4 <= w; x += 4) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(x) * 4));
      // Bits 3, 7, 11 and 15: the four alpha bytes.
      const auto opaque = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, all))) & 0x8888u;
      if (opaque != 0x8888u) return x + static_cast<uint32_t>(std::countr_one(opaque | 0x7777u)) / 4;
    }
#endif
    while (x < w && in[static_cast<size_t>(x) * 4 + 3] == 255) ++x;
    return x;
  }

  const FrameRows& frame_;
  const FrameView* view_;
  std::vector<uint8_t> rows_;
  uint32_t next_ = 1;  // the row last written into
};

// A BGRA pixel (blue in its low byte) as RGBA, the byte order the file
// holds.
constexpr uint32_t rgba_of(uint32_t bgra) {
  return (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
}

// How many pixels from `a` on equal those from `b`, at most `limit` (the
// two may overlap), four compared at a time.
uint32_t equal_run(const uint32_t* a, const uint32_t* b, uint32_t limit) {
  uint32_t n = 0;
#if defined(__SSE2__)
  for (; n + 4 <= limit; n += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
    const auto equal = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y))));
    if (equal != 0xFu) return n + static_cast<uint32_t>(std::countr_one(equal));
  }
#endif
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The zlib check sum (RFC 1950's Adler-32) of `n` more bytes after `adler`,
// sixteen bytes a step: per step the byte sum goes into the low half and
// the bytes weighted 16 down to 1, plus 16 times the low half before the
// step, into the high half. Blocks of at most 5552 bytes keep the high
// half's true sum below 2^32 (what zlib's own loop relies on), so the sums
// wrapped to 32 bits are exact before they are reduced.
//
// With `bgra`, the bytes are whole pixels in BGRA order and the sum is the
// one of the same pixels in RGBA order: a byte's weight is the one of its
// place in the RGBA pixel (a sum of bytes does not depend on their order).
uint32_t adler32_of(uint32_t adler, const uint8_t* p, size_t n, bool bgra = false) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kBlock = 5552;  // a multiple of 16
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_weights =
      bgra ? _mm_setr_epi16(14, 15, 16, 13, 10, 11, 12, 9) : _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i last_weights = bgra ? _mm_setr_epi16(6, 7, 8, 5, 2, 3, 4, 1) : _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  const auto sum_lanes = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  };
  while (n >= 16) {
    const size_t steps = std::min(n, kBlock) / 16;
    n -= steps * 16;
    __m128i sums = zero, sums_before = zero, weighted = zero;
    for (size_t i = 0; i < steps; ++i, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sums_before = _mm_add_epi32(sums_before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), first_weights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), last_weights));
    }
    b += a * 16 * static_cast<uint32_t>(steps) + 16 * sum_lanes(sums_before) + sum_lanes(weighted);
    a += sum_lanes(sums);
    a %= kBase;
    b %= kBase;
  }
#endif
  // In RGBA order a pixel's bytes are its third, second, first and fourth.
  static constexpr uint8_t kInOrder[2][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}};
  const uint8_t* order = kInOrder[bgra ? 1 : 0];
  while (n > 0) {
    const size_t block = std::min(n, kBlock);
    n -= block;
    for (const uint8_t* end = p + block; p < end; p += bgra ? 4 : 1) {
      for (int i = 0; i < (bgra ? 4 : 1); ++i) {
        a += p[order[i]];
        b += a;
      }
    }
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

// Where a colour (or a pair of pixels, by a hash of both) last started a
// literal or a match: its row and pixel. A colour's slot often points into
// the middle of its last run; the pair with the pixel after it finds the
// start of a repeated shape there.
struct ColourSeen {
  uint32_t colour = 0;
  uint32_t row = 0xFFFF'FFFFu;
  uint32_t x = 0;
};
constexpr uint32_t kColourSlots = 1024;

uint32_t colour_slot(uint32_t colour) { return (colour * 0x9E3779B1u) >> 22; }

// Rows [first, end) of the frame as deflate blocks appended to `out`, and
// their check sum begun from 1 (as if they were the whole stream). Rows
// after the frame's first take the row above them as the one before, as
// when the rows above were written in the same pass: a band's matches may
// reach back into them, which the stream holds ahead of it. With `last`
// the blocks end the stream; otherwise they end on a byte boundary so that
// the next band's bytes can follow.
uLong deflate_rows(const FrameRows& frame, const FrameView* view, uint32_t first, uint32_t end, bool last,
                   std::vector<uint8_t>& out) {
  const uint32_t w = frame.width;
  const uint32_t row_bytes = 1 + 4 * w;  // the filter byte, then the pixels
  const size_t source_bytes = static_cast<size_t>(w) * 4;
  std::vector<uint32_t> rows(static_cast<size_t>(w) * 2);
  uint32_t* above = rows.data();
  uint32_t* row = rows.data() + w;
  std::vector<ColourSeen> seen(kColourSlots);
  std::vector<ColourSeen> pairs(kColourSlots);
  uLong adler = adler32(0, nullptr, 0);
  uLong row_adler = 0;
  // The last row written pixel by pixel (the rows after it up to this one
  // repeat it), and whether it is one colour.
  uint32_t last_written = 0;
  bool last_flat = false;
  Deflater deflater(out);
  const bool above_in_window = row_bytes <= kWindow;
  const uint8_t filter = 0;
  StraightRows straight(frame, view);
  const uint8_t* previous = nullptr;
  const bool premultiplied_view = view != nullptr && frame.format == PixelFormat::bgra_premultiplied;
  const bool bgra = frame.format != PixelFormat::rgba_straight;
  if (first > 0) {
    // The row above the band, as the rows before it leave the state: the
    // last row written pixel by pixel, and its check sum.
    previous = straight.row(first - 1);
    std::memcpy(row, previous, source_bytes);
    row_adler = adler32_of(adler32_of(1, &filter, 1), previous, source_bytes, bgra);
    last_written = first - 1;
    last_flat = w == 1 || equal_run(row + 1, row, w - 1) == w - 1;
  }
  for (uint32_t y = first; y < end; ++y) {
    // A row the reader knows repeats the one above is taken as those bytes,
    // and so is a premultiplied row of the same bytes as the one above
    // (made straight, it would be the same again).
    const bool repeats =
        y > 0 && ((frame.row_repeats != nullptr && frame.row_repeats(frame.context, y)) ||
                  (premultiplied_view && std::memcmp(view->pixels.data() + static_cast<size_t>(y) * view->stride,
                                                     view->pixels.data() + static_cast<size_t>(y - 1) * view->stride,
                                                     source_bytes) == 0));
    const uint8_t* source = repeats ? previous : straight.row(y);
    const uint8_t* source_above = std::exchange(previous, source);
    const bool has_above = y > 0 && above_in_window;
    if (repeats || (y > 0 && std::memcmp(source, source_above, source_bytes) == 0)) {
      // The same bytes as the row above: its pixels and its check sum.
      adler = adler32_combine(adler, row_adler, row_bytes);
      if (has_above && !last_flat) {
        deflater.match(row_bytes, row_bytes);
        continue;
      }
      // One colour: its first pixel from above and a run (a short distance
      // codes in fewer bits than the row's); or a row past the window's
      // reach, written as it would be alone.
      deflater.literal(filter);
      if (has_above) {
        deflater.match(4, row_bytes);
      } else {
        deflater.literals(bgra ? rgba_of(row[0]) : row[0]);
      }
      if (w > 1) deflater.match(4 * (w - 1), 4);
      continue;
    }
    // The pixels are matched as they come (a match is the same whatever
    // the byte order); literals, check sums and hashes take them as RGBA.
    std::swap(row, above);
    std::memcpy(row, source, source_bytes);
    row_adler = adler32_of(adler32_of(1, &filter, 1), reinterpret_cast<const uint8_t*>(row), source_bytes, bgra);
    adler = adler32_combine(adler, row_adler, row_bytes);
    deflater.literal(filter);
    last_flat = w == 1 || equal_run(row + 1, row, w - 1) == w - 1;
    // The row above holds the pixels of the last row written this way.
    const uint32_t above_id = last_written;
    last_written = y;
    uint32_t x = 0;
    while (x < w) {
      const uint32_t left = w - x;
      uint32_t best = 0, distance = 0;
      if (x > 0) {
        best = equal_run(row + x, row + x - 1, left);
        distance = 4;
      }
      if (has_above && best < left) {
        const uint32_t n = equal_run(row + x, above + x, left);
        if (n > best) best = n, distance = row_bytes;
      }
      // A start of this colour, or of this pair of pixels, in this row
      // (before x) or the row above, within the window.
      auto try_seen = [&](const ColourSeen& slot, uint32_t key) {
        if (best >= left || slot.colour != key || slot.row == 0xFFFF'FFFFu) return;
        const bool same_row = slot.row == y;
        if (!((same_row && slot.x + 1 < x) || (!same_row && has_above && slot.row == above_id))) return;
        const uint32_t* from = same_row ? row + slot.x : above + slot.x;
        const uint32_t limit = same_row ? left : std::min(left, w - slot.x);
        const uint32_t back = same_row ? 4 * (x - slot.x) : row_bytes - 4 * slot.x + 4 * x;
        if (back > kWindow) return;
        const uint32_t n = equal_run(row + x, from, limit);
        if (n > best) best = n, distance = back;
      };
      const uint32_t colour = row[x];
      ColourSeen& slot = seen[colour_slot(colour)];
      try_seen(slot, colour);
      ColourSeen* pair = nullptr;
      uint32_t pair_key = 0;
      if (left > 1) {
        pair_key = colour * 0x9E3779B1u ^ row[x + 1];
        pair = &pairs[colour_slot(pair_key)];
        if (best < 2) try_seen(*pair, pair_key);
      }
      slot = ColourSeen{colour, y, x};
      if (pair != nullptr) *pair = ColourSeen{pair_key, y, x};
      if (best == 0) {
        deflater.literals(bgra ? rgba_of(colour) : colour);
        ++x;
      } else {
        deflater.match(4 * best, distance);
        x += best;
      }
    }
  }
  if (last) {
    deflater.finish();
  } else {
    deflater.finish_open();
  }
  return adler;
}

// Frames of at least this many pixels are written in `kBands` bands of
// rows at once (qel_util::bands), each band its own blocks; smaller ones
// in one pass. The count is fixed, so a frame's bytes never depend on how
// many threads wrote it.
constexpr uint64_t kBandedPixels = uint64_t{1} << 19;
constexpr unsigned kBands = 4;
constexpr uint32_t kBandRows = 16;  // the fewest rows a band gets

// The zlib stream's deflate blocks and check sum.
void deflate_frame(const FrameRows& frame, const FrameView* view, std::vector<uint8_t>& out) {
  const uint64_t pixels = uint64_t{frame.width} * frame.height;
  const unsigned bands = pixels < kBandedPixels ? 1u : std::min<unsigned>(kBands, frame.height / kBandRows);
  const size_t row_bytes = 1 + size_t{4} * frame.width;
  if (bands <= 1) {
    put_u32(out, static_cast<uint32_t>(deflate_rows(frame, view, 0, frame.height, true, out)));
    return;
  }
  const auto first_row = [&](unsigned band) {
    return static_cast<uint32_t>(uint64_t{frame.height} * band / bands);
  };
  std::array<std::vector<uint8_t>, kBands> parts;
  std::array<uLong, kBands> sums{};
  qel_util::bands::run(bands, [&](unsigned band) {
    const bool last = band + 1 == bands;
    sums[band] = deflate_rows(frame, view, first_row(band), last ? frame.height : first_row(band + 1), last,
                              parts[band]);
  });
  uLong adler = adler32(0, nullptr, 0);
  for (unsigned band = 0; band < bands; ++band) {
    out.insert(out.end(), parts[band].begin(), parts[band].end());
    const uint32_t rows = (band + 1 == bands ? frame.height : first_row(band + 1)) - first_row(band);
    adler = adler32_combine(adler, sums[band], static_cast<z_off_t>(rows * row_bytes));
  }
  put_u32(out, static_cast<uint32_t>(adler));
}

}  // namespace

namespace {

std::vector<uint8_t> write_frame_png(const FrameRows& frame, const FrameView* view) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  // Room for a frame of flat areas; a busier frame grows the vector.
  out.reserve(64 * 1024);
  size_t chunk = begin_chunk(out, "IHDR");
  put_u32(out, frame.width);
  put_u32(out, frame.height);
  const uint8_t header[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter choice, not interlaced
  out.insert(out.end(), header, header + 5);
  end_chunk(out, chunk);
  chunk = begin_chunk(out, "IDAT");
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // the fastest level; the check bits make 0x7801 a multiple of 31
  deflate_frame(frame, view, out);
  end_chunk(out, chunk);
  end_chunk(out, begin_chunk(out, "IEND"));
  return out;
}

}  // namespace

HrResult<std::vector<uint8_t>> encode_frame_png(const FrameView& frame) {
  // Premultiplied rows are made straight as they are written.
  FrameView checked = frame;
  if (checked.format == PixelFormat::bgra_premultiplied) checked.format = PixelFormat::bgra_straight;
  if (auto refused = detail::refuse_encode(checked)) return std::unexpected(*refused);
  return write_frame_png(FrameRows{frame.width, frame.height, frame.format}, &frame);
}

HrResult<std::vector<uint8_t>> encode_frame_png(const FrameRows& frame) {
  if (auto code = os::testing::take_fault(kFaultEncodePng, "")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (frame.width == 0 || frame.height == 0 || frame.read_row == nullptr) return hr_error(E_INVALIDARG);
  return write_frame_png(frame, nullptr);
}

HrResult<std::vector<uint8_t>> encode_packed_frame_png(const draw::PixelBuffer& buffer, PixelFormat format) {
  if (!buffer.packed()) return hr_error(E_INVALIDARG);
  const auto read = [](const void* b, uint32_t y, uint8_t* out) {
    static_cast<const draw::PixelBuffer*>(b)->read_row(y, out);
  };
  const auto repeats = [](const void* b, uint32_t y) {
    return static_cast<const draw::PixelBuffer*>(b)->packed_row_repeats(y);
  };
  return encode_frame_png(FrameRows{buffer.width(), buffer.height(), format, read, &buffer, repeats});
}

}  // namespace os::codec
