// CSS Flexible Box Layout Level 1: the layout algorithm of
// https://drafts.csswg.org/css-flexbox-1/#layout-algorithm for one flex
// container, with its intrinsic sizes
// (https://drafts.csswg.org/css-flexbox-1/#intrinsic-sizes) and the
// automatic minimum size of its items
// (https://drafts.csswg.org/css-flexbox-1/#min-size-auto).
//
// Row and column containers share one code path: every size is read and
// written through main/cross helpers. Items are laid out through the tree;
// absolutely positioned children become pending records whose static
// position is the content box with the alignment a sole item would get.
#pragma once

#include <cstddef>

#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"

namespace qel_layout {

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs);

// While one is open on a thread, that thread's flex layouts keep the room
// of their items from one container's layout to the next however wide the
// container, so that a pass laying a wide row out more than once (measured,
// then placed) makes that room once. When the outermost one closes, the
// room of wide containers is released, as it is after every layout outside
// a scope.
//
// `fresh_storage`, given to the outermost scope, is handed the part of a
// wide container's fresh item storage that the items fill last, before
// any is written there: a caller with a thread that makes pages resident
// ahead of their writer (the page warmer) queues it, so the items' first
// writes find most of their pages in place. The range holds no item until
// the layout makes one. The layout goes on writing items into it as soon as
// the call returns, so a callee that hands the range to another thread must
// not write a byte of it: it may only make the pages resident.
using FreshStorage = void (*)(void* data, std::size_t bytes);

class FlexStorageScope {
 public:
  explicit FlexStorageScope(FreshStorage fresh_storage = nullptr);
  ~FlexStorageScope();
  FlexStorageScope(const FlexStorageScope&) = delete;
  FlexStorageScope& operator=(const FlexStorageScope&) = delete;
};

// The bytes of item storage that wide containers' layouts on this thread
// released since the last call (their room freed at a layout's or an
// outermost scope's end), counted afresh from here. Freed storage keeps its
// pages in the allocator's heap until they are given back: a caller that
// sees a large release, once the blocks made after it are made, can give
// them back (`os::env::compact_heap`).
std::size_t take_released_wide_bytes();

}  // namespace qel_layout
