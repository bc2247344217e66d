// The slide panel: a popup panel that slides in from an edge of the window
// and out again, moved by animated values on the UI thread rather than by
// phase classes (the sheet's panel).
//
// The record holds three signals (`mounted`, `shown`, `sliding`), cells read
// and written in place without notifying (the resting offset, the side, the
// off-screen translation, the measured size, the pending slide-in, the
// closing flag and the generation), and four animated values: `presence`
// (0 hidden .. 1 shown), `offset` (pixels from the fully open position
// towards the edge) and the off-screen translation (dx, dy).
//
// Every slide start bumps the generation; the finishing calls of an older
// slide then do nothing. A slide-in's two waiting tasks (the presence
// animation's end, and a 2 s fallback) call `finish_slide_in`; a slide-out's
// pair calls `finish_slide_out`. The tasks are tied to the owner current
// when they are spawned and removed, unpolled, with it. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::popup {

namespace r = qel_core::reactive;

// Timing animations: the slide-in eases out over 280 ms, the slide-out
// eases in over 200 ms; a completion that never comes is given up after 2 s.
inline constexpr float kSlideInMillis = 280.0f;
inline constexpr float kSlideOutMillis = 200.0f;
inline constexpr uint64_t kSlideFallbackMillis = 2000;
// Timing curve codes of the animated values' timing animations.
inline constexpr float kCurveEaseIn = 1.0f;
inline constexpr float kCurveEaseOut = 2.0f;

// Panel sides, as the placement's side byte.
inline constexpr uint8_t kSideTop = 0;
inline constexpr uint8_t kSideBottom = 1;
inline constexpr uint8_t kSideLeft = 2;
inline constexpr uint8_t kSideRight = 3;

struct SlideCells {
  float rest_offset = 0.0f;
  bool has_detents = false;
  float offscreen_dx = 0.0f;
  float offscreen_dy = 0.0f;
  uint8_t side = kSideBottom;
  bool slide_in_pending = false;
  bool measured = false;
  float width = 0.0f;
  float height = 0.0f;
  bool closing = false;
  bool immediate_open = false;
  uint64_t generation = 0;
};

struct SlidePanel {
  r::ReactiveHandle mounted;  // bool
  r::ReactiveHandle shown;    // bool
  r::ReactiveHandle sliding;  // bool
  std::shared_ptr<SlideCells> cells;
  // Signals holding the animated values' records.
  r::ReactiveHandle presence;
  r::ReactiveHandle offscreen_dx;
  r::ReactiveHandle offscreen_dy;
  r::ReactiveHandle offset;
};

// Made while the view is built: `presence`, the off-screen dx and dy and
// `offset` (all 0, in this order), then the three signals (false).
SlidePanel new_slide_panel();

// The off-screen translation for the panel's side, given the panel's (or,
// before its first layout, the viewport's) width and height: bottom (0, h),
// left (-w, 0), right (w, 0), top and any other side (0, -h). Each animated
// value is set, at once, only when its number changed (a NaN always counts
// as changed).
void set_panel_offscreen(const SlidePanel& panel, float width, float height);

uint64_t bump_generation(const SlidePanel& panel);

// Slides the panel to its resting offset and marks it shown when the
// presence animation ends (at once under reduced motion).
void slide_in(const SlidePanel& panel);

// Starts the slide-out tasks of generation `generation`: one waits for
// `presence_done` (the presence animation's completion slot), the other for
// 2 s; the first to finish ends the slide-out.
void start_slide_out_tasks(const SlidePanel& panel, uint64_t generation,
                           qel_core::executor::ReplyRef<uint8_t> presence_done);

// The finishing calls; nothing unless `generation` is the current one.
void finish_slide_in(const SlidePanel& panel, uint64_t generation);
void finish_slide_out(const SlidePanel& panel, uint64_t generation);

// A timing animation of an animated value to `to`; answers its completion.
qel_core::executor::ReplyRef<uint8_t> animate_timing(r::ReactiveHandle value, float to, float millis, float curve);

// Whether the ambient environment asks for reduced motion.
bool reduce_motion();

}  // namespace qel_base::popup
