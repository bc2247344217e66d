/*
 * Builds the avatar group's view: a root whose first child places the children and whose second is
 * the overflow item, each shown by its own condition. Every placed child writes the runtime's
 * count into one shared signal. Memos combine that count with the limit, the total and the
 * overflow prop into a GroupCut, which decides whether the overflow item is shown. The view is
 * built once, so later changes reach it only through the reads inside the memos, effects and
 * conditions.
 */
#include "qel_base/avatar/group.h"

#include <algorithm>
#include <memory>

#include "qel_base/avatar/avatar.h"
#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/prop_types.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/children_render.h"
#include "qel_core/components/flow/flow.h"

namespace qel_base::avatar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace pr = qel_base::pressable;
using pressable::stop;

namespace {

constexpr std::string_view kOverflowSlot = "overflow";
constexpr std::string_view kWord = "a memo";

// Wraps a condition and a render function into a Show flow child. Both run later, possibly many
// times, so they must own what they capture; the callers below capture handles and nodes by value.
c::ElementBuilder shown_while(std::function<std::expected<bool, r::Failure>()> condition,
                              std::function<c::RenderResult()> children) {
  c::Show show;
  show.condition = qel_util::Rc<c::ConditionFn>(new c::detail::ConditionOf(std::move(condition)));
  show.children = qel_util::Rc<c::RenderFn>(new c::detail::RenderOf(std::move(children)));
  return c::make_builder(c::FlowChild(std::move(show)));
}

}  // namespace

// `total` changes only whether there is an overflow, never how many children show. With count 5,
// limit 3 and total 2, three are shown and the overflow is off, since 2 is not above 3. A total of
// 10 turns it on.
GroupCut group_cut(uint64_t count, uint32_t limit, std::optional<uint32_t> total, bool overflow_given) {
  const uint64_t shown = std::min<uint64_t>(count, limit);
  const uint64_t stands_for = total ? uint64_t{*total} : count;
  // `shown` is at most `limit`, so narrowing it to 32 bits loses nothing even for a huge count.
  return {static_cast<uint32_t>(shown), overflow_given && stands_for > shown};
}

std::optional<c::ElementBuilder> group_view(registry::TableComponent& component) {
  // Only handles are taken here. The values are read inside the lambdas below, so a prop set after
  // the view is built still takes effect.
  const r::ReactiveHandle limit = pr::prop_handle(component, "limit");
  const r::ReactiveHandle total = pr::prop_handle(component, "total");
  const r::ReactiveHandle overflow = pr::prop_handle(component, kOverflowSlot);
  const r::ReactiveHandle children = pr::prop_handle(component, "children");
  const r::ReactiveHandle overflow_label = pr::prop_handle(component, "overflowAccessibilityLabel");

  // The children the runtime counts as it places them; none while the
  // group has no children.
  const r::ReactiveHandle child_count = r::create_typed_signal<uint64_t>(0);
  // Only the placed rows write child_count, so with no children there is no row to bring it down
  // to 0. The marker settles that case before the signal is read.
  const r::ReactiveHandle count = r::create_typed_memo<uint64_t>([children, child_count]() -> std::expected<uint64_t, r::Failure> {
    auto marker = pr::read_prop<m::ChildrenMarker>(children);
    if (!marker) return std::unexpected(std::move(marker.error()));
    if (marker->value == 0) return 0;
    return r::get<uint64_t>(child_count, kWord, true);
  });
  const r::ReactiveHandle cut = r::create_typed_memo<GroupCut>([=]() -> std::expected<GroupCut, r::Failure> {
    // All four inputs are read before any is checked, so a failure in one does not skip the reads
    // after it. The first failure in the order of the checks is the one returned.
    auto n = r::get<uint64_t>(count, kWord, true);
    auto at_most = pr::read_prop<uint32_t>(limit);
    auto stands_for = pr::read_prop<m::OptionalCount>(total);
    auto given = pr::read_prop<registry::ElementProp>(overflow);
    if (!n) return std::unexpected(std::move(n.error()));
    if (!at_most) return std::unexpected(std::move(at_most.error()));
    if (!stands_for) return std::unexpected(std::move(stands_for.error()));
    if (!given) return std::unexpected(std::move(given.error()));
    return group_cut(*n, *at_most, *stands_for, given->given);
  });

  c::ElementBuilder root = pr::fixed_role(c::ElementBuilder{}, kRoleGroup);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));

  // Each child: counted, and shown while its index is below `limit`.
  c::ElementBuilder placed;
  placed.payload = c::ChildrenRenderPayload{c::make_children_render(
      [child_count, limit](c::ChildRef child, c::ChildRowContext row) -> std::expected<c::ElementBuilder, r::Failure> {
        // Each row copies the same total count, so the rows agree and repeated writes do no harm.
        // The write runs untracked, which leaves the row count as the effect's tracked input.
        r::create_typed_effect(r::NodeKind::Effect, [child_count, n = row.count]() -> r::Done {
          auto now = r::get<uint64_t>(n, kWord, true);
          if (!now) return std::unexpected(std::move(now.error()));
          return r::untracked([&] { return r::write_typed<uint64_t>(child_count, *now); });
        });
        // With limit 3 the indexes 0, 1 and 2 show. The index is read through its handle, so a
        // child that moves is judged by its new place.
        return shown_while(
            [limit, index = row.index]() -> std::expected<bool, r::Failure> {
              auto at = r::get<uint64_t>(index, kWord, true);
              auto at_most = pr::read_prop<uint32_t>(limit);
              if (!at) return std::unexpected(std::move(at.error()));
              if (!at_most) return std::unexpected(std::move(at_most.error()));
              return *at < *at_most;
            },
            [node = child.node]() -> c::RenderResult {
              std::vector<c::ElementBuilder> out;
              out.push_back(c::child_builder(c::PackedChildRef::node(node)));
              return out;
            });
      })};
  root.children.push_back(std::move(placed));

  // The overflow item, while the group stands for more than it shows.
  const m::PropSlot overflow_class = *component.slot("overflowClass");
  const m::PropSlot overflow_style = *component.slot("overflowStyle");
  const m::PropSlot label_slot = *component.slot("overflowAccessibilityLabel");
  root.children.push_back(shown_while(
      [cut]() -> std::expected<bool, r::Failure> {
        auto now = r::get<GroupCut>(cut, kWord, true);
        if (!now) return std::unexpected(std::move(now.error()));
        // Only `overflow` is used from the cut; the children compare their own index with `limit`
        // and need no `shown`.
        return now->overflow;
      },
      [=]() -> c::RenderResult {
        c::ElementBuilder item = c::bind_class_names(c::ElementBuilder{}, overflow_class);
        std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(item), overflow_style);
        // The item was moved into bind_style_prop(), so from here on it exists only inside a
        // successful result.
        if (!styled) return std::unexpected(std::move(styled.error()));
        item = c::bind_signal_effect(std::move(*styled), label_slot);
        item = bind_accessibility_byte(std::move(item), kAccessibleSubKind,
                                       [overflow_label]() -> std::expected<bool, r::Failure> {
                                         auto text = pr::read_prop<m::PropText>(overflow_label);
                                         if (!text) return std::unexpected(std::move(text.error()));
                                         // Without a label the item is not an accessibility
                                         // element; with "4 more" it is.
                                         return text->has_value();
                                       });
        c::ElementBuilder outlet;
        outlet.payload = c::SlotOutletPayload{c::StrRef::from_static(kOverflowSlot)};
        item.children.push_back(std::move(outlet));
        std::vector<c::ElementBuilder> out;
        out.push_back(std::move(item));
        return out;
      }));
  return root;
}

}  // namespace qel_base::avatar
