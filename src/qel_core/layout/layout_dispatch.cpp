// Layout dispatch: every layout of a single node goes through
// `LayoutTree::dispatch_layout`, which answers from the node's cache when it
// can and otherwise picks the algorithm by display.
#include <bit>
#include <cmath>
#include <cstdint>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/terminal/layout.h"
#include "qel_core/layout/terminal/queries.h"
#include "qel_layout/block_formatting_context.h"
#include "qel_layout/flex_formatting_context.h"
#include "qel_layout/grid_formatting_context.h"
#include "qel_layout/leaf_layout.h"
#include "qel_layout/out_of_flow.h"
#include "qel_layout/root_layout.h"
#include "qel_util/page_warmer.h"

namespace qel_core::layout {

using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::FlexWrap;
using qel_layout::LayoutInputs;
using qel_layout::LayoutOutput;
using qel_layout::RequestedAxis;
using qel_layout::RunMode;

namespace {

// A wide flex container's fresh item storage, queued for the page warmer
// so that the items' first writes find their pages in place (a start's row
// of 100,000 items writes 13 MB); without a warmer, or with its queue
// full, the items take their pages as before.
void warm_flex_items(void* data, std::size_t bytes) {
  if (qel_util::page_warmer::available()) (void)qel_util::page_warmer::submit(data, bytes);
}

// Two inputs alike bit for bit: a float that differs only in the sign of a
// zero, or a NaN, may lay out otherwise, so `==` is not enough here.
bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() &&
         (!a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b));
}
bool same_bits(const AvailableSpace& a, const AvailableSpace& b) {
  return a.kind == b.kind && std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
}
static_assert(sizeof(LayoutInputs) == 56, "same_inputs compares every field of LayoutInputs");
bool same_inputs(const LayoutInputs& a, const LayoutInputs& b) {
  return same_bits(a.known_width, b.known_width) && same_bits(a.known_height, b.known_height) &&
         same_bits(a.parent_width, b.parent_width) && same_bits(a.parent_height, b.parent_height) &&
         same_bits(a.available_width, b.available_width) && same_bits(a.available_height, b.available_height) &&
         a.width_indefinite == b.width_indefinite && a.height_indefinite == b.height_indefinite &&
         a.top_margin_collapsible == b.top_margin_collapsible &&
         a.bottom_margin_collapsible == b.bottom_margin_collapsible && a.sizing_mode == b.sizing_mode &&
         a.run_mode == b.run_mode && a.axis == b.axis;
}

// The last leaf laid out on this thread without a measure: its layout is
// a function of its style and inputs alone, so a leaf of the same style
// record given the same inputs (the cells of a grid of equal boxes) takes
// its output. The record is held, so that its address names no other
// record while it is kept; records stay on their tree's thread.
struct PlainLeaf {
  SharedLayoutStyle style;
  LayoutInputs inputs;
  LayoutOutput out;
};
thread_local PlainLeaf last_plain_leaf;

LayoutOutput plain_leaf_layout(const SharedLayoutStyle& style, const LayoutInputs& inputs) {
  PlainLeaf& last = last_plain_leaf;
  if (last.style.get() != style.get() || !same_inputs(last.inputs, inputs)) {
    last.out = qel_layout::compute_leaf_layout(inputs, style->layout, nullptr);
    last.style = style;
    last.inputs = inputs;
  }
  return last.out;
}

// In terminal mode an icon no larger than its class's limit (20 pixels for
// small icons, 48 for others) takes no cells.
bool is_hidden_icon(const LayoutNode& n) {
  const qel_layout::AxisPair<qel_layout::Length>& size = n.style->layout.size;
  return meets_min_hit_size(size.width, size.height, n.terminal_hints.icon_class());
}

// Measures a leaf through the caller's services with the node's context.
class ContextMeasure final : public qel_layout::LeafMeasure {
 public:
  ContextMeasure(MeasureServices& services, NodeKey node, const MeasureContext& context)
      : services_(services), node_(node), context_(context) {}
  AxisPair<float> measure(AxisPair<std::optional<float>> known,
                          AxisPair<AvailableSpace> available) const override {
    return services_.measure(node_, context_, known, available);
  }

 private:
  MeasureServices& services_;
  NodeKey node_;
  const MeasureContext& context_;
};

// A leaf of a fixed size; a known axis keeps its size.
class FixedMeasure final : public qel_layout::LeafMeasure {
 public:
  FixedMeasure(float width, float height) : width_(width), height_(height) {}
  AxisPair<float> measure(AxisPair<std::optional<float>> known, AxisPair<AvailableSpace>) const override {
    return {known.width.value_or(width_), known.height.value_or(height_)};
  }

 private:
  float width_;
  float height_;
};

// Adds the inputs a leaf was laid out with to its log, unless seen; the
// log is dropped once it would hold more than its limit.
void note_leaf_inputs(LayoutCache& cache, const LayoutInputs& inputs) {
  auto& log = cache.leaf_log;
  if (!log) return;
  for (const LayoutInputs& in : *log) {
    if (in == inputs) return;
  }
  if (log->size() >= LayoutCache::kLeafLogLimit) {
    log.reset();
  } else {
    log->emplace_back(inputs);
  }
}

// A leaf whose full layout is a function of its style record and inputs.
bool plain_leaf(const LayoutNode& n, const LayoutInputs& inputs, bool terminal) {
  return !terminal && inputs.run_mode == RunMode::full_layout && n.children.empty() && !n.measure();
}

}  // namespace

bool LayoutTree::repeat_plain_leaf(LayoutNode& n, const LayoutInputs& inputs) {
  RepeatedLeaf& last = repeated_leaf_;
  if (last.style.get() != n.style.get() || !last.block || !same_inputs(last.inputs, inputs)) return false;
  // What the full path does for a node without a last layout: its cache
  // misses, the leaf is laid out (as the repeated one was), its log notes
  // the inputs, its cache keeps the final layout's key and the node keeps
  // a block equal to (inputs, output), which the repeated leaf's is.
  ++layouts_computed_;
  if (!n.cache.leaf_log.share_entry_of(last.log)) note_leaf_inputs(n.cache, inputs);
  layout::store(n.cache, normalised(n, inputs), last.output);
  n.last_layout.adopt(last.block);
  n.has_last_layout = true;
  return true;
}

LayoutInputs LayoutTree::normalised(const LayoutNode& n, const LayoutInputs& in) const {
  // A node whose sizes hold no percentage shares its entries across
  // containing blocks of every size.
  LayoutInputs j = in;
  // The terminal layout reads the parent sizes of every node.
  if (terminal_) return j;
  if (!n.width_relative) j.parent_width.reset();
  if (!n.height_relative) j.parent_height.reset();
  return j;
}

LayoutOutput LayoutTree::dispatch_layout(LayoutContext& context, NodeKey key,
                                         const LayoutInputs& inputs,
                                         const qel_layout::BlockContext* block) {
  // Slab values never move, so this reference stays valid while children
  // are laid out.
  LayoutNode& n = node_mut(key);
  if (inputs.run_mode == RunMode::hidden) {
    n.forget_last_layout();
    return hidden_layout(context, key);
  }
  const bool full = inputs.run_mode == RunMode::full_layout;
  if (full && n.has_last_layout && !terminal_) {
    const RepeatedHit& hit = repeated_hit_;
    if (n.last_layout.block().get() == hit.before.get() && n.style.get() == hit.style.get() &&
        n.cache.final_valid && n.cache.final_mode_key == hit.mode_key && same_inputs(hit.inputs, inputs)) {
      n.last_layout.adopt(hit.after);
      return hit.after->value.output;
    }
  }
  const bool plain = plain_leaf(n, inputs, terminal_.has_value());
  if (plain && !n.has_last_layout) {
    if (repeat_plain_leaf(n, inputs)) return repeated_leaf_.output;
  }
  LayoutInputs j = normalised(n, inputs);
  std::optional<LayoutInputs> last;
  if (n.has_last_layout) last = normalised(n, n.last_layout->inputs);
  std::optional<LayoutOutput> out =
      layout::lookup(n.cache, last ? &*last : nullptr, j, n.has_last_layout ? &n.last_layout->output : nullptr);
  const bool computed = !out;
  if (!out) {
    ++layouts_computed_;
    const qel_layout::LayoutStyle& style = n.style->layout;
    if (terminal_) {
      const layout::terminal::TerminalSettings settings = *terminal_;
      // The outermost terminal layout opens a pass for remembered answers.
      const bool opens_pass = pass_stamp_ == 0;
      if (opens_pass) pass_stamp_ = ++last_pass_stamp_;
      out = style.display == Display::none || is_hidden_icon(n)
                ? hidden_layout(context, key)
                : layout::terminal::layout_node(context, key, inputs, settings);
      if (opens_pass) pass_stamp_ = 0;
    } else if (style.display == Display::none) {
      out = hidden_layout(context, key);
    } else if (n.children.empty()) {
      out = leaf_layout(context, key, inputs, false);
    } else {
      switch (style.display) {
        case Display::block:
          out = qel_layout::compute_block_layout(context, key, inputs, block);
          break;
        case Display::flow_root:
          out = qel_layout::compute_block_layout(context, key, inputs, nullptr);
          break;
        case Display::flex: out = flex_layout(context, key, inputs); break;
        case Display::grid: out = qel_layout::compute_grid_layout(context, key, inputs); break;
        case Display::none: out = hidden_layout(context, key); break;
      }
    }
    if (!terminal_ && inputs.run_mode == RunMode::full_layout && !out->pending.empty() &&
        out->containing_box)
      place_out_of_flow(context, key, *out);
    layout::store(n.cache, j, *out);
  }
  if (full) {
    // A cache answer (its last layout's output) is noted for the next node
    // laid out alike; the block the node held is the key.
    const bool note_hit = !computed && !terminal_ && n.has_last_layout && n.last_layout.block();
    qel_util::Rc<StoredLastLayout> before = note_hit ? n.last_layout.block() : nullptr;
    n.keep_last_layout(inputs, *out, recent_layouts_);
    if (note_hit) {
      RepeatedHit& hit = repeated_hit_;
      if (hit.before.get() != before.get() || hit.after.get() != n.last_layout.block().get() ||
          hit.style.get() != n.style.get() || !same_inputs(hit.inputs, inputs)) {
        hit.style = n.style;
        hit.inputs = inputs;
        hit.before = std::move(before);
        hit.after = n.last_layout.block();
        hit.mode_key = n.cache.final_mode_key;
      }
    }
    // A plain leaf laid out here (not answered by its cache) becomes the
    // repeated leaf, unless it is the same one again.
    if (plain && computed && n.style->layout.display != Display::none) {
      RepeatedLeaf& repeated = repeated_leaf_;
      if (repeated.style.get() != n.style.get() || !same_inputs(repeated.inputs, inputs) || !repeated.block) {
        repeated.style = n.style;
        repeated.inputs = inputs;
        repeated.output = *out;
        repeated.block = n.last_layout.block();
        // The log's entry is these inputs when it holds one entry only.
        repeated.log = n.cache.leaf_log.size() == 1 ? n.cache.leaf_log : LeafLog{};
      }
    }
  }
  return *std::move(out);
}

void LayoutTree::place_out_of_flow(LayoutContext& context, NodeKey key, LayoutOutput& out) {
  const qel_layout::LayoutStyle& style = node(key).style->layout;
  qel_layout::ContainingBox box = *out.containing_box;
  // Absolute records are placed by a positioned node; fixed ones travel up
  // to the root, whose pass places both kinds.
  qel_layout::OutOfFlowPlacement placed = qel_layout::place_out_of_flow(
      context, std::move(out.pending), box, style.direction,
      style.position != qel_layout::Position::static_, false);
  qel_layout::merge_out_of_flow_extent(out, placed.extent, box, style.is_scroll_container());
  out.pending = std::move(placed.unplaced);
}

LayoutOutput LayoutTree::hidden_layout(LayoutContext& context, NodeKey key) {
  clear_cache(key);
  set_layout(key, qel_layout::LayoutResult{});
  std::size_t count = child_count(key);
  for (std::size_t i = 0; i < count; ++i)
    dispatch_layout(context, child_at(key, i), LayoutInputs::hidden(), nullptr);
  return LayoutOutput{};
}

LayoutOutput LayoutTree::leaf_layout(LayoutContext& context, NodeKey key, const LayoutInputs& inputs,
                                     bool use_tree_style) {
  LayoutNode& n = node_mut(key);
  const SharedLayoutStyle& record = use_tree_style ? default_style_ : n.style;
  const qel_layout::LayoutStyle& style = record->layout;
  // The engine's leaf algorithm sizes a leaf from its style and measure only;
  // it takes no flag for leaves that may be boundaries.
  LayoutOutput out;
  const MeasureContext* measure_context = n.measure();
  if (measure_context && measure_context->kind == kFixedSizeMeasure) {
    const auto* fixed = static_cast<const FixedSize*>(measure_context->record.get());
    FixedMeasure measure(fixed->width, fixed->height);
    out = qel_layout::compute_leaf_layout(inputs, style, &measure);
  } else if (measure_context && measure_context->kind == kReportedSizeMeasure) {
    const auto* reported = static_cast<const ReportedSize*>(measure_context->record.get());
    if (reported && reported->present) {
      FixedMeasure measure(reported->width, reported->height);
      out = qel_layout::compute_leaf_layout(inputs, style, &measure);
    } else {
      out = qel_layout::compute_leaf_layout(inputs, style, nullptr);
    }
  } else if (measure_context && context.services()) {
    ContextMeasure measure(*context.services(), key, *measure_context);
    out = qel_layout::compute_leaf_layout(inputs, style, &measure);
  } else {
    out = plain_leaf_layout(record, inputs);
  }
  note_leaf_inputs(n.cache, inputs);
  return out;
}

LayoutOutput LayoutTree::flex_layout(LayoutContext& context, NodeKey key, LayoutInputs in) {
  const qel_layout::LayoutStyle& style = node(key).style->layout;
  bool row = style.flex_direction == FlexDirection::row ||
             style.flex_direction == FlexDirection::row_reverse;
  std::optional<float>& known_main = row ? in.known_width : in.known_height;
  AvailableSpace& available_main = row ? in.available_width : in.available_height;
  RequestedAxis main_axis = row ? RequestedAxis::horizontal : RequestedAxis::vertical;

  // A non-wrapping container with a growing child and no known main size
  // takes as main size at least what its content asks, within the space.
  if (!known_main && available_main.is_definite() && style.flex_wrap == FlexWrap::nowrap) {
    bool grows = false;
    std::size_t count = child_count(key);
    for (std::size_t i = 0; i < count && !grows; ++i)
      grows = style_of(child_at(key, i)).flex_grow > 0.0f;
    if (grows) {
      LayoutInputs probe = in;
      probe.run_mode = RunMode::size_only;
      probe.axis = main_axis;
      LayoutOutput d_out = qel_layout::compute_flexbox_layout(context, key, probe);
      float d = row ? d_out.size.width : d_out.size.height;
      probe.available_width = row ? AvailableSpace::max_content() : probe.available_width;
      probe.available_height = row ? probe.available_height : AvailableSpace::max_content();
      LayoutOutput f_out = qel_layout::compute_flexbox_layout(context, key, probe);
      float f = row ? f_out.size.width : f_out.size.height;
      float f_capped = std::fmin(f, available_main.value);
      float m = std::fmax(d, f_capped);
      known_main = m;
      (row ? in.width_indefinite : in.height_indefinite) = true;
      if (row) return qel_layout::compute_flexbox_layout(context, key, in);
    }
  }
  // A column container is never narrower than its own width measure.
  if (!row && in.axis != RequestedAxis::horizontal && !in.known_width &&
      in.available_width.is_definite()) {
    LayoutInputs probe = in;
    probe.run_mode = RunMode::size_only;
    probe.axis = RequestedAxis::horizontal;
    float w = dispatch_layout(context, key, probe, nullptr).size.width;
    if (w > in.available_width.value) in.known_width = w;
  }
  return qel_layout::compute_flexbox_layout(context, key, in);
}

std::optional<float> LayoutTree::measure_axis_capped(LayoutContext& context, NodeKey key, Axis axis,
                                                     float limit) {
  return measure_axis_with(context, key, axis, limit, false);
}

std::optional<float> LayoutTree::measure_axis(LayoutContext& context, NodeKey key, Axis axis, float available) {
  return measure_axis_with(context, key, axis, available, true);
}

// `free_size`: the axis's own size and maximum are lifted, so the content
// decides within `limit`; else the limit caps the axis as a maximum size.
std::optional<float> LayoutTree::measure_axis_with(LayoutContext& context, NodeKey key, Axis axis, float limit,
                                                   bool free_size) {
  LayoutNode& n = node_mut(key);
  if (!n.has_last_layout) return std::nullopt;
  LayoutInputs in = n.last_layout->inputs;
  LayoutStyleRecord capped = *n.style;
  if (axis == Axis::vertical) {
    in.known_height.reset();
    in.available_height = AvailableSpace::definite(limit);
    in.axis = RequestedAxis::vertical;
    if (free_size) {
      capped.layout.size.height = qel_layout::Length::automatic();
      capped.layout.max_size.height = qel_layout::Length::automatic();
    } else {
      capped.layout.max_size.height = qel_layout::Length::px(limit);
    }
  } else {
    in.known_width.reset();
    in.available_width = AvailableSpace::definite(limit);
    in.axis = RequestedAxis::horizontal;
    if (free_size) {
      capped.layout.size.width = qel_layout::Length::automatic();
      capped.layout.max_size.width = qel_layout::Length::automatic();
    } else {
      capped.layout.max_size.width = qel_layout::Length::px(limit);
    }
  }
  in.sizing_mode = qel_layout::SizingMode::inherent_size;
  in.run_mode = RunMode::size_only;

  SharedLayoutStyle saved_style = n.style;
  bool saved_w = n.width_relative, saved_h = n.height_relative;
  LayoutCache saved_cache = std::move(n.cache);
  n.style = SharedLayoutStyle::make(capped);
  RelativeFlags flags = style_relative_flags(capped.layout);
  n.width_relative = flags.width_relative;
  n.height_relative = flags.height_relative;
  n.cache = LayoutCache{};
  n.cache.leaf_log.reset();

  LayoutOutput out = dispatch_layout(context, key, in, nullptr);

  n.style = std::move(saved_style);
  n.width_relative = saved_w;
  n.height_relative = saved_h;
  n.cache = std::move(saved_cache);
  return axis == Axis::vertical ? out.size.height : out.size.width;
}

LayoutOutput LayoutTree::layout_root(MeasureServices* services, NodeKey root,
                                     qel_layout::AxisSpace width, qel_layout::AxisSpace height) {
  const qel_layout::FlexStorageScope flex_storage(warm_flex_items);
  LayoutContext context(*this, services);
  if (terminal_) {
    const layout::terminal::TerminalSettings settings = *terminal_;
    return layout::terminal::layout_root(context, root, width, height, settings);
  }
  return qel_layout::compute_root_layout(context, root, width, height);
}

bool LayoutTree::relayout_queued_roots(MeasureServices* services) {
  const qel_layout::FlexStorageScope flex_storage(warm_flex_items);
  LayoutContext context(*this, services);
  bool all_done = true;
  while (!relayout_roots_.empty()) {
    NodeKey root = relayout_roots_.back();
    relayout_roots_.pop_back();
    LayoutNode& n = node_mut(root);
    n.queued = false;
    if (!is_relayout_boundary(root)) {
      // The change travels up: the parent's boundary is queued by marking
      // it, and taken by a later round; without one the caches are cleared
      // up to the root, whose pass lays the change out.
      if (n.parent != kNoNode) mark_dirty(n.parent);
      all_done = false;
      continue;
    }
    LayoutInputs inputs = n.last_layout->inputs;
    LayoutOutput out = dispatch_layout(context, root, inputs, nullptr);
    if (!out.pending.empty()) {
      // Fixed boxes inside the boundary are placed against the viewport by
      // the root's pass, which this change must run.
      if (node(root).parent != kNoNode) mark_dirty(node(root).parent);
      all_done = false;
      continue;
    }
    // A boundary keeps its size and place; only what overflows it may have
    // changed, which its stored layout reports as its content size.
    qel_layout::LayoutResult stored = node(root).result();
    stored.content_size = {std::fabs(out.overflow.x_end), std::fabs(out.overflow.y_end)};
    store_layout(root, stored);
  }
  return all_done;
}

}  // namespace qel_core::layout
