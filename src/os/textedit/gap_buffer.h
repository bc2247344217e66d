// A gap buffer of UTF-16 units: the text with one hole at the last edit, so
// that typing at one place moves no text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os::textedit {

// Positions passed in and out count text units only, while the three fields split the vector into
// a head, the hole [gap_start_, gap_end_) and a tail. Reads skip the hole by adding its length to
// positions at or after gap_start_. All edits go through replace, which moves the hole, widens it
// over the removed units, grows the vector if the text still does not fit, and fills the hole from
// the front. Nothing checks ranges, so callers must keep start <= end <= size().
class GapBuffer {
 public:
  uint32_t size() const { return static_cast<uint32_t>(buffer_.size() - gap_size()); }
  char16_t at(uint32_t i) const { return i < gap_start_ ? buffer_[i] : buffer_[i + gap_size()]; }

  std::u16string copy(uint32_t start, uint32_t end) const {
    std::u16string out;
    out.reserve(end - start);
    if (start < gap_start_) {
      const uint32_t first = std::min(end, gap_start_);
      out.append(buffer_.data() + start, first - start);
      start = first;
    }
    if (start < end) out.append(buffer_.data() + start + gap_size(), end - start);
    return out;
  }

  // Replaces [start, end) with the text.
  void replace(uint32_t start, uint32_t end, std::u16string_view text) {
    move_gap(start);
    // With "abcde" and [1, 3), the hole now starts after "a", and "bc" vanishes by being counted
    // as hole; no unit is erased.
    gap_end_ += end - start;  // the removed units join the gap
    if (text.size() > gap_size()) grow(text.size());
    std::copy(text.begin(), text.end(), buffer_.begin() + gap_start_);
    gap_start_ += static_cast<uint32_t>(text.size());
  }

 private:
  uint32_t gap_size() const { return gap_end_ - gap_start_; }

  void move_gap(uint32_t at) {
    if (at < gap_start_) {
      const uint32_t n = gap_start_ - at;
      // Source and destination can overlap and the units move up, so the copy has to run from the
      // back.
      std::copy_backward(buffer_.begin() + at, buffer_.begin() + gap_start_, buffer_.begin() + gap_end_);
      gap_start_ -= n;
      gap_end_ -= n;
    } else if (at > gap_start_) {
      const uint32_t n = at - gap_start_;
      std::copy(buffer_.begin() + gap_end_, buffer_.begin() + gap_end_ + n, buffer_.begin() + gap_start_);
      gap_start_ += n;
      gap_end_ += n;
    }
  }

  void grow(size_t needed) {
    const size_t tail = buffer_.size() - gap_end_;
    // The last term guarantees room for the text: 64 units with 100 needed gives max(64, 128, 164)
    // = 164.
    const size_t capacity = std::max<size_t>({64, buffer_.size() * 2, buffer_.size() + needed});
    std::vector<char16_t> next(capacity);
    std::copy(buffer_.begin(), buffer_.begin() + gap_start_, next.begin());
    std::copy(buffer_.end() - static_cast<ptrdiff_t>(tail), buffer_.end(), next.end() - static_cast<ptrdiff_t>(tail));
    gap_end_ = static_cast<uint32_t>(capacity - tail);
    buffer_ = std::move(next);
  }

  std::vector<char16_t> buffer_;
  uint32_t gap_start_ = 0;
  uint32_t gap_end_ = 0;
};

}  // namespace os::textedit
