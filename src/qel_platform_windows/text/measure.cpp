/*
 * Builds a block's text layout on demand, keeps it in the block's cell and measures it for a width
 * mode and width. measure_text drives the work: ensure_layout fills the cell once, apply_width
 * sets the limits and refreshes the cell's line metrics, and line_extent turns each visible line's
 * source range into a height. Layout and source positions can differ, so styles and boxes are
 * mapped through the block's segments on the way in, and line ends through to_source on the way
 * back. After clear_layout empties a cell, the next measurement builds the layout anew.
 */
#include "qel_platform_windows/text/measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "os/utf.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::text {
namespace {

inline constexpr std::string_view kNestedCell = "a text layout cell used while in use";
inline constexpr char16_t kEllipsis[] = u"\u2026";
inline constexpr char16_t kDefaultLocale[] = u"en-US";
// Size of the stack buffer that measure_text gives to each hit test, so measuring a line allocates
// no memory of its own for the result.
inline constexpr size_t kHitTestRoom = 16;

// Marks a cell as busy for the length of a scope. The layout's limits and the cell's line metrics
// are changed in place, so a second use before the first one ends would alter values the first
// still reads; that case goes to invariant_stop. The destructor clears the mark on each way out of
// the scope. Only a reference is held, so the cell must outlive the guard.
class CellUse {
 public:
  explicit CellUse(TextLayoutCell& cell) : cell_(cell) {
    if (cell_.busy) qel_util::invariant_stop(kNestedCell);
    cell_.busy = true;
  }
  ~CellUse() { cell_.busy = false; }

 private:
  TextLayoutCell& cell_;
};

os::text::FontStyle font_style(const qel_core::text::TextRunStyle& style) {
  return style.italic ? os::text::FontStyle::italic : os::text::FontStyle::normal;
}

// Leading and trailing are relative to the reading direction that ensure_layout sets from the same
// direction value. Cases 1 and 3 therefore swap them for right-to-left text and so stay on a fixed
// side: case 1 is the left edge in both directions, case 3 the right edge.
os::text::TextAlignment alignment_for(const qel_core::text::TextParams& params, uint8_t direction) {
  using os::text::TextAlignment;
  bool rtl = direction == 1;
  switch (alignment_of(params)) {
    case 0:
      // Follows the paragraph, except where the base direction is 1 but the paragraph came out
      // left to right: trailing then still puts the text at the right edge.
      return params.styled.base_direction == 1 && !rtl ? TextAlignment::trailing : TextAlignment::leading;
    case 1:
      return rtl ? TextAlignment::trailing : TextAlignment::leading;
    case 2:
      return TextAlignment::center;
    case 3:
      return rtl ? TextAlignment::leading : TextAlignment::trailing;
    case 4:
      return TextAlignment::justified;
  }
  return TextAlignment::leading;
}

}  // namespace

os::HResult InlineBox::draw(void*, os::text::TextRenderer&, float, float, bool, bool, void*) { return os::S_OK; }
// The third value is the baseline's distance from the top. Giving the full height there puts the
// whole box above the line's baseline, with nothing below it.
os::HResult InlineBox::get_metrics(os::text::InlineObjectMetrics* out) {
  if (!out) return os::E_POINTER;
  *out = {width_, height_, height_, false};
  return os::S_OK;
}
os::HResult InlineBox::get_overhang_metrics(os::text::OverhangMetrics* out) {
  if (!out) return os::E_POINTER;
  *out = {};
  return os::S_OK;
}
os::HResult InlineBox::get_break_conditions(os::text::BreakCondition* before, os::text::BreakCondition* after) {
  if (!before || !after) return os::E_POINTER;
  *before = *after = os::text::BreakCondition::neutral;
  return os::S_OK;
}

// Results of the setters are ignored on purpose of the flow: one property that cannot be set does
// not keep the others from being applied. The range is in layout positions, not source positions.
void apply_run_style(TextSystem& system, os::text::TextLayout& layout, os::text::TextRange range,
                     const qel_core::text::TextRunStyle& style) {
  if (range.length == 0) return;
  auto font = find_font(system, style);
  (void)layout.set_font_family_name(font->primary_family, range);
  // The family name is looked up in the layout's collection, so a custom font needs its own
  // collection set over the same range as the name.
  if (font->custom) (void)layout.set_font_collection(custom_collection(system).get(), range);
  (void)layout.set_font_size(std::max(style.size, 0.1f), range);
  (void)layout.set_font_weight(static_cast<os::text::FontWeight>(style.weight), range);
  (void)layout.set_font_style(font_style(style), range);
  if (style.letter_spacing != 0 || std::isnan(style.letter_spacing)) {
    (void)layout.set_character_spacing(0, style.letter_spacing, 0, range);
  }
  if (auto typography = typography_for(system, style.variant, style.font_features)) {
    (void)layout.set_typography(typography.get(), range);
  }
}

// Styles are laid over the text in a fixed order: the runs first, then the single style, then the
// boxes. Setting the maximum width and height for a real measurement is left to apply_width, so
// one layout can serve many widths.
os::Ref<os::text::TextLayout> create_text_layout(TextSystem& system, const qel_core::text::TextParams& params,
                                                 os::text::TextFormat& format, const LayoutRequest& request) {
  // Text ranges have 32-bit positions and lengths, so a longer string could not be addressed.
  if (request.text.size() > 0xFFFFFFFFu) return nullptr;
  auto made = system.factory->create_text_layout(request.text, format, kUnconstrainedWidth, kUnlimitedHeight);
  if (!made) return nullptr;
  os::text::TextLayout& layout = **made;
  const auto& runs = params.styled.runs;
  for (const auto& segment : request.segments) {
    // Finds the first run that ends after the segment's start; this needs the runs sorted by end.
    // The loop then walks on until a run starts at or past the segment's end.
    auto run = std::upper_bound(runs.begin(), runs.end(), segment.source_start,
                                [](uint32_t v, const qel_core::text::TextRun& r) { return v < r.end; });
    for (; run != runs.end() && run->start < segment.source_end; ++run) {
      uint32_t s = std::max(run->start, segment.source_start), e = std::min(run->end, segment.source_end);
      // Moves the overlap from source to layout positions. A segment for source 10 to 20 placed at
      // layout 12, met by a run from 15 to 30, overlaps at 15 to 20 and styles 5 units from layout
      // position 17.
      if (s < e) apply_run_style(system, layout, {segment.layout_start + (s - segment.source_start), e - s}, run->style);
    }
  }
  // Comes after the runs, so at its one position it replaces what a run has set.
  if (request.single_style) {
    apply_run_style(system, layout, {request.single_style->first, 1}, request.single_style->second);
  }
  const auto& placeholders = params.styled.inline_objects;
  // Box i belongs to placeholder i, so both lists must keep the same order. Entries without a
  // partner in the other list are left alone.
  size_t boxes = std::min(placeholders.size(), request.placeholder_boxes.size());
  for (size_t i = 0; i < boxes; ++i) {
    uint32_t p = placeholders[i].position;
    for (const auto& segment : request.segments) {
      // A placeholder's position is a source position and takes effect in the first segment that
      // contains it. Indent boxes below carry layout positions already and need no mapping.
      if (p >= segment.source_start && p < segment.source_end) {
        (void)layout.set_inline_object(request.placeholder_boxes[i].get(),
                                       {p - segment.source_start + segment.layout_start, 1});
        break;
      }
    }
  }
  for (const auto& [position, box] : request.indent_boxes) (void)layout.set_inline_object(box.get(), {position, 1});
  return *made;
}

// Answers true when the cell holds a layout. The new entry is put together in a local and moved
// into the cell only after every required step has worked, so a failure leaves the cell empty and
// a later call tries again. Width is no part of this; the kept entry does not depend on it.
bool ensure_layout(TextSystem& system, Utf16Block& block) {
  TextLayoutCell& cell = *block.cell;
  if (cell.entry) return true;
  const auto& params = *block.parameters;
  const auto& base = base_style_of(params);
  auto font = find_font(system, base);
  os::Ref<os::text::FontCollection> collection = font->custom ? custom_collection(system) : nullptr;
  std::u16string locale;
  if (params.styled.locale) {
    // A locale that is not valid UTF-8 falls back to the default instead of failing the whole
    // layout.
    auto strict = os::utf16_strict(locale_text(*params.styled.locale));
    locale = strict ? *strict : std::u16string(kDefaultLocale);
  }
  auto format = system.factory->create_text_format(font->primary_family, collection.get(),
                                                   static_cast<os::text::FontWeight>(base.weight), font_style(base),
                                                   os::text::FontStretch::normal, std::max(base.size, 0.1f), locale);
  if (!format) return false;
  if (font->fallback) (void)(*format)->set_font_fallback(font->fallback.get());
  (void)(*format)->set_text_alignment(alignment_for(params, block.paragraph_direction));
  (void)(*format)->set_reading_direction(block.paragraph_direction == 1 ? os::text::ReadingDirection::right_to_left
                                                                        : os::text::ReadingDirection::left_to_right);
  (void)(*format)->set_word_wrapping(params.styled.line_limit == 1 || params.styled.no_wrap
                                         ? os::text::WordWrapping::no_wrap
                                         : os::text::WordWrapping::emergency_break);
  (void)(*format)->set_line_spacing(os::text::LineSpacingMethod::uniform, kLinePitch, kLineBaseline);
  // Trimming is set only with a line limit and an ellipsis mode that asks for it. If the sign
  // cannot be made, the layout is still built, without trimming.
  if (params.styled.line_limit != 0 && ellipsis_mode_of(params) != kNoEllipsis) {
    if (auto sign = system.factory->create_ellipsis_trimming_sign(**format)) {
      (void)(*format)->set_trimming({os::text::TrimmingGranularity::character, 0, 0}, sign->get());
    }
  }

  TextLayoutEntry entry;
  // Boxes are made in the order of the placeholder metrics, which create_text_layout relies on
  // when it pairs them by index.
  for (const auto& p : block.placeholder_metrics) {
    entry.placeholder_boxes.push_back(os::make_ref<InlineBox>(p.width, p.height));
  }
  for (uint32_t marker : block.indent_markers) {
    entry.indent_boxes.emplace_back(marker, os::make_ref<InlineBox>(block.indent_width, 0.0f));
  }
  // The request refers to the entry's box lists without copying them, so the entry may be moved
  // only after create_text_layout has returned.
  LayoutRequest request{block.layout_string(), block.segments, entry.placeholder_boxes, entry.indent_boxes,
                        std::nullopt};
  auto layout = create_text_layout(system, params, **format, request);
  if (!layout) return false;

  // The ellipsis is measured alone, in the block's own format, for the one case where measure_text
  // has to add its width by hand: a last visible line that ends in a hard break.
  if (block.ellipsis_active && block.has_hard_break) {
    if (auto probe = system.factory->create_text_layout(kEllipsis, **format, kUnconstrainedWidth, kUnlimitedHeight)) {
      if (auto m = (*probe)->get_metrics()) entry.ellipsis_width = m->width_including_trailing_whitespace;
    }
  }
  entry.layout = layout;
  entry.format = *format;
  cell.entry = std::move(entry);
  return true;
}

// Reuses the vector's storage between measurements. At least 4 entries are offered, which spares
// short texts a second call; with 7 lines and room for 4, the first call reports 7 and the second
// one fills them. At the end the size equals the line count, which callers use as such.
void read_line_metrics(os::text::TextLayout& layout, std::vector<os::text::LineMetrics>& lines) {
  if (lines.size() < 4) lines.resize(4);
  uint32_t count = 0;
  if (layout.get_line_metrics(lines, &count) == os::E_NOT_SUFFICIENT_BUFFER) {
    lines.resize(count);
    (void)layout.get_line_metrics(lines, &count);
  }
  lines.resize(count);
}

uint32_t apply_width(Utf16Block& block, os::text::TextLayout& layout, uint32_t width_mode, float width) {
  // A negative or NaN width becomes 0. Without the width bit the layout goes back to the
  // unconstrained width, which matters because an earlier call may have left a narrow one on it.
  float max_width = (width_mode & 1) ? (std::isnan(width) || width < 0 ? 0.0f : width) : kUnconstrainedWidth;
  (void)layout.set_max_width(max_width);
  (void)layout.set_max_height(block.line_limit != 0 ? block.line_limit * kLinePitch : kUnlimitedHeight);
  auto& cell = *block.cell;
  read_line_metrics(layout, cell.line_metrics);
  uint32_t n = static_cast<uint32_t>(cell.line_metrics.size());
  return block.line_limit != 0 ? std::min(n, block.line_limit) : n;
}

// Starts from the strut, if there is one, and grows with each run and placeholder that touches the
// range; ascent and descent grow separately, so they may come from different runs. Positions are
// source positions. Without a strut or any contribution the block's base metrics are the answer.
std::pair<float, float> line_extent(const Utf16Block& block, uint32_t s, uint32_t e) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  float ascent = block.strut ? block.strut_ascent : kNone;
  float descent = block.strut ? block.strut_descent : kNone;
  const auto& runs = block.run_metrics;
  auto combine = [&](const RunMetrics& r) {
    float a = r.ascent, d = r.descent;
    if (r.line_height > 0) {
      // Spreads the line height evenly around the glyphs. With ascent 10, descent 4 and line
      // height 20, half is 3 and the result is 13 and 7; a line height below the glyphs' own
      // height makes half negative and shrinks both.
      float half = (r.line_height - a - d) / 2;
      a += half;
      d += half;
    }
    if (!std::isnan(a)) ascent = std::max(ascent, a);
    if (!std::isnan(d)) descent = std::max(descent, d);
  };
  auto is_placeholder = [&](uint32_t p) {
    for (const auto& m : block.placeholder_metrics) {
      if (m.position == p) return true;
    }
    return false;
  };
  if (s < e) {
    auto it = std::upper_bound(runs.begin(), runs.end(), s, [](uint32_t v, const RunMetrics& r) { return v < r.end; });
    for (; it != runs.end() && it->start < e; ++it) {
      // A run without a line height whose part in this range consists of placeholders alone is
      // left out, so the font behind them does not make the line taller than the boxes. A run with
      // a line height counts in any case.
      if (it->line_height <= 0) {
        bool all = true;
        for (uint32_t p = std::max(it->start, s); p < std::min(it->end, e) && all; ++p) all = is_placeholder(p);
        if (all) continue;
      }
      combine(*it);
    }
    for (const auto& m : block.placeholder_metrics) {
      if (m.position >= s && m.position < e) {
        ascent = std::max(ascent, m.above);
        descent = std::max(descent, m.below);
      }
    }
  } else if (!runs.empty()) {
    // An empty range, such as an empty last line, takes the metrics of the run that ends at or
    // after the position. With runs ending at 5 and 9, position 5 picks the first one; past the
    // end the last run is used.
    auto it = std::lower_bound(runs.begin(), runs.end(), s, [](const RunMetrics& r, uint32_t v) { return r.end < v; });
    combine(it == runs.end() ? runs.back() : *it);
  }
  if (ascent == kNone) return {block.base_ascent, block.base_descent};
  return {ascent, descent};
}

// Runs the whole measurement on the cached layout and leaves the width limit on it, with the line
// metrics in the cell. A block whose layout cannot be made measures 0 by 0.
qel_core::text::TextSize measure_text(TextSystem& system, Utf16Block& block, uint32_t width_mode, float width) {
  block.last_mode = width_mode;
  // Comparing with 0 also catches negative zero, so the stored width is plain 0 in both cases.
  block.last_width = width == 0 ? 0.0f : width;
  if (!ensure_layout(system, block)) return {0, 0};
  TextLayoutCell& cell = *block.cell;
  if (!cell.entry) return {0, 0};
  CellUse use(cell);
  TextLayoutEntry& entry = *cell.entry;
  os::text::TextLayout& layout = *entry.layout;
  uint32_t visible = apply_width(block, layout, width_mode, width);
  const auto& lines = cell.line_metrics;
  float height = 0;
  uint32_t start = 0;
  for (uint32_t i = 0; i < visible; ++i) {
    uint32_t end = start + lines[i].length;
    auto [a, d] = line_extent(block, block.to_source(start), block.to_source(end));
    height += a + d;
    start = end;
  }
  float result = 0;
  // The layout's own width covers every line, hidden ones too, so it is used only when none is
  // hidden. Otherwise the visible lines are measured one by one below.
  if (visible == lines.size()) {
    if (auto m = layout.get_metrics()) result = m->width_including_trailing_whitespace;
  } else {
    float extra = 0;
    // A line that ends in a hard break and was not trimmed by the layout has no ellipsis in its
    // metrics, so the width kept in the entry is added to it.
    if (entry.ellipsis_width > 0 && visible > 0 && lines[visible - 1].newline_length != 0 &&
        !lines[visible - 1].is_trimmed) {
      extra = entry.ellipsis_width;
    }
    os::text::HitTestMetrics room[kHitTestRoom];
    uint32_t line_start = 0;
    for (uint32_t i = 0; i < visible; ++i) {
      uint32_t count = 0;
      // The newline is left out of the measured range but still counts for the next line's start:
      // a line of 6 units with a newline of 1 tests 5 and moves on by 6.
      uint32_t length = lines[i].length - lines[i].newline_length;
      os::HResult hr = layout.hit_test_text_range(line_start, length, 0, 0, room, &count);
      line_start += lines[i].length;
      if (!hr.succeeded() && hr != os::E_NOT_SUFFICIENT_BUFFER) continue;
      if (hr == os::E_NOT_SUFFICIENT_BUFFER) continue;
      float least = std::numeric_limits<float>::infinity(), greatest = -std::numeric_limits<float>::infinity();
      for (uint32_t k = 0; k < std::min<uint32_t>(count, kHitTestRoom); ++k) {
        if (!std::isnan(room[k].left)) least = std::min(least, room[k].left);
        float right = room[k].left + room[k].width;
        if (!std::isnan(right)) greatest = std::max(greatest, right);
      }
      // With no usable box, least stays at plus infinity and greatest at minus infinity, so the
      // line adds nothing.
      if (greatest > least) {
        float w = greatest - least + (i + 1 == visible ? extra : 0);
        result = std::max(result, w);
      }
    }
  }
  // Trailing white space and the added ellipsis can pass the available width, so the result is cut
  // to it unless wrapping is off. Rounding up happens afterwards: 41.2 is answered as 42.
  if ((width_mode & 1) && !block.no_wrap) result = std::min(result, std::max(width, 0.0f));
  return {std::ceil(result), height};
}

void clear_layout(TextLayoutCell& cell) {
  cell.entry.reset();
  cell.line_metrics.clear();
  cell.line_metrics.shrink_to_fit();
  // Queue entries made with another stamp no longer match, so evict_stale_layouts discards them
  // without touching the cell.
  cell.stamp = 0;
}

// Works from the front and stops at the first live entry that is too young, which relies on the
// queue being in time order.
void evict_stale_layouts(TextSystem& system, TextTime now) {
  auto& queue = system.layout_queue;
  while (!queue.empty()) {
    LayoutQueueEntry& front = queue.front();
    auto cell = front.cell.lock();
    // The cell is gone or has been stamped again since this entry was queued; the entry says
    // nothing about the cell's present use and is dropped alone.
    if (!cell || cell->stamp != front.stamp) {
      queue.pop_front();
      continue;
    }
    // A time before the entry's must stop here, since the unsigned subtraction below would wrap
    // around.
    if (now.seconds < front.time.seconds ||
        (now.seconds == front.time.seconds && now.nanoseconds < front.time.nanoseconds)) {
      break;
    }
    // Counts whole seconds: from 10.9 to 12.1 is 12 - 10 - 1 = 1, so the layout stays; from 10.5
    // to 12.5 it is 2 and the layout goes.
    uint64_t elapsed = now.seconds - front.time.seconds - (now.nanoseconds < front.time.nanoseconds ? 1 : 0);
    if (elapsed < 2) break;
    queue.pop_front();
    clear_layout(*cell);
  }
}

}  // namespace qel_platform_windows::text
