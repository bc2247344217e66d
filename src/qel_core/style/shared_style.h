// SharedStyle: the list-valued paint properties of a node (box shadows,
// background images, filters, backdrop filters, mask images, clip path) in
// one immutable, atomically counted block.
//
// Most nodes have none of these, and nodes that do often share them, so they
// live outside the computed style: a node holds an optional reference, and no
// block means all six are empty (an empty record is never published). A
// published block is never written again: every change takes the reference,
// copies the record, replaces one field and publishes a fresh block, so a
// snapshot held by the platform side on another thread stays consistent.
// Blocks are made and replaced on the engine thread; references may be
// released on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/css/effect_values.h"
#include "qel_core/css/gradient.h"

namespace qel_core::style {

// A shadow as the record keeps it: the has-colour flags travel separately,
// as a mask in the computed style.
struct StoredShadow {
  float x = 0.0f;
  float y = 0.0f;
  float blur = 0.0f;
  float spread = 0.0f;
  css::PackedColor color = 0x000000FFu;
  uint8_t inset = 0;
  friend bool operator==(const StoredShadow&, const StoredShadow&) = default;
};

struct StoredFilter {
  css::FilterKind kind = css::FilterKind::Blur;
  float amount = 0.0f;
  float y = 0.0f;
  float blur = 0.0f;
  css::PackedColor color = 0;
  friend bool operator==(const StoredFilter&, const StoredFilter&) = default;
};

// An inset clip rectangle with rounded corners.
struct ClipShape {
  float insets[4] = {0, 0, 0, 0};  // top, right, bottom, left, pixels
  // Fractions of the box height (top, bottom) and width (right, left).
  float fractions[4] = {0, 0, 0, 0};
  float radii[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
  friend bool operator==(const ClipShape&, const ClipShape&) = default;
};

struct SharedStyle {
  std::vector<StoredShadow> box_shadows;
  std::vector<css::Gradient> background_images;
  std::vector<StoredFilter> filters;
  std::vector<StoredFilter> backdrop_filters;
  std::vector<css::Gradient> mask_images;
  std::optional<ClipShape> clip_path;

  bool empty() const {
    return box_shadows.empty() && background_images.empty() && filters.empty() &&
           backdrop_filters.empty() && mask_images.empty() && !clip_path;
  }
  friend bool operator==(const SharedStyle&, const SharedStyle&) = default;
};

// The reference a computed style holds; empty for no block.
using SharedStyleRef = std::shared_ptr<const SharedStyle>;

// Publishes a record; nothing for an empty one.
SharedStyleRef share_record(SharedStyle record);
SharedStyle copy_record(const SharedStyle& record);

// Each replaces one field of the block that ref names (or of an empty
// record) and stores the freshly published block, or none, back into ref.
SharedStyleRef set_box_shadows(SharedStyleRef& ref, std::vector<StoredShadow> value);
SharedStyleRef set_background_images(SharedStyleRef& ref, std::vector<css::Gradient> value);
SharedStyleRef set_filters(SharedStyleRef& ref, std::vector<StoredFilter> value);
SharedStyleRef set_backdrop_filters(SharedStyleRef& ref, std::vector<StoredFilter> value);
SharedStyleRef set_mask_images(SharedStyleRef& ref, std::vector<css::Gradient> value);
SharedStyleRef set_clip_path(SharedStyleRef& ref, std::optional<ClipShape> value);

std::vector<StoredShadow> shadows_from_value(const std::vector<css::Shadow>& shadows);
std::vector<StoredFilter> filters_from_value(const std::vector<css::FilterFunction>& filters);
std::vector<css::Gradient> gradients_from_value(const std::vector<css::Gradient>& gradients);

// Bit i set when shadow (or drop-shadow filter) i of the first 64 gave no
// colour of its own.
uint64_t shadow_color_mask(const std::vector<css::Shadow>& shadows);
uint64_t filter_color_mask(const std::vector<css::FilterFunction>& filters);

}  // namespace qel_core::style
