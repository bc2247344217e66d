// The hand-over's fusion of a new view's first records.
//
// A page's start sends each new plain view four records: its CreateView,
// its InsertView, then later in the list its SetPaint and its SetFrame
// (the mount writes the first two in the op batch, the watch step the
// others). `fuse_new_views` puts one MountView in the CreateView's place
// instead, and drops the other three, where applying the MountView there
// does what the four do where they stand:
//  - the CreateView makes a plain view and is followed at once by the
//    view's InsertView without an anchor;
//  - the next records about the node (`view_update_node`, an InsertView
//    being about its child) are its SetPaint, then its SetFrame;
//  - no Transaction stands between the CreateView and the SetFrame, nor
//    before them one that opens an animated group (the UI thread animates
//    frames and appearing views inside one);
//  - each record between them sets one view's own state (its frame, paint,
//    transform, text, listeners, semantics, accessibility, input flags,
//    overflow extent, or a view made or placed), which the paint and frame
//    of another view do not change: anything else (a removal, a scroll, a
//    capture of children, a command ...) ends every group it stands in.
// Every other record keeps its order. A view of another kind, placed
// before an anchor, sent anything else between, or with an id from 2^24
// up (no element's), keeps its four.
//
// The list's storage after its new end is given back to the system, so
// that the records dropped do not stay resident while the UI thread
// applies the list.
#pragma once

#include <cstddef>
#include <vector>

#include "qel_core/records/view_update.h"

namespace qel_core::records {

// Fuses in place; answers how many MountView records it made.
std::size_t fuse_new_views(std::vector<ViewUpdate>& updates);

}  // namespace qel_core::records
