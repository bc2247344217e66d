// The window frame's record of a wide view's children by area, so that a
// frame whose damage is a small part of the window passes over the
// children it misses without visiting them.
//
// A window frame of the damage that walks every child of a view with many
// children keeps, per child in the children's order, the window rectangle
// the child's drawing was tested against (`bounds`; one that meets nothing
// for a child that drew nothing) and whether the child's part in a frame
// that misses it is only its marks (`skippable`: a leaf without hosts,
// drawn matrix, animated values, mask, shader or text field). The next
// window frame of the same window, under the same matrix, clip and scale,
// need not visit such a child when the damage misses its rectangle and it
// did not change since: it would draw nothing and leave its marks
// (`visible_rect`, `drawn`) as they are. The entries
// are made by a frame whose matrix, clip and scale the frame before saw
// too, so that a view that moves every frame (scrolled content) makes
// none.
//
// A change of the child stamps its epochs, and every stamp of a view notes
// the view as changed in its parent's record (`note_changed`); a change of
// the children list, or of the view itself, drops the record
// (`drop_child_cull`). A record not brought up to date by the window's
// previous frame is not used.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

struct ChildCullEntry {
  os::draw::RectF bounds{};  // in window DIPs
  bool skippable = false;
  bool changed = false;
};

struct ChildCull {
  std::vector<ChildCullEntry> entries;  // one per child, in the children's order
  std::uint64_t pass = 0;                // the last window pass that walked the children; 0: none
  bool built = false;                    // the entries are that pass's
  transform::Mat4 world;                 // the view's world matrix in that pass
  os::draw::RectF clip{};                // the pass's clip at the children
  float scale = 0;
  // Set by a drop during the walk that is bringing the record up to date:
  // the walk leaves it unusable.
  bool dropped = false;
};

// The children of views with fewer children are visited one by one.
inline constexpr std::size_t kCulledChildren = 64;

// The view's record (made empty on first use); kept beside the view, which
// only carries `has_child_cull`, so that most views, which never have one,
// keep their size.
ChildCull& child_cull_of(View& view);
// The view's record, or null.
ChildCull* find_child_cull(const View& view);
// The view's record goes with it (its destructor).
void forget_child_cull(const View& view);

// The view changed: its entry in its parent's record is visited by the next
// frame (the record is dropped when the entry cannot be found).
void note_changed(View& view);

// The view's own record cannot be trusted any more (its children or its
// own placement changed).
void drop_child_cull(View& view);

}  // namespace qel_platform_windows::view
