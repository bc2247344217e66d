// A right press asks for a context menu (`context_menu`, declared with the
// dispatch). What lies under the pointer decides: the script hears
// ContextMenu, a text field shows its edit menu, or selectable text shows
// the built-in menu (copy, select all, then the entries the element
// declared for its selection).
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel_core/records/accessibility_info.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::input {

namespace {

namespace vu = qel_core::records;
using vu::EventKind;

// What the menu decision reads of each view on the hit path.
struct PathFacts {
  view::ViewRef view;
  bool context_handler = false;
  bool text_field = false;
  bool selectable_text = false;
  bool builtin_menu = false;
  bool outside_handler = false;
};

PathFacts facts_of(const view::ViewRef& v) {
  return PathFacts{.view = v,
                   .context_handler = v->side->event_flags.has(EventKind::ContextMenu),
                   .text_field = v->kind == view::ViewKind::Input,
                   .selectable_text = v->text && v->text->selectable(),
                   .builtin_menu = v->side->accessibility && v->side->accessibility->selection_menu != nullptr,
                   .outside_handler = v->side->event_flags.has(EventKind::PressOutside)};
}

// The selectable view a context menu opened on `hit` concerns: its
// outermost selectable ancestor, unless a text field or a view that
// handles ContextMenu comes first on the way up.
view::View* context_selection_owner(view::View& hit) {
  view::View* owner = nullptr;
  for (view::View* v = &hit; v != nullptr; v = v->parent()) {
    if (v->kind == view::ViewKind::Input || v->side->event_flags.has(EventKind::ContextMenu)) return owner;
    if (view::has_context_menu_scope(*v)) owner = v;
  }
  return owner;
}

void send_context_menu(surface::Surface& surface, view::View& v, vu::PointF position, float x, float y,
                       const std::array<std::uint8_t, 4>& modifiers) {
  surface::send_engine_event(surface, v.node_id, EventKind::ContextMenu,
                             vu::Point{.position = position,
                                       .page_position = {x, y},
                                       .pointer_type = 0,
                                       .modifiers = payload_modifiers(modifiers)});
}

// The built-in menu of the view's selected text.
void show_builtin_menu(surface::Surface& surface, view::View& v, float x, float y) {
  view::View* owner = view::outermost_flagged_ancestor(v);
  view::View& target = owner != nullptr ? *owner : v;
  const view::ViewRef held(&target);
  // Copy and select all act on the text this menu was opened for.
  const auto role_action = [held](std::uint8_t role) {
    return [held, role](surface::Surface& s, std::uint32_t) {
      chrome::perform_menu_item(s, s.window_cell->get(), 0, role, held);
    };
  };
  std::vector<menu::PopupRequestItem> items;
  items.push_back({.role = menu::kRoleCopy,
                   .action = role_action(menu::kRoleCopy),
                   .enabled = !selectable_view::selected_text(surface.key, target).empty()});
  items.push_back({.role = menu::kRoleSelectAll, .action = role_action(menu::kRoleSelectAll)});
  if (v.side->accessibility && v.side->accessibility->selection_menu && !v.side->accessibility->selection_menu->empty()) {
    items.push_back({.separator = true});
    for (const vu::SelectionMenuEntry& entry : *v.side->accessibility->selection_menu) {
      if (entry.separator) {
        items.push_back({.separator = true});
        continue;
      }
      items.push_back({.label = entry.label, .action = menu::item_action(entry.id), .enabled = entry.enabled});
    }
  }
  menu::request_popup(surface, std::move(items), std::array<float, 2>{x, y}, false, false);
}

}  // namespace

bool context_menu(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers) {
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return false;
  const view::HitResult hit = view::hit_test(*root, x, y, true);
  if (!hit) return false;
  { view::ViewRef dropped = surface.pending_target.take(); }
  std::vector<PathFacts> path;
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) path.push_back(facts_of(view::ViewRef(v)));
  // Only the outermost view listens for presses outside: it hears the menu
  // at the window point.
  const bool outside_only_outermost =
      path.back().outside_handler &&
      std::none_of(path.begin(), path.end() - 1, [](const PathFacts& f) { return f.outside_handler; });
  if (outside_only_outermost) {
    send_context_menu(surface, *path.back().view, {x, y}, x, y, modifiers);
    return true;
  }
  bool handlers_only = false;
  if (std::ranges::any_of(path, [](const PathFacts& f) { return f.builtin_menu; })) {
    const auto first = std::ranges::find_if(path, [](const PathFacts& f) { return f.context_handler || f.text_field; });
    handlers_only = first != path.end() && first->context_handler && !first->text_field;
  }
  for (const PathFacts& f : path) {
    if (f.context_handler) {
      if (view::View* owner = context_selection_owner(*hit.view)) surface.pending_target.replace(view::ViewRef(owner));
      const LocalPoint local = local_point(*f.view, x, y);
      send_context_menu(surface, *f.view, {local.x, local.y}, x, y, modifiers);
      return true;
    }
    if (f.text_field && f.view->text_field) {
      text_input::show_context_menu(surface, *f.view, std::array<float, 2>{x, y});
      return true;
    }
    if (!handlers_only && (f.selectable_text || f.builtin_menu)) {
      show_builtin_menu(surface, *f.view, x, y);
      return true;
    }
  }
  return false;
}

}  // namespace qel_platform_windows::input
