// The characters that copying a range of a `StyledText` visits, one by one,
// with the run that styles each and what it copies as: what the copied
// text (`range_text`) and the copy of a selection as HTML are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/text/text_runs.h"

namespace qel_core::text {

// One character that copying a range visits: its UTF-16 offset in the
// block, the run that styles it (none when the block has no runs; the last
// run past the runs' end) and what it copies as: its own bytes, or for
// U+FFFC the text of the attachment at its offset (empty without one).
struct CopiedChar {
  uint32_t offset = 0;
  const TextRun* run = nullptr;
  std::string_view bytes;
};

// Calls `visit(const CopiedChar&)` for each character of the UTF-16 range
// start..end (clamped as `range_text` clamps it) in text order, the
// characters of excluded runs left out.
template <class Visit>
void for_each_copied_char(const StyledText& block, uint32_t start, uint32_t end, Visit&& visit);

// The stretches of start..end that copying takes (excluded runs left out),
// in order, written over `out`: (byte begin, byte end, UTF-16 begin, run).
struct CopiedStretch {
  size_t byte_begin = 0, byte_end = 0;
  uint32_t utf16_begin = 0;
  const TextRun* run = nullptr;
};
void copied_stretches(const StyledText& block, uint32_t start, uint32_t end, std::vector<CopiedStretch>& out);

template <class Visit>
void for_each_copied_char(const StyledText& block, uint32_t start, uint32_t end, Visit&& visit) {
  thread_local std::vector<CopiedStretch> stretches;
  copied_stretches(block, start, end, stretches);
  const std::string_view text = block.text;
  size_t cursor = 0;  // attachments only move forward
  for (const CopiedStretch& s : stretches) {
    uint32_t u = s.utf16_begin;
    for (size_t b = s.byte_begin; b < s.byte_end;) {
      const auto [cp, len] = decode_at(text, b);
      CopiedChar c{u, s.run, text.substr(b, len)};
      if (cp == kObjectReplacement) {
        while (cursor < block.attachments.size() && block.attachments[cursor].position < u) ++cursor;
        const bool found = cursor < block.attachments.size() && block.attachments[cursor].position == u &&
                           block.attachments[cursor].text;
        c.bytes = found ? std::string_view(*block.attachments[cursor].text) : std::string_view();
      }
      visit(c);
      b += len;
      u += utf16_width(cp);
    }
  }
}

}  // namespace qel_core::text
