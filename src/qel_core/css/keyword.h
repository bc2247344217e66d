// KeywordSet: a fixed set of keywords, each with a small value, matched
// without searching a table.
//
// A text is decided by its byte length first: the keywords of that length
// sit together, and each is compared as whole machine words (one word for a
// keyword of at most eight bytes, the first and the last eight bytes for a
// longer one, and the bytes between for the rare keyword above sixteen).
// Matching is exact: same bytes, same case, no trimming. The set is built at
// compile time, so a match costs a length test and one or two word compares
// per keyword of the same length, with no copy of the text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace qel_core::css {

inline constexpr size_t kMaxKeywordLength = 32;

// The bytes [0, n) of p, n at most 8, packed little-endian into a word; the
// upper bytes are zero.
constexpr uint64_t pack_word(const char* p, size_t n) {
  if (std::is_constant_evaluated()) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t(uint8_t(p[i])) << (8 * i);
    return w;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

struct KeywordEntry {
  std::string_view text;
  uint8_t value;
};

template <size_t N>
class KeywordSet {
 public:
  consteval explicit KeywordSet(const KeywordEntry (&entries)[N]) {
    static_assert(N < 256, "a keyword set holds fewer than 256 keywords");
    // Counting sort by length, stable, so that equal lengths stay in order.
    std::array<size_t, kMaxKeywordLength + 2> count{};
    for (const auto& e : entries) {
      if (e.text.empty() || e.text.size() > kMaxKeywordLength) throw "keyword length";
      ++count[e.text.size() + 1];
    }
    for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    for (size_t i = 0; i < start_.size(); ++i) start_[i] = uint8_t(count[i]);
    for (const auto& e : entries) {
      size_t slot = count[e.text.size()]++;
      Word& w = words_[slot];
      const size_t n = e.text.size();
      w.head = pack_word(e.text.data(), n < 8 ? n : 8);
      w.tail = n > 8 ? pack_word(e.text.data() + n - 8, 8) : 0;
      w.value = e.value;
      w.text = e.text.data();
    }
  }

  // The value of the keyword equal to text, or nothing.
  std::optional<uint8_t> find(std::string_view text) const {
    const size_t n = text.size();
    if (n == 0 || n > kMaxKeywordLength) return std::nullopt;
    const uint8_t begin = start_[n];
    const uint8_t end = start_[n + 1];
    if (begin == end) return std::nullopt;
    const uint64_t head = pack_word(text.data(), n < 8 ? n : 8);
    const uint64_t tail = n > 8 ? pack_word(text.data() + n - 8, 8) : 0;
    for (uint8_t i = begin; i < end; ++i) {
      const Word& w = words_[i];
      if (w.head != head || w.tail != tail) continue;
      if (n > 16 && std::memcmp(w.text + 8, text.data() + 8, n - 16) != 0) continue;
      return w.value;
    }
    return std::nullopt;
  }

 private:
  struct Word {
    uint64_t head = 0;
    uint64_t tail = 0;
    const char* text = nullptr;
    uint8_t value = 0;
  };
  std::array<Word, N> words_{};
  // Keywords of length n are words_[start_[n], start_[n + 1]).
  std::array<uint8_t, kMaxKeywordLength + 2> start_{};
};

// `constexpr auto kWords = keywords({{"row", 0}, {"column", 1}});`
template <size_t N>
consteval KeywordSet<N> keywords(const KeywordEntry (&entries)[N]) {
  return KeywordSet<N>(entries);
}

}  // namespace qel_core::css
