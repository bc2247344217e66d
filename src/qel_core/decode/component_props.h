// The decoders of the component library's props that the option decoders
// do not cover: the placement side and alignment of popups, the
// accessibility role of controls, a sheet's detent, insets (the hit slop of
// pressable controls), the orientation of tabs and toolbars, a node
// reference and an optional callback. Same contract and message forms as
// decoders.h: a typed value or "expected {what}, got {kind}", never thrown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "qel_core/decode/decoders.h"
#include "qel_core/geometry/anchor_placement.h"
#include "qel_core/records/accessibility_role.h"

namespace qel_core::decode {

using geometry::Alignment;
using geometry::PlacementSide;

inline constexpr std::array<std::string_view, 4> kPlacementSides = {"top", "bottom", "left", "right"};
inline constexpr std::array<std::string_view, 3> kAlignments = {"start", "center", "end"};
inline constexpr std::array<std::string_view, 2> kOrientations = {"vertical", "horizontal"};
inline constexpr std::string_view kSheetDetentWhat =
    "\"medium\", \"large\", `{ height }` (0 or more) or `{ fraction }` (0 to 1)";
inline constexpr std::string_view kInsetsWhat = "a number or `{ top?, right?, bottom?, left? }`";

struct SheetDetent {
  enum class Tag : std::uint32_t { Medium = 0, Large = 1, Height = 2, Fraction = 3 };
  Tag tag = Tag::Medium;
  float value = 0;  // Height: points; Fraction: the share of the available height
  friend bool operator==(const SheetDetent&, const SheetDetent&) = default;
};

struct Insets {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

// 0 vertical, 1 horizontal.
enum class Orientation : std::uint8_t { Vertical = 0, Horizontal = 1 };

DecodeResult<PlacementSide> placement_side(Input in);
DecodeResult<Alignment> alignment(Input in);
// The role's code.
DecodeResult<std::uint8_t> accessibility_role(Input in);
// "medium", "large", an object whose `height` is a finite number of 0 or
// more, or else whose `fraction` is a number from 0 to 1.
DecodeResult<SheetDetent> sheet_detent(Input in);
// A finite number on every side, or an object of the four sides (a side
// not given is 0).
DecodeResult<Insets> insets(Input in);
DecodeResult<Orientation> orientation(Input in);
// The node id of a node reference.
DecodeResult<std::uint32_t> node_ref(Input in);
// None for undefined (and a missing value), else the callable, held.
DecodeResult<std::shared_ptr<element::HeldValue>> opt_callback(Input in);

}  // namespace qel_core::decode
