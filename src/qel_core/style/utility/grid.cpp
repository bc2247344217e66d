// Grid utilities: templates, spans, lines, placements and automatic tracks.
#include <algorithm>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

// The resolved template is moved into the declaration, so t must not be read afterwards.
std::optional<Declarations> template_of(std::string_view value, bool negative, P property) {
  std::optional<DeclaredValue> t = resolve_grid_template(value, negative);
  if (!t) return std::nullopt;
  return single_item(DeclarationItem::property(property, std::move(*t)));
}

// Stores the same span as both start and end of the placement pair. The clamp comes before the
// narrowing cast: 40000 is held at 32767, whereas casting it straight to int16_t would turn it
// into -25536.
std::optional<Declarations> span_of(std::string_view value, bool negative, P property) {
  std::optional<uint16_t> n = resolve_span(value, negative);
  if (!n) return std::nullopt;
  // The placement's line holds a signed 16-bit count, as the grid-line
  // parser makes it; larger spans are held at its largest value.
  GridLine span{GridLineKind::Span, int16_t(std::min<uint16_t>(*n, 32767)), {}};
  GridPlacementPair pair{span, span};
  // For a placement pair, the ValueKind carries the number of a GridLineKind, here Span;
  // placement_from_line follows the same convention.
  return single_item(DeclarationItem::property(
      property, DeclaredValue(ValueKind(uint16_t(GridLineKind::Span)), std::move(pair))));
}

// Sets a single edge, so the value is one GridLine under ValueKind::GridLine and not a pair.
std::optional<Declarations> edge_of(std::string_view value, bool negative, P property) {
  std::optional<GridLine> line = resolve_grid_line(value, negative);
  if (!line) return std::nullopt;
  return single_item(
      DeclarationItem::property(property, DeclaredValue(ValueKind::GridLine, std::move(*line))));
}

// Places the given line at the start and leaves the end as a default GridLine. The kind is read
// first because the next statement moves from line.
Declarations placement_from_line(GridLine line, P property) {
  ValueKind kind = ValueKind(uint16_t(line.kind));
  GridPlacementPair pair{std::move(line), GridLine{}};
  return single_item(DeclarationItem::property(property, DeclaredValue(kind, std::move(pair))));
}

// The two kinds of failure differ. nullopt means no match, and the lookup goes on; an empty
// Declarations means the class was recognised but declares nothing, which ends the lookup. Plain
// values that fail take the first way, and bracketed ones that decode but do not parse take the
// second.
std::optional<Declarations> placement_of(std::string_view value, bool negative, P property) {
  if (!value.starts_with('[')) {
    std::optional<GridLine> line = resolve_grid_line(value, negative);
    if (!line) return std::nullopt;
    return placement_from_line(std::move(*line), property);
  }
  // A negated bracket value is read only as a single grid line, never as a full placement.
  if (negative) {
    std::optional<GridLine> line = resolve_grid_line(value, true);
    if (!line) return Declarations{};
    return placement_from_line(std::move(*line), property);
  }
  // The decoded text may be a view into buf, so buf has to stay in scope until parse_declaration
  // has run.
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::string_view t = without_type_hint(*inner);
  // The bracket content goes through the ordinary declaration parser for the property, so it can
  // hold a full placement such as a start and an end line separated by a slash.
  DeclaredValue v = parse_declaration(property, StyleInput::str(t));
  if (!v.ok()) return Declarations{};
  return single_item(DeclarationItem::property(property, std::move(v)));
}

}  // namespace

QEL_UTILITY_HANDLER(grid_cols) { return template_of(value, negative, P::GridTemplateColumns); }
QEL_UTILITY_HANDLER(grid_rows) { return template_of(value, negative, P::GridTemplateRows); }
// Spans and whole placements both set the shorthand property, while the start and end handlers
// below set the separate edge properties.
QEL_UTILITY_HANDLER(col_span) { return span_of(value, negative, P::GridColumn); }
QEL_UTILITY_HANDLER(row_span) { return span_of(value, negative, P::GridRow); }
QEL_UTILITY_HANDLER(col_start) { return edge_of(value, negative, P::GridColumnStart); }
QEL_UTILITY_HANDLER(col_end) { return edge_of(value, negative, P::GridColumnEnd); }
QEL_UTILITY_HANDLER(row_start) { return edge_of(value, negative, P::GridRowStart); }
QEL_UTILITY_HANDLER(row_end) { return edge_of(value, negative, P::GridRowEnd); }
QEL_UTILITY_HANDLER(col) { return placement_of(value, negative, P::GridColumn); }
QEL_UTILITY_HANDLER(row) { return placement_of(value, negative, P::GridRow); }
QEL_UTILITY_HANDLER(auto_cols) {
  return grid_auto_declaration(P::GridAutoColumns, value, negative);
}
QEL_UTILITY_HANDLER(auto_rows) { return grid_auto_declaration(P::GridAutoRows, value, negative); }

}  // namespace qel_core::style::utility
