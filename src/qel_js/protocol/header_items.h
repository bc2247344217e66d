// Header items: the system buttons, symbols and labels at the two ends of a
// screen's header bar (`headerLeftItems`, `headerRightItems`), each with an
// optional press callback or drop-down menu, and the small header keyword
// decoders of the header props (system items, title alignment, header
// slots).
//
// The item decoder validates the whole array before it registers anything:
// a bad item throws the TypeError "qel: ios.{prop}: {message}" and leaves the
// element's items and their registered callbacks as they were. Press
// callbacks draw their ids from the context's menu callback counter, so ids
// never repeat in a context. Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::prop_value::HeaderItem;

inline constexpr const char* kHeaderItemsNotArray = "qel: ios.{} is an array of items";
inline constexpr const char* kHeaderItemError = "qel: ios.{}: {}";
inline constexpr const char* kHeaderItemNotObject = "a header item is an object";
inline constexpr const char* kHeaderItemContent = "a header item needs exactly one of systemItem, symbol, or label";
inline constexpr const char* kHeaderItemTitle = "a header item's title needs a symbol";
inline constexpr const char* kUnknownSystemItem = "unknown systemItem `{}`";

// Header sides, which are also the slots of the item-callback map.
inline constexpr uint8_t kHeaderLeft = 0;
inline constexpr uint8_t kHeaderRight = 1;

// null and undefined clear the side's callbacks and give the empty list.
dom::JsResult<std::vector<HeaderItem>> decode_header_items(JSContext* ctx, uint32_t node, uint8_t side,
                                                           std::string_view prop_name, JSValueConst value);

// "add" 0 ... "cancel" 9; 255 for anything else.
uint8_t decode_system_item(JSContext* ctx, JSValueConst value);
// "left" 0, "center" 1, anything else 2.
uint8_t decode_title_align(JSContext* ctx, JSValueConst value);
// "left" 0, "right" 1, "title" 2, "header" 3, anything else 255.
uint8_t decode_header_slot(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::protocol
