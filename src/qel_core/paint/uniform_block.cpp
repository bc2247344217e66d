/*
 * Updates a block taken by value and returns it, so callers can move one through.
 */
#include "qel_core/paint/uniform_block.h"

#include <utility>

namespace qel_core::paint {

UniformBlock set_block_value(UniformBlock block, float value, bool animated, std::uint32_t animated_id) {
  block.value = value;
  if (animated) {
    // Both pushes go together, so the id shares its binding's index.
    block.animated.push_back({kBlockValueOffset, BindingComponents::Float});
    block.animated_ids.push_back(animated_id);
  }
  return block;
}

}  // namespace qel_core::paint
