// The core's text system interface: what the frame pipeline and the layout
// of text leaves ask of the platform's text code.
//
// The core describes the paragraph of every text element as `TextParams`
// (text, styled runs, inline placeholders, paragraph settings). The platform
// turns a `TextParams` into a `TextLayout` (its prepared text, owned by the
// engine thread, made once and measured at many widths), measures it, and
// lays it out at one width into `LaidOutText`: the lines with their boxes and
// the places of the placeholders. `LaidOutText` and `TextParams` cross to the
// UI thread inside `SetTextLayout` as `std::shared_ptr<const T>` and are
// never changed after they are shared.
//
// The core holds the engine thread's implementation in
// `CoreState.text_system` (`std::shared_ptr<TextSystem>`). Text positions are
// counts of UTF-16 code units throughout; sizes are points.
//
// Only the standard library and the core's text record header are included,
// so that the UI side and the platform text code include this freely.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/text/text_runs.h"

namespace qel_core::text {

// The paragraph of one text element as the text system reads it: the
// core's styled text (the UTF-8 text; its runs, whose positions are UTF-16;
// the base style; the inline objects, one placeholder per U+FFFC that a box
// stands for, spacers included; the paragraph settings: alignment, writing
// and base direction, locale, line limit, text overflow, no-wrap) and the
// NodeId of the attachment of each attachment placeholder, in text order.
// Built by the core's text block rebuild; immutable once shared
// (`SharedTextParams`).
struct TextParams {
  StyledText styled;
  std::vector<std::uint32_t> attachment_ids;
  bool selectable = false;

  bool has_attachments() const { return !attachment_ids.empty(); }
};
using SharedTextParams = std::shared_ptr<const TextParams>;

inline constexpr char kEmptyRunGone[] = "the thread's empty text record is asked for while the thread ends";

// The calling thread's empty paragraph (no text, no runs, every style
// unset, so that it inherits everything): made on the thread's first call
// and shared by every text block that has not been built yet; each caller
// takes its own reference. Once the thread has begun to release it, a call
// fails instead of making another.
std::expected<SharedTextParams, std::string_view> empty_run_slot();

// Whether two params lay out and paint the same: every field, floats
// exactly.
bool same_params(const TextParams& a, const TextParams& b);

// The vertical alignment of placeholders, sorted by position: mode 0
// baseline, 1 top, 2 bottom, 3 middle; the baseline of a placeholder is
// measured from its top.
struct PlaceholderAlign {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> modes;
  std::vector<std::pair<std::uint32_t, float>> baselines;
  friend bool operator==(const PlaceholderAlign&, const PlaceholderAlign&) = default;
};

// What a layout build is given besides the params.
struct BuildOptions {
  PlaceholderAlign placeholder_align;
  bool indent = false;
  float indent_width = 0;
};

struct TextSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};

// Width modes of a measurement: bit 0 set means the width is a constraint;
// without it the text is measured unconstrained.
inline constexpr std::uint32_t kUnconstrained = 0;
inline constexpr std::uint32_t kAtWidth = 1;

// One visible line of laid-out text. Source positions, end exclusive and
// without the line's break characters; the baseline is at top + ascent.
struct LineBox {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float ascent = 0;
  float descent = 0;
  float cap_height = 0;
  float x_height = 0;
};

// Where a placeholder ended up: bit 0 of `placed` set when it lies on a
// visible line; x and y are the box's top-left relative to the text's box.
struct PlaceholderPlace {
  std::uint32_t placed = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const PlaceholderPlace&, const PlaceholderPlace&) = default;
};

// What kind of laid-out text a record is; only `LineLayout` reports
// placeholder places that attachment placement uses.
enum class LaidOutKind : std::uint8_t { LineLayout = 0, Other = 1 };

// Laid-out text at one width: immutable, shared with the UI thread, which
// recovers the platform's full record (placed glyph runs) by its kind.
class LaidOutText {
 public:
  virtual ~LaidOutText() = default;
  virtual LaidOutKind kind() const = 0;
  virtual std::span<const LineBox> lines() const = 0;
  // Exactly one per placeholder of the params, in placeholder order.
  virtual std::span<const PlaceholderPlace> placeholder_places() const = 0;
};
using SharedLaidOutText = std::shared_ptr<const LaidOutText>;

// The platform's prepared text of one paragraph: engine-thread only, made
// once per params and measured or laid out at any number of widths.
class TextLayout {
 public:
  virtual ~TextLayout() = default;
  virtual const SharedTextParams& params() const = 0;
  // Written by the frame update before layout: while set, the min-content
  // width is estimated from the font size without shaping, and there is no
  // first baseline.
  bool estimate_only = false;
};

// The line heights that the estimate of text sizes found by laying out one
// letter, one per run style (its layout fields compared): the first 32
// are kept, a style met after them is laid out each time.
class ProbeLineHeights {
 public:
  static constexpr std::size_t kLimit = 32;
  std::optional<float> find(const TextRunStyle& style) const;
  void remember(const TextRunStyle& style, float height);
  // Forgets every kept height (the fonts changed).
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<TextRunStyle, float>> entries_;
};

// The platform text system of one thread (fonts, caches, the recently used
// layouts). Every call happens on the thread that owns it.
class TextSystem {
 public:
  virtual ~TextSystem() = default;
  // Kept across frames for the text-size estimate (frame/text_block.h).
  ProbeLineHeights probe_line_heights;
  // Prepares the paragraph; never fails (text whose layout cannot be made
  // measures as empty).
  virtual std::unique_ptr<TextLayout> build_layout(const SharedTextParams& params,
                                                   const BuildOptions& options) = 0;
  // The size of the text at `width` (mode kAtWidth) or unconstrained
  // (kUnconstrained): the widest visible line rounded up, and the sum of the
  // visible lines' heights.
  virtual TextSize measure_text(TextLayout& layout, std::uint32_t width_mode, float width) = 0;
  // The visible lines at `width`; with `remember` the layout stays cached
  // for reuse at other widths.
  virtual SharedLaidOutText layout_lines(TextLayout& layout, float width, bool remember) = 0;
  // The widest unbreakable piece of the text.
  virtual float min_content_width(TextLayout& layout) = 0;
  // The baseline of the first line at the content width, from the text's
  // top; none for text without lines.
  virtual std::optional<float> first_baseline(TextLayout& layout, float width) = 0;
  // The advance width of "0" in the style.
  virtual float zero_width(const TextRunStyle& style) = 0;
};
using SharedTextSystem = std::shared_ptr<TextSystem>;

}  // namespace qel_core::text
