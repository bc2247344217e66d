// The view of the text: one layout per paragraph, positions and hit tests,
// caret stops, scrolling and the caret.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "os/textedit/impl.h"

#include "os/icu/icu.h"

namespace os::textedit {
namespace {

// The largest height a layout may use: paragraphs are never cut.
constexpr float kUnboundedHeight = 1e9f;

// True for a high surrogate at i followed by a low one. A lone half counts as a character of its
// own.
bool starts_pair(std::u16string_view text, size_t i) {
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

struct BreakIteratorClose {
  void operator()(os::icu::BreakIterator* b) const { os::icu::break_close(b); }
};

// One character and one word iterator per thread, pointed at a paragraph's
// text for each question.
os::icu::BreakIterator* break_iterator(os::icu::BreakKind type, std::u16string_view text) {
  thread_local std::unique_ptr<os::icu::BreakIterator, BreakIteratorClose> characters, words;
  auto& slot = type == os::icu::BreakKind::kCharacter ? characters : words;
  os::icu::ErrorCode status = os::icu::kZeroError;
  if (!slot) {
    slot.reset(os::icu::break_open(type, "", &status));
    // A failed open leaves the slot empty, so the next call tries again; callers must handle
    // nullptr.
    if (os::icu::failed(status)) slot.reset();
  }
  if (!slot) return nullptr;
  status = os::icu::kZeroError;
  // The iterator refers to the caller's text without owning it: use it only while that text lives,
  // and only until the next call for the same kind on this thread.
  os::icu::break_set_text(slot.get(), reinterpret_cast<const char16_t*>(text.data()),
                          static_cast<int32_t>(text.size()), &status);
  return os::icu::succeeded(status) ? slot.get() : nullptr;
}

// The language tag of a locale identifier; empty for 0 or one ICU lacks.
std::u16string tag_of_lcid(uint32_t lcid) {
  if (lcid == 0) return {};
  static std::mutex mutex;
  static std::map<uint32_t, std::u16string> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(lcid); it != cache.end()) return it->second;
  char id[os::icu::kLocaleFullnameCapacity] = {};
  char tag[os::icu::kLocaleFullnameCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::locale_for_lcid(lcid, id, sizeof(id), &status);
  std::u16string out;
  if (os::icu::succeeded(status)) {
    const int32_t n = os::icu::locale_to_language_tag(id, tag, sizeof(tag), false, &status);
    if (os::icu::succeeded(status)) out.assign(tag, tag + n);
  }
  // A failed conversion is kept too, as an empty tag, so that identifier is not looked up again.
  cache.emplace(lcid, out);
  return out;
}

const std::u16string& default_family() {
  static const std::u16string family = [] {
    std::u16string f = text::message_font_family();
    return f.empty() ? std::u16string(u"DejaVu Sans") : f;
  }();
  return family;
}

// Includes the no-break space (0xA0) and the ideographic space (0x3000), so word moves and double
// clicks pass over them like ordinary spaces.
bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000; }

}  // namespace

// Red is the low byte: 0x000080FF gives red 1.0, green 128/255 (about 0.5) and blue 0. Alpha is
// fixed at 1.
draw::ColorF color_of(ColorRef color) {
  return draw::ColorF{static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f};
}

float TextServices::Impl::view_width() const {
  // At least 1, so that a client rectangle narrower than its insets still gives the layouts a
  // positive width.
  return std::max(1.0f, static_cast<float>(client.width() - inset.left - inset.right));
}

float TextServices::Impl::view_height() const {
  return std::max(0.0f, static_cast<float>(client.height() - inset.top - inset.bottom));
}

// Built when first needed and kept in format until that is reset. It also sets character_spacing,
// which layout reads, so the two stay in step only if a format change goes through here.
Ref<text::TextFormat> TextServices::Impl::text_format() {
  if (format) return format;
  format_fonts = memory_font_generation();
  const CharFormat& cf = char_format;
  text::CharacterSettings character;
  if ((cf.mask & CFM_FACE) != 0) {
    const auto end = std::find(cf.face_name.begin(), cf.face_name.end(), u'\0');
    character.family.assign(cf.face_name.begin(), end);
  }
  if (character.family.empty()) character.family = default_family();
  Ref<text::FontCollection> memory = memory_font_collection();
  // A family registered from memory wins over an installed one of the same name. Otherwise the
  // collection stays null and the line spacing code below looks in the system's.
  if (memory && memory->find_family_name(character.family)) character.collection = memory;
  // Twips to pixels at 96 DPI. A missing or non-positive size becomes 200 twips, which is 10
  // points or about 13.3 pixels.
  character.size = ((cf.mask & CFM_SIZE) != 0 && cf.height > 0 ? cf.height : 200) / 15.0f;
  uint16_t weight = 400;
  // An explicit weight wins over the bold effect, which counts only when no usable weight is
  // given.
  if ((cf.mask & CFM_WEIGHT) != 0 && cf.weight > 0) {
    weight = cf.weight;
  } else if ((cf.mask & CFM_BOLD) != 0 && (cf.effects & CFE_BOLD) != 0) {
    weight = 700;
  }
  character.weight = static_cast<text::FontWeight>(std::clamp<uint16_t>(weight, 1, 999));
  if ((cf.mask & CFM_ITALIC) != 0 && (cf.effects & CFE_ITALIC) != 0) character.style = text::FontStyle::italic;
  // A default_lcid that has been set, even to 0, takes the place of the format's language.
  const uint32_t lcid = default_lcid.value_or((cf.mask & CFM_LCID) != 0 ? cf.lcid : 0);
  character.locale = tag_of_lcid(lcid);
  character_spacing = (cf.mask & CFM_SPACING) != 0 ? cf.spacing / 15.0f : 0.0f;

  const ParaFormat& pf = para_format;
  text::ParagraphSettings paragraph;
  paragraph.fallback = make_ref<text::FontFallback>(std::vector<text::FontFallback::Mapping>{}, true);
  const bool rtl = (pf.mask & PFM_RTLPARA) != 0 && (pf.effects & PFE_RTLPARA) != 0;
  paragraph.reading_direction = rtl ? text::ReadingDirection::right_to_left : text::ReadingDirection::left_to_right;
  const uint16_t alignment = (pf.mask & PFM_ALIGNMENT) != 0 ? pf.alignment : PFA_LEFT;
  // The alignments are sides of the box; the layout's are sides of the
  // reading direction.
  const auto start = text::TextAlignment::leading, finish = text::TextAlignment::trailing;
  // In a right-to-left paragraph the leading side is the right one, so PFA_RIGHT becomes leading
  // there and trailing in a left-to-right one. An unknown alignment is treated as left.
  switch (alignment) {
    case PFA_RIGHT: paragraph.text_alignment = rtl ? start : finish; break;
    case PFA_CENTER: paragraph.text_alignment = text::TextAlignment::center; break;
    case PFA_JUSTIFY: paragraph.text_alignment = text::TextAlignment::justified; break;
    default: paragraph.text_alignment = rtl ? finish : start; break;
  }
  paragraph.word_wrapping = word_wrap() ? text::WordWrapping::emergency_break : text::WordWrapping::no_wrap;
  if ((pf.mask & PFM_LINESPACING) != 0 &&
      (pf.line_spacing_rule == kLineSpacingExactly || pf.line_spacing_rule == kLineSpacingAtLeast) &&
      pf.line_spacing > 0) {
    const float spacing = pf.line_spacing / 15.0f;
    // The face's ascent and descent place the baseline in the middle of
    // the extra (or missing) room.
    float ascent = 0.8f * character.size, descent = 0.2f * character.size, gap = 0;
    // Each lookup below may fail. The estimate of 0.8 and 0.2 of the size then stands, with no
    // line gap, so the spacing still applies.
    Ref<text::FontCollection> collection = character.collection;
    if (!collection) {
      if (auto factory = text::Factory::shared()) {
        if (auto system = (*factory)->system_font_collection(false)) collection = *system;
      }
    }
    if (collection) {
      if (auto index = collection->find_family_name(character.family)) {
        if (auto family = collection->family(*index)) {
          if (auto font = (*family)->first_matching_font(character.weight, character.stretch, character.style)) {
            if (auto face = (*font)->create_face()) {
              const text::FontMetrics m = (*face)->metrics();
              // Design units are scaled to the font size; the lower bound of 1 prevents a division
              // by zero.
              const float per_unit = character.size / std::max<float>(1, m.design_units_per_em);
              ascent = m.ascent * per_unit;
              descent = m.descent * per_unit;
              gap = m.line_gap * per_unit;
            }
          }
        }
      }
    }
    // "At least" changes nothing while the natural line is already as high. With the estimated
    // metrics of a 13.3 pixel font, 180 twips (12 pixels) is ignored and 300 twips (20 pixels) is
    // applied.
    if (pf.line_spacing_rule == kLineSpacingExactly || spacing > ascent + descent + gap) {
      paragraph.line_spacing_method = text::LineSpacingMethod::uniform;
      paragraph.line_spacing = spacing;
      // For 20 pixels with ascent 10.67 and descent 2.67, the spare 6.67 is split in two and the
      // baseline lies at 3.33 + 10.67 = 14. Exact spacing below the font's height makes the spare
      // room negative, and the same sum still centres the text.
      paragraph.baseline = (spacing - ascent - descent) / 2 + ascent;
    }
  }
  format = make_ref<text::TextFormat>(std::move(character), std::move(paragraph));
  return format;
}

// In a password field this string can be shorter than the paragraph's text. Positions going into a
// layout must therefore pass through shown_position, and those coming out through text_position.
std::u16string TextServices::Impl::display_text(uint32_t p) const {
  std::u16string text = model.paragraph_text(p);
  if (!password()) return text;
  // One password character per character: a pair shows as one.
  std::u16string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    shown.push_back(password_char);
    if (starts_pair(text, i)) ++i;
  }
  return shown;
}

// Maps an offset in the paragraph's text to one in the displayed text. For "a", a surrogate pair
// and "b", offset 3 (before the "b") becomes 2. An offset inside the pair also gives 2, the place
// after it.
uint32_t TextServices::Impl::shown_position(uint32_t p, uint32_t local) const {
  if (!password()) return local;
  const std::u16string text = model.paragraph_text(p);
  uint32_t shown = 0;
  for (size_t i = 0; i < text.size() && i < local; ++i, ++shown) {
    if (starts_pair(text, i)) ++i;
  }
  return shown;
}

// The inverse of shown_position: in the same example shown offset 2 becomes 3. A password field
// stops at the text's end, while any other field returns the offset unchanged, so callers clamp
// where it matters.
uint32_t TextServices::Impl::text_position(uint32_t p, uint32_t shown) const {
  if (!password()) return shown;
  const std::u16string text = model.paragraph_text(p);
  size_t i = 0;
  for (uint32_t n = 0; i < text.size() && n < shown; ++i, ++n) {
    if (starts_pair(text, i)) ++i;
  }
  return static_cast<uint32_t>(i);
}

// Returns the paragraph's layout, made or rewrapped if needed, and brings the paragraph's height
// up to date. Callers that read the height call this first.
text::TextLayout& TextServices::Impl::layout(uint32_t p) {
  // Fonts given since the format was made may hold its face.
  if (format && format_fonts != memory_font_generation()) {
    // The format and the layouts go together, because the layouts were built from the old format.
    format.reset();
    model.drop_layouts();
  }
  Paragraph& para = model.paragraph(p);
  if (!para.layout) {
    // This must come before the spacing test below, since text_format sets character_spacing.
    Ref<text::TextFormat> f = text_format();
    std::u16string shown = display_text(p);
    const auto shown_length = static_cast<uint32_t>(shown.size());
    para.layout = make_ref<text::TextLayout>(std::move(shown), *f, view_width(), kUnboundedHeight);
    if (shown_length > 0) {
      if (character_spacing != 0) (void)para.layout->set_character_spacing(0, character_spacing, 0, {0, shown_length});
      const uint32_t start = model.paragraph_start(p);
      const uint32_t length = model.paragraph_text_length(p);
      const std::vector<LanguageRun> runs = model.languages(start, start + length);
      for (size_t i = 0; i < runs.size(); ++i) {
        // A run without a language keeps the locale of the format.
        if (runs[i].lcid == 0) continue;
        // A run ends where the next one starts, and the last ends with the paragraph's text. Both
        // ends are converted because the layout counts displayed characters.
        const uint32_t from = shown_position(p, runs[i].start - start);
        const uint32_t to = shown_position(p, (i + 1 < runs.size() ? runs[i + 1].start : start + length) - start);
        (void)para.layout->set_locale_name(tag_of_lcid(runs[i].lcid), {from, to - from});
      }
    }
    auto metrics = para.layout->get_metrics();
    para.height = metrics ? metrics->height : 0;
  } else if (para.layout->max_width() != view_width()) {
    (void)para.layout->set_max_width(view_width());
    // A new width only rewraps the existing layout, but the number of lines may change, so the
    // height is read again.
    auto metrics = para.layout->get_metrics();
    para.height = metrics ? metrics->height : 0;
  }
  return *para.layout;
}

// Adds up the heights of the paragraphs above, laying out those that have no current layout. The
// cost grows with the paragraph's index, and the first call for a late paragraph can lay out all
// the text before it.
float TextServices::Impl::paragraph_top(uint32_t paragraph) {
  float top = 0;
  for (uint32_t p = 0; p < paragraph; ++p) {
    layout(p);
    top += model.paragraph(p).height;
  }
  return top;
}

float TextServices::Impl::content_height() {
  // Relies on the model having at least one paragraph; with a count of 0 the subtraction would
  // wrap around.
  const uint32_t last = model.paragraph_count() - 1;
  const float top = paragraph_top(last);
  layout(last);
  return top + model.paragraph(last).height;
}

// The box is in content coordinates, before scrolling; client_point turns it into a client
// position.
CaretBox TextServices::Impl::caret_box(uint32_t position) {
  const uint32_t p = model.paragraph_of(position);
  const float top = paragraph_top(p);
  text::TextLayout& l = layout(p);
  // A position beyond the paragraph's text, such as one after its mark, is measured at the end of
  // the text.
  const uint32_t local = std::min(position - model.paragraph_start(p), model.paragraph_text_length(p));
  auto hit = l.hit_test_text_position(shown_position(p, local), false);
  // Without a measurement the caret falls back to the paragraph's top left with no height, which
  // update_caret raises to 1.
  if (!hit) return CaretBox{0, top, 0};
  return CaretBox{hit->x, top + hit->y, hit->metrics.height};
}

// Takes content coordinates, as layout_point gives them, and returns a text position no later than
// the model's end.
uint32_t TextServices::Impl::hit(float x, float y) {
  uint32_t p = 0;
  float top = 0;
  const uint32_t count = model.paragraph_count();
  // The last paragraph is never tested, so a point below all the text lands in it. A point above
  // the text lands in the first.
  for (; p + 1 < count; ++p) {
    layout(p);
    const float height = model.paragraph(p).height;
    if (y < top + height) break;
    top += height;
  }
  text::TextLayout& l = layout(p);
  auto point = l.hit_test_point(x, y - top);
  uint32_t local = 0;
  if (point) {
    // A hit on the trailing half of a cluster means the position after the whole cluster.
    local = point->metrics.text_position + (point->is_trailing_hit ? point->metrics.length : 0);
  }
  local = std::min(text_position(p, local), model.paragraph_text_length(p));
  return std::min(snap_out_of_pair(model.paragraph_start(p) + local), model.end());
}

// With the client at 10, an inset of 2 and a scroll of 5, client x 20 becomes 20 - 10 - 2 + 5 = 13
// in the content.
draw::PointF TextServices::Impl::layout_point(Point client_point) const {
  return draw::PointF{static_cast<float>(client_point.x - client.left - inset.left + scroll.x),
                      static_cast<float>(client_point.y - client.top - inset.top + scroll.y)};
}

// Undoes layout_point after rounding to whole units: 13 becomes 10 + 2 + 13 - 5 = 20 again.
Point TextServices::Impl::client_point(float x, float y) const {
  return Point{client.left + inset.left + static_cast<int32_t>(std::lround(x)) - scroll.x,
               client.top + inset.top + static_cast<int32_t>(std::lround(y)) - scroll.y};
}

uint32_t TextServices::Impl::next_stop(uint32_t position) const {
  // This test also keeps the step over a paragraph mark below from passing the end.
  if (position >= model.end()) return model.end();
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  const std::u16string text = model.paragraph_text(p);
  const uint32_t local = position - start;
  if (local >= text.size()) return position + 1;  // over the paragraph mark
  os::icu::BreakIterator* it = break_iterator(os::icu::BreakKind::kCharacter, text);
  const int32_t next = it ? os::icu::break_following(it, static_cast<int32_t>(local)) : static_cast<int32_t>(local + 1);
  // No further boundary means the end of this paragraph's text, not the next paragraph.
  return start + (next == os::icu::kBreakDone ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(next));
}

uint32_t TextServices::Impl::previous_stop(uint32_t position) const {
  if (position == 0) return 0;
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  // Lands at the end of the previous paragraph's text.
  if (position == start) return position - 1;  // back over the previous mark
  const std::u16string text = model.paragraph_text(p);
  const uint32_t local = std::min<uint32_t>(position - start, static_cast<uint32_t>(text.size()));
  os::icu::BreakIterator* it = break_iterator(os::icu::BreakKind::kCharacter, text);
  const int32_t previous =
      it ? os::icu::break_preceding(it, static_cast<int32_t>(local)) : static_cast<int32_t>(local - 1);
  return start + (previous == os::icu::kBreakDone ? 0u : static_cast<uint32_t>(previous));
}

// In "one  two" (two spaces) a move from 0 finds the boundary at 3, skips both spaces and stops at
// 5. From the end of a paragraph's text it only crosses the mark, and without an iterator it goes
// to that end.
uint32_t TextServices::Impl::next_word(uint32_t position) const {
  if (position >= model.end()) return model.end();
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  const std::u16string text = model.paragraph_text(p);
  uint32_t local = position - start;
  if (local >= text.size()) return position + 1;
  os::icu::BreakIterator* it = break_iterator(os::icu::BreakKind::kWord, text);
  const int32_t next = it ? os::icu::break_following(it, static_cast<int32_t>(local)) : os::icu::kBreakDone;
  local = next == os::icu::kBreakDone ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(next);
  // To the start of the next word: over the spaces after this one.
  while (local < text.size() && is_space(text[local])) ++local;
  return start + local;
}

// In "one  two" (two spaces) a move from 5 first goes back over the spaces to 3, then to the
// boundary at 0. Without an iterator it goes to the paragraph's start.
uint32_t TextServices::Impl::previous_word(uint32_t position) const {
  if (position == 0) return 0;
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  if (position == start) return position - 1;
  const std::u16string text = model.paragraph_text(p);
  uint32_t local = std::min<uint32_t>(position - start, static_cast<uint32_t>(text.size()));
  // Back over the spaces before the caret, then to the word's start.
  while (local > 0 && is_space(text[local - 1])) --local;
  // Only spaces lay before the caret, so the move stops at the paragraph's start and leaves the
  // mark for the next one.
  if (local == 0) return start;
  os::icu::BreakIterator* it = break_iterator(os::icu::BreakKind::kWord, text);
  const int32_t previous = it ? os::icu::break_preceding(it, static_cast<int32_t>(local)) : os::icu::kBreakDone;
  return start + (previous == os::icu::kBreakDone ? 0u : static_cast<uint32_t>(previous));
}

std::pair<uint32_t, uint32_t> TextServices::Impl::word_at(uint32_t position) const {
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  const std::u16string text = model.paragraph_text(p);
  const auto local = static_cast<int32_t>(std::min<uint32_t>(position - start, static_cast<uint32_t>(text.size())));
  os::icu::BreakIterator* it = text.empty() ? nullptr : break_iterator(os::icu::BreakKind::kWord, text);
  // An empty paragraph, or a missing iterator, gives an empty range at the position.
  if (it == nullptr) return {position, position};
  // The word after the position, or the one it ends.
  const int32_t at = local == static_cast<int32_t>(text.size()) ? local - 1 : local;
  // The boundary at the position itself has to be tested first, because break_preceding looks only
  // before it. In "one two", position 1 gives 0 to 3, widened to 4 by the space; position 3 is the
  // space itself and gives 3 to 4.
  int32_t begin = os::icu::break_is_boundary(it, at) ? at : os::icu::break_preceding(it, at);
  int32_t end = os::icu::break_following(it, at);
  if (begin == os::icu::kBreakDone) begin = 0;
  if (end == os::icu::kBreakDone) end = static_cast<int32_t>(text.size());
  // A word takes the spaces after it, as a double click selects.
  while (end < static_cast<int32_t>(text.size()) && is_space(text[static_cast<size_t>(end)]) &&
         !is_space(text[static_cast<size_t>(begin)])) {
    ++end;
  }
  return {start + static_cast<uint32_t>(begin), start + static_cast<uint32_t>(end)};
}

// Finds the displayed line that holds the position and returns its ends as text positions.
std::pair<uint32_t, uint32_t> TextServices::Impl::line_bounds(uint32_t position) {
  const uint32_t p = model.paragraph_of(position);
  const uint32_t start = model.paragraph_start(p);
  const uint32_t length = model.paragraph_text_length(p);
  const uint32_t local = shown_position(p, std::min(position - start, length));
  text::TextLayout& l = layout(p);
  // The metrics are asked for twice: first without room, only to learn the number of lines, then
  // into an array of that size.
  uint32_t count = 0;
  (void)l.get_line_metrics({}, &count);
  std::vector<text::LineMetrics> lines(count);
  // Without line metrics the whole paragraph counts as one line.
  if (count == 0 || !l.get_line_metrics(lines, &count).succeeded()) return {start, start + length};
  uint32_t line_start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t line_end = line_start + lines[i].length;
    const bool last = i + 1 == count;
    // A position at a wrap belongs to the line that starts there. For "hello world" wrapped after
    // the space, the lines hold 6 and 5 characters: offset 6 is on the second line, and the first
    // runs from 0 to 6 - 1 = 5.
    if (local < line_end || last) {
      // A wrapped line ends before the spaces it wrapped at.
      const uint32_t end = last ? shown_position(p, length)
                                : line_end - std::min(lines[i].trailing_whitespace_length, lines[i].length);
      return {start + text_position(p, line_start), start + text_position(p, std::max(line_start, end))};
    }
    line_start = line_end;
  }
  return {start, start + length};
}

void TextServices::Impl::scroll_to(Point position) {
  // Starting from zero resets the axis that this kind of field does not scroll.
  Point next{0, 0};
  if (multiline()) {
    const float room = std::max(0.0f, content_height() - view_height());
    // The offset stays between 0 and the part of the content that does not fit: content 250 high
    // in a view of 100 scrolls to 150 at most.
    next.y = static_cast<int32_t>(std::clamp<float>(static_cast<float>(position.y), 0.0f, std::floor(room)));
  } else if ((scroll_bars & ES_AUTOHSCROLL) != 0) {
    auto metrics = layout(0).get_metrics();
    // The extra unit leaves room for the caret after the last character.
    const float width = metrics ? metrics->width_including_trailing_whitespace + 1 : 0;
    const float room = std::max(0.0f, width - view_width());
    next.x = static_cast<int32_t>(std::clamp<float>(static_cast<float>(position.x), 0.0f, std::ceil(room)));
  }
  // An unchanged offset makes no calls to the host.
  if (next == scroll) return;
  const Point old = scroll;
  // Stored before the calls below, because report_scroll and update_caret work from the new
  // offset.
  scroll = next;
  // Moving from 0 to 40 passes -40, as the content moves up when the view moves down.
  if (host_live) host->scroll_window(old.x - next.x, old.y - next.y);
  report_scroll();
  update_caret();
  invalidate();
}

void TextServices::Impl::scroll_caret_into_view() {
  const CaretBox box = caret_box(selection.active);
  Point next = scroll;
  if (multiline()) {
    if (box.y < static_cast<float>(scroll.y)) next.y = static_cast<int32_t>(std::floor(box.y));
    // With a view of 100 at offset 0, a caret at 90 that is 20 high needs ceil(110 - 100) = 10.
    // When the caret is taller than the view both tests can hold, and this later one wins, showing
    // its bottom edge.
    if (box.y + box.height > static_cast<float>(scroll.y) + view_height()) {
      next.y = static_cast<int32_t>(std::ceil(box.y + box.height - view_height()));
    }
  } else if ((scroll_bars & ES_AUTOHSCROLL) != 0) {
    if (box.x < static_cast<float>(scroll.x)) next.x = static_cast<int32_t>(std::floor(box.x));
    // The added unit keeps a caret at the right edge inside the view.
    if (box.x + 1 > static_cast<float>(scroll.x) + view_width()) {
      next.x = static_cast<int32_t>(std::ceil(box.x + 1 - view_width()));
    }
  }
  scroll_to(next);
}

void TextServices::Impl::update_caret() {
  if (!focused || !host_live) return;
  const CaretBox box = caret_box(selection.active);
  const int height = std::max(1, static_cast<int>(std::lround(box.height)));
  // The host's caret is made again only when its height changes.
  if (height != caret_height) {
    // Two pixels wide for large text, one otherwise.
    const int width = text_format()->character().size >= 24 ? 2 : 1;
    host->create_caret(width, height);
    caret_height = height;
    // Forgetting the old position and visibility makes the code below place and show the new
    // caret. INT_MIN stands for "not placed yet".
    caret_shown_at = Point{INT_MIN, INT_MIN};
    caret_visible = false;
  }
  const Point at = client_point(box.x, box.y);
  if (at != caret_shown_at) {
    host->set_caret_pos(at.x, at.y);
    caret_shown_at = at;
  }
  if (!caret_visible) {
    host->show_caret(true);
    caret_visible = true;
  }
}

// Tells the host the vertical range and position, each only when it differs from the value last
// reported.
void TextServices::Impl::report_scroll() {
  if (!host_live || !multiline()) return;
  const auto max = static_cast<int32_t>(content_height());
  if (max != reported_scroll_max) {
    host->set_scroll_range(SB_VERT, 0, max, true);
    reported_scroll_max = max;
  }
  if (scroll.y != reported_scroll_pos) {
    host->set_scroll_pos(SB_VERT, scroll.y, true);
    reported_scroll_pos = scroll.y;
  }
}

void TextServices::Impl::invalidate() {
  if (host_live) host->invalidate_rect(nullptr, true);
}

draw::ColorF TextServices::Impl::text_color() const {
  const CharFormat& cf = char_format;
  // The automatic colour wins over a given one, and a format without a colour uses the window text
  // colour too. That colour is asked of the host at each call and not kept here.
  if ((cf.mask & CFM_COLOR) == 0 || (cf.effects & CFE_AUTOCOLOR) != 0) {
    return color_of(host->get_sys_color(COLOR_WINDOWTEXT));
  }
  return color_of(cf.text_color);
}

}  // namespace os::textedit
