// The steps that prepare an element event before the core's handlers and
// the script see it: the text a text input reports, the page bounds of
// carets and selections, the clipboard content of a paste, and the target
// of a context menu opened inside a component's own view. Each step finds
// its node through the id table; an unknown id leaves the event as it is.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qel_core/state/core_state.h"

namespace qel_core::events {

inline constexpr std::string_view kBoundsField = "bounds";
inline constexpr std::string_view kPageBoundsField = "pageBounds";
inline constexpr std::string_view kPasteTextField = "text";
inline constexpr std::string_view kPasteHtmlField = "html";

// A launch was handed to a window: the launch callbacks run, in order,
// with the core's runtime installed (a copy of the list, so that they may
// change it), then the core's queued work.
void run_launch_callbacks(state::CoreState& core);

// An element's position in its window while it is laid out and hangs
// under the root; none otherwise.
std::optional<records::PointF> node_page_position(const state::CoreState& core, records::NodeId id);

// A text input reported its text and change count: the count is kept
// always; a text that differs from the stored one replaces it and marks the
// input's text dirty (queued for the frame update once), or, for an input
// inside a text block, marks that block for layout.
void store_reported_text(state::CoreState& core, records::NodeId id, const std::string& text, std::int32_t count);

// A caret move's data: no data becomes a field list with a zero "bounds";
// a "bounds" that is no rectangle is replaced by one zero rectangle after
// the other fields; then "pageBounds" is added (bounds moved by the node's
// page position) unless the data has one. Data of other kinds is left.
void ensure_page_bounds(const state::CoreState& core, records::NodeId id, records::EventPayload& data);

// A selection change's data: "pageBounds" is added only to a field list
// whose first "bounds" is a rectangle and that has no "pageBounds" yet.
void add_page_bounds(const state::CoreState& core, records::NodeId id, records::EventPayload& data);

// The data of a paste as clipboard content: no data is empty content, a
// field list gives the last "text" and the last "html" texts (other
// entries dropped); data of any other kind, clipboard content among it,
// passes unchanged.
records::EventPayload text_and_html_from_items(records::EventPayload data);

// A text input that marked the clipboard items it has seen keeps those in
// the content's item list; the newer items move, in order, to the end of
// the second list with their data emptied.
void move_unseen_items(const state::CoreState& core, records::NodeId id, records::ClipboardContent& content);

// A context menu on a node of a component's own view goes to the nearest
// ancestor outside component views that listens for context menus and can
// be hit, with the point's local position made relative to that ancestor.
// Every other event keeps its target and data.
std::pair<records::NodeId, records::EventPayload> retarget_context_menu(const state::CoreState& core,
                                                                        records::NodeId id, records::EventKind kind,
                                                                        records::EventPayload data);

}  // namespace qel_core::events
