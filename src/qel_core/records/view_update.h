// ViewUpdate: one change of the UI thread's view tree, made by the core.
//
// The core appends view updates to its pending list while it applies node
// commands and updates the frame; each engine turn the whole list travels to
// the UI thread as one SurfaceEvent, whose records the UI thread applies in
// list order (first to its animation graph, then to the views). The record is
// the core's, and the UI side reads it, so it lives in the core.
//
// Code switches on the tag; the numbers never leave the process. Tags 0, 1
// and 14 are all the image update (two forms and a third value read the same
// way). The UI side has also called this record a mount item, a view
// operation and a mount op.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/input/gesture.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_util/out_of_line.h"

namespace qel_core::style {
struct SharedStyle;
}
namespace qel_core::text {
struct TextParams;
class LaidOutText;
}
namespace qel_core::animation {
struct AnimationOp;
}
namespace qel_core::messages {
struct KeyCapture;
}
namespace qel_core::paint {
struct DisplayList;
}
namespace qel_core::tree {
struct BoundShader;
struct InputProps;
struct ElementRecord;
struct LayerSettings;
struct HeaderOptions;
struct BarRecord;
}
namespace qel_util::json {
class JsonValue;
}  // namespace qel_util::json
namespace qel_util {
using json::JsonValue;
}

namespace qel_core::records {

enum class ViewUpdateTag : std::uint32_t {
  SetImage = 0,
  SetImageSecondForm = 1,
  SetTraversalOrder = 2,
  CreateView = 3,
  SetInputFlags = 4,
  Reserved5 = 5,  // no effect on the views
  InsertView = 6,
  RemoveView = 7,
  ReleaseView = 8,
  SetFrame = 9,
  HitRect = 10,
  SetTransform = 11,       // the boxed visual (paint-props) record
  SetTextLayout = 12,
  SetEventMask = 13,       // the 128-bit listener set
  SetImageSource = 14,     // read as the image update
  SetScrollSettings = 15,
  SetContentSize = 16,
  ScrollBy = 17,
  SetSurfaceFlag = 18,
  SetSystemSettingsWatch = 19,
  SetFocusContext = 20,
  SetStickyList = 21,
  SetScrollDetails = 22,
  SetScrollFlag = 23,
  SetCanvas = 24,
  SetShader = 25,
  AnimationGraph26 = 26,   // read by the animation graph only
  CaptureChildren = 27,
  SetLayerExtra = 28,
  RefreshShader = 29,
  SetAnimationBindings = 30,
  SetGesture = 31,
  SetPaint = 32,
  SetAccessibility = 33,
  Transaction = 34,        // opens or closes a group; carries the layout animation
  AnimationGraph35 = 35,   // read by the animation graph only
  SetInputProps = 36,
  SetInputValue = 37,
  SetTextInputState = 38,
  SetSharedTransition = 39,
  SetMediaSource = 40,
  SetLayerSettings = 41,
  SetNativeComponent = 42,
  SetNativePropNames = 43,
  SetNativeProps = 44,
  Command = 45,            // a forwarded view command with its target
  SetSemantics = 46,
  ScrollStep = 47,
  SetBarRecord = 48,
  SetPressSettings = 49,
  MountView = 50,          // CreateView, InsertView, SetPaint and SetFrame of a new plain view at once
};

inline constexpr std::uint32_t to_word(ViewUpdateTag tag) { return static_cast<std::uint32_t>(tag); }

constexpr bool is_image_update(ViewUpdateTag tag) {
  return tag == ViewUpdateTag::SetImage || tag == ViewUpdateTag::SetImageSecondForm ||
         tag == ViewUpdateTag::SetImageSource;
}

// The platform view kind that CreateView fixes for a view (not the core's
// element kind).
enum class ViewKind : std::uint8_t {
  Plain = 0,
  Text = 1,
  Image = 2,
  Scroll = 3,
  Input = 4,
  Navigator = 5,
  NavigatorPage = 6,
  NavigationStack = 7,
  NavigationScreen = 8,
  Modal = 9,
  Canvas = 10,
  WebView = 11,
  NativeComponent = 12,
  Video = 13,
  HeaderItem = 14,
  InputAccessory = 15,
};

// Views that never take part in layout animations.
constexpr bool exempt_from_layout_animation(ViewKind kind) {
  auto k = static_cast<std::uint8_t>(kind);
  return (k >= 5 && k <= 9) || kind == ViewKind::HeaderItem || kind == ViewKind::InputAccessory;
}

using records::RectF;

// The layout animation of a group of updates.
enum class LayoutProperty : std::uint8_t { Opacity = 0, Scale = 1 };

struct SpringCurve {
  float stiffness = 170;
  float damping = 26;
  float mass = 1;
  std::optional<float> velocity;
  std::optional<float> frame_rate;  // present only when positive and finite
  friend bool operator==(const SpringCurve&, const SpringCurve&) = default;
};

struct FittedSpringCurve {
  float damping_ratio = 0;
  friend bool operator==(const FittedSpringCurve&, const FittedSpringCurve&) = default;
};

struct BezierCurve {
  float x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  friend bool operator==(const BezierCurve&, const BezierCurve&) = default;
};

enum class SimpleCurve : std::uint8_t { Linear, EaseIn, EaseOut, EaseInEaseOut, Keyboard };

// Declaration order: Linear, EaseIn, EaseOut, EaseInEaseOut, Spring,
// FittedSpring, Keyboard, Bezier; the payload-free ones share SimpleCurve.
using TransitionCurve = std::variant<SimpleCurve, SpringCurve, FittedSpringCurve, BezierCurve>;

struct LayoutTransition {
  TransitionCurve curve = SimpleCurve::EaseInEaseOut;
  LayoutProperty property = LayoutProperty::Opacity;
  float duration_ms = 0;
  float delay_ms = 0;
  friend bool operator==(const LayoutTransition&, const LayoutTransition&) = default;
};

struct LayoutAnimation {
  std::optional<LayoutTransition> create;  // views that appear
  std::optional<LayoutTransition> update;  // views whose layout changes
  std::optional<LayoutTransition> remove;  // views that go away ("delete")
  friend bool operator==(const LayoutAnimation&, const LayoutAnimation&) = default;
};

struct SetTraversalOrder {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetTraversalOrder;
  std::vector<records::NodeId> nodes;
};

struct CreateView {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::CreateView;
  records::NodeId node = 0;
  ViewKind kind = ViewKind::Plain;
};

// The interaction states the script wants reported for the node (bit 0
// pressed, bit 1 hovered; focus is always reported).
struct SetInputFlags {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetInputFlags;
  records::NodeId node = 0;
  std::uint16_t flags = 0;
};

// The child's view goes under the parent's view, just before the view of
// the sibling `anchor` when one is named, else at the end.
struct InsertView {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::InsertView;
  std::optional<records::NodeId> anchor;
  records::NodeId parent = 0;
  records::NodeId child = 0;
};

struct RemoveView {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::RemoveView;
  records::NodeId node = 0;
};

struct ReleaseView {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::ReleaseView;
  records::NodeId node = 0;
};

struct SetFrame {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetFrame;
  RectF frame;
  records::NodeId node = 0;
};

struct HitRect {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::HitRect;
  records::NodeId node = 0;
  std::optional<RectF> rect;
};

// Bit k of the set is event kind k: kinds 0-63 in `low`, 64-127 in `high`.
struct SetEventMask {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetEventMask;
  records::NodeId node = 0;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

inline constexpr std::uint32_t kNoTransaction = 0xFFFF'FFFF;

// A Transaction with an animation opens an animated group, which the next
// Transaction closes; the UI thread applies the updates inside the group
// under that animation (`update` for frame changes, `create` and `remove`
// for views that appear and go).
// The animation is shared (and rare): a transaction record stays one
// pointer wide, as every view update is as large as its largest kind.
struct Transaction {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::Transaction;
  std::uint32_t id = kNoTransaction;
  std::shared_ptr<const LayoutAnimation> animation;
};

// How a view's paint or transform changes animate. `curve` 2 is the cubic
// Bézier in `bezier`; 0 and 1 are springs with `spring` (stiffness,
// damping, mass or the fitted form). Bit k of `properties` selects the
// property group k (bit 0: paint, bit 1: transform).
struct TransitionSpec {
  std::uint32_t curve = 2;
  std::array<float, 4> bezier{0.25f, 0.1f, 0.25f, 1.0f};
  std::array<float, 3> spring{0, 0, 1};
  std::uint8_t properties = 0xFF;
  float duration_ms = 0;
  float delay_ms = 0;
  friend bool operator==(const TransitionSpec&, const TransitionSpec&) = default;
};

// The unit of a length on one axis: `value` in points (0), as a fraction
// of the length it refers to (2), or, for any odd unit, in multiples of 16
// points (the root font size).
inline constexpr std::uint32_t kUnitPoints = 0;
inline constexpr std::uint32_t kUnitFraction = 2;
inline float unit_length(std::uint32_t unit, float value, float length) {
  if (unit == kUnitFraction) return value * length;
  if ((unit & 1) != 0) return value * 16.0f;
  return value;
}

// One axis of a transform origin.
struct OriginAxis {
  std::uint32_t unit = kUnitFraction;
  float value = 0.5f;
  friend bool operator==(const OriginAxis&, const OriginAxis&) = default;
};

// A view's transform, applied about its origin. `steps` are one-axis steps
// in application order; `kind` takes the numbers of
// qel_core::style::StepKind (0 translate x ... 12 translate y as a
// fraction of the height). `width` and `height` are the laid-out box the
// fractions refer to.
struct NodeTransform {
  struct Step {
    std::uint8_t kind = 0;
    float value = 0;
    friend bool operator==(const Step&, const Step&) = default;
  };
  std::vector<Step> steps;
  OriginAxis origin_x;
  OriginAxis origin_y;
  float origin_z = 0;
  std::optional<TransitionSpec> transition;
  std::uint8_t animated_property = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const NodeTransform&, const NodeTransform&) = default;
};

// The way an element lays out its children, for the UI side to tell which
// axis a wheel over it belongs to. `tag` 0 is a laid-out element, 2 none.
// `a` is the flex direction in this record's own order (0 row, 1 row
// reverse, 2 column, 3 column reverse), 4 for an element that is no flex
// container; `b` the grid's auto flow (0 row, 1 row dense, 2 column,
// 3 column dense), 255 for an element that is no grid. `p`, `q` and `r`
// are further axis hints that no style sets yet (0).
struct LayoutAxis {
  std::uint8_t tag = 2;
  std::uint32_t p = 0;
  std::uint32_t q = 0;
  std::uint32_t r = 0;
  std::uint8_t a = 4;
  std::uint8_t b = 255;
  friend bool operator==(const LayoutAxis&, const LayoutAxis&) = default;
};

// A motion that loops on a view until its cycles are done: `kind` 0 spin
// (a turn a cycle), 1 ping (grows and fades out), 2 pulse (fades to half
// and back), 3 bounce (jumps a quarter of its height); the cycle's length
// and the delay before the first in ms; the number of cycles (none: it
// never ends) and the cycle's easing as a cubic Bezier (x1, y1, x2, y2).
struct MotionPreset {
  std::uint8_t kind = 0;
  float duration_ms = 1000;
  float delay_ms = 0;
  std::optional<std::uint32_t> repeat;
  std::array<float, 4> curve{0, 0, 1, 1};
  friend bool operator==(const MotionPreset&, const MotionPreset&) = default;
};

// A view's paint description. Colours are 0xRRGGBBAA, straight alpha; sides
// in the order top, right, bottom, left; corners top-left, top-right,
// bottom-right, bottom-left. The all-default record (`NodePaint{}`) is what
// a new view starts with. Box shadows, background images, filters and the
// clip path are the computed style's shared block `decorations` (none when
// the element has none of them).
struct NodePaint {
  std::uint32_t background_color = 0;
  std::array<float, 4> border_widths{0, 0, 0, 0};
  std::array<std::uint32_t, 4> border_colors{0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu};
  std::uint8_t border_style = 0;  // 0 solid, 1 dashed, 2 dotted
  std::uint8_t border_curve = 0;
  std::array<float, 4> radii{0, 0, 0, 0};
  float outline_width = 0;
  std::uint32_t outline_color = 0x000000FFu;
  float outline_offset = 0;
  std::uint8_t outline_style = 0;
  float opacity = 1.0f;
  OriginAxis origin_x;
  OriginAxis origin_y;
  std::optional<TransitionSpec> transition;
  std::optional<MotionPreset> motion;
  bool clip = false;    // children are clipped to the padding box
  bool hidden = false;  // visibility hidden: nothing drawn, not hit
  bool backface_hidden = false;  // not drawn while turned away from the viewer
  std::uint8_t cursor = 0;
  std::uint8_t pointer_events = 0;
  std::uint8_t mix_blend_mode = 0;
  // Nonzero: the element shows the system backdrop through its box.
  std::uint8_t backdrop_material = 0;
  std::shared_ptr<const style::SharedStyle> decorations;
  // The overlay's preceding element, when the element is an overlay.
  std::optional<records::NodeId> preceding_element;
  // The view a wheel over the element scrolls in its stead: a text
  // input's built-in bar names its input (none: the element's own path).
  std::optional<records::NodeId> scroll_target;
  std::shared_ptr<const std::string> accessibility_label;
  // The keys the element keeps from the window's own key handling
  // (`captureKeys`); none: it keeps none.
  std::shared_ptr<const messages::KeyCapture> capture_keys;
  LayoutAxis layout_axis;
  friend bool operator==(const NodePaint&, const NodePaint&) = default;
};

struct SetTransform {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetTransform;
  records::NodeId node = 0;
  std::shared_ptr<const NodeTransform> transform;
};

// How a text view paints around its glyphs: its text shadow (colour
// 0xRRGGBBAA, offset, blur radius) and its selection highlight colour.
struct TextShadow {
  std::uint32_t color = 0;
  float x = 0;
  float y = 0;
  float blur = 0;
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};
struct TextPaint {
  std::optional<TextShadow> shadow;
  std::optional<std::uint32_t> selection_color;
  friend bool operator==(const TextPaint&, const TextPaint&) = default;
};

// The text of a text view: its params, its lines laid out for `box` (the
// content box in the text view's own coordinates, points), and its paint,
// a shared record that only text with a shadow or its own selection colour
// has (none: the default paint).
struct SetTextLayout {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetTextLayout;
  records::NodeId node = 0;
  std::shared_ptr<const text::TextParams> params;
  std::shared_ptr<const text::LaidOutText> layout;
  RectF box;
  std::shared_ptr<const TextPaint> paint;
};

struct SetPaint {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetPaint;
  records::NodeId node = 0;
  std::shared_ptr<const NodePaint> paint;
};

// A new plain view, made, appended to its parent's view, painted and
// framed at once: the same as CreateView {node, Plain}, InsertView {no
// anchor, parent, node}, SetPaint {node, paint} and SetFrame {frame, node}
// applied one after the other. Only the hand-over to the UI thread makes
// it (records/view_update_fusion.h), from those four records of one list;
// the engine's own passes never see it. A view of another kind, or one
// placed before an anchor, keeps the four: the record has no room for a
// kind or an anchor within the update's size.
struct MountView {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::MountView;
  std::shared_ptr<const NodePaint> paint;
  RectF frame;
  records::NodeId node = 0;
  records::NodeId parent = 0;
};

// --- Scroll views ---------------------------------------------------------

// A scroll view's axis and indicator: with `indicator_wanted` the built-in
// indicator shows unless `custom_bar` replaces it; `mirrored` marks a
// horizontal view whose content runs right to left. `offset_value` is the
// animated value that follows the offset on the view's axis, `pull_value`
// the one that follows how far a vertical view's content is pulled past
// its start; the window's animation graph keeps both.
struct SetScrollSettings {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetScrollSettings;
  records::NodeId node = 0;
  std::uint8_t horizontal = 0;
  std::uint8_t indicator_wanted = 0;
  std::uint8_t custom_bar = 0;
  std::uint8_t mirrored = 0;
  std::optional<std::uint32_t> offset_value;
  std::optional<std::uint32_t> pull_value;
};

// The size of a scroll view's content (unzoomed).
struct SetContentSize {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetContentSize;
  records::NodeId node = 0;
  float width = 0;
  float height = 0;
};

// Content was inserted before the visible part: the offset moves by
// (dx, dy) so that what is shown stays in place.
struct ScrollBy {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::ScrollBy;
  records::NodeId node = 0;
  float dx = 0;
  float dy = 0;
};

// The core moved a right-to-left horizontal scroll view's offset by
// (dx, dy). The unanimated ScrollTo queued before it already moves the view
// (a mirrored view counts its offset from its right edge), so the step
// shifts nothing: it only marks, in the queue, where the view moved.
struct ScrollStep {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::ScrollStep;
  records::NodeId node = 0;
  float dx = 0;
  float dy = 0;
};

// A screen's bar (tree::BarRecord): its header items with their modes and
// collapsed state, and its bar settings; sent when the screen is first laid
// out, when its header's height changes and when a header item collapses
// or comes back.
struct SetBarRecord {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetBarRecord;
  records::NodeId node = 0;
  std::shared_ptr<const tree::BarRecord> bar;
};

// A scroll view's settings. Insets are top, left, bottom, right.
struct ScrollConfig {
  std::vector<float> snap_offsets;
  std::optional<float> refresh_offset;  // none: the standard 56
  std::array<float, 4> insets{0, 0, 0, 0};
  float snap_interval = 0;
  float deceleration_rate = 0;
  float wheel_line_height = 0;
  float min_zoom = 1;
  float max_zoom = 1;
  std::uint8_t enabled = 1;       // 0: scrolling is off; a gesture in progress stops
  std::uint8_t zoom_enabled = 0;
  std::uint8_t center_content = 0;
  std::uint8_t paging = 0;
  // 1: the element is a list (lists and scroll views share one view kind).
  std::uint8_t list = 0;
  // 1: a notched wheel scrolls in the smooth scroll-by animation.
  std::uint8_t smooth_wheel = 0;
  friend bool operator==(const ScrollConfig&, const ScrollConfig&) = default;
};

struct SetScrollDetails {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetScrollDetails;
  records::NodeId node = 0;
  std::shared_ptr<const ScrollConfig> config;
};

// A sticky header of a scroll view: the header's node and the two limits
// of its sticky range; `key` identifies the entry for the scroll code.
struct StickyEntry {
  std::uint32_t key = 0;
  records::NodeId header = 0;
  float start = 0;
  float end = 0;
  // The header's start inset is animated: the animated value that moves
  // its sticking point.
  bool animated = false;
  std::uint32_t animated_value = 0;
  friend bool operator==(const StickyEntry&, const StickyEntry&) = default;
};

// The scroll view's sticky headers; an empty slot keeps its place.
struct SetStickyList {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetStickyList;
  records::NodeId node = 0;
  std::vector<std::optional<StickyEntry>> entries;
};

// Pull to refresh: whether the scroll view is refreshing.
struct SetScrollFlag {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetScrollFlag;
  records::NodeId node = 0;
  std::uint8_t refreshing = 0;
};

// --- The surface -------------------------------------------------------------

// A byte of the surface's settings; every window of the surface repaints.
struct SetSurfaceFlag {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetSurfaceFlag;
  std::uint8_t flag = 0;
};

// A shader transition starts on the node: its view captures the children
// it shows now (before the frame's own updates change them), the picture
// the transition blends from; the transition lasts `seconds` +
// `nanoseconds`.
struct CaptureChildren {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::CaptureChildren;
  records::NodeId node = 0;
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// The node's view is drawn again (its shader inputs changed).
struct RefreshShader {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::RefreshShader;
  records::NodeId node = 0;
};

// --- Images and canvases ---------------------------------------------------

// One image source of an image view: the URL, an optional natural size
// (width, height), a flag byte and an optional decoder object.
struct ImageSourceSpec {
  std::shared_ptr<const std::string> url;
  // The encoded image of a `data:` or `blob:` source, read on the engine
  // thread; the URL then names nothing the loader can fetch.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::optional<std::array<float, 2>> size;
  std::uint8_t flags = 0;
  std::shared_ptr<const void> decoder;
};

// Where an image sits on one axis of its box: `value` in `unit` (see
// `unit_length`, a fraction referring to the free space, the box less the
// drawn image), from the left (top) edge or, with `from_end`, from the
// right (bottom) one.
struct ImagePositionAxis {
  std::uint32_t unit = kUnitFraction;
  float value = 0.5f;
  std::uint8_t from_end = 0;
  friend bool operator==(const ImagePositionAxis&, const ImagePositionAxis&) = default;
};

// How an image view shows its image.
struct ImageDisplay {
  std::uint32_t fit = 0;
  std::array<ImagePositionAxis, 2> position{};  // x, y; centred by default
  std::optional<std::uint32_t> tint;  // 0xRRGGBBAA
  float blur = 0;
  float fade_ms = 0;
  friend bool operator==(const ImageDisplay&, const ImageDisplay&) = default;
};

// The image update: an image view's source, the placeholder or second
// source shown while it loads, and its display settings.
struct ImageUpdate {
  std::optional<ImageSourceSpec> source;
  std::optional<ImageSourceSpec> second;
  std::uint8_t flags = 0;
  ImageDisplay display;
};
// The image record is shared: it is several times larger than most view
// updates, and every view update is as large as its largest kind.
struct SetImageSource {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetImageSource;
  records::NodeId node = 0;
  std::shared_ptr<const ImageUpdate> image;
};

// A canvas's painted display list, made by the canvas code; mounting reads
// the sources of its image operations, the canvas drawing its operations
// and slots.
class CanvasDisplayList {
 public:
  virtual ~CanvasDisplayList() = default;
  // The source text of each image operation in operation order, repeats
  // included.
  virtual std::span<const std::string> image_sources() const = 0;
  // The operations and slots to draw; none for a list that draws nothing.
  virtual const paint::DisplayList* display_list() const { return nullptr; }
};

struct SetCanvas {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetCanvas;
  records::NodeId node = 0;
  std::shared_ptr<const CanvasDisplayList> list;
};

// The node's accessibility record as a whole (records/accessibility_info.h);
// none: the element has no accessibility props.
struct AccessibilityInfo;
struct SetAccessibility {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetAccessibility;
  records::NodeId node = 0;
  std::shared_ptr<const AccessibilityInfo> info;
};

// How the element takes the keyboard focus and the pointer: disabled (no
// focus, no press), `focusable` (0 no, 1 yes, 2 not given: the view's kind
// decides) and its hit slop (top, right, bottom, left DIPs).
struct SetSemantics {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetSemantics;
  records::NodeId node = 0;
  bool disabled = false;
  std::uint8_t focusable = 2;
  std::array<float, 4> hit_slop{0, 0, 0, 0};
  // 1: the text views inside select as one text; 0 no; 2 not given.
  std::uint8_t selectable = 2;
  // The element's part in its window's frame: a drag region (1; 0 is a
  // region that does not drag inside one that does; 2 not given), a caption
  // button (0 minimise, 1 maximise, 2 close; 0xFF none) and a resize
  // handle (0 to 7: top, bottom, left, right, top-left, top-right,
  // bottom-left, bottom-right; 0xFF none).
  std::uint8_t window_drag = 2;
  std::uint8_t window_control = 0xFF;
  std::uint8_t window_resize = 0xFF;
  // The element's place in the keyboard focus order: its children left
  // out of it; the node it comes right after (none: its place among its
  // siblings); how its children are ordered (2 document order, odd x then
  // y, even y then x).
  bool focus_excluded = false;
  std::uint8_t focus_axis = 2;
  // A text that continues the paragraph of the text before it
  // (tree/paragraph_continuation.h): selecting and copying join the two.
  // Kept before the optional, in the room its alignment leaves, so that the
  // record stays within the update's size.
  bool continues = false;
  std::optional<records::NodeId> focus_after;
};

// --- Text inputs and commands ------------------------------------------------

// The value the script gave a text input, with the revision of the field's
// value it was made from.
struct SetInputValue {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetInputValue;
  records::NodeId node = 0;
  std::string value;
  std::uint32_t revision = 0;
};

// Where a text input's text goes inside its view: its frame less its
// borders and paddings (x, y from the frame's top-left corner).
struct SetTextInputState {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetTextInputState;
  records::NodeId node = 0;
  RectF content_box;
};

// A view command with its arguments; `code` is the `messages::ViewCommandKind`.
// A scroll (`ScrollTo`) carries its offset, a web view's `Load` its URL as
// the text; other commands whose payload the core does not read carry the
// script's payload record as it stood, shared (`Boxed`, its type given by
// the code).
struct ViewCommand {
  struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };
  // `ScrollTo` (code 14): the content offset to scroll to.
  struct ScrollTo {
    float x = 0;
    float y = 0;
    std::uint8_t animated = 0;
    friend bool operator==(const ScrollTo&, const ScrollTo&) = default;
  };
  std::uint8_t code = 0;
  using Boxed = std::shared_ptr<const void>;
  std::variant<std::monostate, Range, std::string, ScrollTo, Boxed> args;
};

// --- Animation ------------------------------------------------------------

// One animated property of a view bound to a value of the window's
// animation graph. `kind` names the property (0 opacity, 1 background
// colour, 2 border colour, 3 text colour; 4 and up belong to transforms,
// canvas slots and native props); `slot` and `key` select within the kind.
struct AnimationBinding {
  std::uint8_t kind = 0;
  std::uint8_t slot = 0;
  std::uint16_t key = 0;
  std::uint32_t value = 0;
  friend bool operator==(const AnimationBinding&, const AnimationBinding&) = default;
};

// The view's animated bindings, replacing those it had; an empty list
// unbinds it.
struct SetAnimationBindings {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetAnimationBindings;
  records::NodeId node = 0;
  std::vector<AnimationBinding> bindings;
};

// One operation of the script's animation graph, for the window's graph on
// the UI thread; applied there in list order with the other updates.
struct AnimationGraphOp {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::AnimationGraph35;
  std::shared_ptr<const animation::AnimationOp> op;
};

// The focus-dependent context record the UI thread's key handling reads:
// the focus context flag it was published for (1 while the focused element
// asks for the context, 0 otherwise) and the shared content that the
// record's owner keeps with it (none when it keeps nothing). Shared and
// never changed once sent.
struct FocusContext {
  std::uint8_t flag = 0;
  std::shared_ptr<const void> content;
};

struct SetFocusContext {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetFocusContext;
  std::shared_ptr<const FocusContext> context;
};

// --- Gestures, shaders, inputs, media, layers and native components -------

// One gesture binding of a view: whether it is on and the gesture's
// animated value.
struct GestureBinding {
  std::uint8_t enabled = 0;
  std::uint32_t id = 0;
  friend bool operator==(const GestureBinding&, const GestureBinding&) = default;
};

// The view's gestures: the two pan bindings (x, then y), off while the
// element reports no pans, then its pinch and rotation bindings.
struct SetGesture {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetGesture;
  records::NodeId node = 0;
  std::array<GestureBinding, 2> pan{};
  GestureBinding pinch;
  GestureBinding rotation;
};

// How the element takes presses and pans: its long-press delay (none: the
// platform's default), its pan configuration (none: the element configured
// no pan of its own), the window edge a pan must start at (0 left, 1 right,
// 2 top, 3 bottom, other values anywhere) and two bytes the pan passes on
// unchanged. Sent when one of them changes and when the view is made.
struct SetPressSettings {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetPressSettings;
  records::NodeId node = 0;
  std::optional<float> long_press_delay;
  std::optional<input::DirectionRecord> pan;
  std::uint8_t pan_edge = 255;
  std::array<std::uint8_t, 2> pan_extra{0, 0};
};

// The shader a shader view draws, shared and never changed once made; none
// clears it.
struct SetShader {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetShader;
  records::NodeId node = 0;
  std::shared_ptr<const tree::BoundShader> shader;
};

// A text input's settings with its resolved text style, a copy made for
// the UI thread.
struct SetInputProps {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetInputProps;
  records::NodeId node = 0;
  std::shared_ptr<const tree::InputProps> props;
};

// A web view's (kind 0) or video's (kind 1) source record, a copy made for
// the UI thread.
struct SetMediaSource {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetMediaSource;
  records::NodeId node = 0;
  std::uint8_t kind = 0;
  std::shared_ptr<const tree::ElementRecord> record;
};

// How a modal's layer is presented (its sheet settings), sent before the
// modal's view is attached.
struct SetLayerSettings {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetLayerSettings;
  records::NodeId node = 0;
  std::shared_ptr<const tree::LayerSettings> settings;
};

// A screen's header options, sent when the screen is mounted and after
// each change of them; shared, so that the record stays two words.
struct SetSharedTransition {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetSharedTransition;
  records::NodeId node = 0;
  std::shared_ptr<const tree::HeaderOptions> options;
};

// The name of the component a native component view shows: sent when the
// name arrives on an element that has its view, and again with each view
// made for a named element, before the props it is then sent.
struct SetNativeComponent {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetNativeComponent;
  records::NodeId node = 0;
  std::shared_ptr<const std::string> name;
};

// A native component's table of prop names, which animated props refer to
// by index.
struct SetNativePropNames {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetNativePropNames;
  records::NodeId node = 0;
  std::vector<std::shared_ptr<const std::string>> names;
};

// A changed prop of a native component: its value, or none when the prop
// was removed.
struct NativePropChange {
  std::shared_ptr<const std::string> name;
  std::shared_ptr<const qel_util::JsonValue> value;
};

struct SetNativeProps {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::SetNativeProps;
  records::NodeId node = 0;
  std::vector<NativePropChange> props;
};

// A view command forwarded to the UI thread with its target.
struct Command {
  static constexpr ViewUpdateTag kTag = ViewUpdateTag::Command;
  records::NodeId node = 0;
  ViewCommand command;
};

// The three kinds larger than 40 bytes (a text layout 72, a command 56, an
// input value 48) are kept in blocks of their own, so that an update is 48
// bytes instead of 80: a frame of a large page carries tens of thousands of
// them, mostly views made, placed, framed and painted. `get_if` reads them
// as if they were inline.
struct ViewUpdate {
  using Payload = std::variant<SetTraversalOrder, CreateView, SetInputFlags, InsertView, RemoveView, ReleaseView,
                               SetFrame, HitRect, SetTransform, qel_util::OutOfLine<SetTextLayout>, SetEventMask,
                               SetImageSource, SetScrollSettings, SetContentSize, ScrollBy, SetStickyList,
                               SetScrollDetails, SetScrollFlag, SetSurfaceFlag, CaptureChildren, RefreshShader, SetCanvas, SetPaint,
                               SetAccessibility, Transaction, qel_util::OutOfLine<SetInputValue>,
                               qel_util::OutOfLine<Command>, SetAnimationBindings, AnimationGraphOp, SetFocusContext,
                               SetGesture, SetShader, SetInputProps, SetMediaSource, SetLayerSettings,
                               SetNativeComponent, SetNativePropNames, SetNativeProps, SetSharedTransition, SetTextInputState, SetSemantics,
                               ScrollStep, SetBarRecord, qel_util::OutOfLine<SetPressSettings>, MountView>;
  Payload payload;

  template <class T>
    requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, ViewUpdate>)
  ViewUpdate(T&& p) : payload(std::forward<T>(p)) {}

  // A load from a table by the payload's index (below): a page's start
  // hands over lists of hundreds of thousands of records that several
  // passes read by tag.
  ViewUpdateTag tag() const;

  template <class T>
  const T* get_if() const {
    return qel_util::held_if<T>(payload);
  }
  template <class T>
  T* get_if() {
    return qel_util::held_if<T>(payload);
  }
};

namespace view_update_tags {
// The tag of each kind, by its index in the payload.
template <class P>
struct Unwrapped {
  using type = P;
};
template <class P>
struct Unwrapped<qel_util::OutOfLine<P>> {
  using type = P;
};
template <class Variant>
struct TagTable;
template <class... Kinds>
struct TagTable<std::variant<Kinds...>> {
  static constexpr std::array<ViewUpdateTag, sizeof...(Kinds)> kTags{Unwrapped<Kinds>::type::kTag...};
};
}  // namespace view_update_tags

inline ViewUpdateTag ViewUpdate::tag() const {
  return view_update_tags::TagTable<Payload>::kTags[payload.index()];
}

// The two lookups the engine's coalescing pass reads the record through.
inline std::uint32_t view_update_tag(const ViewUpdate& update) { return to_word(update.tag()); }
// The node a keyed update is about; 0 for records without one node.
std::uint32_t view_update_node(const ViewUpdate& update);

}  // namespace qel_core::records
