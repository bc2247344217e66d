// The service's text: the units in a gap buffer, the paragraphs (each
// ending with its CR, the last one of plain text without), each with its
// cached layout, and the language runs.
//
// In rich mode the text ends with the final CR, every paragraph ends with a
// CR and the last position a selection may reach is size() - 1; in plain
// mode the last paragraph has no CR (it may be empty) and every position up
// to size() is reachable. Text handed to `replace` is already normalised
// (CR only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/textedit/gap_buffer.h"

namespace os::text {
class TextLayout;
}

namespace os::textedit {

struct Paragraph {
  uint32_t length = 0;  // with its CR
  // Made when first needed; null after an edit touched the paragraph.
  Ref<text::TextLayout> layout;
  float height = 0;     // valid with the layout
};

struct LanguageRun {
  uint32_t start = 0;
  uint32_t lcid = 0;
  friend bool operator==(const LanguageRun&, const LanguageRun&) = default;
};

class TextModel {
 public:
  explicit TextModel(bool rich = true);

  bool rich() const { return rich_; }
  uint32_t size() const { return text_.size(); }
  // The last position a selection may reach.
  uint32_t end() const { return rich_ ? size() - 1 : size(); }
  char16_t at(uint32_t i) const { return text_.at(i); }
  std::u16string copy(uint32_t start, uint32_t end) const { return text_.copy(start, end); }
  std::u16string text() const { return text_.copy(0, size()); }

  // Replaces [start, end) (clamped to end()) with the text; the paragraphs
  // it touched lose their layouts, the inserted units take the language of
  // the unit before them (or of the first unit at 0).
  void replace(uint32_t start, uint32_t end, std::u16string_view text);

  uint32_t paragraph_count() const { return static_cast<uint32_t>(paragraphs_.size()); }
  Paragraph& paragraph(uint32_t i) { return paragraphs_[i]; }
  const Paragraph& paragraph(uint32_t i) const { return paragraphs_[i]; }
  uint32_t paragraph_start(uint32_t i) const { return starts_[i]; }
  // Without its CR.
  uint32_t paragraph_text_length(uint32_t i) const;
  std::u16string paragraph_text(uint32_t i) const;
  // The paragraph holding position `pos` (positions past its text, up to
  // its CR, are its own); the last paragraph for pos >= size().
  uint32_t paragraph_of(uint32_t pos) const;
  // Drops every paragraph's layout (a new format or width).
  void drop_layouts();

  // The language of [start, end); every unit has one (0 at first).
  void set_language(uint32_t start, uint32_t end, uint32_t lcid);
  uint32_t language_at(uint32_t pos) const;
  // The runs that meet [start, end), each clipped to it.
  std::vector<LanguageRun> languages(uint32_t start, uint32_t end) const;
  const std::vector<LanguageRun>& language_runs() const { return languages_; }

 private:
  void split_runs_at(uint32_t pos);
  void merge_runs();

  bool rich_;
  GapBuffer text_;
  std::vector<Paragraph> paragraphs_;
  std::vector<uint32_t> starts_;
  std::vector<LanguageRun> languages_;  // sorted, the first at 0
};

}  // namespace os::textedit
