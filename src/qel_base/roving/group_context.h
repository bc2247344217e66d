// The group record that toolbars, toolbar groups and toggle groups give
// the controls built inside them, through the reactive context of their
// owner: the group's shared state, its disabled memo (true when the group,
// or any enclosing group level, is disabled) and its axis. A record whose
// axis is kNoGroup says there is no group here, so that popup contents can
// hide an outer group from what they build. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qel_core/reactive/reactive.h"

namespace qel_base::roving {

namespace r = qel_core::reactive;

// 0 vertical, 1 horizontal (a toolbar's axis), 2 a stand-alone toggle
// group, kNoGroup none.
inline constexpr uint8_t kNoGroup = 255;

struct GroupContext {
  // The group's shared roving state; kept by every level of one group.
  std::shared_ptr<void> group;
  // A cell nested records pass on unchanged.
  std::shared_ptr<void> slot;
  r::ReactiveHandle disabled;
  uint8_t axis = kNoGroup;
};

// The nearest record up the owner chain, or none (also for a record that
// says there is no group).
std::optional<GroupContext> lookup_group_context();
// Provides the record on the current owner, for what is built below it.
void provide_group_context(GroupContext context);
// Provides it on `owner`: a group component gives it on its own owner, the
// parent of its view's, since the components among its children are placed
// under that one.
void provide_group_context_on(r::OptionalHandle owner, GroupContext context);
// With a group in scope, provides a record saying there is none.
void hide_group_context();

// A boolean memo of a prop signal under the current owner.
r::ReactiveHandle copy_memo(r::ReactiveHandle source);
// A memo: `own` when true, else the group's disabled memo, and true once
// that memo is gone.
r::ReactiveHandle combined_disabled(r::ReactiveHandle own, r::ReactiveHandle group_disabled);

}  // namespace qel_base::roving
