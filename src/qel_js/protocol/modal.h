// Sheet detents, modal animation and orientations: the heights at which a
// sheet rests, how a modal appears and which screen orientations it
// supports. A detent that cannot be understood adds kBadDetent to the
// warning list; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_js/ui/image_sources.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::prop_value::SheetDetent;

inline constexpr const char* kBadDetent =
    "detent: expected \"medium\", \"large\", `{ height }` (0 or more) or `{ fraction }` (0 to 1)";

// null and undefined give none silently; other values that are no detent
// give none with kBadDetent.
std::optional<SheetDetent> decode_sheet_detent(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings);
// Each element of an array decoded as a detent (the others skipped); a
// non-array gives the empty list.
std::vector<SheetDetent> decode_sheet_detents(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                              image_sources::ErrorSlot& slot);

// "slide" and "default" 0, "fade" 1, "none" 2, anything else 255.
uint8_t decode_modal_animation(JSContext* ctx, JSValueConst value);

// The flags of an array's orientation names: "portrait" 1,
// "portrait-upside-down" 2, "landscape-left" 4, "landscape-right" 8,
// "landscape" 12; 0 for anything else.
uint8_t decode_orientations(JSContext* ctx, JSValueConst value, image_sources::ErrorSlot& slot);

}  // namespace qel_js::protocol
