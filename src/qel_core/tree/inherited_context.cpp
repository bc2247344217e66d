#include "qel_core/tree/inherited_context.h"

#include <algorithm>
#include <utility>

#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

namespace {

// The text-flow settings a node's classes give it.
void merge_flow(InheritedText& into, const ElementNode& node) {
  const style::utility::StyleExtras* extras = node.class_state.extras.get();
  if (!extras) return;
  if (extras->nowrap) into.no_wrap = *extras->nowrap;
  if (extras->pretty) into.pretty = *extras->pretty;
}

bool sets_flow(const ElementNode& node) {
  const style::utility::StyleExtras* extras = node.class_state.extras.get();
  return extras && (extras->nowrap || extras->pretty);
}

// The font settings: the feature settings and the variant flags.
bool font_settings_equal(const InheritedText& a, const InheritedText& b) {
  return a.style.font_features == b.style.font_features && a.style.variant == b.style.variant;
}

}  // namespace

bool inherited_text_equal(const InheritedText& a, const InheritedText& b) {
  return text::layout_params_equal(a.style, b.style) && a.align == b.align && a.align_fixed == b.align_fixed &&
         a.max_lines == b.max_lines && a.overflow == b.overflow && a.no_wrap == b.no_wrap && a.pretty == b.pretty;
}

// Each value is taken under the same test that sets_inherited_text makes.
void merge_text_style(InheritedText& into, const style::ComputedStyle& s) {
  text::TextRunStyle& t = into.style;
  if (s.font_size.absolute) {
    t.size = s.font_size.pixels;
  } else if (s.font_size.relative) {
    t.size *= s.font_size.factor;
  }
  if (s.color.present) t.color = s.color.color;
  if (s.font_weight.state) t.weight = s.font_weight.weight;
  if (s.font_family.present) t.family = s.font_family.value;
  // A tri-state: 0 normal, 1 italic, 2 not set (the inherited style stays).
  if (s.font_style == 0) t.italic = 0;
  if (s.font_style == 1) t.italic = 1;
  if (s.letter_spacing.absolute) {
    t.letter_spacing = s.letter_spacing.pixels;
  } else if (s.letter_spacing.relative) {
    t.letter_spacing = s.letter_spacing.factor * t.size;
  }
  if (s.line_height_pixels) {
    t.line_height = *s.line_height_pixels;
  } else if (s.line_height_multiplier) {
    t.line_height = *s.line_height_multiplier * t.size;
  } else if (s.line_height_factor) {
    t.line_height = *s.line_height_factor * t.size;
  }
  if (s.text_align.align != 0xFF) {
    // Left and right are start and end with the physical flag.
    into.align = s.text_align.align;
    into.align_fixed = s.text_align.physical != 0;
  }
  if (s.number_of_lines.present) into.max_lines = s.number_of_lines.value;
  if (s.text_overflow <= 3) into.overflow = static_cast<text::TextOverflow>(s.text_overflow);
  // The font settings: the feature settings (an index in the feature
  // table, 0 for `normal`) and the variant flags replace what the node
  // received, for its own text and its subtree's.
  if (s.font_feature_settings.present) t.font_features = s.font_feature_settings.value;
  if (s.font_variant.present) t.variant = s.font_variant.bits;
}

void merge_text_decoration(text::TextRunStyle& into, const style::ComputedStyle& s) {
  // An underline of 2 is no decoration line declared at all.
  if (s.text_decoration_line.underline != 2) {
    into.decoration_lines = {s.text_decoration_line.underline, s.text_decoration_line.line_through};
    into.decoration_style = s.text_decoration_style;
  }
  if (s.text_decoration_color.present) into.decoration_color = s.text_decoration_color.color;
  if (s.text_decoration_thickness.present) into.decoration_thickness = s.text_decoration_thickness.value;
  if (s.text_underline_offset.present) into.underline_offset = s.text_underline_offset.value;
}

std::optional<text::RunShadow> declared_text_shadow(const style::ComputedStyle& s, std::uint32_t current_color) {
  if (!s.text_shadow_offset || !(s.text_shadow_color || s.text_shadow_current_color)) return std::nullopt;
  const std::uint32_t colour = s.text_shadow_current_color ? current_color : s.text_shadow_color.value_or(0);
  return text::RunShadow{colour, (*s.text_shadow_offset)[0], (*s.text_shadow_offset)[1], s.text_shadow_blur.value_or(0)};
}

bool sets_inherited_text(const style::ComputedStyle& s) {
  return s.font_size.absolute || s.font_size.relative || s.color.present || s.font_weight.state ||
         s.font_family.present || s.font_style <= 1 || s.letter_spacing.absolute || s.letter_spacing.relative ||
         s.line_height_pixels || s.line_height_multiplier || s.line_height_factor || s.text_align.align != 0xFF ||
         s.number_of_lines.present || s.text_overflow <= 3 || s.font_feature_settings.present ||
         s.font_variant.present;
}

const InheritedText& default_inherited_text() {
  static const InheritedText kDefault;
  return kDefault;
}

const InheritedText& received_text(const ElementNode& node) {
  return node.inherited ? node.inherited->text : default_inherited_text();
}

bool node_starts_context(const ElementNode& node) {
  return (node.computed_style && sets_inherited_text(*node.computed_style)) || sets_flow(node);
}

InheritedText text_below(const ElementNode& node) {
  InheritedText text = received_text(node);
  if (node.computed_style) merge_text_style(text, *node.computed_style);
  merge_flow(text, node);
  return text;
}

InheritedContextRef build_child_context(const ElementNode& node) {
  if (!node_starts_context(node)) return node.inherited;
  auto record = qel_util::Rc<InheritedContext>::make();
  record->text = text_below(node);
  return record;
}

// ---- the refresh walk ------------------------------------------------------------------

void ElementTree::push_context_children(std::uint32_t key) {
  const ElementNode& n = element(key);
  if (n.children.empty()) return;
  const InheritedContextRef context = build_child_context(n);
  for (std::uint32_t c : n.children) {
    if (!contains(c)) continue;
    const ElementNode& child = element(c);
    // A plain text node is set in its text element's style.
    if (child.parent != key || child.node_kind == NodeKind::TextNode) continue;
    context_work_.emplace_back(c, context);
  }
}

void ElementTree::run_context_work() {
  while (!context_work_.empty()) {
    auto [key, context] = std::move(context_work_.back());
    context_work_.pop_back();
    ElementNode& n = element_mut(key);
    if (n.inherited == context) continue;
    const InheritedText& next = context ? context->text : default_inherited_text();
    const bool same = inherited_text_equal(received_text(n), next);
    const bool font_settings_changed = !font_settings_equal(received_text(n), next);
    n.inherited = std::move(context);
    // Equal by value: the subtree below inherits what it did.
    if (same) continue;
    ++context_changes_;
    if (n.node_kind == NodeKind::Text) {
      // An inline piece marks the paragraph it belongs to.
      mark_text_block_dirty(key);
    } else if (n.node_kind == NodeKind::Input) {
      // An input's text is measured and shown in the inherited style.
      invalidate_node(key, dirty::kTextBlockState | dirty::kInputProps);
    } else if (n.node_kind == NodeKind::Canvas && !(n.computed_style && n.computed_style->color.present)) {
      // A canvas without a colour of its own paints the current colour it
      // inherits: its drawing is painted again.
      invalidate_node(key, dirty::kPaint);
    }
    if (n.node_kind != NodeKind::Text && n.node_kind != NodeKind::Input && font_settings_changed) {
      mark_inherited_native_props(key);
    }
    push_context_children(key);
  }
}

void ElementTree::mark_inherited_native_props(std::uint32_t key) {
  ElementNode& n = element_mut(key);
  if (!n.extra) return;
  if (n.node_kind == NodeKind::WebView) {
    const ElementRecord* record = n.extra->element_record.get();
    if (record && record->kind == kWebViewRecord && record->inherited_styling != 0) {
      invalidate_node(key, dirty::kMediaSource);
    }
    return;
  }
  NativeComponentRecord* native = n.extra->native_component.get();
  if (!native || !native->mirrors_inherited) return;
  // Every value goes again, each name listed once.
  for (const auto& [name, value] : native->values) {
    const auto listed = [&](const SharedText& c) { return messages::shared_texts_equal(c, name); };
    if (std::none_of(native->changed.begin(), native->changed.end(), listed)) native->changed.push_back(name);
  }
  invalidate_node(key, dirty::kNativeProps);
}

void ElementTree::refresh_inherited_context(std::uint32_t key) {
  push_context_children(key);
  run_context_work();
}

void ElementTree::receive_inherited_context(std::uint32_t child) {
  const ElementNode& c = element(child);
  if (c.node_kind == NodeKind::TextNode) return;
  InheritedContextRef context;
  if (c.parent != layout::kNoNode) {
    const ElementNode& parent = element(c.parent);
    // A parent that starts no context of its own hands down the one it
    // holds: a child that holds it already has nothing to take (the walk
    // below would stop at it at once).
    if (context_work_.empty() && c.inherited == parent.inherited && !node_starts_context(parent)) return;
    context = build_child_context(parent);
  }
  context_work_.emplace_back(child, std::move(context));
  run_context_work();
}

}  // namespace qel_core::tree
