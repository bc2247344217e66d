// The layout cache of one layout node: up to nine size-only results keyed by
// the bit patterns of the inputs, replaced by a clock hand, plus the validity
// of the node's last full layout, each with its own sizing-mode key. Repeated measuring by the flex algorithm
// (min-content, max-content and definite probes per axis) hits without growth.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_layout/layout_io.h"

namespace qel_core::core::inline layout {

struct MeasureEntry {
  // Width key in the upper 32 bits, height key in the lower.
  std::uint64_t size_key = 0;
  // Parent width and height keys, sign bits cleared; the upper sign bit marks
  // an entry computed for the horizontal axis, the lower one the vertical.
  std::uint64_t parent_key = 0;
  std::uint8_t width_flag = 0, height_flag = 0;
  qel_layout::AxisPair<float> size;
};

struct LayoutCache {
  static constexpr std::size_t kEntries = 9;
  static constexpr std::size_t kLeafLogLimit = 8;

  std::vector<MeasureEntry> measure_entries;
  std::uint16_t used_bits = 0;
  bool final_valid = false;
  std::uint8_t next_victim = 0;
  // sizing mode | top-margin-collapsible << 1 | bottom-margin-collapsible << 2
  // of the measure entries.
  std::uint8_t mode_key = 0;
  // The same combination for the last full layout: it has its own, so that
  // a size-only probe in another mode (the flex algorithm measures items in
  // content-size mode before laying them out) leaves it valid.
  std::uint8_t final_mode_key = 0;
  // Inputs and outputs seen by the leaf path; absent once more than eight
  // distinct inputs arrived, until the cache is cleared.
  std::optional<std::vector<std::pair<qel_layout::LayoutInputs, qel_layout::LayoutOutput>>>
      leaf_log{std::in_place};

  // Empties the entries and the leaf log; the mode keys survive.
  void clear();
};

namespace layout_cache {

inline constexpr std::uint32_t kMinContentKey = 0xFF800000;
inline constexpr std::uint32_t kMaxContentKey = 0x7F800000;

std::uint32_t dimension_key(std::optional<float> known, qel_layout::AvailableSpace available);
std::uint32_t parent_dimension_key(std::optional<float> parent);
std::uint8_t mode_key_of(const qel_layout::LayoutInputs& inputs);
MeasureEntry entry_for(const qel_layout::LayoutInputs& inputs, qel_layout::AxisPair<float> size);

// Answers normalised inputs from the cache. `last_inputs` and `last_output`
// are the node's last full layout (normalised inputs), when it has one.
std::optional<qel_layout::LayoutOutput> lookup(LayoutCache& cache,
                                               const qel_layout::LayoutInputs* last_inputs,
                                               const qel_layout::LayoutInputs& inputs,
                                               const qel_layout::LayoutOutput* last_output);

// Records a computed result for normalised inputs.
void store(LayoutCache& cache, const qel_layout::LayoutInputs& inputs,
           const qel_layout::LayoutOutput& result);

}  // namespace layout_cache
}  // namespace qel_core::core::layout
