// SipHash (https://www.aumasson.jp/siphash/siphash.pdf), fed incrementally.
//
// `SipHasher<C, D>` runs C compression rounds per 8-byte word and D
// finalisation rounds; `SipHasher13` is the fast variant used for cache
// keys. Integers are fed in little-endian byte order so that a key does not
// depend on the machine. Nothing is allocated.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qel_util {

template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull) {}

  void write(const void* data, size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    while (size > 0) {
      size_t take = std::min(size, size_t(8) - tail_size_);
      for (size_t i = 0; i < take; ++i) tail_ |= uint64_t(p[i]) << (8 * (tail_size_ + i));
      tail_size_ += take;
      p += take;
      size -= take;
      if (tail_size_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_size_ = 0;
      }
    }
  }
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(uint8_t v) { write(&v, 1); }
  void write_u16(uint16_t v) { write_le(v); }
  void write_u32(uint32_t v) { write_le(v); }
  void write_u64(uint64_t v) { write_le(v); }
  void write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }

  // The hash of everything written; the hasher is not to be fed after.
  uint64_t finish() {
    uint64_t last = tail_ | (uint64_t(length_ & 0xFF) << 56);
    compress(last);
    v2_ ^= 0xFF;
    for (int i = 0; i < D; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  template <class T>
  void write_le(T v) {
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    write(bytes, sizeof(T));
  }

  void compress(uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  size_t tail_size_ = 0;
  uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace qel_util
