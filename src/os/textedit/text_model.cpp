/*
 * Keeps three views of one text in step: the units, the paragraphs with their starts, and the
 * language runs. Every edit goes through `replace`, which shifts the runs, changes the units, then
 * splits the touched paragraphs again and renumbers the starts after them. Runs are changed by
 * splitting at both ends of a range, recolouring what lies between and merging again, so
 * merge_runs has to close each such change. Layouts are only dropped here.
 */
#include "os/textedit/text_model.h"

#include <algorithm>

#include "os/text/layout.h"

namespace os::textedit {

TextModel::TextModel(bool rich) : rich_(rich) {
  // Rich text is never without its final CR, so end(), which is size() - 1, cannot wrap below
  // zero.
  if (rich_) text_.replace(0, 0, u"\r");
  paragraphs_.push_back(Paragraph{rich_ ? 1u : 0u, nullptr, 0});
  starts_.push_back(0);
  languages_.push_back(LanguageRun{0, 0});
}

uint32_t TextModel::paragraph_text_length(uint32_t i) const {
  const uint32_t length = paragraphs_[i].length;
  // The length is tested first because the last paragraph of plain text may be empty and has no
  // unit to look at.
  const bool has_mark = length > 0 && text_.at(starts_[i] + length - 1) == u'\r';
  return has_mark ? length - 1 : length;
}

std::u16string TextModel::paragraph_text(uint32_t i) const {
  return text_.copy(starts_[i], starts_[i] + paragraph_text_length(i));
}

uint32_t TextModel::paragraph_of(uint32_t pos) const {
  if (pos >= size()) return paragraph_count() - 1;
  // Finds the first start beyond pos and steps back one: with starts 0 and 3, position 2 gives
  // paragraph 0 and position 3 gives paragraph 1.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<uint32_t>(it - starts_.begin()) - 1;
}

void TextModel::drop_layouts() {
  for (Paragraph& p : paragraphs_) p.layout.reset();
}

void TextModel::replace(uint32_t start, uint32_t end, std::u16string_view text) {
  // In rich mode end() lies before the final CR, so no edit can remove that mark.
  end = std::min(end, this->end());
  start = std::min(start, end);
  const uint32_t first = paragraph_of(start);
  // When the deletion ends just after a CR, this is the following paragraph, which is how the two
  // get joined.
  const uint32_t last = paragraph_of(end);
  const uint32_t region_start = starts_[first];
  const uint32_t region_end = starts_[last] + paragraphs_[last].length;
  const bool ends_text = last + 1 == paragraph_count();

  // The language runs move with the text.
  const uint32_t inherited = language_at(start > 0 ? start - 1 : 0);
  // Signed, since a deletion makes it negative.
  const int64_t delta = static_cast<int64_t>(text.size()) - (end - start);
  for (LanguageRun& r : languages_) {
    if (r.start >= end) {
      r.start = static_cast<uint32_t>(r.start + delta);
    } else if (r.start > start) {
      // A run that began inside the removed part now begins at the cut. If another run lands there
      // too, merge_runs lets the later one win, so the text after the cut keeps its language.
      r.start = start;
    }
  }
  if (!text.empty()) {
    // Both ends need a boundary before recolouring, or the language would spill over the inserted
    // units. For an insertion at 0 the runs have all moved right and this finds none; merge_runs
    // then pulls the first run back to 0.
    split_runs_at(start);
    const uint32_t after = start + static_cast<uint32_t>(text.size());
    split_runs_at(after);
    for (LanguageRun& r : languages_) {
      if (r.start >= start && r.start < after) r.lcid = inherited;
    }
  }

  text_.replace(start, end, text);

  // The touched paragraphs again, split at their CRs.
  const uint32_t new_end = static_cast<uint32_t>(region_end + delta);
  std::vector<Paragraph> pieces;
  uint32_t piece_start = region_start;
  for (uint32_t i = region_start; i < new_end; ++i) {
    if (text_.at(i) == u'\r') {
      pieces.push_back(Paragraph{i + 1 - piece_start, nullptr, 0});
      piece_start = i + 1;
    }
  }
  // Plain text keeps a last paragraph without a mark (perhaps empty).
  if (piece_start < new_end || (ends_text && !rich_)) pieces.push_back(Paragraph{new_end - piece_start, nullptr, 0});
  paragraphs_.erase(paragraphs_.begin() + first, paragraphs_.begin() + last + 1);
  paragraphs_.insert(paragraphs_.begin() + first, pieces.begin(), pieces.end());
  // From the first touched paragraph on, every start may have moved, so all of them are summed
  // again.
  starts_.resize(paragraphs_.size());
  uint32_t at = region_start;
  for (size_t i = first; i < paragraphs_.size(); ++i) {
    starts_[i] = at;
    at += paragraphs_[i].length;
  }
  merge_runs();
}

uint32_t TextModel::language_at(uint32_t pos) const {
  auto it = std::upper_bound(languages_.begin(), languages_.end(), pos,
                             [](uint32_t p, const LanguageRun& r) { return p < r.start; });
  return std::prev(it)->lcid;
}

void TextModel::split_runs_at(uint32_t pos) {
  auto it = std::upper_bound(languages_.begin(), languages_.end(), pos,
                             [](uint32_t p, const LanguageRun& r) { return p < r.start; });
  // No run begins at or before the position (no run at all): nothing to split.
  if (it == languages_.begin()) return;
  const auto before = std::prev(it);
  if (before->start != pos) languages_.insert(it, LanguageRun{pos, before->lcid});
}

void TextModel::merge_runs() {
  // Of runs that start together the last holds; runs past the text hold
  // nothing; a run with its predecessor's language adds nothing.
  std::vector<LanguageRun> starts;
  for (const LanguageRun& r : languages_) {
    if (!starts.empty() && starts.back().start == r.start) {
      starts.back().lcid = r.lcid;
    } else {
      starts.push_back(r);
    }
  }
  std::vector<LanguageRun> merged;
  for (const LanguageRun& r : starts) {
    if (merged.empty()) {
      // The first run is forced to 0 and kept even for empty text, so language_at always has a run
      // to step back to.
      merged.push_back(LanguageRun{0, r.lcid});
      continue;
    }
    if (r.start >= size()) break;
    if (merged.back().lcid != r.lcid) merged.push_back(r);
  }
  languages_ = std::move(merged);
}

void TextModel::set_language(uint32_t start, uint32_t end, uint32_t lcid) {
  // Clamped to size() and not end(), so the final CR of rich text can take a language too.
  end = std::min(end, size());
  if (start >= end) return;
  split_runs_at(start);
  split_runs_at(end);
  for (LanguageRun& r : languages_) {
    if (r.start >= start && r.start < end) r.lcid = lcid;
  }
  merge_runs();
  for (uint32_t p = paragraph_of(start); p < paragraph_count() && starts_[p] < end; ++p) paragraphs_[p].layout.reset();
}

std::vector<LanguageRun> TextModel::languages(uint32_t start, uint32_t end) const {
  std::vector<LanguageRun> out;
  for (size_t i = 0; i < languages_.size(); ++i) {
    // The last run has no successor and reaches to the end of the text, however long.
    const uint32_t run_end = i + 1 < languages_.size() ? languages_[i + 1].start : UINT32_MAX;
    if (run_end <= start || languages_[i].start >= end) continue;
    out.push_back(LanguageRun{std::max(start, languages_[i].start), languages_[i].lcid});
  }
  return out;
}

}  // namespace os::textedit
