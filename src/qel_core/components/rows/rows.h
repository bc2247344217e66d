// Building and updating one element row: an element builder becomes an
// element node (or a text node for bare text) with its props, style, text,
// reactive inputs, event listening and children, or updates the node of
// the previous row it reuses. Every change reaches the tree as a node
// command through the dispatcher.
#pragma once

#include <optional>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/rows/view_row.h"

namespace qel_core::core::components::inline rows {

inline constexpr uint8_t kMaxEventKind = 97;
inline constexpr uint8_t kTouchEventKind = 39;
inline constexpr std::string_view kEventKindMessage = "index out of range: an event kind above 97";

// What the placement expects the builder to become.
struct ExpectedRow {
  RowKind kind = RowKind::Element;
  StrRef name;
};

// Builds the builder's row, reusing `previous` (its node, its applied state
// and its child rows) when given. Answers none when the node could not be
// made (the refusal is logged under "js"); nothing is left of the builder
// then.
std::optional<ViewRow> update_row(ComponentState& state, std::optional<ViewRow> previous, ElementBuilder builder,
                                  const ExpectedRow& expected, NodeId owner_host, ComponentInstance* instance);

// Brings the text node of an element to `text`: made and appended, set
// when the bytes differ, or removed for no text.
std::optional<TextNodeState> apply_text(ComponentState& state, NodeId parent, NodeId owner_host, StrRef text,
                                        std::optional<TextNodeState> previous);

// Makes an element of the kind for the view of `owner_host` with the next
// NodeId; a refusal is logged under "js" and answers none.
std::optional<NodeId> create_element_node(ComponentState& state, NodeId owner_host, uint8_t element_kind);
// Registers the builder's handlers (and prop block) for `target` in the
// instance's tables; answers their event kinds (a prop block adds touch).
EventSet record_handlers(ComponentInstance* instance, NodeId target, const ElementBuilder& builder);
// One listening command per event kind whose bit differs between the sets,
// lowest first, leaving out the kinds in `kept`.
void send_listening_changes(ComponentState& state, NodeId node, EventSet old, EventSet next, EventSet kept = {});
// The same for a host's own element, each changed kind's command computed
// from the instances' and the script's listening (`listen_command`).
void send_host_listening_changes(ComponentState& state, NodeId host, EventSet old, EventSet next,
                                 const ComponentInstance& instance);
bool style_entries_equal(const style::StyleEntries& a, const style::StyleEntries& b);
// A builder with children and a non-empty text shows the text first, as a
// bare-text child; its own text becomes none.
void put_text_first(ElementBuilder& builder);
// Records the builder's handlers (and prop block) for the node and sends
// one listening command per event kind whose bit changed, lowest first.
EventSet apply_events(ComponentState& state, NodeId owner_host, NodeId node, const ElementBuilder& builder,
                      EventSet previous, ComponentInstance* instance);

}  // namespace qel_core::core::components::rows
