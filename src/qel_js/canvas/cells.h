// The recorded values of a canvas context, path or gradient object: one
// cell per value, a recorded call being a number cell with the call id
// followed by one cell per operand (the id fixes the count; see
// convert.h). Texts, lists and path texts are shared, never copied: a
// copy of a cell takes one more reference, and a holder that changes a
// shared list makes its own copy first.
//
// Cells live on the engine thread; conversion turns them into the
// display list that the UI thread replays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/paint/display_list.h"

namespace qel_js::canvas {

struct Cell;
using CellList = std::vector<Cell>;
using SharedCells = std::shared_ptr<const CellList>;
using SharedText = std::shared_ptr<const std::string>;

// The path data text of a Path2D made from a string, with its segments
// once a conversion has parsed them (at most once).
struct PathText {
  std::string text;
  mutable std::shared_ptr<const qel_core::paint::CanvasPath> parsed;
};

// An animated node's id.
struct AnimatedId {
  std::uint32_t id = 0;
  friend bool operator==(const AnimatedId&, const AnimatedId&) = default;
};

enum class CellKind : std::uint8_t { None = 0, Boolean = 1, Number = 2, Text = 3, List = 4, PathData = 5, Animated = 6 };

struct Cell {
  std::variant<std::monostate, bool, double, SharedText, SharedCells, std::shared_ptr<const PathText>, AnimatedId> value;

  Cell() = default;
  static Cell none() { return {}; }
  static Cell boolean(bool b) { return Cell(b); }
  static Cell number(double d) { return Cell(d); }
  static Cell text(std::string s) { return Cell(std::make_shared<const std::string>(std::move(s))); }
  static Cell text(SharedText s) { return Cell(std::move(s)); }
  static Cell list(CellList cells) { return Cell(std::make_shared<const CellList>(std::move(cells))); }
  static Cell list(SharedCells cells) { return Cell(std::move(cells)); }
  static Cell path_data(std::string s) {
    auto p = std::make_shared<PathText>();
    p->text = std::move(s);
    return Cell(std::shared_ptr<const PathText>(std::move(p)));
  }
  static Cell animated(std::uint32_t id) { return Cell(AnimatedId{id}); }

  CellKind kind() const { return static_cast<CellKind>(value.index()); }
  const double* as_number() const { return std::get_if<double>(&value); }
  const SharedCells* as_list() const { return std::get_if<SharedCells>(&value); }
  // The text of a text or path data cell.
  const std::string* as_text() const {
    if (const auto* t = std::get_if<SharedText>(&value)) return t->get();
    if (const auto* p = std::get_if<std::shared_ptr<const PathText>>(&value)) return &(*p)->text;
    return nullptr;
  }

 private:
  template <class T>
  explicit Cell(T v) : value(std::move(v)) {}
};

}  // namespace qel_js::canvas
