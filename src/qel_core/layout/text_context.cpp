#include "qel_core/layout/text_context.h"

namespace qel_core::layout {

TextContext* text_context(LayoutTree& tree, NodeKey layout_key) {
  LayoutNode& ln = tree.node_mut(layout_key);
  if (!ln.measure || ln.measure->kind != kTextContextKind) return nullptr;
  return dynamic_cast<TextContext*>(ln.measure->record.get());
}

}  // namespace qel_core::layout
