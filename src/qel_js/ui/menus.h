// Menus: the script describes a menu as an array of plain item objects (the
// drop-down menus of header items, the application, menu bar and pop-up
// menus of `qel/desktop`). `decode_menu` turns such an array into the core's
// `MenuItem` records; every item with an `onSelect` function gets a
// callback id, and the functions are kept per context under the element and
// slot that own the menu, so that a later selection calls the right one.
//
// The decode never throws by itself: it answers an error text, which the
// caller turns into its own message. Item properties are read in a fixed
// order, each once (getters run script).
//
// Engine thread only, inside a call from the script.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/messages/menus.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::inline ui::menus {

using qel_core::element::menus::MenuItem;

inline constexpr const char* kNotAnArray = "a menu is an array of items";
inline constexpr const char* kTooDeep = "submenus nested too deeply";
inline constexpr const char* kItemNotObject = "a menu item is an object";
inline constexpr const char* kSubmenuNeedsLabel = "a submenu needs a label";
inline constexpr const char* kUnknownRole = "unknown menu role `{}`";
inline constexpr const char* kNeedsLabelOrRole = "a menu item needs a label or a role";
inline constexpr const char* kBadWhen = "when must be \"always\", \"auto\" or \"notEditing\", not {}";
inline constexpr uint32_t kMaxDepth = 64;
inline constexpr uint32_t kItemBudget = 1'048'576;

// Slots of the item-callback map.
inline constexpr uint8_t kHeaderLeftSlot = 0;
inline constexpr uint8_t kHeaderRightSlot = 1;
inline constexpr uint8_t kSelectionMenuSlot = 2;

using CallbackList = std::vector<std::pair<uint32_t, handles::HeldValue>>;

// The per-context part: the item callbacks by (node id, slot) and the
// counter their ids come from (header item presses draw from it too).
struct ItemCallbacks {
  borrow::BorrowCell<std::unordered_map<uint64_t, CallbackList>> map;
  uint32_t counter = 0;
};

struct MenuDecodeContext {
  CallbackList callbacks;
  uint32_t depth = 0;
  uint32_t budget = kItemBudget;
  bool command_key = false;  // the context's platform is macos
};

// Reads a property; a read that throws counts as undefined (its exception
// is dropped).
handles::Value property_or_undefined(JSContext* ctx, JSValueConst object, const char* name);
// A present (not null or undefined) property as text by the script's string
// conversion; none when absent or when the conversion throws.
std::optional<std::string> converted_text_property(JSContext* ctx, JSValueConst object, const char* name);

std::expected<std::vector<MenuItem>, std::string> decode_menu(JSContext* ctx, MenuDecodeContext& decode,
                                                              JSValueConst value);
// Stores the decode's callbacks under (node, slot), releasing a list stored
// there before.
void register_item_callbacks(JSContext* ctx, uint32_t node, uint8_t slot, MenuDecodeContext& decode);
// Removes and releases the list under (node, slot), if any.
void clear_item_callbacks(JSContext* ctx, uint32_t node, uint8_t slot);
// Removes the list under (node, slot) and hands it over (empty when there
// was none); the caller releases it once no borrow of the map is held.
CallbackList remove_item_callbacks(ItemCallbacks& callbacks, uint32_t node, uint8_t slot);
// The slots a node's lists can be under: the header sides and the
// selection menu.
inline constexpr uint8_t kNodeSlots[] = {kHeaderLeftSlot, kHeaderRightSlot, kSelectionMenuSlot};

}  // namespace qel_js::ui::menus
