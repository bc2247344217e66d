#include "qel_core/frame/flush.h"

#include <utility>

#include "qel_core/tree/paint_records.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/image_update.h"
#include "qel_core/frame/paint/canvas_paint.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/transitions/batch_order.h"
#include "qel_util/log.h"

namespace qel_core::frame {

namespace vu = view_update;
using core::ElementNode;

namespace {

// Text blocks marked by tree edits (span insertions, text changes) become
// TEXT_CONTENT bits of their text elements.
void queue_marked_text_blocks(core::ElementTree& tree) {
  if (tree.dirty_text_blocks().empty()) return;
  for (std::uint32_t key : tree.take_dirty_text_blocks()) tree.invalidate_node(key, core::dirty::kTextContent);
}

// The low event-mask word as the UI thread must see it: a disabled element
// keeps no press, long-press, press-in/out, file-drop or context-menu kinds.
std::uint64_t sent_event_word(const ElementNode& n) {
  std::uint64_t w = n.listeners.words[0];
  if (core::is_disabled(n)) {
    constexpr std::uint64_t kDisabledKinds = (1ull << 0) | (1ull << 1) | (1ull << 13) | (1ull << 14) |
                                             (1ull << 53) | (1ull << 54) | (1ull << 55) | (1ull << 57);
    w &= ~kDisabledKinds;
  }
  return w;
}

// The element's animation bindings as its view takes them: one per
// animated style property, without the sticky-only `top` / `left`.
vu::SetAnimationBindings animation_bindings(core::CoreState& core, const ElementNode& n) {
  vu::SetAnimationBindings out{n.id, {}};
  const std::vector<op_record::AnimatedStyleProperty>* animated = core.dispatcher.animated_style(n.id);
  if (!animated) return out;
  out.bindings.reserve(animated->size());
  bool sticky_only = false;
  for (const op_record::AnimatedStyleProperty& a : *animated) {
    if (a.property == kAnimatedTop || a.property == kAnimatedLeft) {
      sticky_only = true;
      continue;
    }
    out.bindings.push_back({a.property, 0, 0, a.animated_value});
  }
  if (sticky_only && !std::exchange(core.warned_sticky_animation, true)) {
    QEL_WARN(kScriptLogTarget, kStickyAnimationWarning, n.id);
  }
  return out;
}

}  // namespace

void drain_dirty_nodes(core::CoreState& core) {
  core::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> keys = tree.take_dirty_nodes();
  auto& updates = tree.view_updates();
  for (std::uint32_t key : keys) {
    // Removed since it was queued: `take_dirty_nodes` left it out.
    ElementNode& n = tree.element_mut(key);
    std::uint32_t bits = n.dirty;
    n.dirty = 0;
    if ((bits & core::dirty::kTextContent) != 0 && n.layout && n.node_kind == core::NodeKind::Text) {
      if (rebuild_text_block(core, key)) bits |= core::dirty::kTextLayout;
    }
    const ElementNode& m = tree.element(key);
    if (!m.mounted) continue;
    if ((bits & core::dirty::kTransform) != 0) updates.emplace_back(vu::SetTransform{m.id, core::node_transform_record(tree, key)});
    if ((bits & core::dirty::kAnimationBindings) != 0) updates.emplace_back(animation_bindings(core, m));
    if ((bits & core::dirty::kEventMask) != 0) {
      updates.emplace_back(vu::SetEventMask{m.id, sent_event_word(m), m.listeners.words[1]});
    }
    if ((bits & core::dirty::kImage) != 0) {
      if (std::optional<vu::SetImageSource> image = image_update(m, core.device_scale)) {
        updates.emplace_back(std::move(*image));
      }
    }
    // The accessibility label travels inside the paint record: either bit,
    // or both, send one SetPaint.
    if ((bits & (core::dirty::kPaint | core::dirty::kAccessibilityLabel)) != 0) {
      updates.emplace_back(vu::SetPaint{m.id, transitions::paint_record_with_reading_order(tree, key)});
    }
    // A new drawing, or a style change of a drawing that uses the
    // element's values, is painted (or waits for layout).
    if (m.node_kind == core::NodeKind::Canvas && (bits & (core::dirty::kCanvas | core::dirty::kPaint)) != 0) {
      paint::flush_canvas(core, key, (bits & core::dirty::kCanvas) != 0);
    }
    if ((bits & core::dirty::kTextLayout) != 0 && !m.text_layout_queued) {
      tree.element_mut(key).text_layout_queued = true;
      core.text_layout_queue.push_back(key);
    }
  }
  // The queue keeps its storage from frame to frame.
  tree.give_back_dirty_nodes(std::move(keys));
}

void flush_dirty_nodes(core::CoreState& core) {
  core::ElementTree& tree = core.tree();
  do {
    queue_marked_text_blocks(tree);
    drain_dirty_nodes(core);
    requeue_attachment_blocks(core);
    queue_marked_text_blocks(tree);
  } while (!tree.dirty_nodes().empty());
}

}  // namespace qel_core::frame
