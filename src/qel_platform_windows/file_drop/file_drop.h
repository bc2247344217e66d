// File drops: files (and web links) dragged from other programs onto the
// application's windows reach the view under the pointer that listens for
// `onFileDrop`, as the element events onFileDragEnter (53),
// onFileDragLeave (54) and onFileDrop (55).
//
// The windows (the main one and the further ones the script opened) take
// drops once some view listens for `onFileDrop` (mounting sets the drop
// tables' `registered` flag; `register_windows` runs after each batch). Each
// window hit-tests its own view tree: the main root, or its window
// element's view. While a drag passes over it, the drop target reads the
// dragged files (CF_HDROP, as `file://` URLs; relative paths and network
// shares are left out) or, when there are none, one http or https link
// ("UniformResourceLocatorW", else the ANSI "UniformResourceLocator" of
// older sources), finds the view under the point (walking up
// from the hit view to the first that listens, giving up at a navigation
// stack or the root) and answers a copy when it found one. Changing the
// target sends leave to the old one and enter to the new one (the file list,
// or a drop record of files and links when a link came); a drop sends
// onFileDrop with the files and the drop point (a drop record when a link
// came), then the target leaves. Each event goes only to a view listening
// for its kind. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/dragdrop/dragdrop.h"

#include "qel_core/records/node_id.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::mount {
struct DropTargets;
}

namespace qel_platform_windows::file_drop {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::file_drop";
inline constexpr const char* kCannotRegister = "Could not register file drop destination: {}";
inline constexpr const char* kCannotRevoke = "Could not revoke file drop destination: {}";

// What a drag offers: `file://` URLs of its files, in the source's order,
// and at most one http or https link (only when there are no files).
struct DragItems {
  std::vector<std::string> files;
  std::vector<std::string> links;
};
DragItems read_items(os::dragdrop::DataObject& data);

// The `file://` URL of an absolute local path ("/a/b" or "C:\a\b"); none
// for a relative path or one that names another host.
std::optional<std::string> file_url_of_path(std::string_view path);

// A node stops listening for drops, or goes: its id leaves the set of
// listening nodes (nothing when it was not in it), and the drag over its
// view ends there (the target becomes none) unless `keep_drag_target`
// (a destroyed view, whose subtree is forgotten after the batch and tells
// it that the drag left). When no node listens any more, the windows stop
// taking drops (`register_windows` revokes them after the batch).
void forget_node(mount::DropTargets& targets, qel_core::records::NodeId node, bool keep_drag_target = false);

// After each batch: registers the surface's windows as drop targets once
// mounting asked for drops; a window registered already is left alone, a
// destroyed one is forgotten, and a failed registration is tried again
// after the next batch. Once no view listens, every registered window is
// revoked (a failure is logged and the rest go on) and the list emptied.
void register_windows(surface::Surface& surface);

// The surface's windows stop taking drops: each registered window is
// revoked (a failure is logged and the rest go on) and the list emptied;
// the view under a drag in progress hears onFileDragLeave.
void reset_surface(surface::Surface& surface);

}  // namespace qel_platform_windows::file_drop
