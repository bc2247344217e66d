// OpRecord: one node command that the script queues for the core.
//
// Every change that a script binding makes to the element tree is written as
// one OpRecord and appended to the host's pending command list; the engine's
// op batch takes the list each turn and the core's command dispatcher applies
// the commands in append order. The script side writes the record and the
// core applies it, so it lives in the core.
//
// The tag is a u32. Sixteen variants: variant n (n = 0 to 13, and 15) has tag
// 78 + n; variant 14, a view command, has no tag of its own: its tag is the
// view command's kind, 0 to 77. Tag 92 and tags above 93 never occur.
//
// ViewCommandKind: the 78 imperative requests about one element (focus it,
// scroll it, evaluate script in a web view, use the clipboard, call a host
// function, a desktop request ...). The same code travels three ways: as the
// OpRecord tag, as the kind of the core's queued request (a view command with
// its target), and inside the forwarded view update to the UI thread. Codes
// 0 to 9 are all LayoutAnimation, which stores its sub-kind in the place of
// the code; code 15 is its place in the declaration order and is never
// written. This set has also been called the node requests, the platform
// requests and, wrongly, native props: native props are the PropValue kinds.
//
// Payload records of the variants and of the view commands come with the
// code that writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/drive.h"
#include "qel_core/animation/op.h"
#include "qel_core/records/dialog_request.h"
#include "qel_core/records/file_request.h"
#include "qel_core/messages/pick_request.h"
#include "qel_core/messages/tray_request.h"
#include "qel_core/animation/reach.h"
#include "qel_core/paint/display_list.h"
#include "qel_core/records/core_call.h"
#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/service_request.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/shared_entries.h"
#include "qel_core/style/style_value.h"
#include "qel_core/tokens/tokens.h"
#include "qel_core/style/window_attributes.h"
#include "qel_core/records/view_update.h"
#include "qel_util/json.h"
#include "qel_util/out_of_line.h"

namespace qel_core::services {
struct MenuItem;
using MenuItems = std::vector<MenuItem>;
}  // namespace qel_core::services

namespace qel_core::messages {

namespace style = qel_core::style;

enum class OpTag : std::uint32_t {
  ViewCommandLast = 77,  // tags 0 to 77: a view command of that kind
  EvaluateScript = 78,
  EncodeOffscreenCanvas = 79,
  SetCanvasDisplayList = 80,
  CreateElement = 81,
  CreateText = 82,
  SetText = 83,
  SetStyle = 84,          // declarations and the precomputed style
  SetNativeProp = 85,     // one PropValue
  SetEventListening = 86,
  InsertChild = 87,
  Remeasure = 88,
  RemoveChild = 89,
  ReleaseNodeRecord = 90,  // written only by the core itself
  Animate = 91,
  CoreCall = 93,
};

inline constexpr std::uint32_t to_word(OpTag tag) { return static_cast<std::uint32_t>(tag); }

inline constexpr std::uint32_t kFirstVariantTag = 78;
inline constexpr std::uint32_t kViewCommandVariant = 14;

// The variant number of a tag (tag - 78 from 78 up, 14 for a view command),
// or none for a tag that never occurs (92, above 93).
constexpr std::optional<std::uint32_t> variant_of(std::uint32_t tag) {
  if (tag <= to_word(OpTag::ViewCommandLast)) return kViewCommandVariant;
  if (tag == 92 || tag > to_word(OpTag::CoreCall)) return std::nullopt;
  return tag - kFirstVariantTag;
}

enum class CoreCallKind : std::uint32_t {
  RunAgainstCore = 0,
  SpawnTask = 1,
  RunAgainstComponentHost = 2,
  MarkCallReady = 3,
};

enum class ViewCommandKind : std::uint8_t {
  LayoutAnimationFirst = 0,  // 0 to 9: LayoutAnimation with that sub-kind
  LayoutAnimationLast = 9,
  Focus = 10,
  Blur = 11,
  ClearSelection = 12,
  SelectAll = 13,
  ScrollTo = 14,
  LayoutAnimation = 15,  // declaration place only; never written as a code
  ExitApp = 16,
  SetAppUrl = 17,
  PushAppUrl = 18,
  Back = 19,
  Reload = 20,
  GoBack = 21,
  GoForward = 22,
  StopLoading = 23,
  InjectJavaScript = 24,
  Evaluate = 25,
  CancelEvaluate = 26,
  PostMessage = 27,
  SendInput = 28,
  Load = 29,
  Seek = 30,
  ScrollToIndex = 31,
  ZoomTo = 32,
  Reveal = 33,
  ScrollToEnd = 34,
  StatusBar = 35,
  Tokens = 36,
  TextLocale = 37,
  SetStatusBar = 38,
  Dialog = 39,
  CloseDialog = 40,
  SetJsResponder = 41,
  ClearJsResponder = 42,
  CancelPress = 43,
  SetSelection = 44,
  InsertText = 45,
  CommitComposition = 46,
  Announce = 47,
  PerfMonitor = 48,
  PerfMonitorMode = 49,
  ImageInfo = 50,
  AccessibilityFocus = 51,
  Measure = 52,
  MeasureScrollPosition = 53,
  SetClipboard = 54,
  SetClipboardItem = 55,
  ReadClipboard = 56,
  SetClipboardImage = 57,
  ReadClipboardImage = 58,
  ReadClipboardFiles = 59,
  PickImages = 60,
  PickFiles = 61,
  OpenUrl = 62,
  OpenAppSettings = 63,
  PickScreenColor = 64,
  RenderCanvas = 65,
  FileRequest = 66,
  Audio = 67,
  Notification = 68,
  Haptic = 69,
  Orientations = 70,
  Desktop = 71,  // a boxed DesktopRequest
  HostCall = 72,
  HostPost = 73,
  Native = 74,
  OpenEditMenu = 75,
  CloseEditMenu = 76,
  WebViewRequest = 77,
};

inline constexpr std::uint8_t to_byte(ViewCommandKind kind) { return static_cast<std::uint8_t>(kind); }

constexpr bool is_layout_animation(std::uint32_t code) {
  return code <= to_byte(ViewCommandKind::LayoutAnimationLast);
}

// The view command kind of a code written in a record (0 to 77), or none.
// Codes 0 to 9 read as LayoutAnimation; code 15 is never written.
constexpr std::optional<ViewCommandKind> view_command_of(std::uint32_t code) {
  if (is_layout_animation(code)) return ViewCommandKind::LayoutAnimation;
  if (code == to_byte(ViewCommandKind::LayoutAnimation) || code > to_byte(ViewCommandKind::WebViewRequest)) {
    return std::nullopt;
  }
  return static_cast<ViewCommandKind>(code);
}

// Whether the platform's views and system requests serve the kind. The web
// views and media and accessibility focus take no commands on this
// platform yet (text fields take insertText and commitComposition, and
// open and close their edit menu). Image info and the pointer responders
// are false here because the surface serves them after the batch, apart
// from the views (the platform's served_with_surface).
constexpr bool platform_serves(ViewCommandKind kind) {
  switch (kind) {
    case ViewCommandKind::Reload:
    case ViewCommandKind::GoBack:
    case ViewCommandKind::GoForward:
    case ViewCommandKind::StopLoading:
    case ViewCommandKind::InjectJavaScript:
    case ViewCommandKind::Evaluate:
    case ViewCommandKind::CancelEvaluate:
    case ViewCommandKind::PostMessage:
    case ViewCommandKind::SendInput:
    case ViewCommandKind::Load:
    case ViewCommandKind::Seek:
    case ViewCommandKind::WebViewRequest:
    case ViewCommandKind::SetJsResponder:
    case ViewCommandKind::ClearJsResponder:
    case ViewCommandKind::ImageInfo:
    case ViewCommandKind::AccessibilityFocus: return false;
    default: return true;
  }
}

// Whether the core's node request dispatch reads the kind before (or
// instead of) the platform: it turns scroll requests into the offsets it
// records and forwards, and checks web-view input and loading and image
// information against the grants.
constexpr bool core_dispatches(ViewCommandKind kind) {
  switch (kind) {
    case ViewCommandKind::ScrollTo:
    case ViewCommandKind::ScrollToIndex:
    case ViewCommandKind::ScrollToEnd:
    case ViewCommandKind::SendInput:
    case ViewCommandKind::Load:
    case ViewCommandKind::ImageInfo: return true;
    default: return false;
  }
}

// --- Payloads of the variants that the element bindings write --------------
//
// Each payload names its own tag, so a record's tag is always its payload's.
// The common variants carry only ids and small values; the record is one
// fixed-size value in a contiguous list (the text of CreateText and SetText
// is the only owned part so far).

using records::NodeId;

struct CreateElement {
  static constexpr OpTag kTag = OpTag::CreateElement;
  NodeId node = 0;
  std::uint8_t kind = 0;  // ElementKind, 0 to 22
  friend bool operator==(const CreateElement&, const CreateElement&) = default;
};

struct CreateText {
  static constexpr OpTag kTag = OpTag::CreateText;
  std::string text;
  NodeId node = 0;
  friend bool operator==(const CreateText&, const CreateText&) = default;
};

struct SetText {
  static constexpr OpTag kTag = OpTag::SetText;
  std::string text;
  NodeId node = 0;
  friend bool operator==(const SetText&, const SetText&) = default;
};

struct SetEventListening {
  static constexpr OpTag kTag = OpTag::SetEventListening;
  NodeId node = 0;
  std::uint8_t event = 0;      // EventKind
  std::uint8_t listening = 0;  // 1: the node now has a handler for the kind
  friend bool operator==(const SetEventListening&, const SetEventListening&) = default;
};

struct InsertChild {
  static constexpr OpTag kTag = OpTag::InsertChild;
  std::uint32_t anchor_present = 0;
  NodeId anchor = records::kNoNode;  // the sibling before which the child goes
  NodeId parent = 0;
  NodeId child = 0;
  friend bool operator==(const InsertChild&, const InsertChild&) = default;
};

struct Remeasure {
  static constexpr OpTag kTag = OpTag::Remeasure;
  NodeId node = 0;
  friend bool operator==(const Remeasure&, const Remeasure&) = default;
};

struct RemoveChild {
  static constexpr OpTag kTag = OpTag::RemoveChild;
  NodeId parent = 0;
  NodeId child = 0;
  friend bool operator==(const RemoveChild&, const RemoveChild&) = default;
};

struct ReleaseNodeRecord {
  static constexpr OpTag kTag = OpTag::ReleaseNodeRecord;
  NodeId node = 0;
  friend bool operator==(const ReleaseNodeRecord&, const ReleaseNodeRecord&) = default;
};

// An animated property of a style: the property's code and the animated
// value that drives it. Codes: 0 opacity, 1 backgroundColor, 2 borderColor,
// 3 color, 6 top, 7 left.
struct AnimatedStyleProperty {
  std::uint8_t property = 0;
  std::uint32_t animated_value = 0;
  friend bool operator==(const AnimatedStyleProperty&, const AnimatedStyleProperty&) = default;
};

// The animated properties of a node's inline style. Most styles have none,
// so the list is kept in a block of its own and the holder is one pointer
// (none while the list is empty), which keeps a SetStyle command within a
// small node command. It reads as the list it holds; a copy copies the
// list, and a list moved out leaves the holder empty.
class AnimatedProperties {
 public:
  using List = std::vector<AnimatedStyleProperty>;

  AnimatedProperties() = default;
  AnimatedProperties(List list)  // NOLINT(google-explicit-constructor): the holder is its list
      : list_(list.empty() ? nullptr : std::make_unique<List>(std::move(list))) {}
  AnimatedProperties(std::initializer_list<AnimatedStyleProperty> list) : AnimatedProperties(List(list)) {}
  AnimatedProperties(const AnimatedProperties& other) : AnimatedProperties(other.list()) {}
  AnimatedProperties(AnimatedProperties&&) noexcept = default;
  AnimatedProperties& operator=(const AnimatedProperties& other) {
    if (this != &other) *this = AnimatedProperties(other);
    return *this;
  }
  AnimatedProperties& operator=(AnimatedProperties&&) noexcept = default;
  ~AnimatedProperties() = default;

  const List& list() const { return list_ ? *list_ : empty_list(); }
  List::const_iterator begin() const { return list().begin(); }
  List::const_iterator end() const { return list().end(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return !list_ || list_->empty(); }
  void push_back(AnimatedStyleProperty property) {
    if (!list_) list_ = std::make_unique<List>();
    list_->push_back(property);
  }
  // The list, moved out; the holder is empty after.
  List take() && { return list_ ? std::move(*std::exchange(list_, nullptr)) : List{}; }

  friend bool operator==(const AnimatedProperties& a, const AnimatedProperties& b) { return a.list() == b.list(); }

 private:
  static const List& empty_list() {
    static const List kEmpty;
    return kEmpty;
  }
  std::unique_ptr<List> list_;
};

// A decoded style value as the state-style props (hoverStyle ...) carry it:
// the declarations in entry order and the animated properties.
struct StyleDeclarations {
  style::StyleEntries declarations;
  std::vector<AnimatedStyleProperty> animated;
  bool empty() const { return declarations.empty() && animated.empty(); }
};

// The declarations of a node's `style` prop, in the order they were made:
// the whole inline style, replacing the previous one. The core replays them
// onto the node's computed style with style::apply_entry. `animated` lists
// the properties that animated values drive, which have no declaration
// form; `precomputed` is the style record that the declarations gave when
// applied to a default style (boxed, shared so that a command stays
// copyable; none when the style had no entries).
struct SetStyle {
  static constexpr OpTag kTag = OpTag::SetStyle;
  NodeId node = 0;
  // Shared with the script side's kept decoding of an equal style object.
  style::SharedEntries declarations;
  AnimatedProperties animated;
  std::shared_ptr<const style::ComputedStyle> precomputed;
  // The precomputed style follows from the declarations and is not compared.
  friend bool operator==(const SetStyle& a, const SetStyle& b);
};

// One element prop of a node; the value's kind byte names the prop. A copy
// follows the prop value copy rules (owned data copied, shared data taking
// one more reference); equality is the props' own comparison.
struct SetNativeProp {
  static constexpr OpTag kTag = OpTag::SetNativeProp;
  NodeId node = 0;
  messages::PropValue value;

  SetNativeProp() = default;
  SetNativeProp(NodeId n, messages::PropValue v) : node(n), value(std::move(v)) {}
  SetNativeProp(const SetNativeProp& o);
  SetNativeProp& operator=(const SetNativeProp& o);
  SetNativeProp(SetNativeProp&&) = default;
  SetNativeProp& operator=(SetNativeProp&&) = default;
  friend bool operator==(const SetNativeProp& a, const SetNativeProp& b);
};

// The animation graph's operations (`animation::AnimationOp`, with its
// operands), named here as the op records they travel in.
using animation::AnimationOp;
using animation::AnimationOperands;
using animation::ArithmeticOperands;
using animation::DiffClampOperands;
using animation::InterpolateOperands;

// An animation change handed over from the script's deferred list.
struct Animate {
  static constexpr OpTag kTag = OpTag::Animate;
  AnimationOp operation;
  friend bool operator==(const Animate&, const Animate&) = default;
};

// A canvas's drawing as the canvas API records it: the stream of 32-bit
// command words, the records that the stream holds (a sizing record, kind
// 0 or 1, carries the canvas's intrinsic width and height), the image
// sources it draws and the fonts it uses. The UI side reads only the image
// sources.
struct CanvasRecord {
  static constexpr std::uint32_t kSize = 0;
  static constexpr std::uint32_t kSizeScaled = 1;
  // A record that draws into the canvas's own layer.
  static constexpr std::uint32_t kLayer = 9;
  std::uint32_t kind = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const CanvasRecord&, const CanvasRecord&) = default;
};

class CanvasDrawing final : public records::CanvasDisplayList {
 public:
  std::vector<std::uint32_t> words;
  std::vector<CanvasRecord> records;
  std::vector<std::string> images;
  std::vector<std::string> fonts;
  // The operations with the element's view paints, which the core's canvas
  // paint replaces by the element's values before the drawing is sent.
  paint::DisplayList display;

  std::span<const std::string> image_sources() const override { return images; }
  const paint::DisplayList* display_list() const override { return &display; }
  // The size of the first sizing record, when there is one.
  std::optional<std::pair<float, float>> intrinsic_size() const;
  bool has_record(std::uint32_t kind) const;
  friend bool operator==(const CanvasDrawing& a, const CanvasDrawing& b);
};

// A canvas element's new drawing; the list is the script's, handed over
// whole.
struct SetCanvasDisplayList {
  static constexpr OpTag kTag = OpTag::SetCanvasDisplayList;
  std::shared_ptr<const CanvasDrawing> list;
  NodeId node = 0;
  friend bool operator==(const SetCanvasDisplayList& a, const SetCanvasDisplayList& b);
};

// Work that must happen in command order: the script side builds it (a task
// to spawn, a queued script call to release, ...) and the core runs it when
// it applies the command. `operand` is the sub-kind's number: the promise id
// of SpawnTask (0: none), the sequence of MarkCallReady, the call id of
// RunAgainstCore and RunAgainstComponentHost (0: nobody waits). Those two
// carry their closure in `call` (it answers) and, for a host call, the host's
// node in `target`. Dropping the record unapplied drops the work unrun.
struct CoreCall {
  static constexpr OpTag kTag = OpTag::CoreCall;
  CoreCallKind kind = CoreCallKind::RunAgainstCore;
  std::uint64_t operand = 0;
  std::shared_ptr<std::move_only_function<void()>> run;
  std::shared_ptr<records::CallBody> call;
  NodeId target = 0;
  friend bool operator==(const CoreCall& a, const CoreCall& b);
};

// A script to evaluate in a web view, with its time-out; the answer goes to
// request `request` of the script.
struct EvaluateScript {
  static constexpr OpTag kTag = OpTag::EvaluateScript;
  std::string script;
  std::uint64_t timeout_seconds = 0;
  std::uint32_t timeout_nanoseconds = 0;
  NodeId node = 0;
  std::uint32_t request = 0;
  friend bool operator==(const EvaluateScript&, const EvaluateScript&) = default;
};

// What an offscreen canvas render draws: the canvas's drawing, its size in
// canvas units and the pixels per unit (none: the display's scale, at
// least 1).
struct OffscreenRender {
  std::shared_ptr<const CanvasDrawing> drawing;
  float width = 0;
  float height = 0;
  std::optional<float> scale;
};

// An offscreen canvas to render to an encoded image; the answer goes to
// request `request` of the script.
struct EncodeOffscreenCanvas {
  static constexpr OpTag kTag = OpTag::EncodeOffscreenCanvas;
  std::shared_ptr<const OffscreenRender> render;
  std::uint32_t request = 0;
  friend bool operator==(const EncodeOffscreenCanvas&, const EncodeOffscreenCanvas&) = default;
};

// The payloads of the view commands built so far. A command without data
// (ExitApp, which the hand-over also writes as the root-change notice) has
// none.
struct OpenUrlCommand {
  std::string url;
  std::uint32_t request = 0;  // the id of the request that waits for the answer
  friend bool operator==(const OpenUrlCommand&, const OpenUrlCommand&) = default;
};

// A host call (with the id its answer comes back under) or a post (no id)
// that no embedding application took, given to node 1.
struct HostMessageCommand {
  std::optional<std::uint64_t> call;
  std::string name;
  qel_util::JsonValue arguments;
  friend bool operator==(const HostMessageCommand&, const HostMessageCommand&) = default;
};

// The root's appearance (kind 38 for node 1): a first byte of 2 and a
// second of 2 keep the stored byte, a third of 255 keeps it. The bytes are
// the status bar's hidden, animated and style; the status bar's effective
// configuration (kind 35) carries all three set.
struct AppearanceCommand {
  std::uint8_t first = 2;
  std::uint8_t second = 2;
  std::uint8_t third = 255;
  friend bool operator==(const AppearanceCommand&, const AppearanceCommand&) = default;
};

// A small operand of a view command: the responder byte (41), the request
// id of a measure (52, 53), the supported orientations (70: bits 1
// portrait, 2 portrait upside down, 4 landscape left, 8 landscape right).
struct ViewOperand {
  std::uint32_t value = 0;
  friend bool operator==(const ViewOperand&, const ViewOperand&) = default;
};

// A window command (kind 71, a desktop request): its form (the desktop
// request: 0 OpenWindow, 1 SetAttributes, 2 Request, 3 Quit, 4 Restart, 5
// SetQuitMode, 6 SetQuitOnRequest, 7 SetQuitRequestOptions, 8
// CancelQuitRequest, 9 SetMenu, 10 SetMenuBar, 11 PerformMenuRole, 12
// SetMenuLabels, 13 PopupMenu, 14 ClosePopupMenu, 15 SetTray, 16
// RegisterGlobalShortcut, 17 UnregisterGlobalShortcut) and, for form 2, the
// inner window request (`WindowRequestTag`); form 12 (kMenuStringsForm)
// carries the standard menu items' labels; SetMenu, PopupMenu and SetTray
// their menu (SetTray also its icon source and its `TrayText`);
// SetAttributes the attributes that change.
inline constexpr std::uint8_t kOpenWindowForm = 0;
inline constexpr std::uint8_t kSetAttributesForm = 1;
inline constexpr std::uint8_t kWindowRequestForm = 2;
inline constexpr std::uint8_t kQuitForm = 3;
inline constexpr std::uint8_t kRestartForm = 4;
inline constexpr std::uint8_t kSetQuitModeForm = 5;
inline constexpr std::uint8_t kSetQuitOnRequestForm = 6;
inline constexpr std::uint8_t kSetQuitRequestOptionsForm = 7;
inline constexpr std::uint8_t kCancelQuitRequestForm = 8;
inline constexpr std::uint8_t kSetMenuForm = 9;
inline constexpr std::uint8_t kSetMenuBarForm = 10;
inline constexpr std::uint8_t kPerformMenuRoleForm = 11;
inline constexpr std::uint8_t kMenuStringsForm = 12;
inline constexpr std::uint8_t kPopupMenuForm = 13;
inline constexpr std::uint8_t kClosePopupMenuForm = 14;
inline constexpr std::uint8_t kSetTrayForm = 15;
inline constexpr std::uint8_t kRegisterGlobalShortcutForm = 16;
inline constexpr std::uint8_t kUnregisterGlobalShortcutForm = 17;
// Window requests (the inner byte of form 2): SetBounds 0 or 1, Show 2, Hide
// 3, Focus 4, Close 5, Minimize 6, Restore 7, SetMode 8, SetContentSize 10,
// SetPlacement 11, Center 12, RequestAttention 13.
inline constexpr std::uint8_t kShowWindow = 2;
inline constexpr std::uint8_t kHideWindow = 3;
inline constexpr std::uint8_t kFocusWindow = 4;
inline constexpr std::uint8_t kCloseWindow = 5;
inline constexpr std::uint8_t kMinimizeWindow = 6;
inline constexpr std::uint8_t kRestoreWindow = 7;
inline constexpr std::uint8_t kSetMode = 8;
inline constexpr std::uint8_t kSetContentSize = 10;
inline constexpr std::uint8_t kSetPlacement = 11;
inline constexpr std::uint8_t kCenterWindow = 12;
inline constexpr std::uint8_t kRequestAttention = 13;

// Window modes: 0 normal, 1 maximized, 2 full screen.
inline constexpr std::uint8_t kModeNormal = 0;
inline constexpr std::uint8_t kModeMaximized = 1;
inline constexpr std::uint8_t kModeFullScreen = 2;

// What a new window opens as: 0 normal, 1 dialog, 2 panel, 3 popup, 4
// overlay.
inline constexpr std::uint8_t kWindowKindCount = 5;

// A window's placement to restore: its mode and its restored bounds
// (points of the screen they lie on).
struct WindowPlacementRecord {
  std::uint8_t mode = kModeNormal;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const WindowPlacementRecord&, const WindowPlacementRecord&) = default;
};

// Where a new window goes: at a point, centred on its display, or centred
// over its parent.
struct WindowPosition {
  enum class Kind : std::uint8_t { At = 0, Center = 1, ParentCenter = 2 };
  Kind kind = Kind::Center;
  float x = 0;
  float y = 0;
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct WindowSizeRecord {
  float width = 0;
  float height = 0;
  friend bool operator==(const WindowSizeRecord&, const WindowSizeRecord&) = default;
};

// What the script asked of a window it opens; its attributes travel in the
// command's `attributes`.
struct WindowOptions {
  std::optional<std::uint64_t> display;
  std::string id;
  std::optional<std::string> parent;
  std::optional<WindowSizeRecord> default_size;
  std::optional<WindowPosition> default_position;
  bool modal = false;
  bool restore_bounds = false;
  bool builtin = false;
  std::optional<std::uint8_t> default_mode;
  std::uint8_t kind = 0;
  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// The request that opens a window (form 0) beside its options: the owner
// window by its window id (1 the main window), a saved placement to apply,
// and whether the framework opened it by itself; the reactive scope (row,
// generation) of the component shown in it, which lives as long as the
// window does.
struct OpenWindowRecord {
  WindowOptions options;
  std::optional<std::uint32_t> parent;
  std::optional<WindowPlacementRecord> placement;
  bool implicit = false;
  std::optional<std::array<std::uint32_t, 2>> scope;
  friend bool operator==(const OpenWindowRecord&, const OpenWindowRecord&) = default;
};

// SetBounds' frame: each part that is absent stays as it is.
struct WindowFrame {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<bool> animated;
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

// What the platform does with its quit triggers while the app listens for
// quit requests (SetQuitRequestOptions): `system` turns the app menu's quit
// role and the session's end into a request; `main_window_close` is
// stored beside it.
struct QuitRequestOptions {
  bool system = false;
  bool main_window_close = false;
  friend bool operator==(const QuitRequestOptions&, const QuitRequestOptions&) = default;
};

// A system-wide shortcut (forms 16 and 17): the script's id for it, and
// the keystroke it registers (form 16 only).
struct GlobalShortcutRecord {
  std::uint32_t id = 0;
  input::Keystroke keystroke;
  friend bool operator==(const GlobalShortcutRecord&, const GlobalShortcutRecord&) = default;
};

struct WindowCommand {
  std::uint8_t form = 0;
  std::uint8_t inner = 0;
  std::shared_ptr<const i18n::MenuStrings> menu_strings;
  std::shared_ptr<const services::MenuItems> menu;
  messages::SharedText icon;
  std::shared_ptr<const style::WindowAttributes> attributes;
  // SetContentSize: the client size in points along each axis that changes
  // (an absent one stays as it is).
  std::optional<float> content_width;
  std::optional<float> content_height;
  // OpenWindow: the options and the rest of the request (none: a window
  // element that gives only its attributes).
  std::shared_ptr<const OpenWindowRecord> open;
  // The operands of the window requests: SetMode's mode, SetBounds' frame
  // (inner 0 or 1), SetPlacement's placement, Center's display (none: the
  // window's own screen) and RequestAttention's flag.
  std::uint8_t mode = kModeNormal;
  WindowFrame frame;
  WindowPlacementRecord placement;
  std::optional<std::uint64_t> display;
  bool critical = false;
  // SetQuitMode's mode is `mode` (the core's quit-mode byte), and so are
  // SetMenuBar's (0 shown, 1 autoHide) and PerformMenuRole's role (about 0
  // ... close 14, the menu roles' order); SetQuitOnRequest
  // carries its flag (true: the platform quits at once, nobody listens) and
  // SetQuitRequestOptions its options.
  bool quit_on_request = true;
  QuitRequestOptions quit_options;
  GlobalShortcutRecord shortcut;
  // SetTray's tooltip, title and press id (none: no tooltip, no title,
  // nobody listens for presses). A SetTray without a menu, an icon or this
  // removes the tray icon.
  std::shared_ptr<const TrayText> tray;
  bool removes_tray() const { return !menu && !icon && !tray; }
  friend bool operator==(const WindowCommand&, const WindowCommand&) = default;
};

// The application's language, for a phone platform (kind 37 for node 1).
struct TextLocaleCommand {
  std::string tag;
  friend bool operator==(const TextLocaleCommand&, const TextLocaleCommand&) = default;
};

// The theme tokens in force, for the platform's copy (kind 36 for node 1).
struct TokensCommand {
  std::shared_ptr<const qel_core::tokens::Tokens> tokens;
  friend bool operator==(const TokensCommand&, const TokensCommand&) = default;
};

// Payloads of the requests the core's node request dispatch reads.
// 14 ScrollTo {x, y, animated}, 34 ScrollToEnd {animated}, 32 ZoomTo (the
// scale in x, the point to zoom about in `center` when one is given).
struct ScrollCommand {
  float x = 0;
  float y = 0;
  bool animated = false;
  std::optional<std::array<float, 2>> center;
  friend bool operator==(const ScrollCommand&, const ScrollCommand&) = default;
};
// 31 ScrollToIndex {index, view position, view offset, animated}: the item
// a list scrolls to, where it stands in the viewport (0: its start at the
// viewport's start, 1: its end at the viewport's end; none counts 0) and a
// distance that moves it further towards the viewport's start (none: 0).
struct ScrollIndexCommand {
  std::uint32_t index = 0;
  std::optional<float> view_position;
  std::optional<float> view_offset;
  bool animated = true;
  friend bool operator==(const ScrollIndexCommand&, const ScrollIndexCommand&) = default;
};
// 33 Reveal {vertical, horizontal, animated}: where the element is to
// stand in each scroll view on the way to its window, along that view's
// axis (0 start, 1 center, 2 end, 3 nearest).
inline constexpr std::uint8_t kRevealStart = 0;
inline constexpr std::uint8_t kRevealCenter = 1;
inline constexpr std::uint8_t kRevealEnd = 2;
inline constexpr std::uint8_t kRevealNearest = 3;
struct RevealCommand {
  std::uint8_t vertical = kRevealStart;
  std::uint8_t horizontal = kRevealNearest;
  bool animated = true;
  friend bool operator==(const RevealCommand&, const RevealCommand&) = default;
};
// 29 Load {url, request headers}, 54 SetClipboard {text}, 55
// SetClipboardItem {text, second text}, 50 ImageInfo {id, uri}; 24
// InjectJavaScript {script}, 27 PostMessage {message}, 45 InsertText
// {text}.
struct TextCommand {
  std::string text;
  std::optional<std::string> second;
  std::uint32_t id = 0;
  // Load only: the HTTP headers to send, (name, value) in the script's
  // order; names are HTTP tokens, values hold no CR, LF or NUL.
  std::vector<std::pair<std::string, std::string>> headers;
  friend bool operator==(const TextCommand&, const TextCommand&) = default;
};
// 28 SendInput: synthetic input for a web view: a click at a point, a text
// typed, or one of four keys.
enum class InputKind : std::uint8_t { Click = 0, Text = 1, Key = 2 };
// The keys of a key input.
enum class InputKey : std::uint8_t { Enter = 0, Tab = 1, Escape = 2, Backspace = 3 };
struct InputCommand {
  InputKind kind = InputKind::Click;
  float x = 0;
  float y = 0;
  std::string text;
  InputKey key = InputKey::Enter;
  friend bool operator==(const InputCommand&, const InputCommand&) = default;
};
// 30 Seek {position in seconds}.
struct SeekCommand {
  double position = 0;
  friend bool operator==(const SeekCommand&, const SeekCommand&) = default;
};
// 74 Native: a command of a native component by name, with its arguments.
struct NativeCommand {
  SharedText name;
  qel_util::JsonValue args;
  friend bool operator==(const NativeCommand& a, const NativeCommand& b) {
    const bool same_name = a.name == b.name || (a.name && b.name && *a.name == *b.name);
    return same_name && a.args == b.args;
  }
};
// A layout animation (codes 0 to 9): how the views that appear, change
// their layout and go away in the next layout are animated; none: they
// jump.
struct LayoutAnimationCommand {
  std::optional<TransitionSpec> create;
  std::optional<TransitionSpec> update;
  std::optional<TransitionSpec> remove;
  friend bool operator==(const LayoutAnimationCommand&, const LayoutAnimationCommand&) = default;
};
// 75 OpenEditMenu {bounds, actions}: the edit menu of a text field for an
// area of it (x, y, width, height in points of the field's window), with
// the edit actions it offers (0 cut, 1 copy, 2 paste, 3 selectAll).
struct EditMenuCommand {
  std::array<float, 4> bounds{};
  std::vector<std::uint8_t> actions;
  friend bool operator==(const EditMenuCommand&, const EditMenuCommand&) = default;
};
// 56 ReadClipboard {id, has_only}, 58 ReadClipboardImage {id}, 59
// ReadClipboardFiles {id}.
struct ClipboardReadCommand {
  std::uint32_t id = 0;
  bool has_only = false;
  friend bool operator==(const ClipboardReadCommand&, const ClipboardReadCommand&) = default;
};
// 44 SetSelection {start, end} (UTF-16). An end with a node (not 0) is an
// offset in that node's text, which the core turns into an offset in the
// flat text of the selectable tree the command names before the view gets
// it.
struct RangeCommand {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  NodeId start_node = 0;
  NodeId end_node = 0;
  friend bool operator==(const RangeCommand&, const RangeCommand&) = default;
};

// A view command (tags 0 to 77): the tag is its kind. Layout animations
// (codes 0 to 9) carry their sub-kind as the code; `code` keeps it.
struct ViewCommand {
  ViewCommandKind kind = ViewCommandKind::ExitApp;
  NodeId node = 0;
  std::variant<std::monostate, OpenUrlCommand, HostMessageCommand, AppearanceCommand, ViewOperand, WindowCommand,
               TokensCommand, TextLocaleCommand, ScrollCommand, TextCommand, ClipboardReadCommand, RangeCommand,
               RevealCommand, ScrollIndexCommand, InputCommand, SeekCommand, NativeCommand, LayoutAnimationCommand,
               EditMenuCommand, records::NotificationRequest, records::WebViewRequest, records::FileRequestCommand,
               PickCommand, records::AlertDialogRequest>
      data;
  std::optional<std::uint8_t> code;
  // The code the record is written with.
  std::uint8_t written_code() const { return code.value_or(to_byte(kind)); }
  friend bool operator==(const ViewCommand&, const ViewCommand&) = default;
};

// One node command. Variants whose payload is not built yet are not in the
// set; they join it with the code that writes them.
//
// A page's build queues tens of thousands of commands, written once into
// the pending list and read once by the op batch, so the record is as
// small as its common payloads: 48 bytes, the 40 of a text command with
// the variant's index. The payloads larger than that are kept in a block
// of their own (`qel_util::OutOfLine`): a view command (240 bytes, most of
// it the window command's), a native prop (88, its prop value's), an
// animation operation (64), a core call (56) and a script evaluation (56).
// Each is rare beside the element, style, text and child commands, which
// stay inline. `get_if` reads a payload kept out of line as if it were
// inline, and `std::visit` over `payload` sees the holder.
struct OpRecord {
  std::variant<CreateElement, CreateText, SetText, SetEventListening, InsertChild, Remeasure, RemoveChild,
               ReleaseNodeRecord, SetStyle, qel_util::OutOfLine<SetNativeProp>, qel_util::OutOfLine<Animate>,
               qel_util::OutOfLine<CoreCall>, qel_util::OutOfLine<ViewCommand>, SetCanvasDisplayList,
               qel_util::OutOfLine<EvaluateScript>, EncodeOffscreenCanvas>
      payload;

  // Out of line, like the comparisons of the records above: their visits
  // and element-wise comparisons are large to compile, and this header is
  // in most of the core's files.
  std::uint32_t tag() const;
  template <class T>
  const T* get_if() const {
    return qel_util::held_if<T>(payload);
  }
  template <class T>
  T* get_if() {
    return qel_util::held_if<T>(payload);
  }
  friend bool operator==(const OpRecord&, const OpRecord&) = default;
};

// The payload an alternative of `OpRecord::payload` stands for, for a
// visit: the alternative itself, or the value its out-of-line holder
// keeps (which must not be a holder emptied by a move).
template <class T>
T& held_payload(T& alternative) {
  return alternative;
}
template <class T>
T& held_payload(qel_util::OutOfLine<T>& alternative) {
  return *alternative;
}

}  // namespace qel_core::messages
