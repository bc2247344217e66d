// The named values of a native component element (its native prop list)
// and the one value the core keeps in step with the element's style, its
// accent colour. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/records/node_id.h"
#include "qel_util/json.h"

namespace qel_core::records {
struct ViewUpdate;
}

namespace qel_core::tree {

class ElementTree;
struct NativeComponentRecord;

// The name of the native value that follows the element's accent colour.
inline constexpr std::string_view kAccentColorName = "accentColor";

// Sets a named value (none removes it, the last entry taking its place) and
// lists the name among the changed ones once. Answers whether it did:
// removing a name that is not there does nothing, and with `skip_equal` an
// equal value does nothing either (a script's prop is stored and sent
// again even when equal).
bool set_native_value(NativeComponentRecord& record, const messages::SharedText& name,
                      std::shared_ptr<const qel_util::JsonValue> value, bool skip_equal);

// Names the element's component to its view (`SetNativeComponent`) and
// lists every named value as changed, so that the component the view then
// mounts is sent them all; a name table is marked to go out again too.
// Answers the dirty bits that send what the names and values need
// (native props, and the animation bindings while the table has names).
// Nothing (0) for a record without a name.
std::uint32_t announce_native_component(NativeComponentRecord& record, records::NodeId node,
                                        std::vector<records::ViewUpdate>& updates);

// Brings the element's "accentColor" value in line with its style's accent
// colour, as the text "0x" and the packed colour's eight upper-case
// hexadecimal digits, or removes it when the style has none; a change
// marks the element's native values for the next sync. Nothing for an
// element without a native prop list.
void sync_accent_color(ElementTree& tree, std::uint32_t key);

}  // namespace qel_core::tree
