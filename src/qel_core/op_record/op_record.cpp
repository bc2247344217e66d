/*
 * Copies and compares native property records through the value helpers of `commands`, and scans a
 * canvas recording in order for its size or for a given kind of record.
 */
#include "qel_core/op_record/op_record.h"

#include "qel_core/commands/value_copy.h"

namespace qel_core::op_record {

SetNativeProp::SetNativeProp(const SetNativeProp& o) : node(o.node), value(commands::clone_prop_value(o.value)) {}

SetNativeProp& SetNativeProp::operator=(const SetNativeProp& o) {
  if (this != &o) {
    node = o.node;
    value = commands::clone_prop_value(o.value);
  }
  return *this;
}

bool operator==(const SetNativeProp& a, const SetNativeProp& b) {
  return a.node == b.node && commands::prop_values_equal(a.value, b.value);
}

// The first kSize or kSizeScaled record decides and later ones are ignored; without either the
// answer is nullopt, not a zero size.
std::optional<std::pair<float, float>> CanvasDrawing::intrinsic_size() const {
  for (const CanvasRecord& r : records) {
    if (r.kind == CanvasRecord::kSize || r.kind == CanvasRecord::kSizeScaled) return std::pair{r.width, r.height};
  }
  return std::nullopt;
}

bool CanvasDrawing::has_record(std::uint32_t kind) const {
  for (const CanvasRecord& r : records) {
    if (r.kind == kind) return true;
  }
  return false;
}

}  // namespace qel_core::op_record
