// The view's values that automation clients are told about when they
// change (view/accessibility_snapshot.h), and the events that tell them.
//
// After a batch the surface hands the views whose accessibility may have
// changed to `raise_changes`: each gets a new snapshot, compared with the
// one it had, and the differences are raised on its provider as
// property-changed events; alerts and live regions are announced. While no
// client listens views keep no snapshot (`forget_snapshots`); when one
// starts listening every view gets one first (`take_snapshots`), so that
// the first change a client sees is compared with what it could read.
// UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/accessibility/provider.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/accessibility_snapshot.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::accessibility {

view::AccessibilitySnapshot snapshot_of(view::View& view);

// ToggleState of the view's checked (else pressed) state; none when it has
// neither.
std::optional<std::int32_t> toggle_state_of(const view::View& view);
// ExpandCollapseState: 0 collapsed, 1 expanded, 3 leaf (no state).
std::int32_t expand_state_of(const view::View& view);

// The element providers of the given node ids that resolve, in order (ids
// that do not resolve are left out).
std::vector<os::Ref<os::accessibility::Provider>> controller_for(std::uint64_t surface_key,
                                                                 std::span<const qel_core::records::NodeId> ids);

// Speaks the text to clients on the element that stands for the view
// (activity "qel.live"), or with no view on the window's root (activity
// "qel.announce"): assertively (important, most recent) or politely (most
// recent). Nothing while no client listens or when no element stands for
// the view.
void announce(surface::Surface& surface, view::View* view, std::string_view text, bool assertive);

// Every view of the surface gets its snapshot now / loses it.
void take_snapshots(surface::Surface& surface);
void forget_snapshots(surface::Surface& surface);

// Renews the snapshots of the views (sorted by identity, no duplicates)
// and raises what changed. Answers whether a view's role changed, which
// changes the structure clients see.
bool raise_changes(surface::Surface& surface, std::span<const view::ViewRef> views);

}  // namespace qel_platform_windows::accessibility
