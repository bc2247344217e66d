// The accessibility model of the view tree: which views are elements for
// assistive technology and with which role, which element stands for a view
// that is not one, how elements nest and in which order their children are
// read, and what name, help text, value and bounds an element reports.
//
// Nothing is kept: every answer is computed from the current views (their
// kind, handlers, paint and the accessibility record the engine sent,
// `View::side->accessibility`), so the automation providers (providers.h) and the
// per-frame event pass read the same answers. UI thread only.
//
// Roles (`UiaRole`): 0 to 36 are elements (the table in model.cpp gives each
// its control type); 37 (kHidden) hides the view and its subtree; 38
// (kTransparent) is no element, its children stand in its place. An element
// whose role takes its name from its content (buttons, links, check boxes,
// menu items, radio buttons, switches, tabs, options, tree items) or whose
// `accessible` is true flattens its content: the static elements below it
// (images, texts, headings, summaries, timers, groups) are absorbed into
// its name and are no elements of their own.
#pragma once

#include "qel_platform_windows/app_window/app_windows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::accessibility {

using UiaRole = std::uint8_t;
inline constexpr UiaRole kButton = 0;
inline constexpr UiaRole kEdit = 2;
inline constexpr UiaRole kImage = 4;
inline constexpr UiaRole kText = 5;
inline constexpr UiaRole kHeading = 6;
inline constexpr UiaRole kAlert = 9;
inline constexpr UiaRole kMenuItem = 14;
inline constexpr UiaRole kGroup = 28;
inline constexpr UiaRole kScrollPane = 29;
inline constexpr UiaRole kRegion = 30;
inline constexpr UiaRole kNavigation = 31;
inline constexpr UiaRole kTreeItem = 33;
inline constexpr UiaRole kDialog = 34;
inline constexpr UiaRole kAlertDialog = 35;
inline constexpr UiaRole kHidden = 37;
inline constexpr UiaRole kTransparent = 38;

// The trait sets of the roles.
bool name_from_content(UiaRole role);  // takes its name from its content, absorbs static content
bool static_content(UiaRole role);     // absorbed into an enclosing element that flattens
bool range_role(UiaRole role);         // has a range value
bool selectable_item(UiaRole role);    // has the selection-item pattern
bool focusable_role(UiaRole role);     // keyboard focusable by its role

// The role's control type (UIA_*ControlTypeId) and, where it has one, its
// localized control type; role 0 has one ("toggle button") only when the
// view's `pressed` is set.
std::int32_t control_type(UiaRole role);
std::optional<std::string_view> localized_control_type(UiaRole role, const view::View& view);

// The view's accessibility fields, with their defaults when the engine sent
// none.
const qel_core::records::AccessibilityInfo& info_of(const view::View& view);
// The label: the record's, else the paint record's.
const std::shared_ptr<const std::string>& label_of(const view::View& view);

UiaRole role_of(const view::View& view);
// Whether the element flattens its content: its role takes its name from
// its content, or its `accessible` is true.
bool flattens(const view::View& view, UiaRole role);

// The element that stands for the view; used only when `hidden` is false.
// The window's root view is never an element (the root provider stands for
// it), nor is a view whose tree no window shows (hidden).
struct ElementOf {
  bool hidden = true;
  view::View* element = nullptr;
};
ElementOf element_of(view::View& view);

// The first ancestor that is an element; never the window's root view.
view::View* exposed_parent(view::View& view);

// Appends the exposed children of the view: a scroll view's children by
// position (x first when it scrolls horizontally, else y first), others in
// tree order; hidden children are skipped, transparent ones give their own
// children in their place, and with `flatten` static elements are left out
// (their text is the parent's name).
void collect_children(view::View& view, bool flatten, std::vector<view::ViewRef>& out);

// The element next to the view (`forward`: after it, else before it) in
// `collect_children(container, flatten)`, found by walking the tree from
// the view instead of collecting the whole list: null when it has none.
// None when the walk cannot tell, because a view between the view and the
// container sorts its children by position; the caller collects the list.
std::optional<view::View*> tree_order_sibling(view::View& view, view::View& container, bool flatten, bool forward);

// The window (root id: 1 the main window, else the root node id of a
// further window) that shows the view.
std::uint32_t root_id_of(surface::Surface& surface, view::View& view);
// The window an automation root id names: the main window (1), a further
// window, else an overlay shown in its own popup window.
std::optional<app_window::RootWindow> root_window(surface::Surface& surface, std::uint32_t root_id);

// The top-level elements of a root: the exposed children of its window's
// root view; empty for an unknown root.
std::vector<view::ViewRef> root_children(surface::Surface& surface, std::uint32_t root_id);

// A text view's plain text; empty for other views.
std::string_view plain_text(const view::View& view);

// The name: the label (even an empty one), else the text of a text view,
// else for an element that flattens its content the text of that content.
std::optional<std::string> accessible_name(view::View& view);
// The text of the static content below `view` in tree order, one space
// between pieces, trimmed; stops once more than 999 bytes are collected.
void content_text(std::string& out, const view::View& view);
// The value text (for roles other than ranges) and the hint, joined by ". ".
std::optional<std::string> help_text(const view::View& view, UiaRole role);
// "current=..." and "invalid=true", joined by ";"; none without either.
std::optional<std::string> aria_properties(std::uint8_t invalid, std::uint8_t current);

// The view's box in the window's logical pixels (unclipped) and whether it
// is visible: 0 off-screen or invisible, 1 visible, 2 unknown (a transform
// on its way has no image; then the rect is all zero).
struct ViewBounds {
  view::RectF rect;
  std::uint8_t visibility = 2;
};
ViewBounds bounds_of(view::View& view);

// The range of an element whose role is a range and whose value has `now`:
// `min` (0 when not given), `max` (at least `min`; 100 when not given) and
// `now` clamped into them; none otherwise (also for a NaN bound or value).
struct RangeValue {
  double min = 0, max = 0, value = 0;
};
std::optional<RangeValue> range_value_of(const view::View& view);

// The value of an input view's field: its text (empty for a secure field),
// whether it is read-only and whether it is a password; none without a
// field.
struct TextValue {
  std::string text;
  bool read_only = true;
  bool password = false;
};
std::optional<TextValue> text_value_of(const view::View& view);

// Performs a declared action (onAccessibilityAction with "actionName"), or,
// with `press_fallback`, presses a view that handles onPress; answers
// whether an event was sent.
bool perform_action(surface::Surface& surface, view::View& view, std::string_view name, bool press_fallback);

}  // namespace qel_platform_windows::accessibility
