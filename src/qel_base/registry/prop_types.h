// The value types of the library's component props, as the registration
// table uses them: for each type its script decoder (a script or JSON value
// to a boxed value of the type), the equality its signals carry, and the
// slot operations of the typed update family bound to the type, so that one
// table row can make, update, take over and freeze a prop of any type.
//
// Decoders give a box of the type or the decoder's text ("expected {what},
// got {kind}"), never throw. A type with a none form (optional texts and
// numbers, node references, the optional enumerations, springs, render
// callbacks, the scroll target) turns undefined and null into a box of
// that form; the two style types turn them into the empty style. Element
// and children props have no decoder: their content arrives through the
// element tree, not as a value. Engine thread only, like the boxes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "qel_core/components/library/library.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::registry {

namespace messages = qel_core::messages;
namespace reactive = qel_core::reactive;

// The value of an element prop (a trigger, a fallback, a sheet's footer):
// whether the element's user gave content for it, as the component runtime
// reports the slot of that name filled. A type of its own, so that it
// never passes for another flag.
struct ElementProp {
  bool given = false;
  friend bool operator==(const ElementProp&, const ElementProp&) = default;
};

// What a row needs of a value type. `update` takes the row's default maker
// for the case of no value.
struct PropType {
  reactive::TypeId type_id;
  qel_core::components::library::PropDecoder decoder = nullptr;
  reactive::EqualityFn equal = nullptr;
  messages::UpdateResult (*update)(messages::PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                   const std::function<reactive::ValueRef()>& make_default) = nullptr;
  std::expected<void, reactive::Failure> (*set_from)(messages::PropSlot& slot, const messages::PropSlot& from) =
      nullptr;
  std::expected<messages::PropSlot, reactive::Failure> (*to_signal)(const messages::PropSlot& slot) = nullptr;
};

// One per value type.
extern const PropType kBoolType;           // bool
extern const PropType kCountType;          // uint32_t
extern const PropType kOptionalCountType;  // OptionalCount
extern const PropType kF32Type;            // float
extern const PropType kNumberType;         // double
extern const PropType kProgressValueType;  // ProgressValue
extern const PropType kTextType;           // PropText
extern const PropType kPlainTextType;      // PlainText
extern const PropType kTextListType;       // PlainTextList
extern const PropType kStyleType;          // StyleProp
extern const PropType kItemStyleType;      // ItemStyle
extern const PropType kChildrenType;       // ChildrenMarker
extern const PropType kElementType;        // ElementProp
extern const PropType kHitSlopType;        // HitSlop
extern const PropType kNodeRefType;        // PropNodeRef
extern const PropType kOptionalBoolType;   // OptionalBool
extern const PropType kSpringType;         // SpringConfig
extern const PropType kRoleType;           // AccessibilityRole
extern const PropType kSliderValueType;    // SliderValue
extern const PropType kOptionalSliderValueType;  // OptionalSliderValue
extern const PropType kAxisType;           // Axis
extern const PropType kOptionalAxisType;   // OptionalAxis
extern const PropType kPlacementType;      // Placement
extern const PropType kAlignType;          // Align
extern const PropType kOpenWithType;       // OpenWith
extern const PropType kScaleType;          // SliderScale
extern const PropType kModeType;           // ScrollbarMode
extern const PropType kMotionType;         // ScrollbarMotion
extern const PropType kScrollTargetType;   // ScrollTarget
extern const PropType kDetentListType;     // DetentList
extern const PropType kOptionalDetentType; // OptionalDetent
extern const PropType kAvatarSourceType;   // AvatarSource
extern const PropType kRenderItemType;     // RenderItemCallback
extern const PropType kRenderThumbType;    // RenderThumbCallback

// The value a render prop of `type` holds while the script's element gives
// it a function: the script-function form, named by the prop. None for a
// type that is no render prop.
std::optional<reactive::ValueRef> script_render_value(const PropType& type, std::string_view prop);

}  // namespace qel_base::registry
