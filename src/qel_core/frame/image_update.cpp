/*
 * Builds the image update from an element's image record and computed style. The source and the
 * placeholder go through the same conversion, and either may come out empty without stopping the
 * update. The finished update is shared as const, so its holders can't alter it.
 */
#include "qel_core/frame/image_update.h"

#include <memory>
#include <string>
#include <utility>

#include "qel_core/messages/density_variants.h"
#include "qel_core/style/computed_style.h"

namespace qel_core::frame {

namespace vu = records;

namespace {

// The unset object fit (the parser's value for a null declaration) shows as
// the default, cover.
constexpr std::uint8_t kUnsetFit = 0xFF;
constexpr std::uint8_t kCover = 0;

vu::ImagePositionAxis position_axis(const style::PositionAxis& axis) {
  return {axis.fraction != 0 ? vu::kUnitFraction : vu::kUnitPoints, axis.value, axis.from_end};
}

}  // namespace

std::optional<vu::ImageSourceSpec> image_source_spec(const messages::PropValue& value, float device_scale) {
  // The payload is type-erased and the cast below is unchecked, so callers must pass only values
  // whose shared pointer holds an ImageSource.
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload);
  if (shared == nullptr || !*shared) return std::nullopt;
  const auto& source = *static_cast<const messages::ImageSource*>(shared->get());
  vu::ImageSourceSpec spec;
  if (source.bytes) {
    // Bytes are enough by themselves: an empty address gives no source only when there are no
    // bytes either.
    spec.bytes = source.bytes;
  } else if (source.url.empty()) {
    return std::nullopt;
  }
  // An asset address with scale variants names the file for the scale;
  // every other text stays as it is.
  messages::ImageSource scaled = messages::source_for_scale(source, device_scale, messages::VariantBits::Clear);
  spec.url = std::make_shared<const std::string>(std::move(scaled.url));
  // The size is read from the source as given, not from the copy chosen for the scale.
  if (source.size) spec.size = std::array<float, 2>{source.size->width, source.size->height};
  return spec;
}

std::optional<vu::SetImageSource> image_update(const tree::ElementNode& node, float device_scale) {
  const tree::NodeExtra& extra = tree::node_extra_or_default(node);
  if (!extra.image) return std::nullopt;
  const tree::ImageRecord& image = *extra.image;
  vu::ImageUpdate update{.source = image_source_spec(image.source, device_scale),
                         .second = image_source_spec(image.placeholder, device_scale),
                         .flags = image.svg_current_color};
  update.display.blur = image.blur_radius;
  // A duration counts only when the fade was set; otherwise 0 is sent, whatever fade_ms holds.
  update.display.fade_ms = image.fade_set ? image.fade_ms : 0;
  // Without a computed style, fit, position and tint keep the defaults of a fresh update.
  if (const style::ComputedStyle* style = node.computed_style.get()) {
    update.display.fit = style->object_fit == kUnsetFit ? kCover : style->object_fit;
    update.display.position = {position_axis(style->object_position.x), position_axis(style->object_position.y)};
    if (style->tint_color.present != 0) update.display.tint = style->tint_color.color;
  }
  return vu::SetImageSource{node.id, std::make_shared<const vu::ImageUpdate>(std::move(update))};
}

}  // namespace qel_core::frame
