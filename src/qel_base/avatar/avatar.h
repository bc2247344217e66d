// Avatar: the picture of a person or an entity. It shows the image of its
// `src` and, in its place, a fallback (the "fallback" slot's content, or
// the initials of `name`) while there is no picture, after a failed load,
// and while a load runs once `fallbackDelay` ms have passed. The image
// element's load events drive a status reported through `statusChange`.
// It has no look of its own: sizes, shape and colours are the
// application's classes and styles.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::avatar {

inline constexpr std::string_view kTypeName = "qel_base::avatar::Avatar";
inline constexpr std::string_view kStatusChange = "statusChange";
inline constexpr std::string_view kKeyPrefix = "src:";
inline constexpr uint8_t kRoleImage = 5;
// The accessibility group's `accessible` and `accessibilityElementsHidden`
// bytes.
inline constexpr uint8_t kAccessibleSubKind = 3;
inline constexpr uint8_t kHiddenSubKind = 10;

// Binds the accessibility group's byte `sub_kind` (the `accessible` or
// hidden byte) to a boolean the closure reads.
qel_core::components::ElementBuilder bind_accessibility_byte(
    qel_core::components::ElementBuilder builder, uint8_t sub_kind,
    std::function<std::expected<bool, qel_core::reactive::Failure>()> on);

// The row's view: built once under the view's owner. Children: the
// fallback (shown while the fallback is due), the image part (present
// while there is a source), then the application's children.
std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::avatar
