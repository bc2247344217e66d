// The text a text view shows, as mounting stores it.
//
// The params and the laid-out lines are the engine's immutable shared
// records (`SetTextLayout`); the view keeps references, never copies. A
// selectable text also carries the view's selection record, which the
// selection code drives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <utility>

#include "os/draw/effect.h"
#include "os/text/rendering_params.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/view_update.h"
#include "qel_core/text/text_system.h"

namespace qel_platform_windows::view {

// The selection inside one text view: `active` while the view shows a
// selection that the user is making or has made; the range is in UTF-16
// units of the text.
struct SelectionRecord {
  bool active = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  // The pointer's selection gesture: pressed at `press_point` (view-local
  // DIPs), selecting from the anchor by characters (0), words (1) or
  // paragraphs (2); dragging once it moved past its threshold; pressable
  // when the press began on content with press handlers.
  bool pressed = false;
  float press_x = 0, press_y = 0;
  std::uint32_t anchor_start = 0, anchor_end = 0;
  std::uint8_t granularity = 0;
  bool dragging = false;
  bool pressable = false;
};

// A blurred shadow of the text (the view's, or a span's own over its
// runs), kept as an effect over the recorded glyphs, for the device
// generation, scale and text rendering parameters it was made with.
struct TextShadowCache {
  qel_core::text::RunShadow shadow;
  os::Ref<os::draw::Effect> effect;
  std::uint64_t generation = 0;
  float scale = 0;
  std::optional<os::text::RenderingParams> params;
};

struct TextContent {
  qel_core::text::SharedTextParams params;
  qel_core::text::SharedLaidOutText layout;
  // The content box the lines were laid out for, in the parent's
  // coordinates (logical pixels).
  qel_core::records::RectF box;
  std::optional<SelectionRecord> selection;
  // The text shadow and the selection colour.
  qel_core::records::TextPaint paint;
  // One per blurred shadow drawn: the view's first, then the spans' own.
  std::vector<TextShadowCache> shadow_cache;

  bool selectable() const { return params && params->selectable; }
};

}  // namespace qel_platform_windows::view
