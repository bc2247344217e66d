// EventKind: the byte that names one element event.
//
// The same byte travels in an element event from the UI thread to the engine,
// in the script's `SetEventListening` node command, in a node's listener set
// (bit k set when the script listens to kind k; 128 bits, kinds go to 97) and
// in every log line about an event. It is defined once here, in the core,
// because the core applies it and the script side writes it.
//
// Three tables are indexed by the kind byte:
// - name(): the enumerator's name ("PressDown"), what the engine's element
//   event trace prints;
// - canonical_name(): the handler name ("onPressIn"), what the UI side's input
//   log prints; it is "on" + name() except for PressDown ("onPressIn") and
//   PressUp ("onPressOut");
// - prop_name(): the script prop that selects the kind, or "" when no prop
//   does. 82 kinds have one. It is the canonical name except for five kinds
//   ("onChange" 9, "onSubmit" 10, "onPressDown" 13, "onPressUp" 14,
//   "onBackPress" 46); the canonical names "onChangeText",
//   "onSubmitEditing", "onPressIn", "onPressOut" and "onBackRequest" are not
//   prop names, and "onBackPress" selects BackRequest (46), not BackPress (32).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel_core::records {

enum class EventKind : std::uint8_t {
  Press = 0,
  LongPress = 1,
  PanStart = 2,
  PanEnd = 3,
  Refresh = 4,
  LoadMore = 5,
  ScrollEnd = 6,
  Load = 7,
  Error = 8,
  ChangeText = 9,
  SubmitEditing = 10,
  Focus = 11,
  Blur = 12,
  PressDown = 13,
  PressUp = 14,
  Layout = 15,
  PinchStart = 16,
  PinchEnd = 17,
  RotationStart = 18,
  RotationEnd = 19,
  AccessibilityAction = 20,
  Dismiss = 21,
  RequestClose = 22,
  Show = 23,
  Insets = 24,
  LoadStart = 25,
  Message = 26,
  NavigationStateChange = 27,
  Progress = 28,
  End = 29,
  Buffer = 30,
  ViewableItemsChange = 31,
  BackPress = 32,
  Scroll = 33,
  ScrollDragStart = 34,
  ScrollDragEnd = 35,
  MomentumStart = 36,
  MomentumEnd = 37,
  Dialog = 38,
  Touch = 39,
  SelectionChange = 40,
  KeyPress = 41,
  LoadEnd = 42,
  ImageInfo = 43,
  TextLayout = 44,
  ContentSizeChange = 45,
  BackRequest = 46,
  NativeEvent = 47,
  Clipboard = 48,
  KeyCommand = 49,
  Menu = 50,
  MouseEnter = 51,
  MouseLeave = 52,
  FileDragEnter = 53,
  FileDragLeave = 54,
  FileDrop = 55,
  MouseMove = 56,
  ContextMenu = 57,
  CompositionChange = 58,
  PressOutside = 59,
  Cancel = 60,
  Position = 61,
  Host = 62,
  Pick = 63,
  LoadMoreAtStart = 64,
  OpenUrl = 65,
  CaretMove = 66,
  Paste = 67,
  ClipboardWrite = 68,
  ScreenColor = 69,
  FileRequest = 70,
  Download = 71,
  Notification = 72,
  UrlScheme = 73,
  SecondInstance = 74,
  Audio = 75,
  Window = 76,
  EditAction = 77,
  Wheel = 78,
  Pinch = 79,
  WebEvaluation = 80,
  MouseUp = 81,
  CanvasImage = 82,
  KeyDown = 83,
  KeyUp = 84,
  WebViewReply = 85,
  DownloadPending = 86,
  DownloadOffer = 87,
  DownloadProgress = 88,
  DownloadEnd = 89,
  DetentChange = 90,
  FocusIn = 91,
  FocusOut = 92,
  TextDrop = 93,
  OpenAppSettings = 94,
  BackProgress = 95,
  FloatingCursor = 96,
  Ready = 97,
};

inline constexpr std::size_t kKindCount = 98;

namespace detail {

inline constexpr std::array<std::string_view, kKindCount> kNames = {
    "Press", "LongPress", "PanStart", "PanEnd",  // 0
    "Refresh", "LoadMore", "ScrollEnd", "Load",  // 4
    "Error", "ChangeText", "SubmitEditing", "Focus",  // 8
    "Blur", "PressDown", "PressUp", "Layout",  // 12
    "PinchStart", "PinchEnd", "RotationStart", "RotationEnd",  // 16
    "AccessibilityAction", "Dismiss", "RequestClose", "Show",  // 20
    "Insets", "LoadStart", "Message", "NavigationStateChange",  // 24
    "Progress", "End", "Buffer", "ViewableItemsChange",  // 28
    "BackPress", "Scroll", "ScrollDragStart", "ScrollDragEnd",  // 32
    "MomentumStart", "MomentumEnd", "Dialog", "Touch",  // 36
    "SelectionChange", "KeyPress", "LoadEnd", "ImageInfo",  // 40
    "TextLayout", "ContentSizeChange", "BackRequest", "NativeEvent",  // 44
    "Clipboard", "KeyCommand", "Menu", "MouseEnter",  // 48
    "MouseLeave", "FileDragEnter", "FileDragLeave", "FileDrop",  // 52
    "MouseMove", "ContextMenu", "CompositionChange", "PressOutside",  // 56
    "Cancel", "Position", "Host", "Pick",  // 60
    "LoadMoreAtStart", "OpenUrl", "CaretMove", "Paste",  // 64
    "ClipboardWrite", "ScreenColor", "FileRequest", "Download",  // 68
    "Notification", "UrlScheme", "SecondInstance", "Audio",  // 72
    "Window", "EditAction", "Wheel", "Pinch",  // 76
    "WebEvaluation", "MouseUp", "CanvasImage", "KeyDown",  // 80
    "KeyUp", "WebViewReply", "DownloadPending", "DownloadOffer",  // 84
    "DownloadProgress", "DownloadEnd", "DetentChange", "FocusIn",  // 88
    "FocusOut", "TextDrop", "OpenAppSettings", "BackProgress",  // 92
    "FloatingCursor", "Ready",  // 96
};

inline constexpr std::array<std::string_view, kKindCount> kCanonicalNames = {
    "onPress", "onLongPress", "onPanStart", "onPanEnd",  // 0
    "onRefresh", "onLoadMore", "onScrollEnd", "onLoad",  // 4
    "onError", "onChangeText", "onSubmitEditing", "onFocus",  // 8
    "onBlur", "onPressIn", "onPressOut", "onLayout",  // 12
    "onPinchStart", "onPinchEnd", "onRotationStart", "onRotationEnd",  // 16
    "onAccessibilityAction", "onDismiss", "onRequestClose", "onShow",  // 20
    "onInsets", "onLoadStart", "onMessage", "onNavigationStateChange",  // 24
    "onProgress", "onEnd", "onBuffer", "onViewableItemsChange",  // 28
    "onBackPress", "onScroll", "onScrollDragStart", "onScrollDragEnd",  // 32
    "onMomentumStart", "onMomentumEnd", "onDialog", "onTouch",  // 36
    "onSelectionChange", "onKeyPress", "onLoadEnd", "onImageInfo",  // 40
    "onTextLayout", "onContentSizeChange", "onBackRequest", "onNativeEvent",  // 44
    "onClipboard", "onKeyCommand", "onMenu", "onMouseEnter",  // 48
    "onMouseLeave", "onFileDragEnter", "onFileDragLeave", "onFileDrop",  // 52
    "onMouseMove", "onContextMenu", "onCompositionChange", "onPressOutside",  // 56
    "onCancel", "onPosition", "onHost", "onPick",  // 60
    "onLoadMoreAtStart", "onOpenUrl", "onCaretMove", "onPaste",  // 64
    "onClipboardWrite", "onScreenColor", "onFileRequest", "onDownload",  // 68
    "onNotification", "onUrlScheme", "onSecondInstance", "onAudio",  // 72
    "onWindow", "onEditAction", "onWheel", "onPinch",  // 76
    "onWebEvaluation", "onMouseUp", "onCanvasImage", "onKeyDown",  // 80
    "onKeyUp", "onWebViewReply", "onDownloadPending", "onDownloadOffer",  // 84
    "onDownloadProgress", "onDownloadEnd", "onDetentChange", "onFocusIn",  // 88
    "onFocusOut", "onTextDrop", "onOpenAppSettings", "onBackProgress",  // 92
    "onFloatingCursor", "onReady",  // 96
};

// "" marks a kind that no prop selects: the native side or other script
// modules raise those by kind.
inline constexpr std::array<std::string_view, kKindCount> kPropNames = {
    "onPress", "onLongPress", "onPanStart", "onPanEnd",  // 0
    "onRefresh", "onLoadMore", "onScrollEnd", "onLoad",  // 4
    "onError", "onChange", "onSubmit", "onFocus",  // 8
    "onBlur", "onPressDown", "onPressUp", "onLayout",  // 12
    "onPinchStart", "onPinchEnd", "onRotationStart", "onRotationEnd",  // 16
    "onAccessibilityAction", "", "", "",  // 20
    "onInsets", "onLoadStart", "onMessage", "onNavigationStateChange",  // 24
    "onProgress", "onEnd", "onBuffer", "onViewableItemsChange",  // 28
    "", "onScroll", "onScrollDragStart", "onScrollDragEnd",  // 32
    "onMomentumStart", "onMomentumEnd", "onDialog", "onTouch",  // 36
    "onSelectionChange", "onKeyPress", "onLoadEnd", "onImageInfo",  // 40
    "onTextLayout", "onContentSizeChange", "onBackPress", "onNativeEvent",  // 44
    "onClipboard", "onKeyCommand", "onMenu", "onMouseEnter",  // 48
    "onMouseLeave", "onFileDragEnter", "onFileDragLeave", "onFileDrop",  // 52
    "onMouseMove", "onContextMenu", "onCompositionChange", "onPressOutside",  // 56
    "onCancel", "onPosition", "onHost", "onPick",  // 60
    "onLoadMoreAtStart", "onOpenUrl", "onCaretMove", "onPaste",  // 64
    "onClipboardWrite", "onScreenColor", "onFileRequest", "onDownload",  // 68
    "onNotification", "onUrlScheme", "onSecondInstance", "onAudio",  // 72
    "", "", "onWheel", "onPinch",  // 76
    "", "onMouseUp", "onCanvasImage", "onKeyDown",  // 80
    "onKeyUp", "", "onDownloadPending", "",  // 84
    "", "", "onDetentChange", "onFocusIn",  // 88
    "onFocusOut", "", "", "",  // 92
    "", "onReady",  // 96
};

}  // namespace detail

// The kind for a byte, or none when the byte is 98 or above.
constexpr std::optional<EventKind> from_byte(std::uint8_t byte) {
  if (byte >= kKindCount) return std::nullopt;
  return static_cast<EventKind>(byte);
}

constexpr std::uint8_t to_byte(EventKind kind) { return static_cast<std::uint8_t>(kind); }

// Enumerator name ("PressDown"); "" for a value outside the enumeration.
constexpr std::string_view name(EventKind kind) {
  auto i = to_byte(kind);
  return i < kKindCount ? detail::kNames[i] : std::string_view{};
}

// Handler name ("onPressIn"); "" for a value outside the enumeration.
constexpr std::string_view canonical_name(EventKind kind) {
  auto i = to_byte(kind);
  return i < kKindCount ? detail::kCanonicalNames[i] : std::string_view{};
}

// The prop name that selects the kind, "" when no prop selects it.
constexpr std::string_view prop_name(EventKind kind) {
  auto i = to_byte(kind);
  return i < kKindCount ? detail::kPropNames[i] : std::string_view{};
}

// The kind that a prop name selects: an exact, case-sensitive match against
// the 82 event prop names. A name outside them (a canonical name that is not a
// prop name, "onFoo", "onpress") is not an event prop.
constexpr std::optional<EventKind> kind_for_prop_name(std::string_view prop) {
  if (prop.size() < 5 || prop.size() > 23) return std::nullopt;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (!detail::kPropNames[i].empty() && detail::kPropNames[i] == prop) {
      return static_cast<EventKind>(i);
    }
  }
  return std::nullopt;
}

}  // namespace qel_core::records
