// Exit snapshots: a page's subtree recorded into a command list on the UI
// thread's graphics device, and the hosted content that draws it in the
// view that stands in for the page while it leaves.
#pragma once

#include <optional>

#include "os/draw/image.h"
#include "os/ref.h"

#include "qel_platform_windows/navigation/navigation_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::navigation {

// Records `page` and its subtree as it would be drawn at full transition
// opacity, at `scale` device pixels per logical pixel. None without a
// device, or when recording fails. The subtree's drawing marks (where each
// view was last drawn, its damage) are left as they were.
SnapshotRef capture(view::View& page, float scale);

// The snapshot's recorded drawing, as a picture to draw or read elsewhere;
// none for an empty reference.
os::Ref<os::draw::Image> snapshot_picture(const SnapshotRef& snapshot);

// The content that draws the snapshot at its host's place; a snapshot of an
// earlier device generation draws nothing.
qel_util::Rc<view::Host> snapshot_content(SnapshotRef snapshot);

// A stand-in view (node id `view::kUnowned`) of `frame` that shows the
// snapshot over its whole box.
view::ViewRef snapshot_view(SnapshotRef snapshot, view::RectF frame);

}  // namespace qel_platform_windows::navigation
