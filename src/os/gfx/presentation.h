// Presentation: what a person sees of the windows' swap chains and visual
// trees.
//
// Swap chains register here. At every compositor blank, in the blank's
// frame-latency stage, each chain that presented since the last blank
// releases its frame-latency waitable once; in the compose stage, the
// buffer each composition chain presented last becomes its visible one,
// and each shown (visible, not minimised, not cloaked) top-level window
// whose chain presented, whose committed trees (os/gfx/composition.h) or
// their chains changed, or whose plain surface, region or alpha changed is
// flattened (os/gfx/flatten.h) into its composed image: the plain surface,
// then the window's own chain (while no tree of it is committed), then its
// normal tree, then its topmost tree, cut to the region and scaled by the
// layered alpha; only inside the damage unless the window's size or shape
// changed or it was hidden meanwhile. When the pixels changed, the
// window's frame count goes up and, when QEL_OS_FRAMES_DIR names a folder,
// the image is written there as "window-<n>-<frame>.png": n numbers the
// windows in the order of their first composed frame (the first window
// being 1, so the main window's files are "window-1-*.png"; at one blank
// windows without an owner are composed before owned ones, so a popup that
// shows with its owner comes after it), and the frame
// count starts at 1; pixels that are not opaque keep their alpha there. A
// display backend learns of a changed image through the output listener
// and takes it, with the damage since it last took one, on its own thread.
//
// With QEL_OS_FRAMES_AT_PRESENT=1, while frames are only written
// (QEL_OS_FRAMES_DIR set, no display backend listening) and the compositor
// runs on its own, the headless display shows a frame the moment it comes:
// a present or a committed tree is composed at once, in a compose pass
// between blanks (os/clock/compositor.h), and the chains that presented
// release their frame-latency waitables there, their queue being empty
// again. A frame then reaches its file when it is drawn, not at the next
// blank, and the next may be drawn at once (what a latency measurement
// wants to see without the blank's wait). Otherwise frames wait for the
// blank, and the waitables are released once per blank after a present.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/gfx/swap_chain.h"
#include "os/handles.h"

namespace os::gfx {

inline constexpr char kFramesDirVariable[] = "QEL_OS_FRAMES_DIR";
inline constexpr char kFramesAtPresentVariable[] = "QEL_OS_FRAMES_AT_PRESENT";

std::string frame_file_name(uint32_t window_number, uint64_t frame);

// The window's n in frame file names; 0 before its first composed frame.
uint32_t frame_file_number(Hwnd window);

// Writes the PNG bytes into the QEL_OS_FRAMES_DIR folder as `name`
// (beside it first, then renamed into place, so that a reader watching
// the folder never sees a file half written); false without the folder or
// when the file cannot be written (warned of).
bool write_frames_file(const std::string& name, std::span<const uint8_t> png);

// A copy of a window's composed image: premultiplied BGRA, stride width x 4.
struct ComposedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint64_t frame = 0;   // the frame count when it was composed
  uint32_t pixel(uint32_t x, uint32_t y) const;
};

// Whether presents are composed as they come (see above): the variable is
// "1", frames are written, and no display backend listens.
bool frames_shown_when_presented();

// Returns once every frame presented before the call is on the screen:
// after a compose pass when frames are shown as they come, else at the
// next blank (a compositor flush).
void wait_for_shown_frames();

// The last flattened image of the window; none before its first.
std::optional<ComposedImage> composed_image_for_testing(Hwnd window);

// Called on the compositor's thread when a window's composed image changed.
using OutputListener = void (*)(Hwnd window);
void set_output_listener(OutputListener listener);

// For the display backend: when the window's image changed since the last
// call (or, with `whole`, whenever it has one), calls `sink` with the image
// and the damaged rectangles (the whole image with `whole`) while the image
// cannot change, and answers true.
using OutputSink = void (*)(void* context, const draw::PixelView& image, std::span<const PixelRect> damage);
bool take_window_output(Hwnd window, OutputSink sink, void* context, bool whole = false);

// For a window whose last frame is on the screen and into which no frame
// is drawn any more (its close is decided): its chains' buffers and its
// composed image keep their rows' runs instead of their memory where the
// runs take little room (os/draw/bitmap.h), so that the window holds
// little through its teardown. What any reader sees stays the same; a
// frame drawn after all makes its buffer's pixels again. Nothing while a
// display backend reads the windows' images. Answers the bytes given back.
size_t pack_window_pixels(Hwnd window);

struct ComposedTree;

namespace detail {
// Every chain the create_* functions make; a window's chain shows in its
// window. False when the window has a chain already.
bool register_chain(SwapChain& chain);
void unregister_chain(SwapChain& chain);
// A target of the window's normal or topmost tree: false when the window
// has one of that kind.
bool attach_target(Hwnd window, bool topmost, const void* target);
// Takes the target's tree off the window.
void detach_target(Hwnd window, bool topmost, const void* target);
// The tree the target committed, shown from the next blank on.
void commit_tree(Hwnd window, bool topmost, const void* target, std::shared_ptr<const ComposedTree> tree);
// Whether composed images are only written (no display backend reads
// them): a chain's first frame may then be kept packed from its present on.
bool first_frames_packed();
// A chain presented: composed at once when frames are shown as they come.
void chain_presented();
// Packs a buffer that holds its pixels; the bytes given back (0 for none, a
// buffer already packed or one whose runs would take too much room).
size_t pack_pixels(draw::PixelBuffer* buffer);
}  // namespace detail

namespace testing {
// Forgets every window's composed image and frame count.
void reset_presentation();
}  // namespace testing

}  // namespace os::gfx
