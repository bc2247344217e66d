/*
 * Attaches a text context to a layout node as its measure context and finds it again, giving null
 * when the node has no measure context or one of another kind.
 */
#include "qel_core/layout/text_context.h"

namespace qel_core::layout {

TextContext* text_context(LayoutTree& tree, NodeKey layout_key) {
  LayoutNode& ln = tree.node_mut(layout_key);
  if (!ln.measure() || ln.measure()->kind != kTextContextKind) return nullptr;
  return dynamic_cast<TextContext*>(ln.measure()->record.get());
}

const TextContext* text_context(const LayoutTree& tree, NodeKey layout_key) {
  const LayoutNode& ln = tree.node(layout_key);
  if (!ln.measure() || ln.measure()->kind != kTextContextKind) return nullptr;
  return dynamic_cast<const TextContext*>(ln.measure()->record.get());
}

void add_text_context(LayoutTree& tree, NodeKey layout_key) {
  auto measure = std::make_unique<MeasureContext>();
  measure->kind = kTextContextKind;
  measure->record = std::make_unique<TextContext>();
  // Ownership moves to the node here; text_context only lends a pointer into it.
  tree.node_mut(layout_key).set_measure(std::move(measure));
}

}  // namespace qel_core::layout
