#include "qel_core/frame/text_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "qel_core/events/bubble.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/text_layout.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_core/style/utility/zero_digit_width.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/terminal_hints.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

using layout::kNoNode;
using tree::ElementNode;
using tree::NodeKind;
namespace vu = records;

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBC";  // U+FFFC

bool cache_empty(const layout::LayoutCache& cache) { return !cache.final_valid && cache.used_bits == 0; }

// The paragraph settings and run style that text elements pass down.
using ParagraphStyle = tree::InheritedText;

// A text element's own style over the paragraph style around it, its
// decoration lines included.
void merge_style(ParagraphStyle& p, const style::ComputedStyle& s) {
  tree::merge_text_style(p, s);
  tree::merge_text_decoration(p.style, s);
}

const style::ComputedStyle* computed(const ElementNode& n) {
  return n.computed_style.get();
}

// A family of none in an inherited style is the theme's default.
ParagraphStyle with_default_family(const tree::ElementTree& tree, ParagraphStyle p) {
  if (!p.style.family) p.style.family = tree.class_context().default_font_family;
  return p;
}

// The style a text element sets its text in: the context it received with
// its own text style (its decorations too) and text-flow settings over it.
ParagraphStyle inherited_style(const tree::ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);
  ParagraphStyle p = tree::text_below(n);
  if (n.computed_style) tree::merge_text_decoration(p.style, *n.computed_style);
  return with_default_family(tree, std::move(p));
}

}  // namespace

tree::classes::ZeroWidthMeasure cached_zero_width_measure(std::function<float(const text::TextRunStyle&)> measure) {
  auto cache = std::make_shared<style::utility::ZeroWidthCache>();
  return [cache, measure = std::move(measure)](const tree::ElementTree& tree, std::uint32_t parent,
                                               const style::ComputedStyle& own) {
    const text::TextRunStyle run = run_style_under(tree, parent, own);
    style::utility::ZeroWidthKey key;
    key.family_present = run.family ? 1 : 0;
    key.family = run.family.value_or(0);
    key.font_size = run.size;
    key.run_field = run.font_features;
    key.weight = run.weight;
    key.slant = run.italic;
    key.run_byte = run.variant;
    return cache->width(key, [&](const style::utility::ZeroWidthKey&) { return measure(run); });
  };
}

text::TextRunStyle run_style_under(const tree::ElementTree& tree, std::uint32_t parent,
                                   const style::ComputedStyle& own) {
  ParagraphStyle p = parent == kNoNode ? tree::default_inherited_text() : tree::text_below(tree.element(parent));
  merge_style(p, own);
  return with_default_family(tree, std::move(p)).style;
}

namespace {

// The font scale of an element: 1 when it does not scale its text, else the
// system's, capped by its own multiplier when that is at least 1.
float font_scale_of(const state::CoreState& core, const ElementNode& n) {
  const tree::TextScaling& scaling = tree::node_extra_or_default(n).text_scaling;
  if (scaling.allow_font_scaling == 0) return 1.0f;
  float f = core.font_scale;
  if (scaling.max_font_size_multiplier >= 1.0f) f = std::min(f, scaling.max_font_size_multiplier);
  return f;
}

// Children that sit outside the paragraph: overlays and overlay layers.
bool outside_paragraph(const ElementNode& child) {
  return child.node_kind == NodeKind::Overlay || child.overlay_layer;
}

// The keys of a text element's attachments in document order: nested text
// elements are walked, plain text nodes, overlays and overlay layers
// skipped, any other child with a layout node is an attachment.
void collect_attachments(const tree::ElementTree& tree, std::uint32_t key, std::vector<std::uint32_t>& out) {
  for (std::uint32_t c : tree.element(key).children) {
    if (!tree.contains(c) || tree.element(c).parent != key) continue;
    const ElementNode& child = tree.element(c);
    if (outside_paragraph(child)) continue;
    if (child.node_kind == NodeKind::Text) {
      collect_attachments(tree, c, out);
    } else if (child.node_kind != NodeKind::TextNode && child.layout) {
      out.push_back(c);
    }
  }
}

bool displayed(const ElementNode& n) { return !outside_paragraph(n); }

// The only displayed child of the element's only displayed child, when the
// element has exactly one and so has that child.
std::optional<std::uint32_t> single_child_chain(const tree::ElementTree& tree, std::uint32_t key) {
  auto only_child = [&](std::uint32_t k) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> found;
    for (std::uint32_t c : tree.element(k).children) {
      if (!tree.contains(c) || !displayed(tree.element(c))) continue;
      if (found) return std::nullopt;
      found = c;
    }
    return found;
  };
  const std::optional<std::uint32_t> child = only_child(key);
  if (!child) return std::nullopt;
  return only_child(*child);
}

bool hosts_binding(const state::CoreState& core, const ElementNode& n) {
  return core.slot_table.binding_hosts.contains(n.id);
}

std::uint8_t own_inline_align(const ElementNode& n) {
  const style::ComputedStyle* s = computed(n);
  return s ? s->vertical_align : 0;
}

// An attachment's vertical alignment in its line (0 on the baseline, 1 the
// text's top, 2 its bottom, 3 its middle): its own, or for an element that
// hosts bound content with a single-child chain, that content's.
std::uint8_t attachment_alignment(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (const std::uint8_t own = own_inline_align(n)) return own;
  if (hosts_binding(core, n)) {
    if (std::optional<std::uint32_t> inner = single_child_chain(tree, key)) return own_inline_align(tree.element(*inner));
  }
  return 0;
}

// The text that stands for an attachment (its copy text), or for an
// element that hosts bound content, its content's.
tree::SharedText attachment_label(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  tree::SharedText label = tree::node_extra_or_default(n).copy_text;
  if (!label && hosts_binding(core, n)) {
    if (std::optional<std::uint32_t> inner = single_child_chain(tree, key)) {
      label = tree::node_extra_or_default(tree.element(*inner)).copy_text;
    }
  }
  if (label && label->empty()) return nullptr;
  return label;
}

// A points value of a padding or margin; percentages and auto count 0.
float points(const style::LengthPercentage& v) {
  return v.kind == style::LengthPercentageKind::Length ? std::max(v.value, 0.0f) : 0.0f;
}
float points(const style::LengthPercentageAuto& v) {
  return v.kind == style::LengthPercentageAutoKind::Length && v.value > 0 ? v.value : 0.0f;
}

using records::EventKind;
constexpr std::uint64_t event_bit(EventKind kind) { return std::uint64_t{1} << records::to_byte(kind); }
constexpr std::uint64_t kPressKinds = event_bit(EventKind::Press) | event_bit(EventKind::LongPress) |
                                      event_bit(EventKind::PressDown) | event_bit(EventKind::PressUp);
constexpr std::uint64_t kPressStateKinds = event_bit(EventKind::PressDown) | event_bit(EventKind::PressUp);
constexpr std::uint64_t kHoverKinds = event_bit(EventKind::MouseEnter) | event_bit(EventKind::MouseLeave);

bool tracks_hover(const ElementNode& n) { return (n.interaction_needs & tree::kNeedHover) != 0; }
bool classes_follow_press(const ElementNode& n) {
  return n.class_state.classes && (n.class_state.classes->tracked_states & style::utility::kStateActive) != 0;
}

// Whether a span's region is its own accessibility element: always without
// an accessibility record, else unless it is marked not accessible or
// hidden.
std::uint8_t region_flag(const ElementNode& n) {
  if (!n.accessibility()) return 1;
  return n.accessibility()->byte_a != 0 && n.accessibility()->byte_b == 0 ? 1 : 0;
}

text::TextSpan press_region(std::uint64_t word, std::uint64_t second_word, std::uint32_t start, std::uint32_t end,
                            records::NodeId node, std::uint8_t flag) {
  text::TextSpan span;
  std::memcpy(span.identity, &word, sizeof word);
  std::memcpy(span.identity + sizeof word, &second_word, sizeof second_word);
  span.start = start;
  span.end = end;
  span.node = node;
  span.flags = flag;
  return span;
}

// What the run collection fills besides the styled text: the attachments'
// ids and their alignment and baseline maps.
struct Collected {
  text::StyledText content;
  std::vector<records::NodeId> attachment_ids;
  text::PlaceholderAlign placeholders;
};

// One paragraph's walk: the baselines of its attachments (in attachment
// order, consumed as they are met) and its direction.
struct RunWalk {
  const state::CoreState& core;
  const std::vector<std::pair<std::uint32_t, float>>& baselines;
  std::size_t baseline_cursor = 0;
  bool rtl = false;
  Collected& out;
};

std::uint32_t end_offset(const text::StyledText& content) { return content.runs.empty() ? 0 : content.runs.back().end; }

// A U+FFFC that stands for a box: an attachment or, with height 0, the
// room of an inline margin.
std::uint32_t push_box(text::StyledText& content, const text::TextRunStyle& style, float width, float height) {
  const std::uint32_t position = end_offset(content);
  text::push_run(content, kReplacement, style);
  content.inline_objects.push_back(text::InlineBox{position, width, height});
  return position;
}

// The room of an inline margin: a box of no height, which the lines leave
// space for and text copying skips.
void push_spacer(RunWalk& walk, const text::TextRunStyle& style, float width) {
  if (width > 0) push_box(walk.out.content, style, width, 0);
}

// A nested text with a link target links the text it holds; an empty one
// links nothing.
void push_link(text::StyledText& content, const ElementNode& child, std::uint32_t start, std::uint32_t end) {
  const tree::SharedText& target = tree::node_extra_or_default(child).link_target;
  if (target && !target->empty() && end > start) content.links.push_back(text::TextLink{start, end, target});
}

// The paragraph's text, runs, inline boxes and press regions below `key`;
// `inside_interactive` is set inside a pressable nested text.
void collect_runs(RunWalk& walk, std::uint32_t key, const ParagraphStyle& style, bool inside_interactive) {
  const state::CoreState& core = walk.core;
  const tree::ElementTree& tree = core.tree();
  Collected& out = walk.out;
  if (std::optional<records::NodeId> pending = core.dispatcher.deferred_child(key)) {
    auto it = core.dispatcher.pending_text().find(*pending);
    if (it != core.dispatcher.pending_text().end()) text::split_runs(out.content, it->second.text, style.style);
  }
  for (std::uint32_t c : tree.element(key).children) {
    if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& child = tree.element(c);
    if (child.parent != key || outside_paragraph(child)) continue;
    if (child.node_kind == NodeKind::Text) {
      const std::uint32_t start = end_offset(out.content);
      ParagraphStyle nested = style;
      const style::ComputedStyle* s = computed(child);
      if (s) merge_style(nested, *s);
      // A span with a text shadow of its own draws it under its runs, in
      // place of the text view's.
      if (s) {
        if (std::optional<text::RunShadow> sh = tree::declared_text_shadow(*s, nested.style.color)) {
          nested.style.shadow = sh;
        }
      }
      // A visible background colour gives the span's text a background box.
      if (s && (s->background_color & 0xFF) != 0) {
        nested.style.inline_background =
            text::InlineBackground{s->background_color, std::max(s->border_radius, 0.0f), child.id,
                                   points(s->padding.top), points(s->padding.bottom)};
      }
      // Inline margins: room before and after the span's text, the left
      // margin first in a left-to-right paragraph and last in a
      // right-to-left one.
      const float left = s ? points(s->margin.left) : 0.0f;
      const float right = s ? points(s->margin.right) : 0.0f;
      const float before = walk.rtl ? right : left;
      const float after = walk.rtl ? left : right;
      push_spacer(walk, nested.style, before);
      const tree::ListenerSet listened = events::node_frame_flags(child);
      const bool pressable = (listened.words[0] & kPressKinds) != 0;
      collect_runs(walk, c, nested, inside_interactive || pressable);
      push_spacer(walk, nested.style, after);
      // Press and hover regions: a pressable span takes presses (and hover
      // when it or its classes track it, press states when its classes
      // follow them); a span that only tracks hover makes a region outside
      // pressable spans.
      const std::uint32_t end = end_offset(out.content);
      push_link(out.content, child, start, end);
      if (pressable) {
        std::uint64_t word = listened.words[0];
        if (tracks_hover(child)) word |= kHoverKinds;
        if (classes_follow_press(child)) word |= kPressStateKinds;
        out.content.spans.push_back(press_region(word, listened.words[1], start, end, child.id, region_flag(child)));
      } else if (!inside_interactive && tracks_hover(child)) {
        out.content.spans.push_back(
            press_region(listened.words[0] | kHoverKinds, listened.words[1], start, end, child.id, 0));
      }
    } else if (child.node_kind == NodeKind::TextNode) {
      text::split_runs(out.content, *child.text, style.style);
    } else if (child.layout) {
      const qel_layout::LayoutResult& box = tree.layout_tree().node(*child.layout).result();
      const std::uint32_t position = end_offset(out.content);
      if (walk.baseline_cursor < walk.baselines.size() && walk.baselines[walk.baseline_cursor].first == c) {
        out.placeholders.baselines.emplace_back(position, walk.baselines[walk.baseline_cursor].second);
        ++walk.baseline_cursor;
      }
      if (const std::uint8_t align = attachment_alignment(core, c)) out.placeholders.modes.emplace_back(position, align);
      // The U+FFFC run keeps the text's style, so that the box sits on the
      // line of the text around it.
      push_box(out.content, style.style, box.size.width, box.size.height);
      out.content.attachments.push_back(text::TextAttachment{attachment_label(core, c), position});
      out.attachment_ids.push_back(child.id);
    }
  }
}

void scale_style(text::TextRunStyle& style, float f) {
  style.size *= f;
  style.line_height *= f;
}

text::SharedTextParams make_params(text::StyledText content, std::vector<records::NodeId> attachment_ids,
                                   bool selectable) {
  auto params = std::make_shared<text::TextParams>();
  params->styled = std::move(content);
  params->attachment_ids = std::move(attachment_ids);
  params->selectable = selectable;
  return params;
}

// Whether the pointer selects inside a text element's paragraph: its
// `selectable` setting is on, or its style says `userSelect: "text"`.
bool selectable_paragraph(const ElementNode& n) {
  if (n.interaction() && n.interaction()->selectable == 1) return true;
  return n.computed_style && n.computed_style->user_select == 1;
}

// A text element's resolved alignment (1 left, 2 centre, 3 right, 4
// justify, 0 the start side): start and end follow the direction, left and
// right stay.
std::uint8_t resolve_align(const ParagraphStyle& p, bool rtl) {
  switch (p.align) {
    case 1: return rtl && !p.align_fixed ? 3 : 1;
    case 2: return 2;
    case 3: return rtl && !p.align_fixed ? 1 : 3;
    case 4: return 4;
    default: return 0;
  }
}

bool right_to_left(const ElementNode& n) { return n.class_state.resolved_direction == tree::classes::kRightToLeft; }

layout::TextContext& text_context_of_element(tree::ElementTree& tree, const ElementNode& n) {
  layout::LayoutNode& ln = tree.layout_tree().node_mut(*n.layout);
  if (!ln.measure()) layout::add_text_context(tree.layout_tree(), *n.layout);
  auto* context = dynamic_cast<layout::TextContext*>(ln.measure()->record.get());
  if (!context) qel_util::invariant_stop(kNoTextContext);
  return *context;
}

}  // namespace

text::TextLayout& ensure_measure_layout(text::TextSystem& system, layout::TextContext& context) {
  if (!context.measure_layout) {
    // A block measured before its first build starts from the thread's
    // shared empty paragraph.
    if (!context.params) {
      std::expected<text::SharedTextParams, std::string_view> empty = text::empty_run_slot();
      if (!empty) qel_util::invariant_stop(empty.error());
      context.params = std::move(*empty);
    }
    context.measure_layout = system.build_layout(context.params, {context.placeholder_align, false, 0});
  }
  // A block in estimate mode has its min-content width estimated and no
  // first baseline: its text is not shaped for them either.
  context.measure_layout->estimate_only = context.estimate;
  return *context.measure_layout;
}

text::TextSize measure_text_block(text::TextSystem& system, layout::TextContext& context, std::uint32_t mode,
                                  float width) {
  return system.measure_text(ensure_measure_layout(system, context), mode, width);
}

TextRounding text_rounding(const state::CoreState& core) {
  TextRounding out;
  out.scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  if (const auto& terminal = core.tree().layout_tree().terminal()) {
    out.cell_width = terminal->cell_width;
    out.cell_height = terminal->cell_height;
  }
  return out;
}

text::TextSize round_text_size(text::TextSize size, const TextRounding& rounding) {
  // The 0.001 keeps float noise above a whole step on that step; a width
  // must still never shrink, so one that would gets the next device pixel.
  const auto up = [](float v, float step) { return std::max(std::ceil(v / step - 0.001f), 0.0f) * step; };
  if (rounding.cell_width > 0 && rounding.cell_height > 0) {
    return {up(size.width, rounding.cell_width), up(size.height, rounding.cell_height)};
  }
  const float s = rounding.scale;
  float width = std::max(std::ceil(size.width * s - 0.001f), 0.0f) / s;
  if (width < size.width) width += 1.0f / s;
  return {width, size.height};
}

namespace {

// The key a kept size carries of the rounding it was made with.
layout::TextContext::Rounding rounding_key(const TextRounding& rounding) {
  return {rounding.scale, rounding.cell_width, rounding.cell_height};
}

// Whether the block's width range serves a measure at `width` (infinite
// for a measure without one): the lines break greedily, so every width
// from the widest line the recorded measure found up to the width it was
// made at (any width, for a measure without one) breaks them the same
// way, unless the alignment or the direction places them by the width.
bool width_range_serves(const layout::TextContext& block, float width, const TextRounding& rounding) {
  const layout::TextContext::WidthRange& range = block.width_range;
  if (!block.params || !range.set || range.rounding != rounding_key(rounding)) return false;
  const text::StyledText& styled = block.params->styled;
  const SingleBoxCache cache{.measured = true,
                             .min_width = range.min_width,
                             .max_width = range.max_width,
                             .height = 0,
                             .text_record = block.params.get()};
  const SingleBoxRequest request{.width = width,
                                 .height = 0,
                                 .text_record = block.params.get(),
                                 .mode = styled.text_align,
                                 .second_mode = styled.base_direction,
                                 .flag = styled.writing_direction == std::optional<std::uint8_t>(1),
                                 .text = styled.text};
  return text_layout_reusable(cache, request, width, 0);
}

// Calls `f` with each code point of a UTF-8 text; a byte that starts no
// whole sequence counts as U+FFFD.
template <typename F>
void each_code_point(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      f(char32_t{0xFFFD});
      ++i;
      continue;
    }
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    f(c);
    i += length;
  }
}

// The line height of a run for the estimate: its own when positive, else
// its font size (at least 1) times its multiplier when positive, else
// times 1.2.
float estimate_run_line_height(const text::TextRunStyle& run) {
  if (run.line_height > 0) return run.line_height;
  const float size = std::max(run.size, 1.0f);
  return run.line_height_factor > 0 ? size * run.line_height_factor : size * 1.2f;
}

// The height of one line of the letter "x" in the run's style: kept per
// style in the text system as laid out, else laid out (and counted as a
// layout made); on whole cells in terminal layout.
float probe_line_height(text::TextSystem& system, const text::TextRunStyle& run, const TextRounding& rounding) {
  std::optional<float> height = system.probe_line_heights.find(run);
  if (!height) {
    auto params = std::make_shared<text::TextParams>();
    text::push_run(params->styled, kProbeLetter, run);
    params->styled.base_style = run;
    std::unique_ptr<text::TextLayout> layout = system.build_layout(params, {});
    height = system.measure_text(*layout, text::kUnconstrained, 0).height;
    system.probe_line_heights.remember(run, *height);
  }
  if (rounding.cell_width > 0 && rounding.cell_height > 0) {
    return std::max(std::ceil(*height / rounding.cell_height - 0.001f), 0.0f) * rounding.cell_height;
  }
  return *height;
}

}  // namespace

text::TextSize estimate_text_size(text::TextSystem& system, const text::StyledText& styled, std::uint32_t mode,
                                  float width, const TextRounding& rounding) {
  // The line height, from the paragraph's and every run's.
  float line_height = kEstimateLineHeight;
  if (!styled.runs.empty()) {
    line_height = styled.base_style && styled.base_style->line_height > 0 ? styled.base_style->line_height
                                                                          : styled.runs.front().style.line_height;
    for (const text::TextRun& run : styled.runs) line_height = std::max(line_height, estimate_run_line_height(run.style));
  }
  // One run and no inline boxes: the line is as high as a letter.
  std::optional<float> probed;
  if (styled.runs.size() == 1 && styled.inline_objects.empty()) {
    probed = probe_line_height(system, styled.runs.front().style, rounding);
  }
  // The em of the character widths.
  float em = kEstimateEm;
  if (!styled.runs.empty()) {
    em = 1.0f;
    for (const text::TextRun& run : styled.runs) em = std::max(em, std::max(run.style.size, 1.0f));
  }
  // The lines cut at line feeds, each wrapped at the width.
  const bool at_width = mode == text::kAtWidth;
  const bool wraps = at_width && width > 0 && styled.no_wrap == 0;
  float widest = 0;
  double lines = 0;
  std::size_t begin = 0;
  const std::string_view text = styled.text;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    float q = 0;
    each_code_point(text.substr(begin, end - begin),
                    [&](char32_t c) { q += c < kWideCharacterStart ? kNarrowCharacter * em : em; });
    widest = std::max(widest, at_width && !std::isnan(width) ? std::min(q, width) : q);
    lines += wraps ? std::max(std::ceil(double{q} / width), 1.0) : 1.0;
    begin = end + 1;
  }
  if (styled.line_limit != 0) lines = std::min(lines, double{styled.line_limit});
  // The size.
  const float height = probed ? static_cast<float>(*probed * lines) : std::ceil(static_cast<float>(line_height * lines));
  return {std::ceil(widest), height};
}

text::TextSize text_block_size(text::TextSystem& system, layout::TextContext& block, std::uint32_t mode, float width,
                               const TextRounding& rounding) {
  layout::TextContext::MeasuredSize& kept = block.measured;
  const auto keep = [&](text::TextSize size) {
    kept = {mode, mode == text::kUnconstrained ? 0.0f : width, size, rounding_key(rounding)};
    return size;
  };
  // The exact question asked last. A NaN width never equals, so it is
  // measured each time.
  if (kept.rounding == rounding_key(rounding) && kept.mode == mode &&
      (mode == text::kUnconstrained || kept.width == width)) {
    return kept.size;
  }
  // Estimate mode.
  if (block.estimate) {
    block.estimated = true;
    static const text::StyledText kNoText;
    const text::TextSize size = estimate_text_size(system, block.params ? block.params->styled : kNoText, mode, width,
                                                   rounding);
    return keep(size);
  }
  // A width in the recorded range; a question without a width takes a
  // range open upwards (recorded by a measure without one) as well.
  if (width_range_serves(block, mode == text::kUnconstrained ? INFINITY : width, rounding)) {
    return keep(block.width_range.size);
  }
  // A layout.
  const text::TextSize measured = measure_text_block(system, block, mode, width);
  const text::TextSize size = round_text_size(measured, rounding);
  block.width_range = {true, measured.width, mode == text::kUnconstrained ? INFINITY : width, size,
                       rounding_key(rounding)};
  return keep(size);
}

qel_layout::AxisPair<float> TextMeasure::measure(layout::NodeKey, const layout::MeasureContext& context,
                                                 qel_layout::AxisPair<std::optional<float>> known,
                                                 qel_layout::AxisPair<qel_layout::AvailableSpace> available) {
  auto* block =
      context.kind == layout::kTextContextKind ? dynamic_cast<layout::TextContext*>(context.record.get()) : nullptr;
  if (!block || !system_) return {known.width.value_or(0), known.height.value_or(0)};
  text::TextSize size;
  if (block->sample) {
    // A text input is as wide as its sample text, within the space it has,
    // unless its width is known, and as high as what it shows at that
    // width.
    float width = 0;
    if (known.width) {
      width = *known.width;
    } else {
      width = measure_text_block(*system_, *block->sample, text::kUnconstrained, 0).width;
      if (available.width.is_definite()) width = std::min(width, available.width.value);
    }
    size = text_block_size(*system_, *block, text::kAtWidth, width, rounding_);
    size.width = round_text_size({width, 0}, rounding_).width;
  } else if (known.width) {
    size = text_block_size(*system_, *block, text::kAtWidth, *known.width, rounding_);
  } else if (available.width.is_definite()) {
    size = text_block_size(*system_, *block, text::kAtWidth, available.width.value, rounding_);
  } else if (available.width.kind == qel_layout::AvailableKind::min_content) {
    const float narrowest = system_->min_content_width(ensure_measure_layout(*system_, *block));
    size = text_block_size(*system_, *block, text::kAtWidth, narrowest, rounding_);
  } else {
    size = text_block_size(*system_, *block, text::kUnconstrained, 0, rounding_);
  }
  return {known.width.value_or(size.width), known.height.value_or(size.height)};
}

namespace {

// The distance from the top of an element's border box to the baseline of
// its first line of text: a text element measures its first line at its
// content width, any other element takes its first child that has one. At
// the top level the element's own position is not added; below it,
// children that are not displayed or are positioned absolutely have none.
std::optional<float> first_baseline(state::CoreState& core, std::uint32_t key, bool top_level) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (outside_paragraph(n) || !n.layout) return std::nullopt;
  const layout::LayoutNode& ln = tree.layout_tree().node(*n.layout);
  const qel_layout::LayoutResult& r = ln.result();
  float offset = 0;
  if (!top_level) {
    if (ln.style && (ln.style->layout.display == qel_layout::Display::none ||
                     ln.style->layout.position == qel_layout::Position::absolute)) {
      return std::nullopt;
    }
    offset = r.y;
  }
  if (n.node_kind == NodeKind::Text) {
    layout::TextContext* context = layout::text_context(tree.layout_tree(), *n.layout);
    if (!context || !context->params || !core.text_system) return std::nullopt;
    const float width = std::max(r.size.width - r.padding.left - r.padding.right - r.border.left - r.border.right, 0.0f);
    // A layout made only for this question is not kept: the text measuring
    // phase makes and drops the block's measuring layout itself.
    std::optional<float> line;
    if (context->measure_layout) {
      line = core.text_system->first_baseline(*context->measure_layout, width);
    } else {
      std::unique_ptr<text::TextLayout> layout =
          core.text_system->build_layout(context->params, {context->placeholder_align, false, 0});
      layout->estimate_only = context->estimate;
      line = core.text_system->first_baseline(*layout, width);
    }
    if (!line) return std::nullopt;
    return offset + r.border.top + r.padding.top + *line;
  }
  const std::vector<std::uint32_t> children = n.children.to_vector();
  for (std::uint32_t c : children) {
    if (!tree.contains(c) || tree.element(c).parent != key) continue;
    if (std::optional<float> inner = first_baseline(core, c, false)) return offset + *inner;
  }
  return std::nullopt;
}

// Whether two placeholder maps are equal, floats exactly.
bool same_placeholders(const text::PlaceholderAlign& a, const text::PlaceholderAlign& b) { return a == b; }

}  // namespace

bool rebuild_text_block(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.layout) qel_util::invariant_stop(kTextBlockHasLayout);
  const bool mounted = n.mounted;
  const records::NodeId text_id = n.id;
  const bool rtl = right_to_left(n);

  // 1-3: the paragraph style and the font scale.
  ParagraphStyle paragraph = inherited_style(tree, key);
  const float scale = font_scale_of(core, n);

  // 4: attachments.
  std::vector<std::uint32_t> attachments;
  collect_attachments(tree, key, attachments);
  std::vector<records::NodeId> old = std::move(tree::node_extra_mut(tree.element_mut(key)).attachments);
  bool added = false;
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  for (std::uint32_t a : attachments) {
    ElementNode& att = tree.element_mut(a);
    if (!att.layout) qel_util::invariant_stop(kAttachmentLayout);
    const bool is_new = std::find(old.begin(), old.end(), att.id) == old.end();
    if (is_new && mounted) {
      tree.mount_attachment(a);
      tree.view_updates().emplace_back(vu::InsertView{std::nullopt, text_id, att.id});
      added = true;
    }
    layout::LayoutTree& layout = tree.layout_tree();
    const bool laid_out = cache_empty(layout.node(*att.layout).cache);
    if (laid_out) {
      layout.layout_root(&measure, *att.layout, qel_layout::AvailableSpace::max_content(),
                         qel_layout::AvailableSpace::max_content());
    }
    // The attachment's children get their frames now: a relayout that
    // keeps the attachment's size leaves the paragraph's lines alone, so
    // the placement after text measuring would not reach them.
    if (mounted && (laid_out || is_new)) refresh_children_geometry(core, a);
  }
  std::vector<records::NodeId> ids;
  ids.reserve(attachments.size());
  for (std::uint32_t a : attachments) ids.push_back(tree.element(a).id);
  // An old attachment still inside this text but no longer one (it became
  // an overlay, say) leaves the text's view; one that left the text had its
  // view taken out when it was detached.
  for (records::NodeId id : old) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    std::optional<std::uint32_t> k = tree.find(id);
    if (!k) continue;
    ElementNode& gone = tree.element_mut(*k);
    if (!gone.view_inserted || tree.text_block_of(*k) != key) continue;
    gone.view_inserted = false;
    tree.view_updates().emplace_back(vu::RemoveView{id});
  }
  const bool has_attachments = !ids.empty();
  tree::node_extra_mut(tree.element_mut(key)).attachments = mounted ? std::move(ids) : std::vector<records::NodeId>{};
  auto listed = std::find(core.text_blocks_with_attachments.begin(), core.text_blocks_with_attachments.end(), key);
  if (has_attachments && listed == core.text_blocks_with_attachments.end()) {
    core.text_blocks_with_attachments.push_back(key);
  } else if (!has_attachments && listed != core.text_blocks_with_attachments.end()) {
    core.text_blocks_with_attachments.erase(listed);
  }

  // 5: the baselines of the attachments that sit on the baseline.
  std::vector<std::pair<std::uint32_t, float>> baselines;
  for (std::uint32_t a : attachments) {
    if (attachment_alignment(core, a) != 0) continue;
    if (std::optional<float> baseline = first_baseline(core, a, true)) baselines.emplace_back(a, *baseline);
  }

  // 6-7: the runs, scaled.
  Collected collected;
  RunWalk walk{core, baselines, 0, rtl, collected};
  collect_runs(walk, key, paragraph, false);
  collected.content.runs.shrink_to_fit();
  collected.content.base_style = paragraph.style;
  collected.content.line_limit = paragraph.max_lines;
  collected.content.text_overflow = paragraph.overflow;
  collected.content.text_align = resolve_align(paragraph, rtl);
  collected.content.no_wrap = paragraph.no_wrap ? 1 : 0;
  if (rtl) {
    collected.content.base_direction = 1;
    collected.content.writing_direction = 1;
  }
  if (scale != 1.0f) {
    scale_style(*collected.content.base_style, scale);
    for (text::TextRun& run : collected.content.runs) scale_style(run.style, scale);
  }

  // 9-12: store and decide.
  layout::TextContext& context = text_context_of_element(tree, tree.element(key));
  // The short-last-line record follows the paragraph's `text-pretty`; a
  // change builds the display layout again.
  bool rebuild_layout = false;
  if (paragraph.pretty != (context.balance != nullptr)) {
    context.balance = paragraph.pretty ? std::make_unique<layout::BalanceRecord>() : nullptr;
    context.layout.reset();
    rebuild_layout = true;
  }
  // A paragraph without a view (culled far from the visible area, or
  // waiting to be mounted) is sized by estimate, without a layout of its
  // text; mounted again (which rebuilds its block) it is measured, and an
  // estimate it gave is laid out again.
  if (context.estimate != !mounted) {
    context.estimate = !mounted;
    if (context.measure_layout) context.measure_layout->estimate_only = context.estimate;
    if (!context.estimate && std::exchange(context.estimated, false)) {
      context.forget_measured_size();
      tree.layout_tree().mark_dirty(*tree.element(key).layout);
      core.layout_needed = true;
    }
  }
  text::SharedTextParams params = make_params(std::move(collected.content), std::move(collected.attachment_ids),
                                                  selectable_paragraph(tree.element(key)));
  const bool same_maps = same_placeholders(context.placeholder_align, collected.placeholders);
  if (context.params && same_maps && text::same_params(*context.params, *params)) {
    if (!added) return rebuild_layout;
    context.layout.reset();
    return true;
  }
  const bool relayout = !context.params || !same_maps ||
                        !text::layout_inputs_equal(context.params->styled, params->styled) ||
                        context.params->attachment_ids != params->attachment_ids;
  context.params = std::move(params);
  context.placeholder_align = std::move(collected.placeholders);
  (void)tree::update_terminal_hints(tree, key);
  context.measure_layout.reset();
  context.forget_measured_size();
  // The short-last-line search starts over for the new text.
  if (context.balance) *context.balance = layout::BalanceRecord{};
  if (relayout) {
    tree.layout_tree().mark_dirty(*tree.element(key).layout);
    core.layout_needed = true;
  } else {
    context.repaint_pending = true;
  }
  return true;
}

void requeue_attachment_blocks(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : core.text_blocks_with_attachments) {
    if (!tree.contains(key)) continue;
    const ElementNode& n = tree.element(key);
    if (!n.extra) continue;
    for (records::NodeId id : n.extra->attachments) {
      std::optional<std::uint32_t> a = tree.find(id);
      if (!a) continue;
      const ElementNode& att = tree.element(*a);
      if (att.layout && cache_empty(tree.layout_tree().node(*att.layout).cache)) {
        tree.invalidate_node(key, tree::dirty::kTextContent);
        break;
      }
    }
  }
}

}  // namespace qel_core::frame

namespace qel_core::frame {

ResolvedTextStyle resolved_text_style(const state::CoreState& core, std::uint32_t key) {
  const ParagraphStyle p = inherited_style(core.tree(), key);
  ResolvedTextStyle out{p.style, resolve_align(p, right_to_left(core.tree().element(key))), p.align_fixed};
  const float scale = font_scale_of(core, core.tree().element(key));
  if (scale != 1.0f) scale_style(out.style, scale);
  return out;
}

void update_text_block(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  // An element inside a paragraph is part of that paragraph's block, which
  // is built again with it.
  if (tree.element(key).inline_text) tree.mark_text_block_dirty(key);
}

}  // namespace qel_core::frame
