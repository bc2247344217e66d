// Backdrop filters: what lies behind a view, copied from the target within
// the filters' reach, run through the filter chain and drawn back inside
// the view's rounded box.
#pragma once

#include <span>
#include <string_view>

#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kBackdropFilterNotApplied = "decor: backdrop filter not applied: {}";

// Whether a filter list changes pixels: a blur above 0, a drop shadow with
// a visible colour, or a colour filter that is not the identity.
bool filters_change_pixels(std::span<const FilterEntry> filters);

// Draws the view's backdrop filters when the pass can read its target; the
// view is listed once in the pass's touched views.
void draw_backdrop_filter(render::RenderPass& pass, view::View& view);

}  // namespace qel_platform_windows::decor
