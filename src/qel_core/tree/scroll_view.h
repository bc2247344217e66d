// The scroll view record: the side record of scroll and list elements that
// holds where the platform reports the content scrolled to, the zoom scale
// and the settings that switch scroll anchoring off. Hit testing and the
// scroll anchor search read it on the engine thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/list/window.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/tokens/theme_provider.h"

namespace qel_util::json {
class JsonValue;
}  // namespace qel_util::json
namespace qel_util {
using json::JsonValue;
}  // namespace qel_util

namespace qel_core::components::inline flow {
struct ElementBuilder;
}  // namespace qel_core::components::flow

namespace qel_core::components::inline instances {
struct ComponentTypeRecord;
}  // namespace qel_core::components::instances

namespace qel_core::tree {

// What a maker of a built-in scroll bar is given: the component type (a bar
// given as a type), the application's context (a bar of its own maker), the
// library's theme, and the view the bar serves with its axis; then the
// app-wide scroll-bar theme, boxed (none when the application set none);
// then the view's own scroll-bar theme: its `scrollbar` prop as the script
// gave it (a JSON object), or a boxed theme a native caller gives the view,
// which comes before the prop. The core's own views give no box.
struct BarArgs {
  std::shared_ptr<const components::ComponentTypeRecord> component_type;
  std::shared_ptr<void> context;
  tokens::ThemeProviderHook theme_provider;
  std::uint32_t view = 0;  // the view's NodeId
  bool horizontal = false;
  reactive::ValueRef shared_theme;
  std::shared_ptr<const qel_util::JsonValue> scrollbar_prop;
  reactive::ValueRef own_theme;
};

// Makes a bar: nothing, or a builder whose root should be a component.
using ScrollbarMaker = std::optional<components::ElementBuilder> (*)(const BarArgs&);

// Which built-in scroll bar a view asks for: the library's default bar, none,
// a bar of a component type, or one that the application's maker makes.
// The default bar may come with the view's own theme object (`theme`, the
// `scrollbar` prop's JSON value), which the library's maker reads.
struct ScrollbarChoice {
  enum class Kind : std::uint8_t { Default = 0, Off = 1, Component = 2, Custom = 3 };
  Kind kind = Kind::Default;
  std::shared_ptr<const components::ComponentTypeRecord> component;
  ScrollbarMaker maker = nullptr;
  std::shared_ptr<void> context;
  std::shared_ptr<const qel_util::JsonValue> theme;
};

// The bar a view has: the bar element's NodeId and the choice it was made
// from.
struct BuiltinBar {
  std::uint32_t id = 0;
  ScrollbarChoice made_from;
};

// A scroll the core asked for: `state` 1 while the UI thread has not
// confirmed it, with its sequence and offset.
struct ProgrammaticScroll {
  std::uint32_t state = 0;
  std::uint32_t sequence = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const ProgrammaticScroll&, const ProgrammaticScroll&) = default;
};

struct ScrollViewRecord {
  bool horizontal = false;
  // top, right, bottom, left
  std::array<float, 4> content_insets{0, 0, 0, 0};
  // The scroll position the platform last reported, valid once reported.
  float reported_x = 0;
  float reported_y = 0;
  bool position_valid = false;
  float zoom_scale = 1;
  // `scrollable`: 0 the view does not scroll.
  std::uint8_t scroll_enabled = 1;
  // Either switch set: the view keeps no anchor when content above it
  // changes size.
  bool anchoring_off = false;
  bool maintain_position_off = false;
  // The lists that use this scroll view as their parent viewport, the
  // sticky records of its plain sticky children, and the script id whose
  // records come after all others.
  std::vector<std::uint32_t> nested_lists;
  std::vector<list::StickyRecord> sticky_records;
  std::optional<std::int32_t> front_sticky;
  // The complete sticky list last sent to the UI thread.
  std::vector<list::StickyRecord> sent_sticky;
  // The built-in scroll bar: the choice of the `scrollbar` prop, the bar
  // made for it (none: no bar), and the room the bar keeps from the view's
  // edges (top, right, bottom, left; each at least 0).
  ScrollbarChoice bar_choice;
  std::optional<BuiltinBar> bar;
  std::array<float, 4> bar_insets{0, 0, 0, 0};
  // A scroll the core decided for the view in this frame, for the scroll
  // requests after the settle cycles (`state::adjust_scroll`):
  // its kind (tree::kMoveToTarget, kAdjustAndAnimate,
  // kAdjustOnly, kNoPendingScroll), the adjustment along the axis and the
  // target offset before the adjustment.
  std::uint8_t pending_kind = 0xFF;
  float pending_adjust = 0;
  float pending_target = 0;
  // Listed among the scroll views the cull pass visits.
  bool cull_registered = false;
  // Where the element's content updates were queued: the position in the
  // view updates of the frame with that serial.
  bool queued_mark = false;
  std::uint64_t queued_serial = 0;
  std::uint64_t queued_position = 0;
  // The programmatic scrolls the UI thread has not confirmed yet: the
  // sequence counter and the steps, relative or absolute (animated or
  // not), in order.
  struct ScrollStep {
    std::uint32_t sequence = 0;
    bool absolute = false;
    bool animated = false;
    float value = 0;
    friend bool operator==(const ScrollStep&, const ScrollStep&) = default;
  };
  std::uint32_t scroll_sequence = 0;
  // The scroll the node request dispatch last forwarded, until the UI
  // thread confirms it.
  ProgrammaticScroll programmatic;
  std::vector<ScrollStep> scroll_steps;
  // How far the last scroll report moved the view on its own (the platform
  // or the user, not a scroll the core asked for): the new offset less the
  // one before; (0, 0) after a report that confirmed a programmatic scroll.
  float last_delta_x = 0;
  float last_delta_y = 0;
  // The content size last sent to the view (width, height); NaN until one
  // was sent.
  std::array<float, 2> sent_content_size{std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::quiet_NaN()};
  // The offset the core last decided for the view (sent as an unanimated
  // ScrollTo); forgotten when the view is made again.
  bool sent_offset_set = false;
  float sent_x = 0;
  float sent_y = 0;
  // Where that offset's ScrollTo stands in the view update queue: valid
  // while the queue has not been handed over since (same stamp).
  bool offset_change_valid = false;
  std::uint64_t offset_change_stamp = 0;
  std::uint64_t offset_change_index = 0;
  // Counts the steps (ScrollStep) of a right-to-left horizontal scroll
  // view's offset since its view was made.
  std::uint32_t scroll_generation = 0;
};

struct ElementNode;

// The current scroll position of a scroll view (x, y): what the platform
// last reported, (0, 0) before it reported one. Hit testing adds it to a
// point in the view's box before dividing by the zoom scale.
std::pair<float, float> reported_offset(const ScrollViewRecord& record);

// Records a programmatic scroll step under the next sequence number: a
// relative step is appended; an animated absolute step replaces a last
// animated absolute one; an absolute jump drops the steps before it.
void record_scroll_step(ScrollViewRecord& record, bool absolute, bool animated, float value);
// The offset `base` with the unconfirmed steps applied in order: an
// absolute step sets it, a relative one adds to it.
float project_scroll_steps(float base, const std::vector<ScrollViewRecord::ScrollStep>& steps);

}  // namespace qel_core::tree
