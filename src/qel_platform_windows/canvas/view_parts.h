// The records a canvas view keeps for drawing and damage: the damage
// answer, the walk's saved states and operation rectangles, the damage
// index with its slot sets, the per-canvas text layouts and the cached
// pictures. They live in the view's `view::CanvasState`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/draw/image.h"
#include "os/ref.h"
#include "os/text/layout.h"

namespace qel_platform_windows::canvas {

// Where a change repaints: nothing, the rectangle (canvas pixels), or the
// whole canvas.
inline constexpr std::uint32_t kDamageNothing = 0;
inline constexpr std::uint32_t kDamageRect = 1;
inline constexpr std::uint32_t kDamageWhole = 2;
struct CanvasDamage {
  std::uint32_t kind = kDamageNothing;
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const CanvasDamage&, const CanvasDamage&) = default;
};

struct OpRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const OpRect&, const OpRect&) = default;
};

// What the damage walk keeps of the drawing state (saved whole by Save).
struct DamageState {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  float line_width = 1;
  float miter_limit = 10;
  float shadow_blur = 0;
  float shadow_x = 0, shadow_y = 0;
  float font_size = 10;
  std::uint8_t text_align = 0;
  std::uint8_t line_cap = 0;
  std::uint8_t line_join = 0;
  bool shadow_visible = false;
  bool source_over = true;
  bool fill_invisible = false;
  bool stroke_invisible = false;
  bool alpha_zero = false;
  bool transform_changed = false;
  bool line_width_changed = false;
  bool dash_offset_changed = false;
  bool alpha_changed = false;
  bool fill_style_changed = false;
  bool stroke_style_changed = false;
};

// A set of slots, 128 to a block of four words: slot s is bit s % 32 of
// word (s / 32) % 4 of block s / 128.
struct SlotSet {
  std::vector<std::array<std::uint32_t, 4>> blocks;
  void add(std::uint32_t slot);
  void add_all(const SlotSet& other);
  bool contains(std::uint32_t slot) const;
  bool intersects(const SlotSet& other) const;
  bool empty() const;
  void clear() { blocks.clear(); }
  // The highest slot in the set; none when empty.
  std::optional<std::uint32_t> highest() const;
};

struct DamageGroup {
  SlotSet slots;
  std::uint32_t op = 0;
};

struct CanvasDamageIndex {
  std::vector<DamageGroup> groups;
  SlotSet used;
};

// A canvas text's layout key: the text and the font it is drawn in.
struct TextKey {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::string> family;
  std::uint32_t size_bits = 0;
  std::uint16_t weight = 400;
  bool italic = false;
  std::uint8_t variant = 0;
  friend bool operator==(const TextKey& a, const TextKey& b);
};
struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const;
};
struct TextEntry {
  os::Ref<os::text::TextLayout> layout;
  double width = 0;     // including trailing white space
  double baseline = 0;  // of the first line, from the layout's top
  double height = 0;    // of the first line
};
// At most this many layouts are kept; the cache is emptied before the next
// is added (a canvas drawing a clock would otherwise keep one per string).
inline constexpr std::size_t kMaxCanvasTextLayouts = 256;
struct CanvasTextCache {
  std::unordered_map<TextKey, TextEntry, TextKeyHash> entries;
  std::optional<std::u16string> default_family;
};

// A cached picture: present once recorded, with the command list or
// nothing (a failed recording, or nothing to hold).
struct CanvasPicture {
  bool present = false;
  os::Ref<os::draw::Image> image;
  void drop() {
    present = false;
    image = nullptr;
  }
};

}  // namespace qel_platform_windows::canvas
