/*
 * Maps property ids to their script names and back. One table in id order answers id to name by
 * index, and a second table, computed from it at compile time, lists the ids in name order so that
 * a name is found by bisection. Both are constants, so lookups need no set-up and allocate
 * nothing. A separate switch picks out the logical edge properties.
 */
#include "qel_core/style/property.h"

#include <algorithm>
#include <array>

#include "qel_util/panic.h"

namespace qel_core::style {

namespace {

// The position of a name is its id, so this order must match the PropertyId enumerators: "display"
// is 0, "width" 13 and "verticalAlign" 157. A name too many fails to compile, but a name too few
// would leave an empty entry at the end, and a swapped pair would compile too.
constexpr std::array<std::string_view, kPropertyCount> kNames = {{
    "display",
    "boxSizing",
    "position",
    "flexDirection",
    "flexWrap",
    "flex",
    "flexGrow",
    "flexShrink",
    "flexBasis",
    "justifyContent",
    "alignItems",
    "alignSelf",
    "alignContent",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "aspectRatio",
    "top",
    "right",
    "bottom",
    "left",
    "margin",
    "marginHorizontal",
    "marginVertical",
    "marginTop",
    "marginRight",
    "marginBottom",
    "marginLeft",
    "padding",
    "paddingHorizontal",
    "paddingVertical",
    "paddingTop",
    "paddingRight",
    "paddingBottom",
    "paddingLeft",
    "gap",
    "rowGap",
    "columnGap",
    "borderWidth",
    "borderTopWidth",
    "borderRightWidth",
    "borderBottomWidth",
    "borderLeftWidth",
    "zIndex",
    "boxShadow",
    "backgroundImage",
    "filter",
    "backdropFilter",
    "maskImage",
    "clipPath",
    "glassEffect",
    "glassTintColor",
    "mixBlendMode",
    "outlineWidth",
    "outlineColor",
    "outlineStyle",
    "outlineOffset",
    "visibility",
    "cursor",
    "transitionProperty",
    "transitionDuration",
    "transitionDelay",
    "transitionTimingFunction",
    "animationName",
    "animationDuration",
    "animationDelay",
    "animationTimingFunction",
    "animationIterationCount",
    "animationFrameRate",
    "textDecorationStyle",
    "textDecorationThickness",
    "textUnderlineOffset",
    "fontSmoothing",
    "gridTemplateColumns",
    "gridTemplateRows",
    "gridAutoColumns",
    "gridAutoRows",
    "gridAutoFlow",
    "gridColumn",
    "gridColumnStart",
    "gridColumnEnd",
    "gridRow",
    "gridRowStart",
    "gridRowEnd",
    "justifyItems",
    "justifySelf",
    "direction",
    "marginStart",
    "marginEnd",
    "paddingStart",
    "paddingEnd",
    "start",
    "end",
    "borderStartWidth",
    "borderEndWidth",
    "borderStartColor",
    "borderEndColor",
    "borderTopStartRadius",
    "borderTopEndRadius",
    "borderBottomEndRadius",
    "borderBottomStartRadius",
    "backgroundColor",
    "borderRadius",
    "borderTopLeftRadius",
    "borderTopRightRadius",
    "borderBottomRightRadius",
    "borderBottomLeftRadius",
    "borderColor",
    "borderTopColor",
    "borderRightColor",
    "borderBottomColor",
    "borderLeftColor",
    "borderStyle",
    "borderCurve",
    "tintColor",
    "accentColor",
    "objectFit",
    "objectPosition",
    "backfaceVisibility",
    "translate",
    "rotate",
    "scale",
    "transform",
    "transformOrigin",
    "opacity",
    "overflow",
    "color",
    "fontSize",
    "fontWeight",
    "lineHeight",
    "fontFamily",
    "fontStyle",
    "letterSpacing",
    "textDecorationLine",
    "textDecorationColor",
    "writingDirection",
    "textAlignVertical",
    "fontFeatureSettings",
    "fontVariant",
    "textShadow",
    "textTransform",
    "textAlign",
    "textIndent",
    "placeholderColor",
    "selectionColor",
    "caretColor",
    "fill",
    "stroke",
    "strokeWidth",
    "strokeDasharray",
    "numberOfLines",
    "textOverflow",
    "userSelect",
    "pointerEvents",
    "verticalAlign",
}};

// The ids in name order, for bisection by name.
constexpr std::array<uint8_t, kPropertyCount> sorted_ids() {
  // Ids are held as bytes, which is enough while the table has at most 256 properties.
  std::array<uint8_t, kPropertyCount> ids{};
  for (size_t i = 0; i < kPropertyCount; ++i) ids[i] = uint8_t(i);
  // Names compare byte by byte, so capitals come before small letters: "flexWrap" sorts before
  // "flexbox". The first entry is 118, the id of "accentColor".
  std::sort(ids.begin(), ids.end(), [](uint8_t a, uint8_t b) { return kNames[a] < kNames[b]; });
  return ids;
}

constexpr std::array<uint8_t, kPropertyCount> kByName = sorted_ids();

}  // namespace

std::string_view property_name(PropertyId id) {
  // The check comes before the indexing because a PropertyId can be cast from any number, and an
  // id of 158 would read past the last name.
  if (size_t(id) >= kPropertyCount) qel_util::invariant_stop(kPropertyIdOutOfRange);
  return kNames[size_t(id)];
}

std::optional<PropertyId> property_from_name(std::string_view name) {
  // The comparison must order names just as sorted_ids does, or the bisection would miss names
  // that are present.
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](uint8_t id, std::string_view n) { return kNames[id] < n; });
  // The bisection gives the first name not less than the one asked for, which may be another name:
  // "flexbox" lands on "fontFamily" and is refused here. "zoom" sorts after the last name,
  // "zIndex", so the end is tested before it is read. Matching is exact, case included.
  if (it == kByName.end() || kNames[*it] != name) return std::nullopt;
  return PropertyId(*it);
}

bool is_logical_edge(PropertyId p) {
  // Fourteen properties count. The grid line starts and ends, such as GridColumnStart, are not
  // among them, and a newly added property answers false until it is listed here.
  switch (p) {
    case PropertyId::MarginStart: case PropertyId::MarginEnd: case PropertyId::Start: case PropertyId::End:
    case PropertyId::PaddingStart: case PropertyId::PaddingEnd: case PropertyId::BorderStartWidth:
    case PropertyId::BorderEndWidth: case PropertyId::BorderStartColor: case PropertyId::BorderEndColor:
    case PropertyId::BorderTopStartRadius: case PropertyId::BorderTopEndRadius:
    case PropertyId::BorderBottomStartRadius: case PropertyId::BorderBottomEndRadius:
      return true;
    default:
      return false;
  }
}

}  // namespace qel_core::style
