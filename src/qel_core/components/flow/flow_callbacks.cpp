/*
 * Builds the shared render and condition objects that flows call on each run. Their lambdas
 * capture only builders or signal handles, so the signals are read at call time, and a tracked
 * read subscribes whichever memo or effect is calling.
 */
#include "qel_core/components/flow/flow_callbacks.h"

#include "qel_core/components/flow/builder_copy.h"
#include "qel_core/components/props/prop_records.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

components::RenderRef copy_child_builders(std::vector<ElementBuilder> builders) {
  return components::make_render([builders = std::move(builders)]() -> components::RenderResult {
    std::vector<ElementBuilder> out;
    out.reserve(builders.size());
    // The captured list is const inside the lambda, so it is copied from and not moved; a second
    // call finds it complete.
    for (const ElementBuilder& b : builders) out.push_back(copy_element_builder(b));
    return out;
  });
}

std::expected<bool, r::Failure> read_flag(r::ReactiveHandle flag) { return r::get<bool>(flag, "a signal"); }

components::ConditionRef flag_condition(r::ReactiveHandle flag) {
  return components::make_condition([flag] { return read_flag(flag); });
}

components::ConditionRef before_end(std::optional<r::ReactiveHandle> memo, r::ReactiveHandle first,
                                    r::ReactiveHandle second) {
  return components::make_condition([memo, first, second]() -> std::expected<bool, r::Failure> {
    auto position = [&](r::ReactiveHandle h) -> std::expected<uint64_t, r::Failure> {
      if (memo) {
        // `track_and_get` takes a bare index, so the handle must be checked for life first.
        if (!r::current_runtime().alive(*memo)) return std::unexpected(r::dead_handle_failure("a memo"));
        // With the observer suspended, the memo is brought up to date without becoming a
        // dependency; the caller subscribes to the positions alone.
        r::ObserverGuard guard = r::suspend_observer();
        (void)r::track_and_get(memo->index);
        r::restore_observer(guard);
      }
      return r::get<uint64_t>(h, kPositionLabel);
    };
    std::expected<uint64_t, r::Failure> a = position(first);
    if (!a) return std::unexpected(std::move(a.error()));
    std::expected<uint64_t, r::Failure> b = position(second);
    if (!b) return std::unexpected(std::move(b.error()));
    // Positions 3 and 4 give 4 != 4, so false; 2 and 4 give 3 != 4, so true, as do 5 and 4.
    return *a + 1 != *b;
  });
}

}  // namespace qel_core::components::flow
