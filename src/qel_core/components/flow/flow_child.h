// The payload of a flow builder: a child of a view whose content follows
// reactive state.
//
//   Dynamic   re-renders whenever what its render function reads changes;
//   Show      renders its children while a condition holds, else its
//             fallback (or nothing); re-renders only when the condition's
//             bool changes;
//   Custom    a flow object that the component runtime starts with its sinks
//             (the keyed children flow is one);
//   Boundary  renders its children until a failure below it is reported to
//             it, then its fallback with the failure.
//
// The render functions return `ElementBuilder`s, which themselves can carry
// a `FlowChild`; this header only names the builder so that both can refer
// to each other. The flows themselves run in element/flow.h.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_util/rc.h"

namespace qel_core::core::components::inline flow {
struct ElementBuilder;
class ChildSink;
class RowPatchSink;
using ChildSinkRef = qel_util::Rc<ChildSink>;
using RowPatchSinkRef = qel_util::Rc<RowPatchSink>;
}  // namespace qel_core::core::components::flow

namespace qel_core::element::flow {

using RenderResult = std::expected<std::vector<core::components::ElementBuilder>, reactive::Failure>;

// What a boundary caught: the failure's message and the name of the
// component that failed.
struct FailureRecord {
  std::string message;
  std::string component;
  friend bool operator==(const FailureRecord&, const FailureRecord&) = default;
};
// What a boundary's signal holds: none while it shows its children.
using CaughtValue = std::optional<FailureRecord>;

// A shared render function with no arguments.
class RenderFn : public qel_util::RcCounted {
 public:
  virtual ~RenderFn() = default;
  virtual RenderResult render() = 0;
};
using RenderRef = qel_util::Rc<RenderFn>;

// A shared condition of a `Show`.
class ConditionFn : public qel_util::RcCounted {
 public:
  virtual ~ConditionFn() = default;
  virtual std::expected<bool, reactive::Failure> test() = 0;
};
using ConditionRef = qel_util::Rc<ConditionFn>;

// A boundary's fallback: called with a copy of the caught value and the
// boundary's signal, through which it can clear the failure.
class FallbackFn : public qel_util::RcCounted {
 public:
  virtual ~FallbackFn() = default;
  virtual RenderResult render(const FailureRecord& caught, reactive::ReactiveHandle signal) = 0;
};
using FallbackRef = qel_util::Rc<FallbackFn>;

// The flow object of a `Custom` flow. `start` is called once, when the flow
// is placed, with the sink for its child lists and, in subtrees whose
// children are culled, a sink for row patches (else null).
class FlowObject : public qel_util::RcCounted {
 public:
  virtual ~FlowObject() = default;
  virtual reactive::Done start(core::components::ChildSinkRef sink,
                               core::components::RowPatchSinkRef patch_sink) = 0;
};
using FlowObjectRef = qel_util::Rc<FlowObject>;

struct Dynamic {
  RenderRef render;
};
struct Show {
  // The condition function, or a constant.
  std::variant<ConditionRef, bool> condition;
  RenderRef fallback;  // may be null
  RenderRef children;
};
struct Custom {
  FlowObjectRef object;
};
struct Boundary {
  RenderRef children;
  FallbackRef fallback;
};

using FlowChild = std::variant<Dynamic, Show, Custom, Boundary>;

namespace detail {
template <class F>
class RenderOf final : public RenderFn {
 public:
  explicit RenderOf(F f) : f_(std::move(f)) {}
  RenderResult render() override { return f_(); }

 private:
  F f_;
};
template <class F>
class ConditionOf final : public ConditionFn {
 public:
  explicit ConditionOf(F f) : f_(std::move(f)) {}
  std::expected<bool, reactive::Failure> test() override { return f_(); }

 private:
  F f_;
};
template <class F>
class FallbackOf final : public FallbackFn {
 public:
  explicit FallbackOf(F f) : f_(std::move(f)) {}
  RenderResult render(const FailureRecord& caught, reactive::ReactiveHandle signal) override {
    return f_(caught, signal);
  }

 private:
  F f_;
};
}  // namespace detail

// Shared functions from callables of the matching shape.
template <class F>
RenderRef make_render(F f) {
  return RenderRef(new detail::RenderOf<F>(std::move(f)));
}
template <class F>
ConditionRef make_condition(F f) {
  return ConditionRef(new detail::ConditionOf<F>(std::move(f)));
}
template <class F>
FallbackRef make_fallback(F f) {
  return FallbackRef(new detail::FallbackOf<F>(std::move(f)));
}

}  // namespace qel_core::element::flow
