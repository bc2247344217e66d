// The built-in scroll bars of scroll views: the view-scrollbar hook that the
// core asks for each scroll view's bar, and the ViewScrollbar it answers
// with. ViewScrollbar is internal to the library: the script cannot make
// one and it is not registered among the components; only the hook makes
// its elements.
//
// The hook chooses the view's theme: a boxed theme the view was given
// first, then the view's `scrollbar` prop (a JSON object, decoded here; a
// bad one is logged under `qel_base::scrollbar` as "`scrollbar`: {…}"),
// then the application's theme from `Scrollbar.setTheme`. A theme without
// a look for the view's axis, or no theme at all, gives no bar. The hook
// never fails. Engine thread.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/scrollbar_theme.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_base::scrollbar {

namespace messages = qel_core::messages;

inline constexpr std::string_view kViewScrollbarType = "qel_base::scrollbar::ViewScrollbar";
inline constexpr std::string_view kLogTarget = "qel_base::scrollbar";

// The ViewScrollbar's props, in the order of its schema: the scroll view it
// serves, its axis and the theme it was made with.
struct ViewScrollbarProps {
  messages::ScrollTarget target;
  bool horizontal = false;
  messages::ScrollbarTheme theme;
  friend bool operator==(const ViewScrollbarProps&, const ViewScrollbarProps&) = default;
};

class ViewScrollbar;

// The library's view-scrollbar hook: a ViewScrollbar element for the view
// (target the view's node, its axis, the chosen theme), or none.
std::optional<qel_core::components::ElementBuilder> view_scrollbar_hook(const qel_core::tree::BarArgs& request);

// The props record of a ViewScrollbar element; null for any other builder.
const ViewScrollbarProps* view_scrollbar_props(const qel_core::components::ElementBuilder& builder);

}  // namespace qel_base::scrollbar
