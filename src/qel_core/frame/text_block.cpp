#include "qel_core/frame/text_block.h"

#include <algorithm>
#include <cmath>

#include "qel_core/style/utility/zero_digit_width.h"
#include "qel_core/tree/dirty_bits.h"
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
struct ParagraphStyle {
  text::TextRunStyle style;
  std::uint8_t align = 0;
  bool align_fixed = false;
  std::uint32_t max_lines = 0;
  text::TextOverflow overflow = text::TextOverflow::Ellipsis;
};

// One element's own text style over the inherited one: absolute sizes
// replace, relative sizes scale the inherited size.
void merge_style(ParagraphStyle& p, const style::ComputedStyle& s) {
  text::TextRunStyle& t = p.style;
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
    // auto 0, start 1, center 2, end 3, justify 4; left and right are start
    // and end with the physical flag.
    p.align = s.text_align.align;
    p.align_fixed = s.text_align.physical != 0;
  }
  if (s.number_of_lines.present) p.max_lines = s.number_of_lines.value;
  if (s.text_overflow <= 3) p.overflow = static_cast<text::TextOverflow>(s.text_overflow);
}

const style::ComputedStyle* computed(const ElementNode& n) {
  return tree::node_extra_or_default(n).computed_style.get();
}

// The style a text element inherits: every ancestor's own text style from
// the root down, over the default (14 points).
// The style at the top of the tree: the default text style in the theme's
// default family.
ParagraphStyle root_style(const tree::ElementTree& tree) {
  ParagraphStyle p;
  p.style.family = tree.class_context().default_font_family;
  return p;
}

ParagraphStyle inherited_style(const tree::ElementTree& tree, std::uint32_t key) {
  std::vector<const style::ComputedStyle*> chain;
  for (std::uint32_t k = key; k != kNoNode; k = tree.element(k).parent) {
    if (const style::ComputedStyle* s = computed(tree.element(k))) chain.push_back(s);
  }
  ParagraphStyle p = root_style(tree);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) merge_style(p, **it);
  return p;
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
  ParagraphStyle p = parent == kNoNode ? root_style(tree) : inherited_style(tree, parent);
  merge_style(p, own);
  return p.style;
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

// The keys of a text element's attachments in document order: nested text
// elements are walked, plain text nodes and overlays skipped, any other
// child with a layout node is an attachment.
void collect_attachments(const tree::ElementTree& tree, std::uint32_t key, std::vector<std::uint32_t>& out) {
  for (std::uint32_t c : tree.element(key).children) {
    if (!tree.contains(c) || tree.element(c).parent != key) continue;
    const ElementNode& child = tree.element(c);
    if (child.node_kind == NodeKind::Overlay) continue;
    if (child.node_kind == NodeKind::Text) {
      collect_attachments(tree, c, out);
    } else if (child.node_kind != NodeKind::TextNode && child.layout) {
      out.push_back(c);
    }
  }
}

struct Collected {
  text::StyledText content;
  std::vector<records::NodeId> attachment_ids;
};

// The paragraph's text, runs and inline boxes below `key`.
void collect_runs(const state::CoreState& core, std::uint32_t key, const ParagraphStyle& style, Collected& out) {
  const tree::ElementTree& tree = core.tree();
  if (std::optional<records::NodeId> pending = core.dispatcher.deferred_child(key)) {
    auto it = core.dispatcher.pending_text().find(*pending);
    if (it != core.dispatcher.pending_text().end()) text::split_runs(out.content, it->second.text, style.style);
  }
  for (std::uint32_t c : tree.element(key).children) {
    if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& child = tree.element(c);
    if (child.parent != key || child.node_kind == NodeKind::Overlay) continue;
    if (child.node_kind == NodeKind::Text) {
      ParagraphStyle nested = style;
      if (const style::ComputedStyle* s = computed(child)) merge_style(nested, *s);
      collect_runs(core, c, nested, out);
    } else if (child.node_kind == NodeKind::TextNode) {
      text::split_runs(out.content, child.text, style.style);
    } else if (child.layout) {
      const qel_layout::LayoutResult& box = tree.layout_tree().node(*child.layout).layout;
      const std::uint32_t position = text::utf16_len(out.content.text);
      // The U+FFFC run keeps the text's style, so that the box sits on the
      // line of the text around it.
      text::push_run(out.content, kReplacement, style.style);
      out.content.inline_objects.push_back(text::InlineBox{position, box.size.width, box.size.height});
      out.content.attachments.push_back(text::TextAttachment{nullptr, position});
      out.attachment_ids.push_back(child.id);
    }
  }
}

void scale_style(text::TextRunStyle& style, float f) {
  style.size *= f;
  style.line_height *= f;
}

text::SharedTextParams make_params(Collected collected) {
  auto params = std::make_shared<text::TextParams>();
  params->styled = std::move(collected.content);
  params->attachment_ids = std::move(collected.attachment_ids);
  return params;
}

// A text element's resolved alignment: start and end follow the direction
// (left to right here), left and right stay; auto is 0.
std::uint8_t resolve_align(const ParagraphStyle& p) {
  switch (p.align) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

layout::TextContext& text_context_of_element(tree::ElementTree& tree, const ElementNode& n) {
  layout::LayoutNode& ln = tree.layout_tree().node_mut(*n.layout);
  if (!ln.measure) {
    ln.measure = std::make_unique<layout::MeasureContext>();
    ln.measure->kind = layout::kTextContextKind;
    ln.measure->record = std::make_unique<layout::TextContext>();
  }
  auto* context = dynamic_cast<layout::TextContext*>(ln.measure->record.get());
  if (!context) qel_util::invariant_stop(kNoTextContext);
  return *context;
}

}  // namespace

text::TextLayout& ensure_measure_layout(text::TextSystem& system, layout::TextContext& context) {
  if (!context.measure_layout) {
    if (!context.params) context.params = std::make_shared<const text::TextParams>();
    context.measure_layout = system.build_layout(context.params, {context.placeholder_align, false, 0});
  }
  return *context.measure_layout;
}

text::TextSize measure_text_block(text::TextSystem& system, layout::TextContext& context, std::uint32_t mode,
                                  float width) {
  return system.measure_text(ensure_measure_layout(system, context), mode, width);
}

qel_layout::AxisPair<float> TextMeasure::measure(layout::NodeKey, const layout::MeasureContext& context,
                                                 qel_layout::AxisPair<std::optional<float>> known,
                                                 qel_layout::AxisPair<qel_layout::AvailableSpace> available) {
  auto* block =
      context.kind == layout::kTextContextKind ? dynamic_cast<layout::TextContext*>(context.record.get()) : nullptr;
  if (!block || !system_) return {known.width.value_or(0), known.height.value_or(0)};
  text::TextSize size;
  if (known.width) {
    size = measure_text_block(*system_, *block, text::kAtWidth, *known.width);
  } else if (available.width.is_definite()) {
    size = measure_text_block(*system_, *block, text::kAtWidth, available.width.value);
  } else if (available.width.kind == qel_layout::AvailableKind::min_content) {
    const float narrowest = system_->min_content_width(ensure_measure_layout(*system_, *block));
    size = measure_text_block(*system_, *block, text::kAtWidth, narrowest);
  } else {
    size = measure_text_block(*system_, *block, text::kUnconstrained, 0);
  }
  return {known.width.value_or(size.width), known.height.value_or(size.height)};
}

bool rebuild_text_block(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.layout) qel_util::invariant_stop(kTextBlockHasLayout);
  const bool mounted = n.mounted;
  const records::NodeId text_id = n.id;

  // 1-3: the paragraph style and the font scale.
  ParagraphStyle paragraph = inherited_style(tree, key);
  const float scale = font_scale_of(core, n);

  // 4: attachments.
  std::vector<std::uint32_t> attachments;
  collect_attachments(tree, key, attachments);
  std::vector<records::NodeId> old = std::move(tree::node_extra_mut(tree.element_mut(key)).attachments);
  bool added = false;
  TextMeasure measure(core.text_system.get());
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
    if (cache_empty(layout.node(*att.layout).cache)) {
      layout.layout_root(&measure, *att.layout, qel_layout::AvailableSpace::max_content(),
                         qel_layout::AvailableSpace::max_content());
    }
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

  // 6-7: the runs, scaled.
  Collected collected;
  collect_runs(core, key, paragraph, collected);
  collected.content.runs.shrink_to_fit();
  collected.content.base_style = paragraph.style;
  collected.content.line_limit = paragraph.max_lines;
  collected.content.text_overflow = paragraph.overflow;
  collected.content.text_align = resolve_align(paragraph);
  if (scale != 1.0f) {
    scale_style(*collected.content.base_style, scale);
    for (text::TextRun& run : collected.content.runs) scale_style(run.style, scale);
  }

  // 9-12: store and decide.
  layout::TextContext& context = text_context_of_element(tree, tree.element(key));
  text::SharedTextParams params = make_params(std::move(collected));
  if (context.params && text::same_params(*context.params, *params)) {
    if (!added) return false;
    context.layout.reset();
    return true;
  }
  const bool relayout = !context.params || !text::layout_inputs_equal(context.params->styled, params->styled) ||
                        context.params->attachment_ids != params->attachment_ids;
  context.params = std::move(params);
  context.measure_layout.reset();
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
  ResolvedTextStyle out{p.style, resolve_align(p), p.align_fixed};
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
