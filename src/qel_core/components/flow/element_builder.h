// ElementBuilder: one element of a component's view as the view describes
// it, before the component runtime makes or updates its node.
//
// A view is a tree of builders, moved from call to call, so a builder has one
// owner at a time. Its kind says what the runtime makes of it (a plain
// element, bare text, a slot, a children outlet, a single child, a flow ...)
// and carries that kind's payload; the other fields describe the element:
// key, element kind byte, text, props, reactive inputs, event handlers and
// child builders.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/components/props/element_props.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_util/rc.h"

namespace qel_core::components::inline instances {
struct ComponentInstance;
struct ComponentPayload;
}  // namespace qel_core::components::instances

namespace qel_core::components::inline lists {
struct ListSpec;
}  // namespace qel_core::components::lists

namespace qel_core::components::inline instances {
struct SlotValue;
}

namespace qel_core::components::inline flow {

using records::NodeId;

// The `ElementKind` bytes these records name.
namespace element_kind = qel_core::messages::element_kind;

// The key of a builder or a row: none, a static text or a shared text.
using RowKey = StrRef;
// Keys match when both are present and their bytes are equal; a row
// without key never matches.
bool row_key_eq(const RowKey& a, const RowKey& b);

struct ElementBuilder;

// ---------------------------------------------------------------------------
// Shared callables a builder carries

// An event handler of an element. Handlers are shared between a builder and
// the tables of the node it made.
class EventHandler : public qel_util::RcCounted {
 public:
  virtual ~EventHandler() = default;
  virtual void call(const records::EventPayload& payload) = 0;
};
using EventHandlerRef = qel_util::Rc<EventHandler>;

struct HandlerEntry {
  uint8_t event_kind = 0;
  EventHandlerRef handler;
  // The owner current when the handler was added.
  reactive::OptionalHandle owner;
  // The key a queued call of this handler names it by, when it has one.
  std::optional<std::array<std::uint32_t, 2>> key;
};

// A handler record of a builder's prop block: a handler with the owner it
// runs under and, for a gesture handler, the pan activation that gates it
// with the record's value. The activation, when present, is also set as
// the element's `PropKind::PanActivation` entry.
struct HandlerRecord {
  EventHandlerRef handler;
  reactive::OptionalHandle owner;
  std::optional<messages::PanActivation> activation;
  uint32_t value = 0;
  std::array<uint8_t, 3> flags{};
};

// One of the prop block's single handler slots.
struct SingleHandler {
  EventHandlerRef handler;
  reactive::OptionalHandle owner;
};

// The pointer-gesture callbacks of an element, used while its prop block's
// gesture flag is set. Claim is asked when a press begins on the element or
// inside it; the innermost element that claims takes the gesture. Start
// gets the press point in the element's own coordinates, move the
// displacement since the start (window points), then end, or cancel when
// the system takes the pointer away. Each runs under `owner`, and not at
// all once that owner is gone.
struct PointerGesture {
  std::function<bool()> claim;
  std::function<void(float x, float y)> start;
  std::function<void(float dx, float dy)> move;
  std::function<void()> end;
  std::function<void()> cancel;
  reactive::OptionalHandle owner;
};

// The prop block's flag bit that makes its node take pointer gestures.
inline constexpr uint8_t kGestureFlag = 0x01;

// The prop block of a builder: its handler records, seven single handler
// slots, a flag and the pointer-gesture callbacks. Builders share a block
// until one writes to it (`props_make_mut`).
struct PropBlock {
  std::vector<HandlerRecord> handler_records;
  std::array<std::optional<SingleHandler>, 7> single{};
  uint8_t flag = 0;
  std::shared_ptr<const PointerGesture> gesture;
};

// Computes the element's text; tracked reads make it re-run.
class TextSource : public qel_util::RcCounted {
 public:
  virtual ~TextSource() = default;
  virtual std::expected<StrRef, reactive::Failure> text() = 0;
};

// Writes into a prop part from what it reads.
class PropBinding : public qel_util::RcCounted {
 public:
  virtual ~PropBinding() = default;
  virtual reactive::Done apply(ElementProps& props) = 0;
};

// Computes the bound style entries of an element; tracked reads make it
// re-run.
class StyleBinding : public qel_util::RcCounted {
 public:
  virtual ~StyleBinding() = default;
  virtual std::expected<style::StyleEntries, reactive::Failure> entries() = 0;
};

// The style part of a builder: its style entries and, when they follow
// reactive state, the binding that computes them.
struct StylePart {
  style::StyleEntries entries;
  qel_util::Rc<StyleBinding> binding;
};

// Writes into the plain value record of a list or a slot with a value.
class ValueModifier : public qel_util::RcCounted {
 public:
  virtual ~ValueModifier() = default;
  virtual reactive::Done apply(PlainValueRecord& value) = 0;
};

// ---------------------------------------------------------------------------
// Builder kinds and their payloads

// The builder kind word. Kinds 0 (plain) and 14 (flow) are fixed numbers
// that other records name.
enum class BuilderKind : uint64_t {
  Plain = 0,
  Component = 1,
  ChildrenHolder = 2,
  ElementWithHandler = 3,
  List = 4,
  BareText = 5,
  Slot = 6,
  SlotWithValue = 7,
  SlotFill = 8,
  SlotOutlet = 9,
  ChildrenOutlet = 10,
  SingleChild = 11,
  ChildrenRender = 12,
  Flow = 14,
};

struct PlainPayload {
  static constexpr BuilderKind kKind = BuilderKind::Plain;
};
// A component builder's children holder.
struct ChildrenHolderPayload {
  static constexpr BuilderKind kKind = BuilderKind::ChildrenHolder;
};
struct HandlerPayload {
  static constexpr BuilderKind kKind = BuilderKind::ElementWithHandler;
  EventHandlerRef handler;
};
struct BareTextPayload {
  static constexpr BuilderKind kKind = BuilderKind::BareText;
};
// One of the instance's slots, by name.
struct SlotPayload {
  static constexpr BuilderKind kKind = BuilderKind::Slot;
  StrRef name;
};

// Content given to the slot of that name of a nested component.
struct SlotFillPayload {
  static constexpr BuilderKind kKind = BuilderKind::SlotFill;
  StrRef name;
};
// Where the fill of the slot of that name is placed.
struct SlotOutletPayload {
  static constexpr BuilderKind kKind = BuilderKind::SlotOutlet;
  StrRef name;
};
// Where the component's children are placed.
struct ChildrenOutletPayload {
  static constexpr BuilderKind kKind = BuilderKind::ChildrenOutlet;
};
// One of the component's children, placed by itself.
struct SingleChildPayload {
  static constexpr BuilderKind kKind = BuilderKind::SingleChild;
  NodeId node = 0;
};
// Places the component's children through a render function. The
// placement replaces the item, before anything is built, by the builder
// that `expand` makes for the instance whose view is placed.
class ChildrenRender : public qel_util::RcCounted {
 public:
  virtual ~ChildrenRender() = default;
  virtual ElementBuilder expand(ComponentInstance& instance) = 0;
};
struct ChildrenRenderPayload {
  static constexpr BuilderKind kKind = BuilderKind::ChildrenRender;
  qel_util::Rc<ChildrenRender> render;
};
// A component: its payload (core/components/payload.h) is shared, so the
// builder stays movable without knowing the record.
struct ComponentBuilderPayload {
  static constexpr BuilderKind kKind = BuilderKind::Component;
  std::shared_ptr<ComponentPayload> payload;
};
// A list element whose rows the component runtime keeps
// (core/components/list_record.h): shared, like the component payload.
struct ListBuilderPayload {
  static constexpr BuilderKind kKind = BuilderKind::List;
  std::shared_ptr<ListSpec> spec;
};
struct FlowPayload {
  static constexpr BuilderKind kKind = BuilderKind::Flow;
  components::FlowChild child;
};
// One of the instance's slots, by name, with a plain value record for its
// target and a host object for the target's children
// (core/components/instances/host_object.h): shared, like the component
// payload.
struct SlotWithValuePayload {
  static constexpr BuilderKind kKind = BuilderKind::SlotWithValue;
  std::shared_ptr<instances::SlotValue> slot;
};

using BuilderPayload = std::variant<PlainPayload, ChildrenHolderPayload, HandlerPayload, BareTextPayload, SlotPayload,
                                    SlotFillPayload, SlotOutletPayload, ChildrenOutletPayload, SingleChildPayload,
                                    ChildrenRenderPayload, FlowPayload, ComponentBuilderPayload, ListBuilderPayload,
                                    SlotWithValuePayload>;

struct ElementBuilder {
  BuilderPayload payload;
  RowKey key;
  // None for an implicit wrapper.
  std::optional<uint8_t> element_kind = element_kind::kView;
  StrRef text;
  qel_util::Rc<TextSource> text_source;
  // The prop part and its bindings.
  ElementProps props;
  std::vector<qel_util::Rc<PropBinding>> prop_bindings;
  StylePart style;
  // A shared prop block (a `PropBlock` when component code made it): its
  // node listens to the touch event.
  reactive::ValueRef prop_block;
  std::vector<qel_util::Rc<ValueModifier>> value_modifiers;
  std::vector<HandlerEntry> handlers;
  std::vector<ElementBuilder> children;

  BuilderKind kind() const {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kKind; }, payload);
  }
};

// The builder's prop block for writing: made when absent, copied first when
// another builder shares it, so that no sharer sees the write.
PropBlock& props_make_mut(ElementBuilder& builder);

// A bare text element showing `text`, which it refers to without owning: the
// text must outlive the element. Every other part is the default builder's.
// An empty text still makes an element (with empty text).
ElementBuilder text_element(std::string_view text);

}  // namespace qel_core::components::flow
