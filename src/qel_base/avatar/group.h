// AvatarGroup: a stack of avatars cut off at `limit`. Each child is placed
// on its own (the runtime's per-child children part) and shows while its
// index is below `limit`; the children past it are placed but show
// nothing. The overflow item (the "overflow" slot's content, in a view
// styled by `overflowClass` and `overflowStyle`) follows them while the
// group stands for more avatars (`total`, else the number of children)
// than it shows. It is an accessibility group with its own label, and has
// no look or spacing of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::avatar {

inline constexpr std::string_view kGroupTypeName = "qel_base::avatar::AvatarGroup";
inline constexpr uint8_t kRoleGroup = 37;

// How many of `count` children show under `limit`, and whether the
// overflow item exists for `total` (none: the children's count) with
// overflow content given or not.
struct GroupCut {
  uint32_t shown = 0;
  bool overflow = false;
  friend bool operator==(const GroupCut&, const GroupCut&) = default;
};
GroupCut group_cut(uint64_t count, uint32_t limit, std::optional<uint32_t> total, bool overflow_given);

// The row's view, built once under the view's owner: the children, then
// the overflow item while it is due.
std::optional<qel_core::components::ElementBuilder> group_view(registry::TableComponent& component);

}  // namespace qel_base::avatar
