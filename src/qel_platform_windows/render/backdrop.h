// What lies behind a view when it is drawn: a cached picture of a subtree
// whose text was anti-aliased against one opaque colour may only be drawn
// again over the same colour.
//
// The answer is the first opaque thing found below the view: its own
// background, a child that covers it whole, an ancestor's background with
// nothing painted in between, or the window's background. Anything that
// blends (a layer open on the pass, a partly transparent ancestor, an
// ancestor drawing content or effects of its own, an earlier sibling
// reaching under the view, a rotation or scale on the way) leaves it
// undetermined.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

struct CaptureBackdrop {
  enum class Kind : std::uint8_t {
    OwnColor = 0,        // the view's own opaque background
    CoveringChild = 1,   // an opaque child covering the view's whole box
    AncestorColor = 2,   // an ancestor's opaque background, nothing between
    WindowColor = 3,     // the window's background
  };
  Kind kind = Kind::OwnColor;
  std::uint32_t color = 0;  // 0xRRGGBBAA; not used by CoveringChild
  view::NodeId node = 0;    // the child or ancestor; not used otherwise
  friend bool operator==(const CaptureBackdrop&, const CaptureBackdrop&) = default;
};

// How many views the walk over earlier siblings may visit in all.
inline constexpr int kBackdropSiblingBudget = 64;

// The backdrop of `view` in `pass`; none when it cannot be determined or
// the pass does not track backdrops, has a layer open or draws with an
// opacity below 1. With `skip_own` the view's own background and children
// are not counted.
std::optional<CaptureBackdrop> backdrop_of(const RenderPass& pass, const view::View& view, bool skip_own);

}  // namespace qel_platform_windows::render
