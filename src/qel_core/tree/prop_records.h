// The side records of the element kinds whose props the prop router stores:
// images, text inputs, shaders and screens (with modals and header items),
// the scroll settings of scroll views, the node requests that some props
// queue for the platform, and the records shaders are drawn from. Each
// record is made with its element and freed with it. Engine thread, except
// the bound shader, which the UI thread reads and nobody changes once made.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/records/node_id.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/paint/uniform_block.h"
#include "qel_core/text/text_runs.h"

namespace qel_core::text {
struct TextParams;
}  // namespace qel_core::text

namespace qel_core::tree {

// --- Images ---------------------------------------------------------------

// An image element's settings. A source or placeholder is a prop value whose
// payload is none or the shared image source record, a `data:` text
// already decoded into its bytes.
struct ImageRecord {
  messages::PropValue source;
  messages::PropValue placeholder;
  // The size the layout leaf was last given from the source, if any.
  std::optional<std::pair<float, float>> leaf_size;
  float blur_radius = 0;
  // The fade duration as the prop carries it: set flag and milliseconds.
  bool fade_set = false;
  float fade_ms = 0;
  std::uint8_t svg_current_color = 0;
};

// --- Text inputs ------------------------------------------------------------

struct InputRecord {
  std::string text;
  // The change count the input last reported with its text.
  std::int32_t reported_count = 0;
  // The clipboard sequence number up to which the input has seen the
  // clipboard's items; none until it marks one.
  std::optional<std::uint64_t> clipboard_mark;
  // Set once `value` or `defaultValue` was applied: later `defaultValue`
  // props are ignored.
  bool controlled = false;
  std::string placeholder;
  std::optional<std::uint32_t> word_a, word_b, word_c, max_length;
  std::optional<std::uint64_t> paste_max_size;
  std::uint8_t masked = 0;
  std::uint8_t keyboard_type = 0;
  std::uint8_t keyboard_appearance = 0;
  std::uint8_t return_key_type = 0;
  std::uint8_t auto_capitalize = 1;
  std::uint8_t auto_correct = 1;
  std::uint8_t multiline = 0;
  std::uint8_t editable = 1;
  std::uint8_t submit_behavior = 0;
  std::uint8_t paste_behavior = 0;
  std::uint8_t auto_focus = 0;
  std::uint8_t select_text_on_focus = 0;
  std::uint8_t caret_hidden = 0;
  std::uint8_t content_type = 0;
  std::string accessory_view_id;
  // The language tag of the field's text (`lang`), empty when none: the
  // text services break and check the text by it.
  std::string lang;
  // The content box last sent (x, y, width, height inside the input's
  // frame: the frame less its borders and paddings); none before the first.
  std::optional<std::array<float, 4>> content_box;
  // The input's own scroll-bar look (the `scrollbar` prop), none unset.
  std::shared_ptr<const void> scrollbar;
  // Scroll reporting: `bar_mode` 1 (a multi-line input) asks for a
  // built-in bar, which follows the input's scroll, and makes the input a
  // candidate for reporting its scroll while a scroll watch targets it
  // (`report_scroll`); whether a built-in bar is shown, with the bar
  // element's NodeId and the `scrollbar` record it was made from; the last
  // reported metrics (offset x and y, content width and height, viewport
  // width and height) once known.
  std::uint8_t bar_mode = 0;
  bool builtin_bar = false;
  records::NodeId bar_id = 0;
  std::shared_ptr<const void> bar_made_from;
  bool report_scroll = false;
  bool scroll_metrics_known = false;
  std::array<float, 6> scroll_metrics{};
  // The value the UI side reported is none (no text), not the empty text.
  bool text_absent = false;
  // The reported value changed while the input was not mounted: its text
  // block waits (`text_pending`), and the input is listed once in the
  // core's `text_input_queue` (`text_queued`).
  bool text_pending = false;
  bool text_queued = false;
  // The input's text block was last built from its placeholder.
  bool placeholder_shown = false;
  // The content size last reported to `onContentSizeChange`; none before
  // the first report.
  std::optional<std::array<float, 2>> content_size;
  // While the placeholder shows, the input reports the size of an empty
  // text: kept with the runs of the block it was measured beside and the
  // width it was measured for.
  std::shared_ptr<const text::TextParams> empty_size_runs;
  float empty_size_width = 0;
  std::array<float, 2> empty_size{0, 0};
};

// What the UI thread is sent of a text input (`SetInputProps`): a copy of
// its record, the input accessory its accessory id names (when one is
// attached), its resolved and scaled text style with the paragraph's
// alignment (auto 0, start 1, center 2, end 3, justify 4; `align_fixed`
// for left and right), and the two scroll-bar bytes: whether the field
// shows its own bar, and the bar mode the field reports for.
struct InputProps {
  InputRecord record;
  bool accessory_found = false;
  records::NodeId accessory = 0;
  text::TextRunStyle text_style;
  std::uint8_t align = 0;
  bool align_fixed = false;
  std::uint8_t native_bar = 0;
  std::uint8_t bar = 0;
  // The caret's, the selection's and the placeholder's colours (packed
  // RGBA), none where the style gives none (the text colour for the caret,
  // the system's selection, the text colour at half opacity for the
  // placeholder); and the text's direction (1 right to left).
  std::optional<std::uint32_t> caret_color;
  std::optional<std::uint32_t> selection_color;
  std::optional<std::uint32_t> placeholder_color;
  std::uint8_t direction = 0;
};

// --- Scroll views -----------------------------------------------------------

// The scroll props of a scroll or list element, as stored (clamped where the
// prop says so).
struct ScrollSettings {
  std::uint8_t paging_enabled = 0;
  float snap_to_interval = 0;
  std::vector<float> snap_to_offsets;
  std::uint8_t snap_to_alignment = 0;
  float deceleration_rate = 0;
  std::uint8_t bounces = 1;
  std::uint8_t scrolls_to_top = 1;
  std::uint8_t smooth_wheel = 0;
  float wheel_line_height = 0;
  std::array<float, 4> content_inset{};
  std::array<float, 4> scrollbar_inset{};
  std::uint8_t keyboard_should_persist_taps = 0;
  float scroll_event_throttle = 0;
  std::uint8_t disable_interval_momentum = 0;
  float minimum_zoom_scale = 1;
  float maximum_zoom_scale = 1;
  std::uint8_t bounces_zoom = 1;
  std::uint8_t zoomable = 0;
  std::uint8_t center_content = 0;
  bool refresh_indicator_set = false;
  float refresh_indicator = 0;
  std::uint8_t refreshing = 0;
  std::uint8_t keyboard_dismiss_mode = 0;
  // The scroll bar's look, none for the default.
  std::shared_ptr<const void> scrollbar;
  // The animated values that follow the offset and the pull distance.
  messages::AnimatedRef scroll_value;
  messages::AnimatedRef pull_value;
};

// --- Node requests ----------------------------------------------------------

// What a prop asks the platform to do to an element's view, queued in
// command order for the frame update's request dispatch.
inline constexpr std::uint32_t kRequestScrollTo = 14;   // values: x, y
inline constexpr std::uint32_t kRequestZoomTo = 32;     // values[0]: the scale
inline constexpr std::uint32_t kRequestScrollToEnd = 34; // animated
inline constexpr std::uint32_t kRequestSelection = 44;  // words: start, end
struct NodeRequest {
  records::NodeId node = 0;
  std::uint32_t kind = 0;
  std::array<float, 2> values{};
  std::array<std::uint32_t, 2> words{};
  // Whether the change is animated; the props queue it off.
  std::uint8_t animated = 0;
  friend bool operator==(const NodeRequest&, const NodeRequest&) = default;
};

// --- Shaders ----------------------------------------------------------------

// A GPU program: compiled from its source, or the built-in program that
// transitions draw when the script gives none. `continuous` programs redraw
// every frame; a mode of 3 and above is drawn each frame as well.
struct ShaderProgram {
  messages::SharedText source;
  bool built_in = false;
  bool continuous = false;
  std::uint8_t mode = 0;
  // Bit 1: the program samples what is painted below it (the backdrop).
  std::uint8_t flags = 0;
  // The compiled program's `struct Uniforms`; none when it declares none.
  paint::SharedShaderLayout layout;
};
using SharedProgram = std::shared_ptr<const ShaderProgram>;

// What the platform draws a shader element from; never changed once made.
struct BoundShader {
  SharedProgram program;
  messages::UniformList uniforms;
  // The animated values the uniforms read.
  std::vector<std::uint32_t> referenced;
  // The uniforms packed into the program's `struct Uniforms`.
  paint::UniformBlock block;
  std::uint64_t generation = 0;
  std::uint8_t paused = 0;
  float render_scale = 1;
  float sample_offset = 0;
  std::uint8_t sub_kind = 0;
};
using SharedBoundShader = std::shared_ptr<const BoundShader>;

// A shader transition's value: none, a text, a number's bits or a byte.
struct ShaderValue {
  static constexpr std::uint8_t kNone = 0xFF, kText = 0, kWord = 1, kByte = 2;
  std::uint8_t tag = kNone;
  messages::SharedText text;
  std::uint64_t word = 0;
};

struct ShaderRecord {
  messages::UniformList uniforms;
  std::optional<float> progress;
  std::optional<float> render_scale;
  std::optional<float> duration;
  ShaderValue value;
  ShaderValue shown;
  messages::SharedText source;
  SharedProgram program;
  SharedBoundShader bound;
  float max_sample_offset = 0;
  std::uint8_t paused = 0;
  std::uint8_t fallback = 0;
  // 0 shader, 1 shader effect, 2 shader transition, 3 screen effect, 4
  // screen transition.
  std::uint8_t sub_kind = 0;
};

// --- Screens, modals and header items ----------------------------------------

// A stored page transition: the bound shader (none without one) and its
// length; `nanoseconds` is all ones when no transition is stored.
struct PageTransition {
  SharedBoundShader shader;
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0xFFFFFFFF;
};

struct ScreenRecord {
  // The screen options by sub-kind (0 to 20): bytes, texts and item lists.
  std::array<std::uint8_t, 21> bytes{};
  std::array<messages::SharedText, 21> texts{};
  std::shared_ptr<const void> right_items;
  std::shared_ptr<const void> left_items;
  // Counts the options the frame update has sent; reset by every change.
  std::uint32_t options_counter = 0;
  // The sheet options of a modal, by index (0 to 12); index 7 is stored
  // negated, 8 is the detent list.
  std::array<std::uint64_t, 13> sheet{};
  std::shared_ptr<const void> detents;
  // The single detents of the sheet options, none when unset: `detent`
  // (index 9), `defaultDetent` (10) and `largestUndimmedDetent` (12).
  std::array<std::optional<messages::SheetDetent>, 3> single_detents;
  std::uint8_t modal_animation = 0;
  std::uint8_t header_slot = 0xFF;
  // The status bar setting (style byte, 0xFF none, and two bytes) and
  // whether the screen is presented, with its presentation key.
  std::array<std::uint8_t, 3> status_bar{0xFF, 0, 0};
  bool presented = false;
  std::uint64_t presentation_key = 0;
  PageTransition transition;
};

// The presentation of a modal's layer as the UI thread is sent it
// (`SetLayerSettings`): the sheet options by index (see `ScreenRecord`), the
// detent list (a `std::vector<messages::SheetDetent>`, or none), the three
// single detents, the window the layer is presented in (the window element
// that holds the modal, 1 for the main window) and the modal's animation.
struct LayerSettings {
  std::vector<std::uint64_t> sheet;
  std::shared_ptr<const void> detents;
  std::array<std::optional<messages::SheetDetent>, 3> single_detents;
  records::NodeId target_window = records::kRootNode;
  std::uint8_t modal_animation = 0;
};

// A screen's header options as the UI thread is sent them
// (`SetSharedTransition`): a copy of the screen options by sub-kind (see
// `ScreenRecord`; the texts and item lists are shared with it), the page
// transition the screen's changes are drawn with, the element its zoom
// transition starts from (the element of an earlier screen of its stack
// named as the screen's `zoomTransition` names; none without one), and its
// header items by slot (0 to 3; the last mounted one of each slot).
struct HeaderOptions {
  std::array<std::uint8_t, 21> bytes{};
  std::array<messages::SharedText, 21> texts{};
  std::shared_ptr<const void> right_items;
  std::shared_ptr<const void> left_items;
  PageTransition transition;
  std::optional<records::NodeId> source;
  std::array<std::optional<records::NodeId>, 4> header_items{};
};

}  // namespace qel_core::tree
