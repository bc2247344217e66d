// What class resolution keeps on each element node: its effective compiled
// classes, its class record (own classes, part classes, group membership),
// the side results of its last restyle, the states its classes are matched
// against and the bookkeeping of sibling positions, groups and the `ch`
// unit. A node whose classes were never set holds only the defaults (no
// record, no extras), so plain nodes cost a few bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/css/color.h"
#include "qel_core/element/style.h"
#include "qel_core/style/style_value.h"
#include "qel_core/style/utility/apply.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_util/rc.h"

namespace qel_core::tree::classes {

using style::utility::CompiledClasses;
using style::utility::CompiledClassesRef;
using style::utility::StyleExtras;

// Numbered element parts: the header of a screen and the content of a list.
inline constexpr std::uint8_t kHeaderPart = 11;
inline constexpr std::uint8_t kContentPart = 12;

// State-style slots: active, hover, focus, disabled, selected, checked,
// indeterminate, expanded, pressed, focus-within, focus-visible.
inline constexpr std::uint8_t kStateStyleSlots = 11;
// The slot number that stands for the header part's inline style.
inline constexpr std::uint8_t kHeaderStyleSlot = 11;

// A shared list of inline style entries, as a style prop carries it.
using SharedEntries = std::shared_ptr<const style::StyleEntries>;

// The class record of one node, made on first use by the class props.
struct NodeClasses {
  // The state-style props, none when unset, and the record built from the
  // set ones (none when every slot is clear), merged under `own` to give the
  // node's effective classes.
  std::array<SharedEntries, kStateStyleSlots> state_styles;
  CompiledClassesRef state_classes;
  // The element style a component gave the node, and its compiled rules,
  // laid over `own` before the state styles.
  std::shared_ptr<const element::ElementStyle> element_style;
  CompiledClassesRef style_classes;
  // (part id, inline entries), at most one per part id.
  std::vector<std::pair<std::uint8_t, SharedEntries>> part_styles;
  // (part id, compiled classes), at most one per part id.
  std::vector<std::pair<std::uint8_t, CompiledClassesRef>> part_classes;
  // (class text, part id).
  std::vector<std::pair<std::string, std::uint8_t>> part_texts;
  // The node's class string and class list as last given, and the record
  // compiled from them together (class_input).
  std::string class_text;
  std::vector<std::shared_ptr<const std::string>> class_list;
  CompiledClassesRef own;
  // Utility classes the core adds after the class string (the root's
  // theme foreground), compiled with it.
  std::vector<std::string> extra_classes;
  // The group of which the node is a part, and bit 0x1 of that group's
  // state as last seen.
  std::optional<std::string> group_name;
  std::uint8_t group_active = 0;
};

// What a node's classes compile from: the class string alone, or the string
// followed, for each class list entry and then each extra class in order, by
// one space and the entry.
std::string class_input(const NodeClasses& classes);

// State-byte bits.
inline constexpr std::uint8_t kTracksChildPositions = 0x1;
inline constexpr std::uint8_t kChildrenChanged = 0x2;
inline constexpr std::uint8_t kForwardsPosition = 0x4;
inline constexpr std::uint8_t kSpacingToRefresh = 0x8;

// Direction settings.
inline constexpr std::uint8_t kLeftToRight = 0;
inline constexpr std::uint8_t kRightToLeft = 1;
inline constexpr std::uint8_t kInheritDirection = 2;

// An optional packed colour in five bytes that need no alignment, so that
// two of them sit after the byte fields below (a std::optional takes eight
// bytes, aligned to four). Read it with `get`; it is assigned from an
// optional, and none holds zero bytes, so equal values compare equal.
class CompactColor {
 public:
  CompactColor() = default;
  CompactColor(const std::optional<css::PackedColor>& color) { *this = color; }
  CompactColor& operator=(const std::optional<css::PackedColor>& color) {
    const css::PackedColor word = color.value_or(0);
    std::memcpy(bytes_.data(), &word, sizeof word);
    present_ = color.has_value();
    return *this;
  }
  std::optional<css::PackedColor> get() const {
    if (!present_) return std::nullopt;
    css::PackedColor word;
    std::memcpy(&word, bytes_.data(), sizeof word);
    return word;
  }
  friend bool operator==(const CompactColor&, const CompactColor&) = default;

 private:
  std::array<std::uint8_t, sizeof(css::PackedColor)> bytes_{};
  bool present_ = false;
};
static_assert(alignof(CompactColor) == 1 && sizeof(CompactColor) == 5);

// The fields are ordered so that no padding falls between them: every
// element holds one.
// Class resolution's `ch` and group bookkeeping of a node. Only nodes whose
// classes use `ch`, group nodes and the ancestors of group-dependent nodes
// set any of it, so the element keeps it in its side record
// (`ElementNode::class_marks`), read as these defaults while there is none.
struct ClassMarks {
  // The class context's text epoch at the node's last restyle that
  // measured (see `ch_fresh`).
  std::uint32_t ch_text_epoch = 0;
  // The zero-digit width of the last per-node restyle of a `ch` node.
  float ch_width = 8.0f;
  // Group-dependent nodes below this one.
  std::uint32_t dependent_count = 0;
  // The state word a group node last showed its members.
  std::uint16_t published_group_state = 0;
  // Set while the node's classes use `ch`.
  std::uint8_t ch_mark = 0;
  // Set while the node is on the class context's `ch` list (one entry a
  // node, however often it is restyled).
  std::uint8_t ch_listed = 0;
  // Restyled (and so measured) since the frame update last checked it (its
  // epoch is `ch_text_epoch`).
  std::uint8_t ch_fresh = 0;
};

struct NodeStyle {
  // The effective classes: the class string's record from the cache.
  CompiledClassesRef classes;
  std::unique_ptr<NodeClasses> record;
  // The side results of the last restyle; none while they are the default.
  std::shared_ptr<const StyleExtras> extras;
  // Active, hover and focus as interaction tracking keeps them, disabled and
  // the other states mirrored from props.
  std::uint16_t state_flags = 0;
  // States set through the node's state prop.
  std::uint16_t interaction_flags = 0;
  std::uint8_t hover = 0;
  std::uint8_t spacing_opt_out = 0;
  // The recorded sibling-position set; 0 when not recorded.
  std::uint8_t position_set = 0;
  std::uint8_t state_byte = 0;
  std::uint8_t spacing_applied = 0;
  std::uint8_t direction_setting = kInheritDirection;
  std::uint8_t resolved_direction = kLeftToRight;
  // Set while the node's classes are on the frame update's restyle list.
  bool restyle_queued : 1 = false;
  // Set while the node is on the class context's colour-recheck list.
  bool color_recheck_queued : 1 = false;
  // Set while the node's style uses env() insets and the inset host lists
  // it among their users.
  std::uint8_t env_user = 0;
  // The current colour the node hands its children: its own colour when it
  // sets one, else the one it inherited.
  CompactColor current_color;
  // The inherited current colour as the last restyle saw it.
  CompactColor color_snapshot;
};
static_assert(sizeof(NodeStyle) <= 56, "every element holds one");

}  // namespace qel_core::tree::classes
