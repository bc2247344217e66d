// TitleBar: the application's own title area at the top of a window. It
// draws nothing of its own (its content is the script's children); it is a
// row that drags the window, at least as tall as the window's caption band,
// and padded at its ends so that its content stays clear of the window's
// caption controls.
//
// The padding comes from where the bar stands in its window, measured by
// the core after layout (frame, window origin), the window's title-bar
// insets and the window's width: the window element's signals when the bar
// sits inside one, else the ambient ones (the viewport width standing in
// for missing window metrics). The bar measures itself when it is built, on
// each of its layout events, and whenever the window's width, insets or the
// viewport change (at once and again a frame later). A change of the side
// insets that keeps the caption height asks for the bar's next layout
// change to ease out over 180 ms, unless motion is reduced.
//
// There is no text-mode form: every idiom gets the same element. Engine
// thread only.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/op_record.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::title_bar {

inline constexpr std::string_view kTypeName = "qel_base::title_bar::TitleBar";
inline constexpr float kInsetTransitionMillis = 180;

// The bar's frame in window coordinates as last measured.
struct TitleBarFrame {
  float x = 0, width = 0, y = 0, height = 0;
  friend bool operator==(const TitleBarFrame&, const TitleBarFrame&) = default;
};

// The padding that keeps the content clear of the caption controls.
struct ControlPadding {
  float left = 0, right = 0;
  friend bool operator==(const ControlPadding&, const ControlPadding&) = default;
};

// The padding of a bar at `frame` under `insets` in a window `width` wide:
// none unless the bar reaches into the caption band (its bottom below the
// window's top and its top above the band's bottom); then how far each end
// lies under that end's controls. NaN differences give 0.
ControlPadding control_padding(const TitleBarFrame& frame, const qel_core::ambient::Edges& insets, float width);

// The layout transition a change of insets from `before` to `now` asks
// for: ease-out 180 ms for updates when the top inset stayed and a side
// changed, and motion is not reduced; none otherwise.
std::optional<qel_core::messages::LayoutAnimationCommand> inset_transition(const qel_core::ambient::Edges& before,
                                                                           const qel_core::ambient::Edges& now,
                                                                           bool reduce_motion);

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::title_bar
