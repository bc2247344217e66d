/*
 * Runs element flows as render effects of the reactive runtime. `start` picks the set-up for the
 * payload's alternative; each effect run first reads its input, then goes through `run_in_scope`,
 * which renders under a fresh owner and hands the builders to the sink as one list. A `Show` puts
 * a memo between its condition and its effect, and a `Boundary` puts a signal there that
 * `report_to_boundary` writes from outside. The runtime's boundary table links the two sides: a
 * boundary run adds its entry while the children show, and its cleanup takes the entry out.
 */
#include "qel_core/components/flow/flow.h"

#include <utility>

#include "qel_core/reactive/owner.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline flow {

namespace r = reactive;
namespace c = components;

c::ElementBuilder make_builder(FlowChild payload) {
  c::ElementBuilder builder;
  builder.payload = c::FlowPayload{std::move(payload)};
  return builder;
}

namespace {

// The frame every flow run shares once its input was read: a new owner
// under the effect, kept alive until the effect's next clean; the render
// function called under it (untracked for `Show` and `Boundary`); the
// builders handed to the sink as entries made under that owner.
template <class Render>
r::Computed run_in_scope(const c::ChildSinkRef& sink, bool untracked, Render render) {
  uint32_t scope = r::create_owner();
  r::OptionalHandle scope_handle = r::OptionalHandle::detached();
  if (scope != r::kDetached) {
    // The handle pairs the slot index with the slot's current generation; without a real slot
    // there is no generation to read, so the handle stays detached.
    scope_handle = r::OptionalHandle::of({scope, r::slot_generation(r::current_runtime(), scope)});
  }
  // Registered before the render, so the scope is disposed even when the render fails and this
  // function returns early.
  r::on_cleanup(r::make_cleanup([scope_handle] { reactive::dispose_owner_handle(scope_handle); }));

  std::optional<r::ObserverGuard> observer;
  // Only the render is untracked. The caller has already read the memo or signal by now, so the
  // effect still depends on that.
  if (untracked) observer = r::untracked_begin();
  r::EnterOwnerGuard entered = r::enter_owner(scope_handle);
  RenderResult built = render();
  // Owner and observer go back before the result is checked, so a failed render leaves both as
  // they were.
  r::restore_owner(entered);
  if (observer) r::untracked_end(*observer);
  // A failed render returns before the sink is called, so this run queues no list at all.
  if (!built) return std::unexpected(std::move(built.error()));

  ChildList entries;
  entries.reserve(built->size());
  for (c::ElementBuilder& b : *built) {
    entries.emplace_back(Built{scope_handle, std::make_unique<c::ElementBuilder>(std::move(b))});
  }
  // An empty list is sent as well; that is how a `Show` without a fallback reports that it has
  // nothing to display.
  sink->call(std::move(entries));
  return r::ValueRef();
}

r::Computed run_dynamic(const RenderRef& render, const c::ChildSinkRef& sink) {
  return run_in_scope(sink, false, [&] { return render->render(); });
}

r::Computed show_condition(const std::variant<ConditionRef, bool>& condition) {
  // A constant reads no signal, so the memo has no dependency that could make it run again.
  if (const bool* constant = std::get_if<bool>(&condition)) return r::make_value<bool>(*constant);
  std::expected<bool, r::Failure> holds = std::get<ConditionRef>(condition)->test();
  if (!holds) return std::unexpected(std::move(holds.error()));
  return r::make_value<bool>(*holds);
}

r::Computed run_show(const Show& show, r::ReactiveHandle memo, const c::ChildSinkRef& sink) {
  std::expected<bool, r::Failure> holds = r::get<bool>(memo, kMemoWord, true);
  if (!holds) return std::unexpected(std::move(holds.error()));
  return run_in_scope(sink, true, [&]() -> RenderResult {
    if (*holds) return show.children->render();
    if (show.fallback) return show.fallback->render();
    return std::vector<c::ElementBuilder>{};
  });
}

void unregister_boundary(const r::OptionalHandle& key) {
  if (r::ReactiveRuntime* rt = r::try_current_runtime()) rt->boundaries.erase(key);
}

r::Computed run_boundary(const Boundary& boundary, r::ReactiveHandle signal, const c::ChildSinkRef& sink) {
  std::expected<CaughtValue, r::Failure> caught = r::get<CaughtValue>(signal, kSignalWord, true);
  if (!caught) return std::unexpected(std::move(caught.error()));
  if (!*caught) {
    // Registered under the effect while the children show, so failures
    // below it reach this boundary.
    r::OptionalHandle key = reactive::current_owner_handle();
    r::current_runtime().boundaries.insert_or_assign(key, signal);
    // The next run starts with this cleanup, so a run that shows the fallback leaves the boundary
    // unregistered, and a failure in the fallback goes on to an outer boundary.
    r::on_cleanup(r::make_cleanup([key] { unregister_boundary(key); }));
  }
  return run_in_scope(sink, true, [&]() -> RenderResult {
    if (!*caught) return boundary.children->render();
    // `caught` is this run's own copy, so the record stays intact even if the fallback writes the
    // signal.
    return boundary.fallback->render(**caught, signal);
  });
}

}  // namespace

r::Done start(FlowChild payload, c::ChildSinkRef sink, c::RowPatchSinkRef patch_sink) {
  // Holds the sinks by reference so that the one alternative that runs can move them out, although
  // the call operators are const.
  struct Start {
    c::ChildSinkRef& sink;
    c::RowPatchSinkRef& patch_sink;

    r::Done operator()(Dynamic& d) const {
      r::create_effect(r::NodeKind::RenderEffect,
                       r::make_compute([render = std::move(d.render), sink = std::move(sink)](r::ValueRef) {
                         return run_dynamic(render, sink);
                       }));
      return {};
    }
    r::Done operator()(Show& s) const {
      // The memo compares bools: with a condition x > 0, a change of x from 1 to 5 recomputes it,
      // but true equals true and the effect does not run.
      r::ReactiveHandle memo = r::create_memo_here(
          r::make_compute([condition = std::move(s.condition)](r::ValueRef) { return show_condition(condition); }),
          messages::value_eq<bool>);
      r::create_effect(r::NodeKind::RenderEffect,
                       r::make_compute([show = Show{{}, std::move(s.fallback), std::move(s.children)}, memo,
                                        sink = std::move(sink)](r::ValueRef) { return run_show(show, memo, sink); }));
      return {};
    }
    r::Done operator()(Custom& c) const { return c.object->start(std::move(sink), std::move(patch_sink)); }
    r::Done operator()(Boundary& b) const {
      // Made outside the effect, so the caught value survives the effect's re-runs; it starts
      // empty, and the first run therefore shows the children.
      r::ReactiveHandle signal = r::create_signal(r::make_value<CaughtValue>(), r::Equality::Always, nullptr);
      r::create_effect(r::NodeKind::RenderEffect,
                       r::make_compute([boundary = std::move(b), signal, sink = std::move(sink)](r::ValueRef) {
                         return run_boundary(boundary, signal, sink);
                       }));
      return {};
    }
  };
  return std::visit(Start{sink, patch_sink}, payload);
}

bool report_to_boundary(r::OptionalHandle owner, FailureRecord failure) {
  std::optional<r::ReactiveHandle> signal = reactive::nearest_registered_owner(owner);
  if (!signal) return false;
  // A failed write also answers false, just like finding no boundary.
  r::Done written = r::write_typed<CaughtValue>(*signal, CaughtValue(std::move(failure)), kSignalWord);
  return written.has_value();
}

}  // namespace qel_core::components::flow
