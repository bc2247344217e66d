// PropKind: the kind byte of a PropValue, one prop's value.
//
// A PropValue is a one-byte kind (0 to 147) followed by the kind's payload.
// The kind number is the prop's identity: setting a prop again replaces the
// entry of the same kind (for named kinds and grouped kinds, the same name or
// sub-kind). The script's prop decoder writes PropValues into the SetNativeProp
// node command, component code writes them into element prop lists, and the
// core applies them, so one numbering serves the whole system and lives in
// the core. The numbering also runs through the kinds that no script prop
// name produces (written by other bindings and by the core itself).
//
// Enumerator names follow the script prop name where there is one; a comment
// gives the prop name where the enumerator could be read two ways. Grouped
// kinds carry a sub-kind in their payload. The PropValue payloads come with
// the prop code.
//
// These kinds were once called native props; the name NativeProp is not used.
// The 78 view commands carried by OpRecord tags 0 to 77 are a different set
// (op_record::ViewCommandKind).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/messages/menus.h"
#include "qel_core/input/keystroke.h"
#include "qel_util/json.h"

namespace qel_core::messages {

enum class PropKind : std::uint8_t {
  Component = 0,  // `component`
  ComponentSlot = 1,
  ComponentRender = 2,
  NativeComponentProp = 3,  // a name and a JSON value, or none
  NativeAnimatedProp = 4,  // a name and an animated value
  ComponentProp = 5,  // a typed value for a compiled component
  Source = 6,  // shader source
  ShaderProgram = 7,
  GpuRenderer = 8,
  FollowHandle = 9,
  FollowTarget = 10,
  SharedElement = 11,
  SharedBounds = 12,
  SharedTransition = 13,
  Uniforms = 14,
  Paused = 15,
  Progress = 16,
  MaxSampleOffset = 17,
  RenderScale = 18,
  TransitionValue = 19,  // `value` on shader transitions
  Duration = 20,
  Fallback = 21,
  TransitionShader = 22,
  ImageSource = 23,  // `src` on images
  Horizontal = 24,
  ScrollGroup = 25,  // `bounces`, `contentInset`, `zoomScale` ... by sub-kind
  Scrollbar = 26,
  Refreshing = 27,
  Count = 28,
  EstimatedItemSize = 29,
  Slot = 30,
  NumColumns = 31,
  Splice = 32,
  ListRows = 33,  // row data from the script's list module
  Inverted = 34,
  MaintainVisibleContentPosition = 35,
  Alignment = 36,
  StickyHeaderIndices = 37,
  StickyHeaderOffset = 38,  // a number
  StickyHeaderOffsetAnimated = 39,  // an animated value
  Viewport = 40,
  ContentStyle = 41,
  ContentClass = 42,
  ViewabilityConfig = 43,
  LoadMoreThreshold = 44,
  LoadMoreAtStartThreshold = 45,
  CellIndex = 46,
  ScrollValue = 47,
  PullValue = 48,
  Pan = 49,
  InputValue = 50,  // `value` on text inputs
  DefaultValue = 51,
  Placeholder = 52,  // on text inputs
  InputWordA = 53,
  Masked = 54,
  KeyboardType = 55,
  KeyboardAppearance = 56,
  ReturnKeyType = 57,
  AutoCapitalize = 58,
  AutoCorrect = 59,
  Multiline = 60,
  MaxLength = 61,
  Readonly = 62,
  SubmitBehavior = 63,
  PasteBehavior = 64,
  PasteMaxSize = 65,
  AutoFocus = 66,  // on text inputs
  SelectTextOnFocus = 67,
  Caret = 68,
  InputAccessoryViewId = 69,
  NativeId = 70,
  InputWordB = 71,
  InputWordC = 72,
  TextContentType = 73,  // `autoComplete` and `textContentType`
  SelectedRange = 74,
  KeyboardDismissMode = 75,
  InteractionFlagE = 76,
  HitSlop = 77,
  InteractionText = 78,
  PanActivation = 79,
  NodeFlag = 80,
  InteractionFlagA = 81,
  InteractionFlagB = 82,
  InteractionFlagC = 83,
  ActiveStyle = 84,
  HoverStyle = 85,
  FocusStyle = 86,
  DisabledStyle = 87,
  SelectedStyle = 88,
  CheckedStyle = 89,
  IndeterminateStyle = 90,
  ExpandedStyle = 91,
  PressedStyle = 92,
  FocusWithinStyle = 93,
  FocusVisibleStyle = 94,
  StateWord = 95,
  ViewInputA = 96,  // a class-resolution input
  ViewInputB = 97,  // a class-resolution input
  HeaderStyle = 98,  // the header part's style
  HeaderClass = 99,
  HeaderClassValue = 100,  // the header part's class value
  LayoutDirectionRtl = 101,
  Appearance = 102,
  Keymap = 103,
  BoxRectA = 104,
  BoxRectB = 105,
  Class = 106,
  ClassList = 107,
  TailwindTheme = 108,
  UiTheme = 109,
  SnapToWindowMargin = 110,
  ImageGroup = 111,  // `placeholder`, `blurRadius`, `fadeDuration`, `svgCurrentColor` by sub-kind
  DelayLongPress = 112,
  Ripple = 113,
  Elevation = 114,
  BackdropMaterial = 115,
  ScrollEdgeElement = 116,
  Backdrop = 117,
  WindowsBackdrop = 118,  // `windows.backdrop`
  ParentCorners = 119,
  OwnBox = 120,
  AccessibilityGroup = 121,  // `accessible`, `accessibilityLabel`, `role` ... by sub-kind
  TestId = 122,
  ExtraFlag = 123,
  CopyText = 124,
  Element = 125,
  WindowDrag = 126,
  WindowControl = 127,
  WindowResize = 128,
  Tooltip = 129,
  Focusable = 130,
  CaptureKeys = 131,
  Selectable = 132,
  SelectionMenu = 133,
  InteractionFlagD = 134,
  NodeStateFlag = 135,
  NodeSetFlag = 136,
  AllowFontScaling = 137,
  MaxFontSizeMultiplier = 138,
  AdjustsFontSizeToFit = 139,
  MinimumFontScale = 140,
  Pinch = 141,
  Rotation = 142,
  ScreenGroup = 143,  // screen header options by sub-kind
  SheetGroup = 144,  // sheet options by sub-kind
  PopoverGroup = 145,  // overlay placement options by sub-kind
  HeaderSlot = 146,
  WebViewVideoGroup = 147,  // web view and video options by sub-kind
  Lang = 148,
};

inline constexpr std::size_t kPropKindCount = 149;

inline constexpr std::uint8_t to_byte(PropKind kind) { return static_cast<std::uint8_t>(kind); }

// Kinds whose identity also includes the payload's sub-kind (its own tag;
// for ScreenGroup its leading byte).
constexpr bool has_sub_kind(PropKind kind) {
  switch (kind) {
    case PropKind::ScrollGroup:
    case PropKind::ImageGroup:
    case PropKind::AccessibilityGroup:
    case PropKind::ScreenGroup:
    case PropKind::SheetGroup:
    case PropKind::PopoverGroup:
    case PropKind::WebViewVideoGroup:
      return true;
    default:
      return false;
  }
}

// The accessibility group's sub-kind that a component element's text entry
// is set under.
inline constexpr std::uint8_t kTextEntrySubKind = 20;
// The accessibility group's sub-kind of a component element's orientation:
// a byte, 0 vertical, 1 horizontal, 2 none.
inline constexpr std::uint8_t kOrientationSubKind = 21;

// --- Records carried by SetNativeProp --------------------------------------
//
// A SetNativeProp command carries a messages::PropValue whose payload
// is one of the prop list's owning shapes. Records that no shape holds
// directly travel as the shared record (`std::shared_ptr<const void>`) of the
// type that the kind names below, so the core reads them by kind. The script's
// decoders build these records; they hold no script value.
//
// Kinds and their payloads (as written by the script's prop decoder):
//   flags (STRICT, NOTFALSE)                   bool
//   keyword and tri-state codes, u32 counts    int64_t
//   numbers                                    double
//   optional numbers                           double, or none when absent
//   owned and shared texts (none when absent)  SharedText, or none
//   10 followTarget (motion form)              TransitionSpec: how moves between targets animate
//   13 sharedTransition                        TransitionSpec (none: no transition)
//   26 scrollbar                               ScrollbarSetting
//   32 splice                                  Splice
//   35 maintainVisibleContentPosition          VisibleContentPosition
//   39, 47, 48 animated values                 AnimatedRef (none: absent)
//   41 contentStyle                            ContentStyle
//   43 viewabilityConfig                       Viewability
//   74 selectedRange                           SelectedRange
//   77 hitSlop                                 EdgeInsets
//   84 to 94, 98 state styles                  messages::StyleDeclarations (none: no declaration)
//   116 scrollEdgeElement                      ScrollEdgeElement (none: no edge element)
//   25 scroll view group                       by sub-kind: 2 the offsets (vector<float>), 9 and
//                                              10 EdgeInsets, 11 Point, 21 an optional number
//   121 accessibility group                    by sub-kind: 0 to 2 AccessibilityValue, 8
//                                              AccessibilityState, 14 AccessibilityLevel
//   129 tooltip                                NodeRef
//
// The forms that prop application reads (commands/prop_apply.cpp):
//   77 hitSlop                                 a number for all four sides, or the 16-byte
//                                              buffer of four little-endian f32 (top, right,
//                                              bottom, left)
//   39 animated sticky header offset, 141 pinch, 142 rotation
//                                              int64_t: the animated value's id in the low
//                                              32 bits, bit 32 set when the reference is valid
//   117 backdrop                               int64_t: blending byte (2: no backdrop), then
//                                              material, then state; none also means no backdrop
// The records of the other props:
//   0 to 2, 6, 11, 12, 122, 124, SSTR texts    SharedText (none: absent)
//   14 uniforms                                UniformList
//   16 progress                                double, or AnimatedRef (none: no progress)
//   19 transition value                        bool, double or SharedText (none: no value)
//   22 transitionShader                        TransitionShader (none: no transition shader)
//   23 src                                     messages::ImageSource (none: no source)
//   30 slot                                    SlotRef
//   37 stickyHeaderIndices                     std::vector<std::uint32_t>
//   49 pan                                     PanBinding
//   61 maxLength                               int64_t, or none
//   65 pasteMaxSize                            int64_t holding the u64's bits, or none
//   79 panActivation                           PanActivation (none: no activation)
//   107 classList                              TextList
//   113 ripple                                 RippleConfig (none: no ripple)
//   131 captureKeys                            KeyCapture
//   133 selectionMenu                          std::vector<messages::MenuItem>
//   111 image group                            0 and 1 ImageSource, 2 none; 3 double; 4 double
//                                              or none; 5 bool
//   121 accessibility group (further)          11 int64_t importance | hide-descendants << 8;
//                                              13 std::vector<AccessibilityAction>; 15, 17
//                                              int64_t node id or none; 16
//                                              std::vector<std::uint32_t> node ids; 20 a
//                                              component's text entry, SharedText or none
//   143 screen header group                    14, 15 std::vector<HeaderItem>; 21
//                                              StatusBarSettings; 22 int64_t OrientationMask
//   144 sheet group                            3 int64_t OrientationMask; 8
//                                              std::vector<SheetDetent>; 9, 10, 12 SheetDetent
//   145 popover group                          0 none, 1 int64_t node id, 2 Point, 3 Rect;
//                                              6, 7 int64_t codes; 8, 9 double
//   147 web view and video group               10 TextList; the others flags, texts, numbers
//   148 lang                                   SharedText (none: no language tag)

struct EdgeInsets {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct ContentStyle {
  float top = 0, right = 0, bottom = 0, left = 0, row_gap = 0, column_gap = 0;
  // The style system's align-items codes: flex-start 3, flex-end 4,
  // center 7, stretch 9.
  std::optional<std::uint8_t> align_items;
  friend bool operator==(const ContentStyle&, const ContentStyle&) = default;
};

struct Viewability {
  std::optional<float> view_area_coverage_threshold;
  std::optional<float> item_visible_threshold;
  friend bool operator==(const Viewability&, const Viewability&) = default;
};

struct ScrollEdgeElement {
  std::uint32_t node = 0;
  std::uint8_t edge = 1;  // 0 top, 1 bottom
  friend bool operator==(const ScrollEdgeElement&, const ScrollEdgeElement&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Splice {
  std::uint32_t start = 0, delete_count = 0, insert_count = 0;
  friend bool operator==(const Splice&, const Splice&) = default;
};

struct ScrollbarDefault {
  friend bool operator==(ScrollbarDefault, ScrollbarDefault) = default;
};
struct ScrollbarHidden {
  friend bool operator==(ScrollbarHidden, ScrollbarHidden) = default;
};
using ScrollbarSetting =
    std::variant<ScrollbarDefault, ScrollbarHidden, std::shared_ptr<const qel_util::JsonValue>>;

struct AnimatedRef {
  bool valid = false;
  std::uint32_t id = 0;
  friend bool operator==(const AnimatedRef&, const AnimatedRef&) = default;
};

struct VisibleContentPosition {
  bool animated = false;
  std::optional<float> autoscroll_to_bottom_threshold;
  // The first item index whose position is kept.
  std::int32_t min_index = 0;
  friend bool operator==(const VisibleContentPosition&, const VisibleContentPosition&) = default;
};

struct NodeRef {
  bool is_node = false;
  std::uint32_t id = 0;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

struct SelectedRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const SelectedRange&, const SelectedRange&) = default;
};

struct TransitionCurve {
  // 0 physical spring (stiffness, damping, mass), 2 linear, 3 ease in,
  // 4 ease out, 5 ease in and out, 7 spring by damping ratio (ratio),
  // 8 keyboard, 9 cubic Bezier (x1, y1, x2, y2).
  std::uint32_t code = 5;
  std::array<float, 4> params{};
  friend bool operator==(const TransitionCurve&, const TransitionCurve&) = default;
};

struct TransitionSpec {
  TransitionCurve curve;
  float duration = 0;  // ms
  float delay = 0;     // ms
  std::uint8_t property = 0;  // 0 opacity, 1 scale
  friend bool operator==(const TransitionSpec&, const TransitionSpec&) = default;
};

struct AccessibilityState {
  std::uint8_t disabled = 0;
  std::uint8_t selected = 0;
  std::uint8_t busy = 0;
  std::uint8_t has_popup = 0;
  std::uint8_t invalid = 0;
  std::uint8_t expanded = 2;    // false 0, true 1, unset 2
  std::uint8_t checked = 255;   // false 0, true 1, "mixed" 2, unset 255
  std::uint8_t pressed = 255;   // as checked
  std::uint8_t current = 255;   // true / "true" 0, "page" 1 ... "time" 5, none 255
  friend bool operator==(const AccessibilityState&, const AccessibilityState&) = default;
};

struct AccessibilityValue {
  std::optional<float> min, max, now;
  std::optional<std::shared_ptr<const std::string>> text;
};

struct AccessibilityLevel {
  bool valid = false;
  std::uint32_t level = 0;
  friend bool operator==(const AccessibilityLevel&, const AccessibilityLevel&) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct SlotRef {
  std::uint32_t code = 0;  // 0 an index, 1 "header", 2 "footer", 3 another string
  std::uint32_t index = 0;
  friend bool operator==(const SlotRef&, const SlotRef&) = default;
};

using TextList = std::vector<std::shared_ptr<const std::string>>;

struct PanBinding {
  AnimatedRef x, y;
  friend bool operator==(const PanBinding&, const PanBinding&) = default;
};

// Offsets are stored as their absolute values; 255 is no direction or edge.
struct PanActivation {
  std::optional<float> active_offset_x, active_offset_y, fail_offset_x, fail_offset_y;
  std::uint8_t direction = 255;  // left 0, right 1, up 2, down 3
  std::uint8_t edge = 255;       // left 0, right 1, top 2, bottom 3
  // The value of the component handler record the activation came with
  // (0 from the script's `panActivation`).
  std::uint32_t handler = 0;
  friend bool operator==(const PanActivation&, const PanActivation&) = default;
};

struct RippleConfig {
  std::optional<std::uint32_t> color;  // packed RGBA
  std::optional<float> radius;
  bool borderless = false;
  bool foreground = false;
  friend bool operator==(const RippleConfig&, const RippleConfig&) = default;
};

// 0 medium, 1 large, 2 a height, 3 a fraction of the available height.
struct SheetDetent {
  std::uint8_t kind = 0;
  float value = 0;
  friend bool operator==(const SheetDetent&, const SheetDetent&) = default;
};

// hidden and animated: false 0, true 1, unset 2; foreground: auto 0, light
// 1, dark 2, unset 255. A hidden code of 255 means no settings at all.
struct StatusBarSettings {
  std::uint8_t hidden = 255;
  std::uint8_t animated = 2;
  std::uint8_t foreground = 255;
  friend bool operator==(const StatusBarSettings&, const StatusBarSettings&) = default;
};

struct AccessibilityAction {
  std::shared_ptr<const std::string> name;
  std::optional<std::shared_ptr<const std::string>> label;
};

struct UniformValue {
  enum class Form : std::uint8_t { Number, Color, Animated, List };
  Form form = Form::Number;
  float number = 0;
  std::uint32_t color = 0;     // packed RGBA
  std::uint32_t animated = 0;  // the animated value's id
  std::vector<UniformValue> list;
  friend bool operator==(const UniformValue&, const UniformValue&) = default;
};

struct UniformBinding {
  std::shared_ptr<const std::string> name;
  UniformValue value;
};
using UniformList = std::vector<UniformBinding>;

struct TransitionShader {
  std::shared_ptr<const std::string> source;
  UniformList uniforms;
  std::optional<float> duration;
};

// 0 none, 1 all, 2 the listed keystrokes, 3 keys that produce text.
struct KeyCapture {
  std::uint8_t code = 0;
  std::shared_ptr<const std::vector<input::Keystroke>> keys;
};

// A screen header bar item. The content is a system item (`system_item`),
// a symbol, a label, or a symbol with a title; `label` is an extra label
// kept beside a system item or a symbol.
struct HeaderItem {
  enum class Content : std::uint8_t { SystemItem = 0, Symbol = 1, Label = 2, SymbolWithTitle = 3 };
  std::optional<std::vector<messages::MenuItem>> menu;
  Content content = Content::Label;
  std::uint8_t system_item = 0;  // add 0, done 1 ... cancel 9
  std::shared_ptr<const std::string> symbol;  // the symbol, or the label of a label item
  std::shared_ptr<const std::string> title;
  std::shared_ptr<const std::string> key;
  std::shared_ptr<const std::string> label;
  std::uint32_t press_callback = 0;  // 0: no press callback
  bool disabled = false;
  bool shares_background = true;
};

}  // namespace qel_core::messages
