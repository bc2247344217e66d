/*
 * Judges one update per call and appends to moved_out without clearing or deduplicating it, so
 * passing the same moving row's SetFrame twice leaves two copies there.
 */
#include "qel_core/list/row_frames.h"

namespace qel_core::list {

bool sort_out_row_frames(const std::unordered_set<records::NodeId>& moving,
                         const std::unordered_set<records::NodeId>& removed,
                         std::vector<records::ViewUpdate>& moved_out, const records::ViewUpdate& update) {
  const auto* frame = update.get_if<records::SetFrame>();
  if (!frame) return true;
  if (moving.contains(frame->node)) {
    moved_out.push_back(update);
    return false;
  }
  return !removed.contains(frame->node);
}

}  // namespace qel_core::list
