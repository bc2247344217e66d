// The element's dirty word (`ElementNode::dirty`): one bit per update that
// the dirty-node flush sends or rebuilds. Every change that the UI thread
// must learn of sets the bit of the update that carries it
// (`ElementTree::invalidate_node`), so changes that travel in one record
// share its bit: visuals and interaction state resend the paint record;
// the accessibility props and the resolved relations resend the
// accessibility record (a label goes in both).
#pragma once

#include <cstdint>

namespace qel_core::tree::dirty {

inline constexpr std::uint32_t kTransform = 0x1;           // SetTransform
inline constexpr std::uint32_t kEventMask = 0x2;           // SetEventMask
inline constexpr std::uint32_t kTextContent = 0x4;         // rebuild the text block
inline constexpr std::uint32_t kTextLayout = 0x8;          // queue on the text-layout queue
inline constexpr std::uint32_t kImage = 0x10;              // the image record
inline constexpr std::uint32_t kScrollSettings = 0x20;     // SetScrollSettings
inline constexpr std::uint32_t kScrollFlag = 0x40;         // SetScrollFlag
inline constexpr std::uint32_t kAnimationBindings = 0x80;  // SetAnimationBindings, SetNativePropNames
inline constexpr std::uint32_t kGesture = 0x100;           // SetGesture
inline constexpr std::uint32_t kInputProps = 0x200;        // SetInputProps
inline constexpr std::uint32_t kInputValue = 0x400;        // SetInputValue
inline constexpr std::uint32_t kPaint = 0x800;             // SetPaint
inline constexpr std::uint32_t kSharedTransition = 0x1000; // SetSharedTransition
inline constexpr std::uint32_t kLayerSettings = 0x2000;    // SetLayerSettings
inline constexpr std::uint32_t kMediaSource = 0x4000;      // SetMediaSource (after the grant check)
inline constexpr std::uint32_t kScrollDetails = 0x8000;    // SetScrollDetails
inline constexpr std::uint32_t kCanvas = 0x10000;          // SetCanvas
inline constexpr std::uint32_t kNativeProps = 0x20000;     // SetNativeProps
inline constexpr std::uint32_t kAccessibility = 0x40000;  // SetAccessibility
inline constexpr std::uint32_t kShader = 0x80000;          // SetShader
inline constexpr std::uint32_t kLayerExtra = 0x100000;     // SetLayerExtra
inline constexpr std::uint32_t kTextBlockState = 0x200000; // refresh the text block's input state
inline constexpr std::uint32_t kSemantics = 0x400000;      // SetSemantics
inline constexpr std::uint32_t kPressSettings = 0x800000;  // SetPressSettings
// The transform of a view made in this frame: SetTransform goes out only
// when the record holds steps, since a new view on the UI side starts
// without a transform, which a record without steps draws the same as.
inline constexpr std::uint32_t kNewViewTransform = 0x1000000;

// The bits whose update repaints: they ask the window for a frame.
inline constexpr std::uint32_t kFrameNeeded = kTransform | kNewViewTransform | kAnimationBindings;

}  // namespace qel_core::tree::dirty
