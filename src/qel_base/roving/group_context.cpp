/*
 * Passes group records down the owner tree through the reactive context and builds the boolean
 * memos that go with them. A lookup sees the nearest record, so one with axis kNoGroup masks a
 * real group further up. What is provided or created belongs to the owner current at the call.
 */
#include "qel_base/roving/group_context.h"

#include <utility>

#include "qel_core/messages/prop.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::roving {

namespace {

std::expected<bool, r::Failure> read_bool(r::ReactiveHandle h) {
  auto value = r::get_ref<bool>(h, "a memo", true);
  if (!value) return std::unexpected(std::move(value.error()));
  return **value;
}

}  // namespace

std::optional<GroupContext> lookup_group_context() {
  r::ValueRef found = r::use_context(r::type_id<GroupContext>());
  const GroupContext* context = r::value_as<GroupContext>(found);
  if (context == nullptr || context->axis == kNoGroup) return std::nullopt;
  return *context;
}

void provide_group_context(GroupContext context) {
  r::provide_context(r::type_id<GroupContext>(), r::make_value<GroupContext>(std::move(context)));
}

void provide_group_context_on(r::OptionalHandle owner, GroupContext context) {
  const r::EnterOwnerGuard guard = r::enter_owner(owner);
  provide_group_context(std::move(context));
  r::restore_owner(guard);
}

void hide_group_context() {
  // With a group in scope, the default record's axis is kNoGroup, which the lookup turns into
  // nullopt for whatever is built below this owner.
  if (!lookup_group_context()) return;
  provide_group_context(GroupContext{});
}

r::ReactiveHandle copy_memo(r::ReactiveHandle source) {
  return r::create_typed_memo<bool>([source]() -> std::expected<bool, r::Failure> {
    auto value = r::get_ref<bool>(source, qel_core::messages::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    return **value;
  });
}

r::ReactiveHandle combined_disabled(r::ReactiveHandle own, r::ReactiveHandle group_disabled) {
  // The inputs fail differently: a failed read of `own` becomes this memo's failure, while a dead
  // group memo yields true.
  return r::create_typed_memo<bool>([own, group_disabled]() -> std::expected<bool, r::Failure> {
    std::expected<bool, r::Failure> mine = read_bool(own);
    if (!mine) return std::unexpected(std::move(mine.error()));
    // A true `own` settles the result before the group's memo is touched.
    if (*mine) return true;
    // A group whose memo went away first counts as disabled.
    if (!r::current_runtime().live(group_disabled)) return true;
    return read_bool(group_disabled);
  });
}

}  // namespace qel_base::roving
