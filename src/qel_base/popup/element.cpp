/*
 * Builds the overlay element of a popup and carries data between it and the popup's state.
 * Outward, each bind function takes a builder, adds a binding that reads reactive values when
 * props are applied, and returns the builder for the next call. Inward, position and outside-press
 * reports are decoded from loosely typed field lists before a callback sees them.
 * attach_presence() ties the element to the popup's phases and shares the cell through which its
 * node id is read later.
 */
#include "qel_base/popup/element.h"

#include <memory>
#include <string>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/roving/group_context.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"

namespace qel_base::popup {

namespace m = qel_core::messages;
namespace rec = qel_core::records;

namespace {

// Lets a plain function serve as a prop binding. It returns the function's result, so a failed
// read reaches whoever applies the props.
class WriteBinding final : public c::PropBinding {
 public:
  explicit WriteBinding(PropsWrite write) : write_(std::move(write)) {}
  r::Done apply(c::ElementProps& props) override { return write_(props); }

 private:
  PropsWrite write_;
};

// Passes on the whole payload undecoded; the callers below decide what a missing or odd field
// means.
class PayloadHandler final : public c::EventHandler {
 public:
  explicit PayloadHandler(std::function<void(const rec::EventPayload&)> f) : f_(std::move(f)) {}
  void call(const rec::EventPayload& payload) override { f_(payload); }

 private:
  std::function<void(const rec::EventPayload&)> f_;
};

// Turns one reactive prop into one overlay option. T must be the type the prop holds, as the typed
// read fails otherwise and the failure is returned in place of a value. The lambda copies the
// handle and the converter, because it runs long after this call has returned.
template <class T, class Payload>
c::ElementBuilder bind_option(c::ElementBuilder builder, uint8_t sub_kind, r::ReactiveHandle prop, Payload payload) {
  return pressable::bind_entry(std::move(builder), [=]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<T, r::Failure> value = r::get<T>(prop, m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    return overlay_option(sub_kind, payload(*value));
  });
}

// Null when the payload is of another kind, which callers must check before looking up a field.
const rec::FieldList* fields_of(const rec::EventPayload& payload) { return std::get_if<rec::FieldList>(&payload); }

}  // namespace

// All options share one kind and differ in `sub_kind`; a std::monostate payload stands for an
// option without a value.
m::PropValue overlay_option(uint8_t sub_kind, m::PropPayload payload) {
  m::PropValue value;
  value.kind = m::to_byte(m::PropKind::PopoverGroup);
  value.sub_kind = sub_kind;
  value.payload = std::move(payload);
  return value;
}

// Node 0 means not mounted: it is returned when the cell gives no id, and an id still at 0 reads
// the same way.
rec::NodeId mounted_node(const qel_core::reactive::ValueRef& cell) {
  const rec::NodeId* id = c::node_handle_cell(cell);
  return id ? *id : 0;
}

// With trigger node 40 the result is the trigger option carrying 40. With node 0 it is the plain
// anchor option with no value, so the panel is never placed against a node that is not there.
m::PropValue trigger_anchor(const qel_core::reactive::ValueRef& trigger) {
  if (const rec::NodeId node = mounted_node(trigger)) return overlay_option(kOptionAnchorTrigger, int64_t{node});
  return overlay_option(kOptionAnchor, std::monostate{});
}

std::optional<PopupPosition> decode_position(const rec::EventPayload& payload) {
  const rec::FieldList* fields = fields_of(payload);
  if (fields == nullptr) return std::nullopt;
  const std::string* placement = fields->find<std::string>("placement");
  // `placement` is the one field a report must have. Without bounds or available size the position
  // keeps its defaults for them.
  if (placement == nullptr) return std::nullopt;
  PopupPosition position;
  // These numbers index kSides in queue_position(), so the two must stay in step. Any other word
  // falls to 1, "bottom".
  position.side = *placement == "top" ? 0 : *placement == "left" ? 2 : *placement == "right" ? 3 : 1;
  if (const rec::RectF* bounds = fields->find<rec::RectF>("bounds"))
    position.bounds = {bounds->x, bounds->y, bounds->width, bounds->height};
  if (const rec::SizeF* available = fields->find<rec::SizeF>("available"))
    position.available = {available->width, available->height};
  return position;
}

// A payload without a usable position gives a default point, not a failure, so the press itself is
// still reported.
rec::PointF decode_press_outside(const rec::EventPayload& payload) {
  const rec::FieldList* fields = fields_of(payload);
  if (fields == nullptr) return {};
  const rec::PointF* at = fields->find<rec::PointF>("pagePosition");
  return at ? *at : rec::PointF{};
}

c::ElementBuilder bind_props(c::ElementBuilder builder, PropsWrite write) {
  builder.prop_bindings.push_back(qel_util::Rc<c::PropBinding>(new WriteBinding(std::move(write))));
  return builder;
}

// Sets the kind alone; placement, phases and handlers are added by the functions below.
c::ElementBuilder popup_element() {
  c::ElementBuilder builder;
  builder.element_kind = m::element_kind::kOverlay;
  return builder;
}

c::ElementBuilder attach_presence(c::ElementBuilder builder, const PopupPresence& presence) {
  if (!builder.props.extras) builder.props.extras = std::make_unique<c::PropExtras>();
  // The element and the presence share this cell, so an id written on mounting can be read through
  // the presence too.
  builder.props.extras->node_handle = presence.element;
  // Class, style and ending flag each get a memo, so that a binding depends on its own part of the
  // phase and not on the others.
  const r::ReactiveHandle classes = r::create_typed_memo<std::optional<std::string>>(
      [presence] { return phase_class(presence); });
  const r::ReactiveHandle style = r::create_typed_memo<std::shared_ptr<const qel_core::style::StyleEntries>>(
      [presence] { return phase_style(presence); });
  const r::ReactiveHandle ending = r::create_typed_memo<bool>([presence] { return is_ending(presence); });
  builder = bind_props(std::move(builder), [classes](c::ElementProps& props) -> r::Done {
    std::expected<std::optional<std::string>, r::Failure> text =
        r::get<std::optional<std::string>>(classes, "a memo", true);
    if (!text) return std::unexpected(std::move(text.error()));
    // Nothing to write and nothing to clear, so no extras are allocated.
    if (!*text && !props.extras) return {};
    if (!props.extras) props.extras = std::make_unique<c::PropExtras>();
    // Clears first, or the classes of the previous phase would pile up beside the new ones. This
    // binding thus owns the element's whole class list.
    props.extras->classes.clear();
    if (*text) props.extras->classes.push_back(std::make_shared<const std::string>(**text));
    return {};
  });
  builder = bind_props(std::move(builder), [style](c::ElementProps& props) -> r::Done {
    auto entries = r::get<std::shared_ptr<const qel_core::style::StyleEntries>>(style, "a memo", true);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Replaces the attributes entirely, so styles of a phase that has ended do not linger.
    props.attributes = std::move(*entries);
    return {};
  });
  return bind_option<bool>(std::move(builder), kOptionClosing, ending, [](bool on) { return m::PropPayload(on); });
}

// Sends the enumerator's number, so reordering m::Placement would change what the overlay
// receives.
c::ElementBuilder bind_placement(c::ElementBuilder builder, r::ReactiveHandle placement) {
  return bind_option<m::Placement>(std::move(builder), kOptionPlacement, placement,
                                   [](m::Placement at) { return m::PropPayload(static_cast<int64_t>(at)); });
}

c::ElementBuilder bind_align(c::ElementBuilder builder, r::ReactiveHandle align) {
  return bind_option<m::Align>(std::move(builder), kOptionAlign, align,
                               [](m::Align at) { return m::PropPayload(static_cast<int64_t>(at)); });
}

c::ElementBuilder bind_offset(c::ElementBuilder builder, r::ReactiveHandle offset) {
  return bind_option<float>(std::move(builder), kOptionOffset, offset,
                            [](float f) { return m::PropPayload(static_cast<double>(f)); });
}

c::ElementBuilder bind_margin(c::ElementBuilder builder, r::ReactiveHandle margin) {
  return bind_option<float>(std::move(builder), kOptionMargin, margin,
                            [](float f) { return m::PropPayload(static_cast<double>(f)); });
}

void on_payload_event(c::ElementBuilder& builder, uint8_t event_kind,
                      std::function<void(const rec::EventPayload&)> handler) {
  // Records the owner current at this moment along with the handler, so register handlers while
  // the component's owner is in force.
  builder.handlers.push_back(c::HandlerEntry{event_kind, c::EventHandlerRef(new PayloadHandler(std::move(handler))),
                                             r::current_owner_handle(), std::nullopt});
}

c::ElementBuilder on_position(c::ElementBuilder builder, std::function<void(const PopupPosition&)> callback) {
  on_payload_event(builder, rec::to_byte(rec::EventKind::Position),
                   [callback = std::move(callback)](const rec::EventPayload& payload) {
                     // A report that cannot be decoded is dropped without calling back, unlike an
                     // outside press, which always calls.
                     if (std::optional<PopupPosition> position = decode_position(payload)) callback(*position);
                   });
  return builder;
}

c::ElementBuilder on_press_outside(c::ElementBuilder builder, std::function<void(rec::PointF)> callback) {
  on_payload_event(builder, rec::to_byte(rec::EventKind::PressOutside),
                   [callback = std::move(callback)](const rec::EventPayload& payload) {
                     callback(decode_press_outside(payload));
                   });
  return builder;
}

// Marks the trigger as having a popup at all times, while `expanded` follows the open state, read
// again each time the binding runs.
c::ElementBuilder trigger_accessibility(c::ElementBuilder builder, const PopupState& state) {
  return pressable::bind_accessibility_state(std::move(builder), [state]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> open = is_open(state, true);
    if (!open) return std::unexpected(std::move(open.error()));
    m::AccessibilityState accessibility;
    accessibility.has_popup = 1;
    accessibility.expanded = *open ? 1 : 0;
    return accessibility;
  });
}

void queue_position(uint32_t instance, const PopupPosition& at) {
  // In the order of the side numbers: 0 top, 1 bottom, 2 left, 3 right.
  static constexpr std::string_view kSides[] = {"top", "bottom", "left", "right"};
  using qel_util::JsonValue;
  using qel_util::json::JsonObject;
  JsonObject origin{{"x", JsonValue(static_cast<double>(at.bounds[0]))},
                    {"y", JsonValue(static_cast<double>(at.bounds[1]))}};
  JsonObject size{{"width", JsonValue(static_cast<double>(at.bounds[2]))},
                  {"height", JsonValue(static_cast<double>(at.bounds[3]))}};
  JsonObject bounds{{"origin", JsonValue(std::move(origin))}, {"size", JsonValue(std::move(size))}};
  JsonObject available{{"width", JsonValue(static_cast<double>(at.available[0]))},
                       {"height", JsonValue(static_cast<double>(at.available[1]))}};
  // The mask keeps the index within the four words. A position with side 1 and bounds {1, 2, 3, 4}
  // is sent as "bottom" with origin 1, 2, width 3 and height 4.
  JsonObject payload{{"placement", JsonValue(std::string(kSides[at.side & 3]))},
                     {"bounds", JsonValue(std::move(bounds))},
                     {"available", JsonValue(std::move(available))}};
  pressable::queue_event(instance, "position", JsonValue(std::move(payload)));
}

// Keeps components inside the panel from joining the group around the popover. Look the
// surrounding group up before calling this, as it is hidden afterwards.
void isolate_group_context() { roving::hide_group_context(); }

}  // namespace qel_base::popup
