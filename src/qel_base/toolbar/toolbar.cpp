#include "qel_base/toolbar/toolbar.h"

#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/roving/group.h"
#include "qel_base/roving/group_context.h"
#include "qel_base/terminal/draw.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/text_engine.h"
#include "qel_core/components/flow/bindings.h"

namespace qel_base::toolbar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using pressable::stop;

namespace {

// A view laid out as a row when the axis is horizontal; vertical keeps the
// default column.
c::ElementBuilder along(uint8_t axis) {
  c::ElementBuilder root;
  if (axis == roving::kHorizontal) root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
  return root;
}

c::ElementBuilder labelled(c::ElementBuilder root, const registry::TableComponent& component, uint8_t role) {
  root = pr::fixed_role(std::move(root), role);
  return c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
}

// The tab-stop entry false: the element never takes the Tab focus.
c::ElementBuilder off_tab_order(c::ElementBuilder root) {
  return pr::bind_entry(std::move(root), []() -> std::expected<m::PropValue, r::Failure> {
    m::PropValue value;
    value.kind = m::to_byte(m::PropKind::Focusable);
    value.payload = false;
    return value;
  });
}

// The rule across a vertical toolbar: as many light cells as its width
// holds, over a one-space line that gives it its height.
c::ElementBuilder horizontal_rule(c::ElementBuilder root, float cell_width) {
  root.style.entries.push_back(
      terminal::declaration(st::PropertyId::MinHeight, qel_core::ambient::with_text_engine("0").height));
  const r::ReactiveHandle cells = r::create_typed_signal<uint64_t>(0);
  c::ElementBuilder line = terminal::live_text(
      [cells]() -> std::expected<std::string, r::Failure> {
        auto n = r::get<uint64_t>(cells, "a signal", true);
        if (!n) return std::unexpected(std::move(n.error()));
        return terminal::rule_text(*n);
      },
      [] { return terminal::border_style(); });
  root.children.push_back(terminal::measuring_line(cells, cell_width, std::move(line)));
  return root;
}

// One light vertical cell, hidden (still taking its cell) while the
// separator lies in the first two cells of its row, where it would only
// mark the toolbar's edge.
c::ElementBuilder vertical_rule(c::ElementBuilder root, float cell_width) {
  root.style.entries.push_back(terminal::declaration(st::PropertyId::MinWidth, cell_width));
  const r::ReactiveHandle at_edge = r::create_typed_signal<bool>(false);
  terminal::on_layout(root, [at_edge](const qel_core::records::RectF& frame) {
    std::expected<float, r::Failure> width = terminal::cell_width();
    if (!width) return;
    (void)r::write_typed<bool>(at_edge, 2.0f * *width > frame.x);
  });
  root = c::add_style_source(std::move(root),
                             terminal::computed_style([at_edge]() -> std::expected<st::StyleEntries, r::Failure> {
                               std::expected<bool, r::Failure> edge = pr::read_bool(at_edge);
                               if (!edge) return std::unexpected(std::move(edge.error()));
                               if (!*edge) return st::StyleEntries{};
                               return st::StyleEntries{terminal::declaration(st::PropertyId::Visibility, "hidden")};
                             }));
  c::ElementBuilder cell = c::bind_element_style(terminal::text_element(kVerticalCell),
                                                 c::element_style_source([] { return terminal::border_style(); }));
  root.children.push_back(std::move(cell));
  return root;
}

}  // namespace

std::optional<c::ElementBuilder> toolbar_view(registry::TableComponent& component) {
  // The axis is read once: the key table, the direction and the group's
  // orientation keep it for the view's life.
  std::expected<m::Axis, r::Failure> axis = pr::read_prop<m::Axis>(pr::prop_handle(component, "axis"), false);
  if (!axis) stop(axis.error());
  const auto axis_byte = static_cast<uint8_t>(*axis);
  roving::Group group = roving::new_group(roving::RovingKind::Toolbar, axis_byte);
  // `disabled` reaches the items through the group's memo; the toolbar
  // element itself stays enabled.
  roving::provide_group_context_on(component.props_owner(),
                                   roving::group_context(group, pr::prop_handle(component, "disabled"), axis_byte));
  c::ElementBuilder root = pr::fixed_orientation(labelled(along(axis_byte), component, pr::kRoleToolbar), axis_byte);
  return pr::with_children(std::move(root), component);
}

std::optional<c::ElementBuilder> group_view(registry::TableComponent& component) {
  std::optional<roving::GroupContext> outer = roving::lookup_group_context();
  c::ElementBuilder root;
  if (outer) {
    // The same roving group, slot and axis; only the disabled state gains
    // this level.
    roving::GroupContext nested = *outer;
    nested.disabled = roving::combined_disabled(pr::prop_handle(component, "disabled"), outer->disabled);
    roving::provide_group_context_on(component.props_owner(), std::move(nested));
    root = along(outer->axis);
  }
  return pr::with_children(labelled(std::move(root), component, pr::kRoleGroup), component);
}

std::optional<c::ElementBuilder> separator_view(registry::TableComponent&) {
  std::optional<roving::GroupContext> context = roving::lookup_group_context();
  // Across the toolbar's axis: a vertical toolbar's separator is a
  // horizontal line, every other one a vertical line.
  const bool horizontal_line = context && context->axis == roving::kVertical;
  c::ElementBuilder root = off_tab_order(c::ElementBuilder{});
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());
  if (!*text_mode) return root;
  std::expected<float, r::Failure> cell_width = terminal::cell_width();
  if (!cell_width) stop(cell_width.error());
  return horizontal_line ? horizontal_rule(std::move(root), *cell_width) : vertical_rule(std::move(root), *cell_width);
}

}  // namespace qel_base::toolbar
