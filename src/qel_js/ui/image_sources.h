// Image sources, item icons and selection menus.
//
// Images reach the native side as one `ImageSource`: a URL string, or the
// object the bundler makes for an imported image (its `url`, natural `size`
// and available `scales`). Menu items' `icon`s decode through the same
// reader. The `selectionMenu` prop (the items offered in the context menu
// of selected text) decodes into the core's menu items; it never fails:
// values of the wrong shape give no source, no item, or unset fields.
// Submenus nest at most 64 levels below the top list (the limit that menus
// and JSON value trees have), so a cyclic or very deep submenu array ends
// the decode with "submenus nested too deeply" instead of exhausting the
// native stack.
//
// Engine thread only, inside a call from the script.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/menus.h"
#include "qel_core/messages/density_variants.h"
#include "qel_js/context/handles.h"
#include "qel_js/ui/menus.h"
#include "quickjs.h"

namespace qel_js::inline ui::image_sources {

using qel_core::messages::ImageSource;
using qel_core::messages::MenuItem;

inline constexpr const char* kLogTarget = "qel_js::protocol";
inline constexpr const char* kIconShape = "an item's `icon` is a URL or an imported image";
inline constexpr const char* kSubmenusTooDeep = "submenus nested too deeply";
inline constexpr uint32_t kMaxSubmenuDepth = 64;
inline constexpr uint32_t kMaxScaleElements = 8;
// The array items (and JSON entries) that one prop's decode may read.
inline constexpr uint32_t kDecodeItemBudget = 1'048'576;

// The first script error a decode met, kept for the caller to report, and
// the array items the decode may still read (all its arrays together).
struct ErrorSlot {
  std::optional<handles::Value> error;
  uint32_t budget = kDecodeItemBudget;
  // Keeps the first error; later ones are dropped.
  void hold(handles::Value value) {
    if (!error) error = std::move(value);
  }
};

std::optional<ImageSource> decode_image_source(JSContext* ctx, JSValueConst value, ErrorSlot& slot);

// A source naming a `blob:` URL that the script's object-URL registry made:
// the same source with the blob's bytes in place of the URL (keyed by the
// blob's type and digest, as inline `data:` content is). Null for any other
// source, and for a `blob:` URL the registry does not hold.
std::shared_ptr<const ImageSource> blob_bytes_source(JSContext* ctx, const ImageSource& source);

// The `icon` of a menu item: none, a source, or kIconShape. An icon naming
// a registered `blob:` URL carries the blob's bytes.
std::expected<std::optional<ImageSource>, std::string> decode_item_icon(JSContext* ctx, JSValueConst item);

// The `selectionMenu` prop: an empty list for null or undefined, the items
// of an array, nothing for any other value. A submenu nested deeper than
// 64 levels fails the decode with kSubmenusTooDeep (the prop is then not
// set).
// With `callbacks`, each action item whose `onSelect` is a function takes a
// callback id from the context's counter, and the function is appended
// there for the caller to register under its node.
using SelectionMenu = std::expected<std::optional<std::vector<MenuItem>>, std::string>;
SelectionMenu decode_selection_menu(JSContext* ctx, JSValueConst value, ErrorSlot& slot,
                                    qel_js::ui::menus::CallbackList* callbacks = nullptr);

// One selection-menu item at submenu depth `depth` (0 in the top list).
std::expected<std::optional<MenuItem>, std::string> decode_menu_item(JSContext* ctx, JSValueConst value,
                                                                      uint32_t depth, ErrorSlot& slot,
                                                                      qel_js::ui::menus::CallbackList* callbacks = nullptr);

// The property when it is a string.
std::optional<std::string> opt_string_prop(JSContext* ctx, JSValueConst object, const char* name);

// Logs the error a decode left in the slot (at warning level under
// `qel_js::protocol`) and releases it.
void report_held_error(JSContext* ctx, ErrorSlot& slot);

}  // namespace qel_js::ui::image_sources
