#include "os/text/layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "os/icu/icu.h"
#include "os/text/font_data.h"
#include "os/text/line_breaks.h"

namespace os::text {
namespace {

constexpr float kFitTolerance = 1e-3f;

// The character settings of one stretch of text.
struct Style {
  CharacterSettings character;
  Ref<Typography> typography;
  float spacing_leading = 0;
  float spacing_trailing = 0;
  float minimum_advance = 0;
  bool underline = false;
  bool strikethrough = false;

  bool operator==(const Style& o) const {
    const auto& a = character;
    const auto& b = o.character;
    return a.family == b.family && a.collection.get() == b.collection.get() && a.weight == b.weight &&
           a.style == b.style && a.stretch == b.stretch && a.size == b.size && a.locale == b.locale &&
           typography.get() == o.typography.get() && spacing_leading == o.spacing_leading &&
           spacing_trailing == o.spacing_trailing && minimum_advance == o.minimum_advance &&
           underline == o.underline && strikethrough == o.strikethrough;
  }
};

struct InlineRange {
  uint32_t start;
  uint32_t end;
  Ref<InlineObject> object;
};

// A stretch of text shaped together: one style, one face, one bidi level,
// one script (or one inline object).
struct Item {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t glyph_start = 0;
  uint32_t glyph_end = 0;
  const FontFace* face = nullptr;
  float size = 0;
  uint8_t level = 0;
  uint16_t style = 0;
  int32_t inline_index = -1;
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
};

// The part of an item on one line.
struct Piece {
  uint32_t item;
  uint32_t start;
  uint32_t end;
  uint32_t glyph_start;
  uint32_t glyph_end;
  float x = 0;  // left edge
  float width = 0;
};

struct Line {
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t trailing_whitespace = 0;
  uint32_t newline = 0;
  float content_width = 0;
  float full_width = 0;
  float left = 0;  // the aligned left edge of the content
  float top = 0;
  float height = 0;
  float baseline = 0;
  uint32_t piece_start = 0;
  uint32_t piece_end = 0;
  bool trimmed = false;
  bool hidden = false;  // below the box of a trimmed layout
  float sign_x = 0;     // where the trimming sign goes
};

bool is_newline(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool is_hanging_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x205F ||
         c == 0x3000 || is_newline(c);
}

// Whether the text can hold right-to-left characters or bidi controls.
bool needs_bidi(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x0590 && c <= 0x08FF) return true;
    if (c >= 0xD800 && c <= 0xDFFF) return true;
    if (c >= 0xFB1D && c <= 0xFDFF) return true;
    if (c >= 0xFE70 && c <= 0xFEFF) return true;
    if (c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  }
  return false;
}

char32_t code_point_at(std::u16string_view text, uint32_t i, uint32_t* units) {
  char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  *units = 1;
  return c;
}

// A text item longer than this is shaped as several items, each ending
// after a space where there is one: the shaper's buffer (some 40 bytes a
// unit, kept with the layout) then holds one item at a time, so a very long
// text costs its glyph arrays and not ten times more, and a glyph's place
// in its item fits the 16-bit cluster map. A space ends a shaping context
// in the scripts that use it, so the glyphs are those of the whole text.
constexpr uint32_t kMaxItemUnits = 4096;

// Where an item from `start` that would run past `start + kMaxItemUnits`
// ends: after the last space before that limit; without one, at the
// limit, moved before a surrogate pair that it would split.
uint32_t item_cut(std::u16string_view text, uint32_t start) {
  const uint32_t limit = start + kMaxItemUnits;
  for (uint32_t i = limit; i > start + 1; --i) {
    if (text[i - 1] == u' ') return i;
  }
  const char16_t last = text[limit - 1];
  return last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit;
}

hb_tag_t hb_tag_from(uint32_t tag) {
  return HB_TAG(tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, (tag >> 24) & 0xFF);
}

std::string ascii_locale(std::u16string_view locale) {
  std::string out;
  for (char16_t c : locale) {
    if (c < 0x80) out.push_back(static_cast<char>(c == u'-' ? '_' : c));
  }
  return out;
}

// Shaping buffers. A layout shapes its runs in one call and keeps only the
// glyphs it copies out, so one buffer serves every layout a thread makes
// instead of one held by each layout. A thread's buffer goes to a pool kept
// for the process when the thread ends, for the next thread that shapes:
// no buffer is destroyed at a thread's or the process's end (which would
// page in the shaper's code only to free them). One that held a long text
// is destroyed after it, so that no buffer keeps arrays that large.
inline constexpr unsigned kKeptShapingGlyphs = 4096;

struct ShapingBufferPool {
  std::mutex mutex;
  std::vector<hb_buffer_t*> free;
};

// Never destroyed: threads give their buffers back as the process ends.
ShapingBufferPool& shaping_buffer_pool() {
  static ShapingBufferPool* const pool = new ShapingBufferPool();
  return *pool;
}

void give_to_pool(hb_buffer_t* buffer) noexcept {
  ShapingBufferPool& pool = shaping_buffer_pool();
  try {
    std::lock_guard lock(pool.mutex);
    pool.free.push_back(buffer);
  } catch (...) {
    hb_buffer_destroy(buffer);
  }
}

struct ThreadShapingBuffer {
  hb_buffer_t* buffer = nullptr;
  ~ThreadShapingBuffer() {
    if (buffer != nullptr) give_to_pool(buffer);
  }
};
thread_local ThreadShapingBuffer t_shaping_buffer;

// The thread's buffer for one layout's shaping. A layout shaped while
// another's shaping holds the thread's buffer (an inline object measuring
// its own text) takes one of its own from the pool, given back after.
class ShapingBuffer {
 public:
  ShapingBuffer() : buffer_(std::exchange(t_shaping_buffer.buffer, nullptr)) {
    if (buffer_ != nullptr) return;
    {
      ShapingBufferPool& pool = shaping_buffer_pool();
      std::lock_guard lock(pool.mutex);
      if (!pool.free.empty()) {
        buffer_ = pool.free.back();
        pool.free.pop_back();
      }
    }
    if (buffer_ == nullptr) buffer_ = hb_buffer_create();
  }
  ShapingBuffer(const ShapingBuffer&) = delete;
  ShapingBuffer& operator=(const ShapingBuffer&) = delete;
  ~ShapingBuffer() {
    if (longest_ > kKeptShapingGlyphs) {
      hb_buffer_destroy(buffer_);
    } else if (t_shaping_buffer.buffer == nullptr) {
      t_shaping_buffer.buffer = buffer_;
    } else {
      give_to_pool(buffer_);
    }
  }
  hb_buffer_t* get() const { return buffer_; }
  // After each run: the longest the buffer has held.
  void note_length() { longest_ = std::max(longest_, hb_buffer_get_length(buffer_)); }

 private:
  hb_buffer_t* buffer_;
  unsigned longest_ = 0;
};

}  // namespace

struct TextLayout::Engine {
  // Settings.
  std::vector<Style> styles;
  std::vector<uint16_t> style_of;  // per unit
  std::vector<InlineRange> inlines;

  // Shaping results.
  bool shaped = false;
  std::vector<Ref<FontFace>> faces;  // keeps the items' faces
  std::vector<Item> items;
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<GlyphOffset> offsets;
  std::vector<uint32_t> glyph_cluster;  // text position of each glyph's cluster
  std::vector<uint16_t> cluster_map;    // per unit: first glyph of its cluster, relative to its item
  std::vector<float> unit_advance;      // per unit: its cluster's advance at the cluster start, else 0
  std::vector<float> justify_add;       // per unit: the width a justified line adds to the space there;
                                        // empty unless the text is justified
  std::vector<uint8_t> cluster_start;   // per unit
  std::vector<uint8_t> break_after;     // per unit: 0 none, 1 allowed, 2 hard
  float empty_ascent = 0, empty_descent = 0, empty_gap = 0;
  uint8_t paragraph_level = 0;

  // Lines.
  bool laid_out = false;
  std::vector<Line> lines;
  std::vector<Piece> pieces;
  float sign_width = 0;
  InlineObjectMetrics sign_metrics;

  // Reused by draw.
  std::vector<uint16_t> scratch_cluster_map;
  std::vector<float> scratch_advances;
};

TextLayout::TextLayout(std::u16string text, const TextFormat& format, float max_width, float max_height)
    : TextFormat(format.character(), format.paragraph()),
      text_(std::move(text)),
      max_width_(max_width),
      max_height_(max_height),
      engine_(std::make_unique<Engine>()) {
  Style base;
  base.character = character_;
  engine_->styles.push_back(std::move(base));
  engine_->style_of.assign(text_.size(), 0);
}

TextLayout::~TextLayout() = default;

void TextLayout::paragraph_changed() {
  // The reading direction changes the bidi levels; everything else only the lines.
  engine_->shaped = false;
  engine_->laid_out = false;
}

HrResult<void> TextLayout::set_max_width(float width) {
  if (!(width >= 0)) return std::unexpected(Error{E_INVALIDARG, {}});
  max_width_ = width;
  engine_->laid_out = false;
  return {};
}

HrResult<void> TextLayout::set_max_height(float height) {
  if (!(height >= 0)) return std::unexpected(Error{E_INVALIDARG, {}});
  max_height_ = height;
  engine_->laid_out = false;
  return {};
}

namespace {

template <class F>
HrResult<void> modify_styles(std::u16string_view text, std::vector<Style>& styles, std::vector<uint16_t>& style_of,
                             TextRange range, F&& change) {
  uint64_t end64 = static_cast<uint64_t>(range.start_position) + range.length;
  uint32_t start = std::min<uint32_t>(range.start_position, static_cast<uint32_t>(text.size()));
  uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(end64, text.size()));
  uint32_t u = start;
  while (u < end) {
    uint16_t old_index = style_of[u];
    Style changed = styles[old_index];
    change(changed);
    auto found = std::find(styles.begin(), styles.end(), changed);
    uint16_t new_index;
    if (found != styles.end()) {
      new_index = static_cast<uint16_t>(found - styles.begin());
    } else {
      if (styles.size() >= std::numeric_limits<uint16_t>::max()) return std::unexpected(Error{E_OUTOFMEMORY, {}});
      styles.push_back(std::move(changed));
      new_index = static_cast<uint16_t>(styles.size() - 1);
    }
    while (u < end && style_of[u] == old_index) style_of[u++] = new_index;
  }
  return {};
}

}  // namespace

#define QEL_TEXT_RANGE_SETTER(name, type, body)                                                        \
  HrResult<void> TextLayout::name(type value, TextRange range) {                                       \
    engine_->shaped = false;                                                                           \
    engine_->laid_out = false;                                                                         \
    return modify_styles(text_, engine_->styles, engine_->style_of, range, [&](Style& s) { body; });   \
  }

QEL_TEXT_RANGE_SETTER(set_font_family_name, std::u16string_view, s.character.family = std::u16string(value))
QEL_TEXT_RANGE_SETTER(set_font_collection, FontCollection*, s.character.collection = Ref<FontCollection>::retain(value))
QEL_TEXT_RANGE_SETTER(set_font_size, float, s.character.size = value)
QEL_TEXT_RANGE_SETTER(set_font_weight, FontWeight, s.character.weight = value)
QEL_TEXT_RANGE_SETTER(set_font_style, FontStyle, s.character.style = value)
QEL_TEXT_RANGE_SETTER(set_font_stretch, FontStretch, s.character.stretch = value)
QEL_TEXT_RANGE_SETTER(set_underline, bool, s.underline = value)
QEL_TEXT_RANGE_SETTER(set_strikethrough, bool, s.strikethrough = value)
QEL_TEXT_RANGE_SETTER(set_locale_name, std::u16string_view, s.character.locale = std::u16string(value))
QEL_TEXT_RANGE_SETTER(set_typography, Typography*, s.typography = Ref<Typography>::retain(value))

#undef QEL_TEXT_RANGE_SETTER

HrResult<void> TextLayout::set_character_spacing(float leading, float trailing, float minimum_advance,
                                                 TextRange range) {
  if (!(minimum_advance >= 0)) return std::unexpected(Error{E_INVALIDARG, {}});
  engine_->shaped = false;
  engine_->laid_out = false;
  return modify_styles(text_, engine_->styles, engine_->style_of, range, [&](Style& s) {
    s.spacing_leading = leading;
    s.spacing_trailing = trailing;
    s.minimum_advance = minimum_advance;
  });
}

HrResult<void> TextLayout::set_inline_object(InlineObject* object, TextRange range) {
  uint32_t start = std::min<uint32_t>(range.start_position, static_cast<uint32_t>(text_.size()));
  uint32_t end = static_cast<uint32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(range.start_position) + range.length, text_.size()));
  auto& inlines = engine_->inlines;
  std::erase_if(inlines, [&](const InlineRange& r) { return r.start < end && start < r.end; });
  if (object && start < end) {
    InlineRange r{start, end, Ref<InlineObject>::retain(object)};
    inlines.insert(std::upper_bound(inlines.begin(), inlines.end(), r,
                                    [](const InlineRange& a, const InlineRange& b) { return a.start < b.start; }),
                   std::move(r));
  }
  engine_->shaped = false;
  engine_->laid_out = false;
  return {};
}

// ---- Shaping

namespace {

struct ResolvedStyle {
  Ref<Font> primary;
  const FontFace* primary_face = nullptr;  // kept by the engine's face list
  Ref<FontCollection> collection;
};

ResolvedStyle resolve_style(const Style& style) {
  ResolvedStyle out;
  out.collection = style.character.collection;
  if (!out.collection) {
    auto system = system_collection();
    if (system) out.collection = *system;
  }
  if (!out.collection) return out;
  auto index = out.collection->find_family_name(style.character.family);
  if (index) {
    auto family = out.collection->family(*index);
    if (family) {
      auto font = (*family)->first_matching_font(style.character.weight, style.character.stretch, style.character.style);
      if (font) out.primary = *font;
    }
  }
  return out;
}

bool keeps_previous_font(char32_t c) {
  if (c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

}  // namespace

static void shape_layout(TextLayout::Engine& e, std::u16string_view text, const ParagraphSettings& paragraph) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  e.faces.clear();
  e.items.clear();
  e.glyphs.clear();
  e.advances.clear();
  e.offsets.clear();
  e.glyph_cluster.clear();
  e.cluster_map.assign(n, 0);
  e.unit_advance.assign(n, 0.0f);
  e.cluster_start.assign(n, 0);
  e.break_after.assign(n, 0);

  // Bidi levels.
  e.paragraph_level = paragraph.reading_direction == ReadingDirection::right_to_left ? 1 : 0;
  std::vector<uint8_t> levels(n, e.paragraph_level);
  if (n > 0 && (e.paragraph_level == 1 || needs_bidi(text))) {
    os::icu::ErrorCode status = os::icu::kZeroError;
    os::icu::Bidi* bidi = os::icu::bidi_open_sized(static_cast<int32_t>(n), 0, &status);
    if (os::icu::succeeded(status)) {
      os::icu::bidi_set_para(bidi, reinterpret_cast<const char16_t*>(text.data()), static_cast<int32_t>(n),
                             e.paragraph_level, &status);
      const os::icu::BidiLevel* got = os::icu::succeeded(status) ? os::icu::bidi_levels(bidi, &status) : nullptr;
      if (got && os::icu::succeeded(status)) std::copy(got, got + n, levels.begin());
      os::icu::bidi_close(bidi);
    }
  }

  // Fonts per style, made once.
  std::vector<ResolvedStyle> resolved(e.styles.size());
  std::vector<uint8_t> resolved_done(e.styles.size(), 0);
  auto face_of = [&](const Ref<Font>& font) -> const FontFace* {
    if (!font) return nullptr;
    auto face = font->create_face();
    if (!face) return nullptr;
    for (const auto& kept : e.faces) {
      if (kept.get() == face->get()) return kept.get();
    }
    e.faces.push_back(*face);
    return face->get();
  };
  auto style_fonts = [&](uint16_t s) -> ResolvedStyle& {
    if (!resolved_done[s]) {
      resolved[s] = resolve_style(e.styles[s]);
      resolved[s].primary_face = face_of(resolved[s].primary);
      resolved_done[s] = 1;
    }
    return resolved[s];
  };
  // The face that draws the empty text and empty lines: the format's.
  {
    auto& base = style_fonts(0);
    Ref<Font> font = base.primary;
    if (!font && base.collection && base.collection->family_count() > 0) {
      auto family = base.collection->family(0);
      if (family) {
        auto f = (*family)->first_matching_font(FontWeight::normal, FontStretch::normal, FontStyle::normal);
        if (f) font = *f;
      }
    }
    const FontFace* face = face_of(font);
    float size = e.styles[0].character.size;
    if (face) {
      FontMetrics m = face->metrics();
      float scale = size / std::max<float>(m.design_units_per_em, 1);
      e.empty_ascent = m.ascent * scale;
      e.empty_descent = m.descent * scale;
      e.empty_gap = m.line_gap * scale;
    } else {
      e.empty_ascent = e.empty_descent = e.empty_gap = 0;
    }
  }

  // Per code point: the face, the script and the inline object; items cut
  // where any of them, the style or the level changes.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  size_t next_inline = 0;
  uint32_t i = 0;
  const FontFace* previous_face = nullptr;
  hb_script_t previous_script = HB_SCRIPT_INVALID;
  Item current;
  bool open = false;
  std::vector<hb_script_t> item_scripts;
  auto close_item = [&](uint32_t end) {
    if (!open) return;
    while (end - current.start > kMaxItemUnits) {
      Item head = current;
      head.end = item_cut(text, current.start);
      e.items.push_back(head);
      item_scripts.push_back(previous_script);
      current.start = head.end;
    }
    current.end = end;
    e.items.push_back(current);
    item_scripts.push_back(previous_script);
    open = false;
  };
  while (i < n) {
    while (next_inline < e.inlines.size() && e.inlines[next_inline].end <= i) ++next_inline;
    if (next_inline < e.inlines.size() && e.inlines[next_inline].start == i) {
      close_item(i);
      Item object;
      object.start = i;
      object.end = e.inlines[next_inline].end;
      object.inline_index = static_cast<int32_t>(next_inline);
      object.level = levels[i];
      object.style = e.style_of[i];
      e.items.push_back(object);
      item_scripts.push_back(HB_SCRIPT_COMMON);
      i = object.end;
      previous_face = nullptr;
      continue;
    }
    uint32_t units = 1;
    char32_t c = code_point_at(text, i, &units);
    uint16_t style = e.style_of[i];
    auto& fonts = style_fonts(style);
    const FontFace* face = nullptr;
    if (keeps_previous_font(c) && previous_face && open && current.style == style) {
      face = previous_face;
    } else if (is_newline(static_cast<char16_t>(c)) || c == u'\t') {
      face = previous_face && open && current.style == style ? previous_face : fonts.primary_face;
    } else if (fonts.primary_face && fonts.primary_face->has_character(c)) {
      face = fonts.primary_face;
    } else if (previous_face && previous_face != fonts.primary_face && open && current.style == style &&
               previous_face->has_character(c)) {
      // The fallback font of the characters before, while it covers these.
      face = previous_face;
    } else {
      const auto& character = e.styles[style].character;
      Ref<Font> fallback;
      if (paragraph.fallback) {
        fallback = paragraph.fallback->map_character(c, character.weight, character.stretch, character.style);
      }
      if (!fallback && fonts.collection) {
        fallback = fonts.collection->first_font_with_character(c, character.weight, character.stretch,
                                                               character.style);
      }
      face = fallback ? face_of(fallback) : fonts.primary_face;
      if (!face) face = previous_face;
      if (!face && !e.faces.empty()) face = e.faces.front().get();
    }
    hb_script_t script = hb_unicode_script(unicode, c);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
      script = open ? previous_script : HB_SCRIPT_INVALID;
    }
    bool same = open && current.style == style && current.face == face && current.level == levels[i] &&
                (script == HB_SCRIPT_INVALID || previous_script == HB_SCRIPT_INVALID || script == previous_script);
    if (!same) {
      close_item(i);
      current = Item{};
      current.start = i;
      current.face = face;
      current.style = style;
      current.level = levels[i];
      current.size = std::max(e.styles[style].character.size, 0.0f);
      open = true;
      previous_script = script;
    } else if (previous_script == HB_SCRIPT_INVALID) {
      previous_script = script;
    }
    previous_face = face;
    i += units;
  }
  close_item(n);

  // Shape each text item. Most scripts give about one glyph a unit: the
  // glyph arrays are made at that size once, not grown by doubling (which
  // holds the old and the new array at once).
  e.glyphs.reserve(n);
  e.advances.reserve(n);
  e.offsets.reserve(n);
  e.glyph_cluster.reserve(n);
  ShapingBuffer shaping;
  hb_buffer_t* buffer = shaping.get();
  std::vector<hb_feature_t> features;
  for (size_t k = 0; k < e.items.size(); ++k) {
    Item& item = e.items[k];
    item.glyph_start = static_cast<uint32_t>(e.glyphs.size());
    if (item.inline_index >= 0) {
      InlineObjectMetrics m{};
      (void)e.inlines[static_cast<size_t>(item.inline_index)].object->get_metrics(&m);
      e.unit_advance[item.start] = m.width;
      e.cluster_start[item.start] = 1;
      item.ascent = m.baseline;
      item.descent = m.height - m.baseline;
      item.glyph_end = item.glyph_start;
      continue;
    }
    const Style& style = e.styles[item.style];
    if (!item.face) {
      // No font at all: the text takes no room and draws nothing.
      for (uint32_t u = item.start; u < item.end; ++u) e.cluster_start[u] = 1;
      item.glyph_end = item.glyph_start;
      continue;
    }
    FontMetrics m = item.face->metrics();
    float scale = item.size / std::max<float>(m.design_units_per_em, 1);
    item.ascent = m.ascent * scale;
    item.descent = m.descent * scale;
    item.line_gap = m.line_gap * scale;

    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(n),
                        item.start, static_cast<int>(item.end - item.start));
    bool rtl = (item.level & 1) != 0;
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_script_t script = item_scripts[k];
    hb_buffer_set_script(buffer, script == HB_SCRIPT_INVALID ? HB_SCRIPT_LATIN : script);
    std::string locale = ascii_locale(style.character.locale);
    if (!locale.empty()) hb_buffer_set_language(buffer, hb_language_from_string(locale.c_str(), -1));
    features.clear();
    if (style.typography) {
      for (const auto& f : style.typography->features()) {
        features.push_back(hb_feature_t{hb_tag_from(f.name_tag), f.parameter, HB_FEATURE_GLOBAL_START,
                                        HB_FEATURE_GLOBAL_END});
      }
    }
    hb_shape(static_cast<hb_font_t*>(item.face->shaping_font_for_layout()), buffer, features.data(),
             static_cast<unsigned>(features.size()));
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    shaping.note_length();
    // The shaper answers right-to-left runs in visual order; runs are kept
    // in logical order.
    for (unsigned g = 0; g < count; ++g) {
      unsigned src = rtl ? count - 1 - g : g;
      uint32_t cluster = infos[src].cluster;
      float advance = positions[src].x_advance * scale;
      if (cluster < n && is_newline(text[cluster])) advance = 0;
      e.glyphs.push_back(static_cast<uint16_t>(infos[src].codepoint));
      e.advances.push_back(advance);
      float dx = positions[src].x_offset * scale;
      e.offsets.push_back(GlyphOffset{rtl ? -dx : dx, positions[src].y_offset * scale});
      e.glyph_cluster.push_back(cluster);
    }
    item.glyph_end = static_cast<uint32_t>(e.glyphs.size());

    // Clusters: each glyph's cluster start gets the cluster's advance.
    for (uint32_t g = item.glyph_start; g < item.glyph_end; ++g) {
      uint32_t cluster = e.glyph_cluster[g];
      if (cluster < item.start || cluster >= item.end) continue;
      if (!e.cluster_start[cluster]) {
        e.cluster_start[cluster] = 1;
        e.cluster_map[cluster] = static_cast<uint16_t>(g - item.glyph_start);
      }
    }
    // Letter spacing and minimum advances, per cluster, on its last glyph.
    bool spaced = style.spacing_leading != 0 || style.spacing_trailing != 0 || style.minimum_advance > 0;
    for (uint32_t g = item.glyph_start; g < item.glyph_end;) {
      uint32_t cluster = e.glyph_cluster[g];
      uint32_t last = g;
      float width = 0;
      while (last < item.glyph_end && e.glyph_cluster[last] == cluster) width += e.advances[last++];
      if (spaced && !(cluster < n && is_newline(text[cluster]))) {
        float extra = style.spacing_leading + style.spacing_trailing;
        if (width + extra < style.minimum_advance) extra = style.minimum_advance - width;
        e.advances[last - 1] += extra;
        e.offsets[g].advance_offset += style.spacing_leading;
        width += extra;
      }
      if (cluster >= item.start && cluster < item.end) e.unit_advance[cluster] += width;
      g = last;
    }
    // Units inside a cluster point at its first glyph.
    uint16_t last_map = 0;
    for (uint32_t u = item.start; u < item.end; ++u) {
      if (e.cluster_start[u]) {
        last_map = e.cluster_map[u];
      } else {
        e.cluster_map[u] = last_map;
      }
    }
    if (item.start < item.end) e.cluster_start[item.start] = 1;
  }

  // Break opportunities: UAX #14 between clusters, hard breaks after newlines.
  if (n > 0) {
    thread_local std::vector<uint32_t> boundaries;
    line_boundaries(text, ascii_locale(e.styles[0].character.locale), boundaries);
    for (uint32_t b : boundaries) {
      if (b < n && e.cluster_start[b]) e.break_after[b - 1] = 1;
    }
    for (const auto& r : e.inlines) {
      BreakCondition before = BreakCondition::neutral, after = BreakCondition::neutral;
      (void)r.object->get_break_conditions(&before, &after);
      auto apply = [&](uint32_t at, BreakCondition condition) {
        if (at == 0 || at >= n || condition == BreakCondition::neutral) return;
        uint8_t& slot = e.break_after[at - 1];
        if (slot == 2) return;
        slot = condition == BreakCondition::may_not_break ? 0 : condition == BreakCondition::must_break ? 2 : 1;
      };
      apply(r.start, before);
      apply(r.end, after);
    }
    for (uint32_t u = 0; u < n; ++u) {
      char16_t c = text[u];
      if (c == u'\r' && u + 1 < n && text[u + 1] == u'\n') {
        e.break_after[u] = 0;
      } else if (is_newline(c)) {
        e.break_after[u] = 2;
      }
    }
  }
  e.shaped = true;
}

// ---- Lines

namespace {

float sum_advance(const TextLayout::Engine& e, uint32_t start, uint32_t end) {
  float w = 0;
  for (uint32_t u = start; u < end; ++u) w += e.unit_advance[u];
  if (!e.justify_add.empty()) {
    for (uint32_t u = start; u < end; ++u) w += e.justify_add[u];
  }
  return w;
}

// The item that holds text position `u` (the items cover the text in
// order, so a search finds it without a table per unit).
uint32_t item_at(const TextLayout::Engine& e, uint32_t u) {
  auto after = std::upper_bound(e.items.begin(), e.items.end(), u, [](uint32_t p, const Item& i) { return p < i.start; });
  return after == e.items.begin() ? 0 : static_cast<uint32_t>(after - e.items.begin() - 1);
}

// An unbreakable segment wider than the line, cut by emergency breaks over
// one line after another: its end, its end without trailing white space,
// and the running sums of its advances from its start, made once when the
// first cut leaves some of it over. Each later line that starts inside it
// finds its end and its remaining width from these instead of scanning
// the rest of the segment again, so a text without break opportunities is
// broken in time linear in its length.
struct LongSegment {
  uint32_t start = 0, end = 0, content_end = 0;
  std::vector<double> sums;  // sums[i]: the advance of [start, start + i)

  bool holds(uint32_t u) const { return u > start && u < content_end; }
  float width(uint32_t from) const { return static_cast<float>(sums.back() - sums[from - start]); }
  void take(const TextLayout::Engine& e, uint32_t from, uint32_t to, uint32_t content_to) {
    start = from;
    end = to;
    content_end = content_to;
    sums.resize(content_to - from + 1);
    double w = 0;
    sums[0] = 0;
    for (uint32_t u = from; u < content_to; ++u) sums[u - from + 1] = w += e.unit_advance[u];
  }
};

uint32_t glyph_lower_bound(const TextLayout::Engine& e, const Item& item, uint32_t position) {
  auto first = e.glyph_cluster.begin() + item.glyph_start;
  auto last = e.glyph_cluster.begin() + item.glyph_end;
  return static_cast<uint32_t>(std::lower_bound(first, last, position) - e.glyph_cluster.begin());
}

}  // namespace

static void lay_out_lines(TextLayout::Engine& e, std::u16string_view text, const ParagraphSettings& paragraph,
                          float max_width, float max_height) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  e.lines.clear();
  e.pieces.clear();
  // Only justified text stretches spaces: other text keeps no table of
  // additions per character.
  if (paragraph.text_alignment == TextAlignment::justified) {
    e.justify_add.assign(n, 0.0f);
  } else {
    e.justify_add = {};
  }
  const float width = std::isnan(max_width) ? 0 : std::max(max_width, 0.0f);
  const WordWrapping wrapping = paragraph.word_wrapping;
  const bool wraps = wrapping != WordWrapping::no_wrap;
  const bool emergency = wrapping == WordWrapping::emergency_break || wrapping == WordWrapping::character;

  // Break into lines.
  LongSegment long_segment;
  uint32_t pos = 0;
  bool ended_hard = false;
  while (pos < n || e.lines.empty() || ended_hard) {
    Line line;
    line.start = pos;
    ended_hard = false;
    float taken = 0;  // width of the whole segments taken, trailing white space included
    uint32_t end = pos;
    while (end < n) {
      // A line that starts inside a long segment cut before knows its rest.
      const bool in_long = end == pos && long_segment.holds(end);
      uint32_t b = in_long ? long_segment.end : end + 1;
      while (b < n && e.break_after[b - 1] == 0) ++b;
      bool hard = e.break_after[b - 1] == 2;
      if (wraps || hard || b == n) {
        // Segment [end, b): its width without its trailing white space decides whether it fits.
        uint32_t content_end = in_long ? long_segment.content_end : b;
        while (content_end > end && is_hanging_space(text[content_end - 1])) --content_end;
        // A rest clearly wider than the line is cut again without summing
        // it; one about the line's width is summed as every segment is, so
        // the last cut falls where it always did.
        float content = in_long ? long_segment.width(end) : 0;
        if (!in_long || !(content > width + kFitTolerance + 1)) content = sum_advance(e, end, content_end);
        float full = content + sum_advance(e, content_end, b);
        if (end > pos && wraps && taken + content > width + kFitTolerance) break;
        if (end == pos && emergency && content > width + kFitTolerance) {
          // The first segment alone overflows: take the clusters that fit, at least one.
          uint32_t cut = end;
          float w = 0;
          do {
            uint32_t next = cut + 1;
            while (next < n && !e.cluster_start[next]) ++next;
            float add = sum_advance(e, cut, next);
            if (cut > end && w + add > width + kFitTolerance) break;
            w += add;
            cut = next;
          } while (cut < content_end);
          if (cut < content_end) {
            if (!in_long) long_segment.take(e, end, b, content_end);
            end = cut;
            break;
          }
        }
        taken += full;
        end = b;
        if (hard) {
          ended_hard = true;
          break;
        }
      } else {
        // No wrapping: soft opportunities do not end segments.
        end = b;
        continue;
      }
    }
    if (!wraps && end < n && !ended_hard) {
      // A no-wrap line runs to its hard break.
      while (end < n && e.break_after[end] != 2) ++end;
      if (end < n) {
        ++end;
        ended_hard = true;
      }
    }
    line.length = end - pos;
    uint32_t content_end = end;
    while (content_end > pos && is_newline(text[content_end - 1])) --content_end;
    line.newline = end - content_end;
    while (content_end > pos && is_hanging_space(text[content_end - 1])) --content_end;
    line.trailing_whitespace = end - content_end;
    line.content_width = sum_advance(e, pos, content_end);
    line.full_width = sum_advance(e, pos, end);
    e.lines.push_back(line);
    pos = end;
    if (pos >= n && !ended_hard) break;
    if (pos >= n && ended_hard) {
      // A text that ends in a hard break has an empty last line.
      Line last;
      last.start = n;
      e.lines.push_back(last);
      break;
    }
  }

  // Justification: every line but the last of its paragraph stretches its
  // inner spaces to the width.
  if (paragraph.text_alignment == TextAlignment::justified) {
    for (size_t l = 0; l + 1 < e.lines.size(); ++l) {
      Line& line = e.lines[l];
      if (line.newline != 0) continue;
      uint32_t content_end = line.start + line.length - line.trailing_whitespace;
      uint32_t spaces = 0;
      for (uint32_t u = line.start; u < content_end; ++u) spaces += text[u] == u' ';
      float free = width - line.content_width;
      if (spaces == 0 || !(free > 0)) continue;
      for (uint32_t u = line.start; u < content_end; ++u) {
        if (text[u] == u' ') e.justify_add[u] = free / spaces;
      }
      line.content_width += free;
      line.full_width += free;
    }
  }

  // Heights, tops and pieces.
  float top = 0;
  for (Line& line : e.lines) {
    line.piece_start = static_cast<uint32_t>(e.pieces.size());
    uint32_t end = line.start + line.length;
    float ascent = 0, descent = 0, gap = 0;
    bool any = false;
    if (line.start < end) {
      for (uint32_t k = item_at(e, line.start); k < e.items.size() && e.items[k].start < end; ++k) {
        const Item& item = e.items[k];
        Piece piece{static_cast<uint32_t>(k), std::max(item.start, line.start), std::min(item.end, end), 0, 0};
        if (item.inline_index >= 0) {
          piece.glyph_start = piece.glyph_end = item.glyph_start;
        } else {
          piece.glyph_start = glyph_lower_bound(e, item, piece.start);
          piece.glyph_end = glyph_lower_bound(e, item, piece.end);
        }
        piece.width = sum_advance(e, piece.start, piece.end);
        e.pieces.push_back(piece);
        ascent = std::max(ascent, item.ascent);
        descent = std::max(descent, item.descent);
        gap = std::max(gap, item.line_gap);
        any = true;
      }
    }
    if (!any) {
      // An empty line takes the metrics of the text before it, or the format's.
      if (line.start > 0 && !e.items.empty()) {
        const Item& item = e.items[item_at(e, line.start - 1)];
        ascent = item.ascent;
        descent = item.descent;
        gap = item.line_gap;
      } else {
        ascent = e.empty_ascent;
        descent = e.empty_descent;
        gap = e.empty_gap;
      }
    }
    line.piece_end = static_cast<uint32_t>(e.pieces.size());
    switch (paragraph.line_spacing_method) {
      case LineSpacingMethod::uniform:
        line.height = paragraph.line_spacing;
        line.baseline = paragraph.baseline;
        break;
      case LineSpacingMethod::proportional:
        line.height = (ascent + descent + gap) * paragraph.line_spacing;
        line.baseline = ascent * paragraph.baseline;
        break;
      case LineSpacingMethod::default_spacing:
        line.height = ascent + descent + gap;
        line.baseline = ascent;
        break;
    }
    line.top = top;
    top += line.height;
  }

  // Trimming: the last line inside the box when lines follow it, and lines
  // wider than the box.
  e.sign_width = 0;
  if (paragraph.trimming.granularity != TrimmingGranularity::none) {
    if (paragraph.trimming_sign) {
      (void)paragraph.trimming_sign->get_metrics(&e.sign_metrics);
      e.sign_width = e.sign_metrics.width;
    }
    size_t last_visible = 0;
    for (size_t l = 0; l < e.lines.size(); ++l) {
      if (l == 0 || e.lines[l].top + e.lines[l].height <= max_height + kFitTolerance) last_visible = l;
    }
    for (size_t l = 0; l < e.lines.size(); ++l) {
      Line& line = e.lines[l];
      if (l > last_visible) {
        line.hidden = true;
        continue;
      }
      // Lines cut off below a hard break leave nothing overflowing: only a
      // line that wrapped into the cut is trimmed.
      bool cut_below = l == last_visible && l + 1 < e.lines.size() && line.newline == 0;
      if (!cut_below && line.content_width <= width + kFitTolerance) continue;
      // Keep the clusters (or words) that fit with the sign.
      float room = width - e.sign_width;
      uint32_t end = line.start + line.length - line.trailing_whitespace;
      if (cut_below && line.content_width + e.sign_width <= width + kFitTolerance) {
        line.trimmed = true;
        line.sign_x = line.content_width;
        continue;
      }
      uint32_t cut = line.start, word_cut = line.start;
      float w = 0, word_w = 0;
      while (cut < end) {
        uint32_t next = cut + 1;
        while (next < end && !e.cluster_start[next]) ++next;
        float add = sum_advance(e, cut, next);
        if (w + add > room + kFitTolerance) break;
        w += add;
        cut = next;
        if (cut < end && e.break_after[cut - 1] != 0) {
          word_cut = cut;
          word_w = w;
        }
      }
      if (paragraph.trimming.granularity == TrimmingGranularity::word && cut < end) {
        cut = word_cut;
        w = word_w;
      }
      line.trimmed = true;
      line.sign_x = w;
      // The pieces end at the cut.
      size_t kept = line.piece_start;
      for (size_t p = line.piece_start; p < line.piece_end; ++p) {
        Piece piece = e.pieces[p];
        if (piece.start >= cut) continue;
        piece.end = std::min(piece.end, cut);
        const Item& item = e.items[piece.item];
        if (item.inline_index < 0) piece.glyph_end = glyph_lower_bound(e, item, piece.end);
        piece.width = sum_advance(e, piece.start, piece.end);
        e.pieces[kept++] = piece;
      }
      line.piece_end = static_cast<uint32_t>(kept);
      line.content_width = w;
    }
    // Pieces of trimmed lines were compacted in place: close the gaps.
    std::vector<Piece> compact;
    compact.reserve(e.pieces.size());
    for (Line& line : e.lines) {
      uint32_t first = static_cast<uint32_t>(compact.size());
      if (!line.hidden) {
        for (uint32_t p = line.piece_start; p < line.piece_end; ++p) compact.push_back(e.pieces[p]);
      }
      line.piece_start = first;
      line.piece_end = static_cast<uint32_t>(compact.size());
    }
    e.pieces = std::move(compact);
  }

  // Horizontal places: visual order, then alignment.
  std::vector<os::icu::BidiLevel> piece_levels;
  std::vector<int32_t> visual;
  std::vector<Piece> ordered;
  for (Line& line : e.lines) {
    uint32_t count = line.piece_end - line.piece_start;
    bool reorder = false;
    for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
      if (e.items[e.pieces[p].item].level != 0) reorder = true;
    }
    if (reorder && count > 1) {
      piece_levels.resize(count);
      visual.resize(count);
      for (uint32_t p = 0; p < count; ++p) piece_levels[p] = e.items[e.pieces[line.piece_start + p].item].level;
      os::icu::bidi_reorder_visual(piece_levels.data(), static_cast<int32_t>(count), visual.data());
      ordered.assign(e.pieces.begin() + line.piece_start, e.pieces.begin() + line.piece_end);
      for (uint32_t p = 0; p < count; ++p) e.pieces[line.piece_start + p] = ordered[static_cast<size_t>(visual[p])];
    }
    float used = line.content_width + (line.trimmed ? e.sign_width : 0);
    float free = width - used;
    bool rtl = e.paragraph_level == 1;
    float x0 = 0;
    switch (paragraph.text_alignment) {
      case TextAlignment::leading:
      case TextAlignment::justified:
        x0 = rtl ? free : 0;
        break;
      case TextAlignment::trailing:
        x0 = rtl ? 0 : free;
        break;
      case TextAlignment::center:
        x0 = free / 2;
        break;
    }
    line.left = x0;
    // Right-to-left, the hanging white space sits left of the content.
    float x = rtl ? x0 - (line.trimmed ? 0 : line.full_width - line.content_width) : x0;
    if (rtl && line.trimmed) x += e.sign_width;
    for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
      e.pieces[p].x = x;
      x += e.pieces[p].width;
    }
    line.sign_x = rtl ? x0 : x0 + line.sign_x;
  }
  e.laid_out = true;
}

namespace {

void ensure(TextLayout::Engine& e, std::u16string_view text, const ParagraphSettings& paragraph, float max_width,
            float max_height) {
  if (!e.shaped) {
    shape_layout(e, text, paragraph);
    e.laid_out = false;
  }
  if (!e.laid_out) lay_out_lines(e, text, paragraph, max_width, max_height);
}

}  // namespace

HrResult<TextMetrics> TextLayout::get_metrics() {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  const auto& e = *engine_;
  TextMetrics m;
  m.layout_width = max_width_;
  m.layout_height = max_height_;
  m.line_count = static_cast<uint32_t>(e.lines.size());
  float left = std::numeric_limits<float>::infinity();
  for (const Line& line : e.lines) {
    float used = line.content_width + (line.trimmed ? e.sign_width : 0);
    m.width = std::max(m.width, used);
    m.width_including_trailing_whitespace =
        std::max(m.width_including_trailing_whitespace, line.trimmed ? used : line.full_width);
    left = std::min(left, line.left);
    m.height += line.height;
  }
  m.left = std::isfinite(left) ? left : 0;
  uint8_t depth = 1;
  for (const Item& item : e.items) depth = std::max<uint8_t>(depth, static_cast<uint8_t>(item.level + 1));
  m.max_bidi_reordering_depth = depth;
  if (paragraph_.paragraph_alignment == ParagraphAlignment::far) m.top = max_height_ - m.height;
  if (paragraph_.paragraph_alignment == ParagraphAlignment::center) m.top = (max_height_ - m.height) / 2;
  return m;
}

HResult TextLayout::get_line_metrics(std::span<LineMetrics> out, uint32_t* line_count) {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  const auto& lines = engine_->lines;
  if (line_count) *line_count = static_cast<uint32_t>(lines.size());
  if (out.size() < lines.size()) return E_NOT_SUFFICIENT_BUFFER;
  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    out[l] = LineMetrics{line.length, line.trailing_whitespace, line.newline, line.height, line.baseline,
                         line.trimmed};
  }
  return S_OK;
}

// ---- Hit tests

namespace {

struct Caret {
  float leading = 0;   // x of the cluster's leading edge
  float trailing = 0;  // x of its trailing edge
  uint32_t cluster = 0;
  uint32_t length = 0;
  uint8_t level = 0;
  bool is_text = true;
};

size_t line_of(const TextLayout::Engine& e, uint32_t position) {
  size_t l = 0;
  while (l + 1 < e.lines.size() && e.lines[l + 1].start <= position) ++l;
  return l;
}

// The edges of the cluster at `position` on line `l`.
Caret caret_at(const TextLayout::Engine& e, size_t l, uint32_t position, uint32_t text_length) {
  const Line& line = e.lines[l];
  Caret c;
  uint32_t start = std::min(position, text_length);
  while (start > line.start && start < text_length && !e.cluster_start[start]) --start;
  uint32_t end = start < text_length ? start + 1 : start;
  while (end < text_length && !e.cluster_start[end]) ++end;
  c.cluster = start;
  c.length = end - start;
  c.level = e.paragraph_level;
  for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
    const Piece& piece = e.pieces[p];
    if (start < piece.start || start >= piece.end) continue;
    const Item& item = e.items[piece.item];
    float before = sum_advance(e, piece.start, start);
    float width = sum_advance(e, start, std::min(end, piece.end));
    bool rtl = (item.level & 1) != 0;
    c.leading = rtl ? piece.x + piece.width - before : piece.x + before;
    c.trailing = rtl ? c.leading - width : c.leading + width;
    c.level = item.level;
    c.is_text = item.inline_index < 0;
    return c;
  }
  // Past the drawn pieces (the end of the text, a newline, trimmed text):
  // the logical end of the line's content.
  float x = line.left;
  bool rtl = e.paragraph_level == 1;
  uint32_t best_end = 0;
  for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
    const Piece& piece = e.pieces[p];
    if (piece.end <= start && piece.end >= best_end) {
      best_end = piece.end;
      bool piece_rtl = (e.items[piece.item].level & 1) != 0;
      x = piece_rtl ? piece.x : piece.x + piece.width;
    }
  }
  if (line.piece_start == line.piece_end) x = rtl ? line.left + line.content_width : line.left;
  c.leading = c.trailing = x;
  c.length = 0;
  return c;
}

}  // namespace

HrResult<HitTestPosition> TextLayout::hit_test_text_position(uint32_t position, bool trailing) {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  const auto& e = *engine_;
  uint32_t n = static_cast<uint32_t>(text_.size());
  if (position > n) position = n;
  size_t l = line_of(e, position);
  const Line& line = e.lines[l];
  Caret c = caret_at(e, l, position, n);
  HitTestPosition out;
  out.x = trailing ? c.trailing : c.leading;
  out.y = line.top;
  out.metrics.text_position = c.cluster;
  out.metrics.length = c.length;
  out.metrics.left = std::min(c.leading, c.trailing);
  out.metrics.width = std::abs(c.trailing - c.leading);
  out.metrics.top = line.top;
  out.metrics.height = line.height;
  out.metrics.bidi_level = c.level;
  out.metrics.is_text = c.is_text;
  out.metrics.is_trimmed = line.trimmed;
  return out;
}

HResult TextLayout::hit_test_text_range(uint32_t position, uint32_t length, float origin_x, float origin_y,
                                        std::span<HitTestMetrics> out, uint32_t* actual_count) {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  const auto& e = *engine_;
  uint32_t n = static_cast<uint32_t>(text_.size());
  uint32_t start = std::min(position, n);
  uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(position) + length, n));
  uint32_t count = 0;
  // Two passes: count, then fill when the buffer is large enough.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && out.size() < count) break;
    uint32_t k = 0;
    for (size_t l = 0; l < e.lines.size(); ++l) {
      const Line& line = e.lines[l];
      uint32_t line_end = line.start + line.length;
      bool last_line = l + 1 == e.lines.size();
      if (start == end) {
        if (start < line.start || (start >= line_end && !last_line)) continue;
      } else if (end <= line.start || start >= line_end) {
        continue;
      }
      bool any = false;
      for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
        const Piece& piece = e.pieces[p];
        uint32_t s = std::max(start, piece.start), t = std::min(end, piece.end);
        if (s >= t) continue;
        const Item& item = e.items[piece.item];
        bool rtl = (item.level & 1) != 0;
        float before = sum_advance(e, piece.start, s);
        float width = sum_advance(e, s, t);
        float left = rtl ? piece.x + piece.width - before - width : piece.x + before;
        if (pass == 1) {
          out[k] = HitTestMetrics{s, t - s, origin_x + left, origin_y + line.top, width, line.height, item.level,
                                  item.inline_index < 0, line.trimmed};
        }
        ++k;
        any = true;
      }
      if (!any) {
        Caret c = caret_at(e, l, std::max(start, line.start), n);
        if (pass == 1) {
          out[k] = HitTestMetrics{std::max(start, line.start), 0, origin_x + c.leading, origin_y + line.top, 0,
                                  line.height, c.level, true, line.trimmed};
        }
        ++k;
      }
      if (start == end) break;
    }
    count = k;
  }
  if (actual_count) *actual_count = count;
  return out.size() < count ? E_NOT_SUFFICIENT_BUFFER : S_OK;
}

HrResult<HitTestPoint> TextLayout::hit_test_point(float x, float y) {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  const auto& e = *engine_;
  uint32_t n = static_cast<uint32_t>(text_.size());
  HitTestPoint out;
  size_t l = 0;
  while (l + 1 < e.lines.size() && y >= e.lines[l].top + e.lines[l].height) ++l;
  const Line& line = e.lines[l];
  bool inside_y = y >= 0 && y < line.top + line.height;
  // Every cluster of the line, by its edges.
  uint32_t best = line.start;
  float best_distance = std::numeric_limits<float>::infinity();
  bool trailing = false, inside_x = false;
  uint32_t end = line.start + line.length - line.newline;
  for (uint32_t u = line.start; u < end; ++u) {
    if (!e.cluster_start[u]) continue;
    Caret c = caret_at(e, l, u, n);
    float lo = std::min(c.leading, c.trailing), hi = std::max(c.leading, c.trailing);
    float distance = x < lo ? lo - x : x > hi ? x - hi : 0;
    if (distance < best_distance) {
      best_distance = distance;
      best = u;
      float mid = (lo + hi) / 2;
      bool right_half = x >= mid;
      trailing = (c.leading <= c.trailing) ? right_half : !right_half;
      inside_x = distance == 0;
    }
  }
  auto position = hit_test_text_position(best, false);
  if (!position) return std::unexpected(position.error());
  out.metrics = position->metrics;
  out.is_trailing_hit = trailing && best_distance < std::numeric_limits<float>::infinity();
  out.is_inside = inside_x && inside_y;
  return out;
}

// ---- Drawing

HrResult<void> TextLayout::draw(void* context, TextRenderer& renderer, float origin_x, float origin_y) {
  ensure(*engine_, text_, paragraph_, max_width_, max_height_);
  auto& e = *engine_;
  for (const Line& line : e.lines) {
    if (line.hidden) continue;
    float baseline_y = origin_y + line.top + line.baseline;
    for (uint32_t p = line.piece_start; p < line.piece_end; ++p) {
      const Piece& piece = e.pieces[p];
      const Item& item = e.items[piece.item];
      bool rtl = (item.level & 1) != 0;
      if (item.inline_index >= 0) {
        InlineObject& object = *e.inlines[static_cast<size_t>(item.inline_index)].object;
        InlineObjectMetrics m{};
        (void)object.get_metrics(&m);
        HResult hr = renderer.draw_inline_object(context, origin_x + piece.x, baseline_y - m.baseline, object, false,
                                                 rtl, nullptr);
        if (!hr.succeeded()) return std::unexpected(Error{hr, {}});
        continue;
      }
      const Style& style = e.styles[item.style];
      uint32_t count = piece.glyph_end - piece.glyph_start;
      if (count > 0 && item.face) {
        uint16_t first = static_cast<uint16_t>(piece.glyph_start - item.glyph_start);
        e.scratch_cluster_map.resize(piece.end - piece.start);
        for (uint32_t u = piece.start; u < piece.end; ++u) {
          e.scratch_cluster_map[u - piece.start] = static_cast<uint16_t>(e.cluster_map[u] - first);
        }
        const float* advances = e.advances.data() + piece.glyph_start;
        bool stretched = false;
        for (uint32_t u = piece.start; u < piece.end && !stretched && !e.justify_add.empty(); ++u) {
          stretched = e.justify_add[u] != 0;
        }
        if (stretched) {
          // A justified line's spaces draw wider: a copy of the advances with the additions.
          e.scratch_advances.assign(advances, advances + count);
          for (uint32_t g = 0; g < count; ++g) {
            uint32_t cluster = e.glyph_cluster[piece.glyph_start + g];
            bool first_of_cluster = g == 0 || e.glyph_cluster[piece.glyph_start + g - 1] != cluster;
            if (first_of_cluster && cluster < e.justify_add.size()) e.scratch_advances[g] += e.justify_add[cluster];
          }
          advances = e.scratch_advances.data();
        }
        GlyphRun run{item.face,
                     item.size,
                     count,
                     e.glyphs.data() + piece.glyph_start,
                     advances,
                     e.offsets.data() + piece.glyph_start,
                     false,
                     item.level};
        GlyphRunDescription description{style.character.locale.c_str(), text_.data() + piece.start,
                                        piece.end - piece.start, e.scratch_cluster_map.data(), piece.start};
        float x = origin_x + (rtl ? piece.x + piece.width : piece.x);
        HResult hr = renderer.draw_glyph_run(context, x, baseline_y, MeasuringMode::natural, run, description, nullptr);
        if (!hr.succeeded()) return std::unexpected(Error{hr, {}});
      }
      if ((style.underline || style.strikethrough) && item.face) {
        FontMetrics m = item.face->metrics();
        float scale = item.size / std::max<float>(m.design_units_per_em, 1);
        float width = piece.width;
        uint32_t hang_start = line.start + line.length - line.trailing_whitespace;
        if (piece.end > hang_start) width -= sum_advance(e, std::max(piece.start, hang_start), piece.end);
        if (width > 0 && style.underline) {
          Underline u;
          u.width = width;
          u.thickness = m.underline_thickness * scale;
          u.offset = -m.underline_position * scale;
          u.run_height = line.height;
          u.locale_name = style.character.locale.c_str();
          (void)renderer.draw_underline(context, origin_x + piece.x, baseline_y, u, nullptr);
        }
        if (width > 0 && style.strikethrough) {
          Strikethrough s;
          s.width = width;
          s.thickness = m.strikethrough_thickness * scale;
          s.offset = -m.strikethrough_position * scale;
          s.locale_name = style.character.locale.c_str();
          (void)renderer.draw_strikethrough(context, origin_x + piece.x, baseline_y, s, nullptr);
        }
      }
    }
    if (line.trimmed && paragraph_.trimming_sign) {
      HResult hr = renderer.draw_inline_object(context, origin_x + line.sign_x, baseline_y - e.sign_metrics.baseline,
                                               *paragraph_.trimming_sign, false, e.paragraph_level == 1, nullptr);
      if (!hr.succeeded()) return std::unexpected(Error{hr, {}});
    }
  }
  return {};
}

}  // namespace os::text
