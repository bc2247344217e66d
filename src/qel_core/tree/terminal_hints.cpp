#include "qel_core/tree/terminal_hints.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>

#include "qel_core/layout/text_context.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_core::tree {

namespace {

namespace th = layout::terminal;

// The cursor values 14 to 24 (column resize .. west resize) as the axis of
// the rule they stand for: 1 a column (horizontal resize), 2 a row.
constexpr std::array<std::uint8_t, 11> kCursorRuleAxis = {1, 2, 0, 0, 0, 1, 2, 2, 1, 2, 1};

// The accessibility roles whose elements' labels count.
bool label_role(std::uint8_t role) {
  switch (role) {
    case 1: case 2: case 3: case 4: case 6: case 9: case 10: case 13:
    case 15: case 16: case 17: case 28: case 38: case 39: return true;
    default: return false;
  }
}

bool is_replaced(NodeKind k) {
  switch (k) {
    case NodeKind::Image: case NodeKind::List: case NodeKind::WebView: case NodeKind::Video:
    case NodeKind::Native: case NodeKind::Shader: case NodeKind::GpuView: return true;
    default: return false;
  }
}

std::uint8_t surface_class(NodeKind k) {
  switch (k) {
    case NodeKind::Canvas: case NodeKind::WebView: case NodeKind::Video: case NodeKind::Shader:
    case NodeKind::GpuView: return 2;
    case NodeKind::Image: return 1;
    default: return 0;
  }
}

std::uint16_t saturating_add_2(std::uint16_t v) { return v >= kNoWordStart - 2 ? kNoWordStart : v + 2; }

bool is_disclosure(char32_t c) { return c == 0x25B8 || c == 0x25B9 || c == 0x25BE || c == 0x25BF; }

// `hint_inputs` below lists what this reads; both change together.
void fill_border(const style::ComputedStyle& s, th::TerminalHints& h) {
  // Every side has its own specified width (a shared width is written to
  // all four); a NaN width stays NaN, so such hints always count as new.
  float extent = 0.0f;
  for (float w : s.border_widths_specified) extent = std::isnan(w) || std::isnan(extent) ? NAN : std::max(extent, w);
  h.border_extent = extent;
  for (std::size_t side = 0; side < 4; ++side) {
    if (s.border_widths[side] > 0.0f) {
      h.border_color = s.border_colors[side];
      h.border_mark = 1;
      break;
    }
  }
  h.radius = s.border_radius;
  h.fill = s.background_color;
  if (s.cursor >= 14 && s.cursor <= 24) h.flags[th::kHintRuleAxis] = kCursorRuleAxis[s.cursor - 14];
}

// Fields label start, word start, label flag and label off of a node whose
// label counts; `a` is its accessibility record, where `accessible` (byte
// A, 2 unset) is the label mode and its value the flag.
void fill_label(const AccessibilityRecord* a, th::TerminalHints& h) {
  h.flags[th::kHintLabelConsidered] = 1;
  if (!a) return;
  const std::string_view text = a->label ? std::string_view(*a->label) : std::string_view();
  const bool has_mode = a->byte_a != 2;
  const bool flag = has_mode && a->byte_a != 0;
  const LabelStarts starts = label_starts(text);
  if (has_mode && flag && !text.empty()) {
    h.label_start = saturating_add_2(starts.first);
    h.word_start = saturating_add_2(starts.word);
    h.flags[th::kHintLabelFlag] = 1;
  } else if (has_mode) {
    h.label_start = 1;
    h.word_start = 1;
    h.flags[th::kHintLabelFlag] = flag ? 1 : 0;
  } else {
    h.label_start = starts.first;
    h.word_start = starts.word;
  }
  if (has_mode && !flag) h.flags[th::kHintLabelOff] = 1;
}

void fill_text(const layout::LayoutTree& layout_tree, const ElementNode& n, th::TerminalHints& h) {
  h.flags[th::kHintTextBearing] = 1;
  const layout::TextContext* block = layout::text_context(layout_tree, *n.layout);
  if (!block || !block->params) return;
  const text::StyledText& styled = block->params->styled;
  const std::string_view t = styled.text;
  h.flags[th::kHintPrintable] = text_is_printable(t) ? 1 : 0;
  h.flags[th::kHintAlphanumeric] = text_is_alphanumeric(t) ? 1 : 0;
  h.flags[th::kHintSingleLine] = styled.line_limit == 1 || styled.no_wrap != 0 ? 1 : 0;
  if (!t.empty() && is_disclosure(text::decode_at(t, 0).first)) h.flags[th::kHintDisclosure] = 1;
}

}  // namespace

bool is_hint_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c > 0xA9 && text::is_alphanumeric(c);
}

bool text_is_printable(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    const auto [c, len] = text::decode_at(t, i);
    if (!text::is_white_space(c)) return true;
    i += len;
  }
  return false;
}

bool text_is_alphanumeric(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    const auto [c, len] = text::decode_at(t, i);
    if (is_hint_alphanumeric(c)) return true;
    i += len;
  }
  return false;
}

LabelStarts label_starts(std::string_view t) {
  if (t.empty()) return {};
  auto capped = [](char32_t c) { return static_cast<std::uint16_t>(std::min<char32_t>(c, kNoWordStart)); };
  LabelStarts out;
  out.first = capped(text::decode_at(t, 0).first);
  out.word = kNoWordStart;
  for (std::size_t i = 0; i < t.size();) {
    const auto [c, len] = text::decode_at(t, i);
    if (!text::is_white_space(c)) {
      out.word = capped(c);
      break;
    }
    i += len;
  }
  return out;
}

namespace {

// The hints of node `n` (the tree's root when `root`); the layout tree is
// read for a text element's text alone, and must be given for one.
th::TerminalHints hints_of(const ElementNode& n, bool root, const layout::LayoutTree* layout_tree) {
  th::TerminalHints h;
  const style::ComputedStyle& style = n.computed_style ? *n.computed_style : classes::default_resolved_style();
  fill_border(style, h);
  const NodeKind kind = n.node_kind;
  h.flags[th::kHintSurface] = surface_class(kind);
  if (n.scroll_view()) {
    // Until the platform reports a first scroll position.
    if (!n.scroll_view()->position_valid) h.flags[th::kHintScrollAxis] = n.scroll_view()->horizontal ? 2 : 1;
  }
  const std::uint64_t handlers = n.listeners().words[0];
  const AccessibilityRecord* a = n.accessibility();
  const bool considered = kind == NodeKind::Input || (!n.inline_text && (handlers & kLabelHandlerMask) != 0) ||
                          (a && label_role(a->role));
  if (considered) fill_label(a, h);
  if (kind == NodeKind::Text) {
    fill_text(*layout_tree, n, h);
  } else {
    const bool input = kind == NodeKind::Input;
    h.flags[th::kHintTextBearing] = input ? 1 : 0;
    h.flags[th::kHintInput] = input ? 1 : 0;
    h.flags[th::kHintScroller] = kind == NodeKind::Scroll || kind == NodeKind::List ? 1 : 0;
    h.flags[th::kHintStackedScreen] = kind == NodeKind::Screen || kind == NodeKind::Modal ? 1 : 0;
    h.flags[th::kHintReplaced] = is_replaced(kind) ? 1 : 0;
  }
  h.flags[th::kHintRoot] = root ? 1 : 0;
  h.flags[th::kHintHandlers] = (handlers & kGestureHandlerMask) != 0 ? 1 : 0;
  h.flags[th::kHintOverlay] = kind == NodeKind::Overlay ? 1 : 0;
  h.flags[th::kHintRole18] = a && a->role == 18 ? 1 : 0;
  return h;
}

// Whether an element of each kind, just made and not the root, has the
// default hints. Such an element has no style, handler, accessibility
// record or text yet, so its hints follow from its kind alone; the kinds
// that start with more than that (text elements, whose text context is
// read, and scroll views and lists, with their scroll record) are left
// out and always computed.
constexpr std::size_t kKindSlots = 32;
const std::array<bool, kKindSlots>& new_kind_hints_default() {
  static const std::array<bool, kKindSlots> table = [] {
    std::array<bool, kKindSlots> out{};
    for (std::size_t k = 0; k <= static_cast<std::size_t>(NodeKind::GpuView); ++k) {
      const auto kind = static_cast<NodeKind>(k);
      if (kind == NodeKind::Text || kind == NodeKind::Scroll || kind == NodeKind::List) continue;
      ElementNode n;
      n.node_kind = kind;
      out[k] = hints_of(n, false, nullptr) == th::TerminalHints{};
    }
    return out;
  }();
  return table;
}

}  // namespace

th::TerminalHints compute_terminal_hints(const ElementTree& tree, std::uint32_t key) {
  return hints_of(tree.element(key), key == tree.root(), &tree.layout_tree());
}

void store_new_element_hints(ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);
  if (!n.layout) return;
  layout::LayoutTree& layout_tree = tree.layout_tree();
  const auto slot = static_cast<std::size_t>(n.node_kind);
  if (key != tree.root() && !n.scroll_view() && slot < kKindSlots && new_kind_hints_default()[slot] &&
      n.node_kind != NodeKind::Text && layout_tree.node(*n.layout).terminal_hints.holds_default()) {
    return;
  }
  (void)layout_tree.set_terminal_hints(*n.layout, hints_of(n, key == tree.root(), &layout_tree));
}

namespace {

// What the hints of an element without a scroll record, an accessibility
// record or text (no text element) are made from: its style's border,
// radius, fill and cursor (as their bits), its kind, whether it is the
// root, whether it is inline text, and its two handler tests.
struct HintInputs {
  std::array<std::uint32_t, 15> style_words{};
  NodeKind kind = NodeKind::View;
  bool root = false;
  bool inline_text = false;
  bool label_handlers = false;
  bool gesture_handlers = false;
  friend bool operator==(const HintInputs&, const HintInputs&) = default;
};

bool hints_from_inputs(const ElementNode& n) {
  return !n.scroll_view() && !n.accessibility() && n.node_kind != NodeKind::Text;
}

HintInputs hint_inputs(const ElementNode& n, bool root) {
  const style::ComputedStyle& s = n.computed_style ? *n.computed_style : classes::default_resolved_style();
  HintInputs in;
  // The fill first: elements of a page's few styles mostly differ in it,
  // and a compare stops at the first word that differs.
  std::size_t w = 0;
  in.style_words[w++] = s.background_color;
  for (float v : s.border_widths_specified) in.style_words[w++] = std::bit_cast<std::uint32_t>(v);
  for (float v : s.border_widths) in.style_words[w++] = std::bit_cast<std::uint32_t>(v);
  for (std::uint32_t c : s.border_colors) in.style_words[w++] = c;
  in.style_words[w++] = std::bit_cast<std::uint32_t>(s.border_radius);
  in.style_words[w++] = s.cursor;
  const std::uint64_t handlers = n.listeners().words[0];
  in.kind = n.node_kind;
  in.root = root;
  in.inline_text = n.inline_text;
  in.label_handlers = (handlers & kLabelHandlerMask) != 0;
  in.gesture_handlers = (handlers & kGestureHandlerMask) != 0;
  return in;
}

// The hints last stored for such elements, with what they were made from:
// an element of equal inputs (the page's elements of a few styles) takes
// the stored box, sharing its block, without the hints computed and a
// block searched for again. The inputs are compared by value, so a style
// record changed in place, or another one at a freed one's address, reads
// as what it holds.
class RecentHintInputs {
 public:
  const th::TerminalHintsBox* find(const HintInputs& in) const {
    for (std::size_t i = 0; i < used_; ++i) {
      const HintInputs& k = kept_[i].inputs;
      if (k.style_words[0] == in.style_words[0] && k == in) return &kept_[i].box;
    }
    return nullptr;
  }
  void keep(const HintInputs& in, const th::TerminalHintsBox& box) {
    kept_[next_] = {in, box};
    next_ = (next_ + 1) % kKept;
    used_ = std::max(used_, next_ == 0 ? kKept : next_);
  }

 private:
  static constexpr std::size_t kKept = 16;
  struct Entry {
    HintInputs inputs;
    th::TerminalHintsBox box;
  };
  std::array<Entry, kKept> kept_{};
  std::size_t next_ = 0;
  std::size_t used_ = 0;
};
thread_local RecentHintInputs recent_hint_inputs;

}  // namespace

bool update_terminal_hints(ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);
  if (!n.layout) return false;
  layout::LayoutTree& layout_tree = tree.layout_tree();
  const bool root = key == tree.root();
  bool changed = false;
  if (!hints_from_inputs(n)) {
    changed = layout_tree.set_terminal_hints(*n.layout, hints_of(n, root, &layout_tree));
  } else {
    const HintInputs in = hint_inputs(n, root);
    RecentHintInputs& recent = recent_hint_inputs;
    if (const th::TerminalHintsBox* kept = recent.find(in)) {
      changed = layout_tree.set_terminal_hints(*n.layout, *kept);
    } else {
      changed = layout_tree.set_terminal_hints(*n.layout, hints_of(n, root, &layout_tree));
      recent.keep(in, layout_tree.node(*n.layout).terminal_hints);
    }
  }
  if (!changed) return false;
  tree.set_frame_needed(true);
  return true;
}

}  // namespace qel_core::tree
