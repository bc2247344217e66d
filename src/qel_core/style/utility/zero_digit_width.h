// The width of one character for `ch` lengths and the character-width
// declarations of utility classes: the width of the digit "0" in a node's
// font, measured by the text engine and kept per font key, so that
// restyling many nodes with the same font costs one measurement.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace qel_core::style::utility {

// The fields of a text run's style that decide the width of "0".
struct ZeroWidthKey {
  uint32_t family_present = 0;
  uint32_t family = 0;     // counted only when a family is set
  float font_size = 0.0f;  // compared by its bits: 0 and -0 differ
  uint32_t run_field = 0;
  uint16_t weight = 400;
  uint8_t slant = 0;
  uint8_t run_byte = 0;

  friend bool operator==(const ZeroWidthKey& a, const ZeroWidthKey& b) {
    return a.family_present == b.family_present && (!a.family_present || a.family == b.family) &&
           std::bit_cast<uint32_t>(a.font_size) == std::bit_cast<uint32_t>(b.font_size) &&
           a.run_field == b.run_field && a.weight == b.weight && a.slant == b.slant &&
           a.run_byte == b.run_byte;
  }
};

struct ZeroWidthKeyHash {
  size_t operator()(const ZeroWidthKey& k) const {
    uint64_t h = k.family_present ? (uint64_t(1) << 32 | k.family) : 0;
    h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<uint32_t>(k.font_size);
    h = h * 0x9E3779B97F4A7C15ull ^ k.run_field;
    h = h * 0x9E3779B97F4A7C15ull ^
        (uint64_t(k.weight) << 16 | uint64_t(k.slant) << 8 | k.run_byte);
    return size_t(h);
  }
};

// At most kLimit entries: the insert that finds the cache full empties it
// first, rather than ageing entries one by one.
class ZeroWidthCache {
 public:
  static constexpr size_t kLimit = 64;
  static constexpr float kUnmeasuredWidth = 8.0f;

  // The cached width, or measure(key) stored and returned. The measurement
  // lays out the one-character text "0" in the key's font.
  template <class Measure>
  float width(const ZeroWidthKey& key, Measure&& measure) {
    if (auto it = widths_.find(key); it != widths_.end()) return it->second;
    float w = measure(key);
    // A width that cannot be measured counts as the default, here too.
    if (!(w > 0)) w = kUnmeasuredWidth;
    if (widths_.size() >= kLimit) widths_.clear();
    widths_.emplace(key, w);
    return w;
  }

  size_t size() const { return widths_.size(); }

 private:
  std::unordered_map<ZeroWidthKey, float, ZeroWidthKeyHash> widths_;
};

}  // namespace qel_core::style::utility
