#include "qel_core/frame/text_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qel_core/frame/text_layout.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/tree/inherited_context.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

using tree::ElementNode;
namespace vu = records;
using records::RectF;

namespace {

// The halvings of the font-size search, and the smallest scale it tries.
constexpr int kFitHalvings = 7;
constexpr float kSmallestFontScale = 0.1f;
// The probes of the short-last-line bisection after the first test of the
// candidate width: one at the middle, then at most six halvings.
constexpr int kBalanceProbes = 7;

// A line count from a float, saturated to 0..u32::MAX (NaN is 0).
std::uint64_t saturated_count(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint64_t>(v);
}

// The block's shown layout as the text-layout helpers read it; valid while
// only its styles changed.
frame::TextLayoutRecord shown_record(const layout::TextContext& block) {
  return {block.layout, block.layout_params, block.params, block.layout_box,
          block.repaint_pending && block.has_layout_box};
}

// The text shadow and selection colour of the element's computed style; a
// shadow without its own colour takes the text's colour.
records::TextPaint text_paint(const ElementNode& n, const text::TextParams* params) {
  records::TextPaint out;
  const style::ComputedStyle* s = n.computed_style.get();
  if (!s) return out;
  const std::uint32_t current =
      params && !params->styled.runs.empty() ? params->styled.runs.front().style.color : 0x000000FFu;
  if (const std::optional<text::RunShadow> sh = tree::declared_text_shadow(*s, current)) {
    out.shadow = records::TextShadow{sh->color, sh->x, sh->y, sh->blur};
  }
  if (s->selection_color.present != 0) out.selection_color = s->selection_color.color;
  return out;
}

// Publishes the display layout (stored in the block, sent to the platform,
// and to the script when the element listens for its lines); texts with
// attachments join this frame's placement list.
void store_text_layout(state::CoreState& core, std::uint32_t key, layout::TextContext& block,
                       text::SharedLaidOutText layout, text::SharedTextParams params, const RectF& box) {
  const ElementNode& n = core.tree().element(key);
  frame::TextLayoutRecord record = shown_record(block);
  const std::string_view text = params ? std::string_view(params->styled.text) : std::string_view();
  frame::publish_text_layout(core, record, layout, params, box,
                             {n.id, text, n.listeners().has(records::to_byte(records::EventKind::TextLayout)),
                              text_paint(n, params.get())});
  block.layout = std::move(record.layout);
  block.layout_params = std::move(record.params);
  block.layout_box = record.box;
  block.has_layout_box = true;
  block.repaint_pending = false;
  block.layout_generation = core.resize_generation;
  if (std::exchange(block.stale, false) && core.held_back_texts > 0) --core.held_back_texts;
  if (block.layout_params && block.layout_params->has_attachments()) {
    core.placed_texts.push_back({block.layout, key, box});
  }
}

// Lays out a copy of the params with another line limit.
text::SharedLaidOutText lay_out_params(text::TextSystem& system, const text::SharedTextParams& params,
                                       const layout::TextContext& block, float width) {
  std::unique_ptr<text::TextLayout> layout = system.build_layout(params, {block.placeholder_align, false, 0});
  return system.layout_lines(*layout, width, true);
}

// The params with every font size of the text multiplied by `scale`: the
// text's own style (unless it takes its style from its first run) and each
// run's size, line height and letter spacing.
text::SharedTextParams scaled_params(const text::TextParams& params, float scale) {
  auto scaled = std::make_shared<text::TextParams>(params);
  auto scale_style = [scale](text::TextRunStyle& style) {
    style.size *= scale;
    style.line_height *= scale;
    style.letter_spacing *= scale;
  };
  if (scaled->styled.base_style) scale_style(*scaled->styled.base_style);
  for (text::TextRun& run : scaled->styled.runs) scale_style(run.style);
  return scaled;
}

// The largest font scale between `smallest` and 1 at which the text fits
// the box: 1 when it fits as it is, `smallest` when it does not fit even
// there, else seven halvings of the range between them. At most nine fit
// tests.
float fitting_scale(text::TextSystem& system, const text::SharedTextParams& params, float width, float height,
                    float smallest) {
  const frame::TextFitContext fit{&system, width, height};
  if (frame::text_fits(fit, params)) return 1.0f;
  if (!frame::text_fits(fit, scaled_params(*params, smallest))) return smallest;
  float lo = smallest;
  float hi = 1.0f;
  for (int step = 0; step < kFitHalvings; ++step) {
    const float mid = (lo + hi) * 0.5f;
    (frame::text_fits(fit, scaled_params(*params, mid)) ? lo : hi) = mid;
  }
  return lo;
}

// The width a paragraph that avoids a short last line is laid out at for
// the candidate width `width`: the candidate itself unless its last line
// would be under a quarter of it, else a narrower width found by bisection
// that keeps the line count and lengthens the last line (nine probes at
// most). The same candidate again answers the last choice without a probe.
float balanced_width(text::TextSystem& system, layout::TextContext& block, float width, bool single_line) {
  layout::BalanceRecord& balance = *block.balance;
  if (width == balance.last_width) return balance.chosen_width;
  const text::TextParams& params = *block.params;
  float chosen = width;
  if (width > 0 && !single_line && params.styled.text.find('\n') == std::string::npos) {
    // With a line limit the search looks at the whole text, unlimited.
    text::TextLayout* test = nullptr;
    if (params.styled.line_limit != 0) {
      if (!balance.layout) {
        auto unlimited = std::make_shared<text::TextParams>(params);
        unlimited->styled.line_limit = 0;
        balance.layout = system.build_layout(std::move(unlimited), {block.placeholder_align, false, 0});
      }
      test = balance.layout.get();
    } else {
      test = &ensure_measure_layout(system, block);
    }
    const float bound = system.measure_text(*test, text::kAtWidth, width).height;
    const frame::TextLineContext probe{&system, test, bound};
    // The lines are counted only for a short last line, the rare case.
    const bool short_last = frame::text_line_check(probe, width) == 1;
    const std::size_t lines = short_last ? system.layout_lines(*test, width, false)->lines().size() : 0;
    const bool over_limit = params.styled.line_limit != 0 && lines > params.styled.line_limit;
    if (short_last && !over_limit && lines > 1) {
      const float n = static_cast<float>(lines);
      float lo = width * (n - 1) / n;
      float hi = width;
      float best = (width + lo) * 0.5f;
      bool found = false;
      for (int step = 0; step < kBalanceProbes; ++step) {
        if (step > 0 && !(hi - lo >= 1.0f)) break;
        const float mid = step == 0 ? best : (lo + hi) * 0.5f;
        switch (frame::text_line_check(probe, mid)) {
          case 0:
            found = true;
            lo = mid;
            best = mid;
            break;
          case 2: lo = mid; break;
          default: hi = mid; break;
        }
      }
      if (found) chosen = frame::text_line_check(probe, best - 2.0f) == 0 ? best - 2.0f : best;
    }
  }
  balance.last_width = width;
  balance.chosen_width = chosen;
  return chosen;
}

void measure_one(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  n.text_layout_queued = false;
  const bool revealed = n.revealed_queued;
  n.revealed_queued = false;
  if (!n.layout || !n.mounted) return;
  layout::TextContext* block = layout::text_context(tree.layout_tree(), *n.layout);
  if (!block || !core.text_system) return;
  text::TextSystem& system = *core.text_system;
  // During a live resize a block whose layout is still its params' waits,
  // unless the layout stage found it waiting near the window.
  if (core.live_resize == 1 && !revealed && block->layout && block->layout_params == block->params &&
      block->layout_generation != core.resize_generation) {
    if (!std::exchange(block->stale, true)) ++core.held_back_texts;
    return;
  }
  // The content box inside the element's own view.
  const qel_layout::LayoutResult& r = tree.layout_tree().node(*n.layout).result();
  const float left = r.padding.left + r.border.left;
  const float top = r.padding.top + r.border.top;
  // The snapped frame when one was sent, else the laid-out size.
  const float frame_width = std::isnan(n.frame[2]) ? r.size.width : n.frame[2];
  const float frame_height = std::isnan(n.frame[3]) ? r.size.height : n.frame[3];
  const float width = std::max(frame_width - left - r.padding.right - r.border.right, 0.0f);
  const float height = std::max(frame_height - top - r.padding.bottom - r.border.bottom, 0.0f);
  // The unrounded content width, so that snapping never forces a layout.
  const float unrounded = std::max(r.size.width - left - r.padding.right - r.border.right, 0.0f);
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  RectF box{left, top, width, height};
  const text::TextParams& params = *block->params;
  const bool single_line = params.styled.no_wrap != 0;
  // A line that does not wrap runs on past its box, unless it is trimmed
  // with an ellipsis: then it is laid out at the box's width, where the
  // sign takes the place of what does not fit.
  const bool trimmed = params.styled.line_limit != 0 && params.styled.text_overflow != text::TextOverflow::Clip;
  float w = width;
  if (single_line && !trimmed) w = std::max(w, measure_text_block(system, *block, text::kUnconstrained, 0).width);
  const bool use_unrounded = !single_line && std::isfinite(unrounded) && std::fabs(unrounded - w) * scale < 1.0f;
  const float measuring = use_unrounded ? unrounded : w;
  // Vertical alignment: a box taller than the text moves the text down by
  // the fraction of the spare height and shrinks to the text.
  const style::ComputedStyle* own = n.computed_style.get();
  const float fraction = own && own->text_align_vertical.present ? own->text_align_vertical.value : 0.0f;
  if (fraction > 0) {
    const float text_height = measure_text_block(system, *block, text::kAtWidth, measuring).height;
    if (box.height > text_height) {
      box.y += fraction * (box.height - text_height);
      box.height = text_height;
    }
  }
  const tree::TextScaling& scaling = tree::node_extra_or_default(n).text_scaling;
  // A paragraph that avoids a short last line may be laid out narrower than
  // its box, shifted as its alignment puts it.
  float laid_width = measuring;
  if (block->balance && scaling.adjusts_font_size_to_fit != 1) {
    const float chosen = balanced_width(system, *block, measuring, single_line);
    if (measuring > chosen) {
      const float gain = std::max(box.width - chosen, 0.0f);
      const std::uint8_t align = params.styled.text_align;
      const bool rtl = params.styled.base_direction == 1;
      if (align == 2) {
        box.x += gain * 0.5f;
      } else if (align == 3 || (align == 0 && rtl)) {
        box.x += gain;
      }
      box.width = chosen;
      laid_width = chosen;
    }
  }
  // Font-size fitting: the text shrinks until it fits the box. The fitted
  // layout stays while neither the box nor the text's params change; a
  // style change fits again rather than repainting the scaled lines with
  // the unscaled params.
  if (scaling.adjusts_font_size_to_fit == 1) {
    if (block->layout && block->has_layout_box && frame::same_box(block->layout_box, box) &&
        block->fitted_from == block->params) {
      return;
    }
    const float smallest = std::max(scaling.minimum_font_scale, kSmallestFontScale);
    const float font_scale = fitting_scale(system, block->params, box.width, box.height, smallest);
    text::SharedTextParams fitted = font_scale == 1.0f ? block->params : scaled_params(params, font_scale);
    text::SharedLaidOutText lines = lay_out_params(system, fitted, *block, box.width);
    block->fitted_from = block->params;
    store_text_layout(core, key, *block, std::move(lines), std::move(fitted), box);
    return;
  }
  block->fitted_from.reset();
  // Repaint: the lines stay, only the styles changed.
  frame::TextLayoutRecord shown = shown_record(*block);
  if (auto reused = frame::reuse_text_layout(shown, box)) {
    store_text_layout(core, key, *block, std::move(reused->second), std::move(reused->first), box);
    return;
  }
  // Clipping to the lines that fit in the box.
  const float bound = fraction > 0 ? box.height
                                   : std::max(height, r.size.height - top - r.padding.bottom - r.border.bottom);
  if (!single_line && !params.styled.text.empty()) {
    const text::TextSize size = measure_text_block(system, *block, text::kAtWidth, laid_width);
    if (size.height > bound + 0.5f) {
      text::SharedLaidOutText lines = system.layout_lines(ensure_measure_layout(system, *block), laid_width, true);
      const auto boxes = lines->lines();
      std::uint64_t visible = 0;
      std::uint64_t total = boxes.size();
      bool skip = false;
      if (boxes.size() > 1) {
        while (visible < boxes.size() && boxes[visible].top + boxes[visible].height <= bound + 0.5f) ++visible;
      } else if (boxes.size() == 1 && boxes[0].height > 0) {
        visible = saturated_count(std::floor((bound + 0.5f) / boxes[0].height));
        total = saturated_count(std::round(size.height / boxes[0].height));
      } else {
        skip = true;
      }
      visible = std::max<std::uint64_t>(visible, 1);
      const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(visible, UINT32_MAX));
      if (!skip && visible < total && params.styled.line_limit - 1u >= limit) {
        if (block->layout && block->has_layout_box && frame::same_box(block->layout_box, box) && block->layout_params &&
            block->layout_params->styled.line_limit == limit) {
          return;
        }
        auto clipped = std::make_shared<text::TextParams>(params);
        clipped->styled.line_limit = limit;
        text::SharedTextParams shared = std::move(clipped);
        store_text_layout(core, key, *block, lay_out_params(system, shared, *block, laid_width), shared, box);
        return;
      }
    }
  }
  // Reuse: the box did not change, or it only moved.
  if (block->layout && block->has_layout_box && block->layout_params == block->params) {
    if (frame::same_box(block->layout_box, box)) return;
    if (block->layout_box.width == box.width && block->layout_box.height == box.height) {
      store_text_layout(core, key, *block, block->layout, block->params, box);
      return;
    }
  }
  store_text_layout(core, key, *block, system.layout_lines(ensure_measure_layout(system, *block), laid_width, true),
                    block->params, box);
}

}  // namespace

void measure_text(state::CoreState& core) {
  tree::ElementTree& fit_tree = core.tree();
  auto queue_once = [&](std::uint32_t key) {
    ElementNode& n = fit_tree.element_mut(key);
    if (n.text_layout_queued) return;
    n.text_layout_queued = true;
    core.text_layout_queue.push_back(key);
  };
  // Texts a live resize held back that came near the window lay out.
  for (std::uint32_t key : std::exchange(core.revealed, {})) {
    if (fit_tree.contains(key)) queue_once(key);
  }
  // Texts whose font-size fitting was switched or retuned lay out again.
  for (std::uint32_t key : core.dispatcher.take_text_fit()) {
    if (fit_tree.contains(key)) queue_once(key);
  }
  if (core.text_layout_queue.empty()) return;
  std::vector<std::uint32_t> queue = std::move(core.text_layout_queue);
  core.text_layout_queue.clear();
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : queue) {
    if (!tree.contains(key)) continue;
    measure_one(core, key);
    // Outside a live resize the laid_width layout lives one frame.
    if (core.live_resize != 1 && tree.contains(key) && tree.element(key).layout) {
      if (layout::TextContext* block = layout::text_context(tree.layout_tree(), *tree.element(key).layout))
        block->measure_layout.reset();
    }
  }
  if (core.text_layout_queue.empty()) {
    queue.clear();
    core.text_layout_queue = std::move(queue);
  }
}

void place_attachments(state::CoreState& core) {
  if (core.placed_texts.empty()) return;
  std::vector<state::PlacedText> placed = std::move(core.placed_texts);
  core.placed_texts.clear();
  tree::ElementTree& tree = core.tree();
  for (const state::PlacedText& entry : placed) {
    std::vector<text::PlaceholderPlace> rects;
    if (entry.layout && entry.layout->kind() == text::LaidOutKind::LineLayout) {
      for (text::PlaceholderPlace p : entry.layout->placeholder_places()) {
        p.placed &= 1;
        rects.push_back(p);
      }
    }
    if (!tree.contains(entry.key)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& text_node = tree.element(entry.key);
    if (!text_node.layout) continue;
    layout::TextContext* block = layout::text_context(tree.layout_tree(), *text_node.layout);
    if (!block) qel_util::invariant_stop(kNoTextContext);
    // The placeholders of attachments, in order: spacers have none.
    std::vector<text::PlaceholderPlace> attachment_rects;
    if (block->params) {
      const auto& boxes = block->params->styled.inline_objects;
      const auto& attachments = block->params->styled.attachments;
      std::size_t a = 0;
      for (std::size_t i = 0; i < boxes.size() && i < rects.size(); ++i) {
        if (a < attachments.size() && attachments[a].position == boxes[i].position) {
          attachment_rects.push_back(rects[i]);
          ++a;
        }
      }
    }
    std::vector<records::NodeId> ids = std::move(tree::node_extra_mut(tree.element_mut(entry.key)).attachments);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::optional<std::uint32_t> k = tree.find(ids[i]);
      if (!k || !tree.element(*k).layout) continue;
      const layout::PlacedBox& r = tree.layout_tree().node(*tree.element(*k).layout).layout;
      float x = kUnplacedX;
      float y = 0;
      if (i < attachment_rects.size() && attachment_rects[i].placed != 0) {
        x = entry.box.x + attachment_rects[i].x;
        y = entry.box.y + attachment_rects[i].y;
      }
      set_node_frame(core, *k, {x, y, r.size.width, r.size.height});
      ElementNode& att = tree.element_mut(*k);
      const std::array<float, 4>& origin = text_node.window_rect;
      att.window_rect = {origin[0] + x, origin[1] + y, r.size.width, r.size.height};
      refresh_children_geometry(core, *k);
    }
    tree::node_extra_mut(tree.element_mut(entry.key)).attachments = std::move(ids);
  }
}

}  // namespace qel_core::frame
