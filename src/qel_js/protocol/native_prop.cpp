/*
 * Turns one JavaScript prop, given by name and value, into the command that sets it on a node.
 * decode_prop is the entry: it handles `$` names and `style` itself, then fills a DecodeContext
 * and passes other names to decode_native_prop. That finds the name's row in the compile-time
 * table kNames through a length index, and the row's rule either decodes the value directly or
 * picks a case of decode_custom. The element's mask settles names that mean different things on
 * different elements. Warnings and script exceptions gather in the DecodeContext, and decode_prop
 * reports them after decoding; a name that is not native is then tried as an event prop.
 */
#include "qel_js/protocol/native_prop.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/accessibility_role.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/capture_keys.h"
#include "qel_js/protocol/gesture.h"
#include "qel_js/protocol/header_items.h"
#include "qel_js/protocol/json.h"
#include "qel_js/protocol/layout.h"
#include "qel_js/protocol/modal.h"
#include "qel_js/protocol/shader.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/transition.h"
#include "qel_js/protocol/values.h"
#include "qel_js/protocol/window.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/props.h"

namespace qel_js::protocol {

namespace {

using qel_core::messages::PropKind;
using qel_core::messages::PropPayload;
using qel_core::messages::SharedText;
namespace pv = qel_core::messages;

// Indexed by ElementKind 0 to 22.
constexpr std::array<uint32_t, 23> kTargetMasks = {
    0x2001, 0x3,   0x5,   0x19,   0x29,    0x1,     0x41,    0x1,    0x81,    0x101,   0x1,    0x801,
    0x1,    0x201, 0x401, 0x1,    0x1,     0x26001, 0x4E001, 0x16001, 0xC001, 0x14001, 0x2001};

// Bit positions within the words of kTargetMasks, so a change to one side needs the other. For
// example 0x16001 has bits 0, 13, 14 and 16 set: such an element has kBitViews, kBitEffects and
// kBitTransitions.
constexpr unsigned kBitImage = 2;
constexpr unsigned kBitScroll = 4;
constexpr unsigned kBitInput = 6;
constexpr unsigned kBitScreen = 7;
constexpr unsigned kBitModal = 8;
constexpr unsigned kBitWebView = 9;
constexpr unsigned kBitVideo = 10;
constexpr unsigned kBitViews = 13;
constexpr unsigned kBitEffects = 14;
constexpr unsigned kBitTransitions = 16;

// The bit must be below 32, or the shift is undefined.
constexpr bool has_bit(uint32_t mask, unsigned bit) { return (mask & (1u << bit)) != 0; }

// --- The vocabulary ------------------------------------------------------------

// How a name's value becomes its payload.
enum class Rule : uint8_t {
  Strict,        // bool: true only for true
  NotFalse,      // bool: false only for false
  Tri,           // 0 false, 1 true, 2 anything else
  Num,           // the nearest f32, else the default
  NumNonNeg,     // as Num, negatives and NaN 0
  NumUnit,       // as Num, clamped to 0..1, NaN 0
  OptNum,        // a number, else none
  OptNumNonNeg,  // as OptNum, negatives and NaN 0
  U32,           // clamped and truncated, NaN 0; else the default
  Sstr,          // a non-empty string, else none
  SstrOrEmpty,   // a non-empty string, else the empty text
  Keyword,       // a keyword decoder's code, `not_valid` replaced by `replacement`
  Custom,        // its own decoder, by `custom`
};

// The values from Value to Selectable depend on the element's mask in decode_custom; the others
// decode alike on every element. A value added here needs its own case there, since one without a
// case falls through to NotNative and is treated as an unknown name.
enum class Custom : uint8_t {
  None,
  Value, Src, Placeholder, Paused, Zoomable, AutoFocus, SupportedOrientations, Selectable,
  SharedTransition, Uniforms, Progress, TransitionShader,
  Scrollbar, Slot, NumColumns, Splice, MaintainVisible, StickyIndices, StickyOffset, ContentStyle, Viewability,
  AnimatedValue, Pan, DefaultValue, MaxLength, PasteMaxSize, SharedId, TextContentType, SelectedRange, HitSlop,
  PanActivation, Class, ClassList, Theme, SnapToWindowMargin, Ripple, ScrollEdgeElement, Backdrop,
  WindowsBackdrop, Tooltip, CaptureKeys, SelectionMenu, Pinch, Rotation,
  SnapToOffsets, DecelerationRate, EdgeInsets, ContentOffset, PersistTaps, RefreshIndicator,
  AccessibilityValue, Role, AccessibilityState, Importance, AccessibilityActions, AccessibilityLevel, NodeRef,
  Controls, StatusBar, Detents, Detent, Anchor, AllowNavigation,
};

using KeywordFn = uint8_t (*)(JSContext*, JSValueConst);

// The builders below fill this by position, so the order of the fields is part of their contract.
// Which of the later fields count depends on `rule`: a field the rule does not read keeps its
// default.
struct NameEntry {
  std::string_view name;
  uint8_t kind = 0;
  // Tells apart the props that share one kind, as in the groups, and for some of them also which
  // payload type is carried.
  uint8_t sub = 0;
  Rule rule = Rule::Strict;
  // Read only by Num, NumNonNeg, NumUnit and U32, when the value is not a number. U32 casts it to
  // an integer.
  float fallback = 0;
  // Must be set when the rule is Keyword, because rule_payload calls it without a test.
  KeywordFn keyword = nullptr;
  // The code by which this row's decoder reports an unmatched value. It differs per decoder: 2 for
  // decode_alignment, 255 for auto_capitalize.
  uint8_t not_valid = 255;
  uint8_t replacement = 0;
  Custom custom = Custom::None;
};

constexpr uint8_t k(PropKind kind) { return pv::to_byte(kind); }

// Takes the fallback before the sub kind, whereas `group` takes the sub kind before the rule. Both
// are plain numbers, so a swapped argument would still compile.
constexpr NameEntry row(std::string_view name, PropKind kind, Rule rule, float fallback = 0, uint8_t sub = 0) {
  return NameEntry{name, k(kind), sub, rule, fallback};
}
constexpr NameEntry group(std::string_view name, PropKind kind, uint8_t sub, Rule rule, float fallback = 0) {
  return NameEntry{name, k(kind), sub, rule, fallback};
}
// With not_valid 255 and replacement 1, an unmatched `autoCapitalize` becomes code 1, the same as
// "sentences". Where both are 0 the decoder's code passes through unchanged.
constexpr NameEntry keyword(std::string_view name, PropKind kind, KeywordFn fn, uint8_t not_valid,
                            uint8_t replacement, uint8_t sub = 0) {
  return NameEntry{name, k(kind), sub, Rule::Keyword, 0, fn, not_valid, replacement};
}
// Several cases of decode_custom write their sub kind as a literal instead of reading it from the
// row, such as 19 for a scroll view's `zoomable`. For those, changing the number in the table
// alone has no effect.
constexpr NameEntry custom(std::string_view name, PropKind kind, Custom c, uint8_t sub = 0) {
  return NameEntry{name, k(kind), sub, Rule::Custom, 0, nullptr, 255, 0, c};
}

// Keywords whose unmatched value the table replaces by the default.
uint8_t auto_capitalize(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"none", 0}, {"sentences", 1}, {"words", 2}, {"characters", 3}});
}
uint8_t start_center_end(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"start", 0}, {"center", 1}, {"end", 2}});
}
uint8_t live_region(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"none", 0}, {"polite", 1}, {"assertive", 2}});
}
uint8_t presentation(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"fullScreen", 0}, {"pageSheet", 1}, {"formSheet", 2}});
}
uint8_t placement(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"top", 0}, {"bottom", 1}, {"left", 2}, {"right", 3}});
}
uint8_t audio_session(JSContext* ctx, JSValueConst v) {
  return keyword_code(ctx, v, {{"default", 0}, {"playback", 1}, {"mixWithOthers", 2}});
}
// Wraps the decoder in a function of exactly the KeywordFn type, which is what a table row stores.
uint8_t submit_behavior(JSContext* ctx, JSValueConst v) { return decode_submit_behavior(ctx, v); }

using PK = PropKind;
using R = Rule;
using C = Custom;

// A row's position is the index that native_name_index returns and the order in which
// native_prop_names lists it, so inserting a row shifts the indices after it. Each name has one
// row even when it means different things on different elements; that choice is left to
// decode_custom. Two names may share one kind, as `autoComplete` and `textContentType` do.
constexpr NameEntry kNames[] = {
    // Components, sources and shared elements.
    row("component", PK::Component, R::SstrOrEmpty),
    row("componentSlot", PK::ComponentSlot, R::SstrOrEmpty),
    row("componentRender", PK::ComponentRender, R::SstrOrEmpty),
    row("source", PK::Source, R::Sstr),
    row("sharedElement", PK::SharedElement, R::Sstr),
    row("sharedBounds", PK::SharedBounds, R::Sstr),
    custom("sharedTransition", PK::SharedTransition, C::SharedTransition),
    // Shaders and transitions.
    custom("uniforms", PK::Uniforms, C::Uniforms),
    custom("paused", PK::Paused, C::Paused),
    custom("progress", PK::Progress, C::Progress),
    row("maxSampleOffset", PK::MaxSampleOffset, R::Num, 0),
    row("renderScale", PK::RenderScale, R::NumUnit, 1.0f),
    custom("value", PK::TransitionValue, C::Value),
    row("duration", PK::Duration, R::OptNum),
    keyword("fallback", PK::Fallback, decode_fallback, 2, 0),
    custom("transitionShader", PK::TransitionShader, C::TransitionShader),
    custom("src", PK::ImageSource, C::Src),
    // Scroll views and lists.
    row("horizontal", PK::Horizontal, R::Strict),
    custom("scrollbar", PK::Scrollbar, C::Scrollbar),
    row("refreshing", PK::Refreshing, R::Strict),
    row("count", PK::Count, R::U32, 0),
    row("estimatedItemSize", PK::EstimatedItemSize, R::Num, 50),
    custom("slot", PK::Slot, C::Slot),
    custom("numColumns", PK::NumColumns, C::NumColumns),
    custom("splice", PK::Splice, C::Splice),
    row("inverted", PK::Inverted, R::Strict),
    custom("maintainVisibleContentPosition", PK::MaintainVisibleContentPosition, C::MaintainVisible),
    keyword("alignment", PK::Alignment, decode_alignment, 2, 0),
    custom("stickyHeaderIndices", PK::StickyHeaderIndices, C::StickyIndices),
    custom("stickyHeaderOffset", PK::StickyHeaderOffset, C::StickyOffset),
    keyword("viewport", PK::Viewport, decode_viewport, 2, 0),
    custom("contentStyle", PK::ContentStyle, C::ContentStyle),
    custom("viewabilityConfig", PK::ViewabilityConfig, C::Viewability),
    row("loadMoreThreshold", PK::LoadMoreThreshold, R::Num, 1.0f),
    row("loadMoreAtStartThreshold", PK::LoadMoreAtStartThreshold, R::Num, 1.0f),
    row("cellIndex", PK::CellIndex, R::U32, 0),
    custom("scrollValue", PK::ScrollValue, C::AnimatedValue),
    custom("pullValue", PK::PullValue, C::AnimatedValue),
    custom("pan", PK::Pan, C::Pan),
    // Text inputs.
    custom("defaultValue", PK::DefaultValue, C::DefaultValue),
    custom("placeholder", PK::Placeholder, C::Placeholder),
    row("masked", PK::Masked, R::Strict),
    keyword("keyboardType", PK::KeyboardType, decode_keyboard_type, 255, 0),
    keyword("keyboardAppearance", PK::KeyboardAppearance, decode_keyboard_appearance, 255, 0),
    keyword("returnKeyType", PK::ReturnKeyType, decode_return_key_type, 255, 0),
    keyword("autoCapitalize", PK::AutoCapitalize, auto_capitalize, 255, 1),
    row("autoCorrect", PK::AutoCorrect, R::NotFalse),
    row("multiline", PK::Multiline, R::Strict),
    custom("maxLength", PK::MaxLength, C::MaxLength),
    row("readonly", PK::Readonly, R::Strict),
    keyword("submitBehavior", PK::SubmitBehavior, submit_behavior, 0, 0),
    keyword("pasteBehavior", PK::PasteBehavior, decode_paste_behavior, 2, 0),
    custom("pasteMaxSize", PK::PasteMaxSize, C::PasteMaxSize),
    custom("autoFocus", PK::AutoFocus, C::AutoFocus),
    row("selectTextOnFocus", PK::SelectTextOnFocus, R::Strict),
    row("lang", PK::Lang, R::Sstr),
    row("caret", PK::Caret, R::NotFalse),
    custom("inputAccessoryViewID", PK::InputAccessoryViewId, C::SharedId),
    custom("nativeID", PK::NativeId, C::SharedId),
    custom("autoComplete", PK::TextContentType, C::TextContentType),
    custom("textContentType", PK::TextContentType, C::TextContentType),
    custom("selectedRange", PK::SelectedRange, C::SelectedRange),
    keyword("keyboardDismissMode", PK::KeyboardDismissMode, decode_keyboard_dismiss_mode, 255, 0),
    // Interaction, window and appearance.
    custom("hitSlop", PK::HitSlop, C::HitSlop),
    custom("panActivation", PK::PanActivation, C::PanActivation),
    row("layoutDirectionRtl", PK::LayoutDirectionRtl, R::Strict),
    keyword("appearance", PK::Appearance, decode_appearance, 255, 0),
    custom("class", PK::Class, C::Class),
    custom("classList", PK::ClassList, C::ClassList),
    custom("tailwindTheme", PK::TailwindTheme, C::Theme),
    custom("uiTheme", PK::UiTheme, C::Theme),
    custom("snapToWindowMargin", PK::SnapToWindowMargin, C::SnapToWindowMargin),
    row("delayLongPress", PK::DelayLongPress, R::OptNumNonNeg),
    custom("ripple", PK::Ripple, C::Ripple),
    row("elevation", PK::Elevation, R::Num, 0),
    keyword("backdropMaterial", PK::BackdropMaterial, decode_backdrop_material, 255, 0),
    custom("scrollEdgeElement", PK::ScrollEdgeElement, C::ScrollEdgeElement),
    custom("backdrop", PK::Backdrop, C::Backdrop),
    custom("windows.backdrop", PK::WindowsBackdrop, C::WindowsBackdrop),
    row("parentCorners", PK::ParentCorners, R::Strict),
    row("ownBox", PK::OwnBox, R::Strict),
    row("testID", PK::TestId, R::Sstr),
    row("copyText", PK::CopyText, R::Sstr),
    keyword("element", PK::Element, decode_element_code, 0, 0),
    row("windowDrag", PK::WindowDrag, R::Tri),
    keyword("windowControl", PK::WindowControl, decode_window_control, 0, 0),
    keyword("windowResize", PK::WindowResize, decode_window_resize, 0, 0),
    custom("tooltip", PK::Tooltip, C::Tooltip),
    row("focusable", PK::Focusable, R::Tri),
    custom("captureKeys", PK::CaptureKeys, C::CaptureKeys),
    custom("selectable", PK::Selectable, C::Selectable),
    custom("selectionMenu", PK::SelectionMenu, C::SelectionMenu),
    row("allowFontScaling", PK::AllowFontScaling, R::NotFalse),
    row("maxFontSizeMultiplier", PK::MaxFontSizeMultiplier, R::NumNonNeg, 0),
    row("adjustsFontSizeToFit", PK::AdjustsFontSizeToFit, R::Strict),
    row("minimumFontScale", PK::MinimumFontScale, R::NumUnit, 0),
    custom("pinch", PK::Pinch, C::Pinch),
    custom("rotation", PK::Rotation, C::Rotation),
    keyword("headerSlot", PK::HeaderSlot, decode_header_slot, 255, 0),
    // The scroll view group.
    group("pagingEnabled", PK::ScrollGroup, 0, R::Strict),
    group("snapToInterval", PK::ScrollGroup, 1, R::Num, 0),
    custom("snapToOffsets", PK::ScrollGroup, C::SnapToOffsets, 2),
    keyword("snapToAlignment", PK::ScrollGroup, start_center_end, 255, 0, 3),
    custom("decelerationRate", PK::ScrollGroup, C::DecelerationRate, 4),
    group("bounces", PK::ScrollGroup, 5, R::NotFalse),
    group("scrollsToTop", PK::ScrollGroup, 6, R::NotFalse),
    group("smoothWheel", PK::ScrollGroup, 7, R::Strict),
    group("wheelLineHeight", PK::ScrollGroup, 8, R::NumNonNeg, 0),
    custom("contentInset", PK::ScrollGroup, C::EdgeInsets, 9),
    custom("scrollbarInset", PK::ScrollGroup, C::EdgeInsets, 10),
    custom("contentOffset", PK::ScrollGroup, C::ContentOffset, 11),
    custom("keyboardShouldPersistTaps", PK::ScrollGroup, C::PersistTaps, 12),
    group("scrollEventThrottle", PK::ScrollGroup, 13, R::Num, 0),
    group("disableIntervalMomentum", PK::ScrollGroup, 14, R::Strict),
    group("minimumZoomScale", PK::ScrollGroup, 15, R::Num, 1.0f),
    group("maximumZoomScale", PK::ScrollGroup, 16, R::Num, 1.0f),
    group("zoomScale", PK::ScrollGroup, 17, R::Num, 1.0f),
    group("bouncesZoom", PK::ScrollGroup, 18, R::NotFalse),
    custom("zoomable", PK::ScrollGroup, C::Zoomable, 19),
    group("centerContent", PK::ScrollGroup, 20, R::Strict),
    custom("refreshIndicator", PK::ScrollGroup, C::RefreshIndicator, 21),
    // The image group (`placeholder` above).
    group("blurRadius", PK::ImageGroup, 3, R::Num, 0),
    group("fadeDuration", PK::ImageGroup, 4, R::OptNumNonNeg),
    group("svgCurrentColor", PK::ImageGroup, 5, R::Strict),
    // The accessibility group.
    custom("accessibilityValue", PK::AccessibilityGroup, C::AccessibilityValue),
    group("accessible", PK::AccessibilityGroup, 3, R::Tri),
    group("accessibilityLabel", PK::AccessibilityGroup, 4, R::Sstr),
    group("accessibilityHint", PK::AccessibilityGroup, 5, R::Sstr),
    group("accessibilityDescription", PK::AccessibilityGroup, 6, R::Sstr),
    custom("role", PK::AccessibilityGroup, C::Role, 7),
    custom("accessibilityState", PK::AccessibilityGroup, C::AccessibilityState, 8),
    group("accessibilityElementsHidden", PK::AccessibilityGroup, 10, R::Strict),
    custom("importantForAccessibility", PK::AccessibilityGroup, C::Importance, 11),
    keyword("accessibilityLiveRegion", PK::AccessibilityGroup, live_region, 255, 0, 12),
    custom("accessibilityActions", PK::AccessibilityGroup, C::AccessibilityActions, 13),
    custom("accessibilityLevel", PK::AccessibilityGroup, C::AccessibilityLevel, 14),
    custom("accessibilityActiveDescendant", PK::AccessibilityGroup, C::NodeRef, 15),
    custom("accessibilityControls", PK::AccessibilityGroup, C::Controls, 16),
    custom("accessibilityDescribedBy", PK::AccessibilityGroup, C::NodeRef, 17),
    group("href", PK::AccessibilityGroup, 19, R::Sstr),
    // The screen header group (the item lists are set by dom::set_prop).
    group("title", PK::ScreenGroup, 0, R::Sstr),
    group("headerVisible", PK::ScreenGroup, 1, R::NotFalse),
    group("hidesBottomBarWhenPushed", PK::ScreenGroup, 2, R::Strict),
    group("contentBackground", PK::ScreenGroup, 3, R::NotFalse),
    group("headerLargeTitle", PK::ScreenGroup, 4, R::Strict),
    group("headerTransparent", PK::ScreenGroup, 5, R::Strict),
    group("headerShadowVisible", PK::ScreenGroup, 6, R::NotFalse),
    keyword("headerTitleAlign", PK::ScreenGroup, decode_title_align, 2, 0, 7),
    group("headerBackgroundOnScroll", PK::ScreenGroup, 8, R::Strict),
    group("headerBackTitle", PK::ScreenGroup, 9, R::Sstr),
    keyword("headerRightSystemItem", PK::ScreenGroup, decode_system_item, 0, 0, 10),
    keyword("headerLeftSystemItem", PK::ScreenGroup, decode_system_item, 0, 0, 11),
    group("headerRightSymbol", PK::ScreenGroup, 12, R::Sstr),
    group("headerLeftSymbol", PK::ScreenGroup, 13, R::Sstr),
    group("headerBackVisible", PK::ScreenGroup, 16, R::NotFalse),
    group("popOnSwipe", PK::ScreenGroup, 17, R::NotFalse),
    group("popOnBack", PK::ScreenGroup, 18, R::NotFalse),
    keyword("animation", PK::ScreenGroup, decode_modal_animation, 255, 0, 19),
    group("zoomTransition", PK::ScreenGroup, 20, R::Sstr),
    custom("statusBar", PK::ScreenGroup, C::StatusBar, 21),
    custom("supportedOrientations", PK::ScreenGroup, C::SupportedOrientations, 22),
    // The sheet group (`autoFocus` and `supportedOrientations` above).
    keyword("presentation", PK::SheetGroup, presentation, 255, 0, 1),
    group("statusBarTranslucent", PK::SheetGroup, 2, R::Strict),
    group("closeOnEscape", PK::SheetGroup, 4, R::NotFalse),
    group("closeOnBackdropPress", PK::SheetGroup, 5, R::NotFalse),
    group("closeOnSwipe", PK::SheetGroup, 6, R::NotFalse),
    custom("detents", PK::SheetGroup, C::Detents, 8),
    custom("detent", PK::SheetGroup, C::Detent, 9),
    custom("defaultDetent", PK::SheetGroup, C::Detent, 10),
    group("grabber", PK::SheetGroup, 11, R::Strict),
    custom("largestUndimmedDetent", PK::SheetGroup, C::Detent, 12),
    // The popover group.
    custom("anchor", PK::PopoverGroup, C::Anchor),
    keyword("placement", PK::PopoverGroup, placement, 255, 1, 6),
    keyword("align", PK::PopoverGroup, start_center_end, 255, 1, 7),
    group("offset", PK::PopoverGroup, 8, R::Num, 0),
    group("margin", PK::PopoverGroup, 9, R::Num, 0),
    // The web view and video group (`src`, `zoomable` and `paused` above).
    group("disabled", PK::WebViewVideoGroup, 3, R::Strict),
    group("poster", PK::WebViewVideoGroup, 6, R::Sstr),
    group("html", PK::WebViewVideoGroup, 7, R::Sstr),
    group("baseUrl", PK::WebViewVideoGroup, 8, R::Sstr),
    group("allowOrigin", PK::WebViewVideoGroup, 9, R::Sstr),
    custom("allowNavigation", PK::WebViewVideoGroup, C::AllowNavigation, 10),
    group("injectedJavaScript", PK::WebViewVideoGroup, 11, R::Sstr),
    group("injectedJavaScriptBeforeContentLoaded", PK::WebViewVideoGroup, 12, R::Sstr),
    group("userAgent", PK::WebViewVideoGroup, 13, R::Sstr),
    group("scrollable", PK::WebViewVideoGroup, 14, R::NotFalse),
    group("javaScriptEnabled", PK::WebViewVideoGroup, 15, R::NotFalse),
    group("allowsBackForwardNavigationGestures", PK::WebViewVideoGroup, 16, R::Strict),
    group("incognito", PK::WebViewVideoGroup, 17, R::Strict),
    group("muted", PK::WebViewVideoGroup, 22, R::Strict),
    group("volume", PK::WebViewVideoGroup, 23, R::Num, 1.0f),
    group("rate", PK::WebViewVideoGroup, 24, R::Num, 1.0f),
    group("repeat", PK::WebViewVideoGroup, 25, R::Strict),
    group("controls", PK::WebViewVideoGroup, 27, R::Strict),
    group("progressUpdateInterval", PK::WebViewVideoGroup, 28, R::Num, 250),
    keyword("audioSession", PK::WebViewVideoGroup, audio_session, 255, 0, 29),
};

constexpr size_t kNameCount = std::size(kNames);
// The lower bound also keeps the two-byte loads in lookup inside the name, and the upper one sizes
// Compiled::first. The shortest names include "src" and the longest is
// "injectedJavaScriptBeforeContentLoaded", with 37 bytes.
constexpr size_t kMinName = 3;
constexpr size_t kMaxName = 37;

// --- The name lookup ------------------------------------------------------------
//
// The entries are indexed by length. Every candidate of the name's length is
// first compared as two overlapping words of 2, 4 or 8 bytes (its first and
// last), precomputed per entry, which settles names of up to 16 bytes; a
// match of 17 to 32 bytes is confirmed as two overlapping 16-byte pieces,
// a longer one byte-wise.

constexpr uint64_t load_const(std::string_view s, size_t at, size_t width) {
  // Built byte by byte because memcpy cannot run in a constant expression. The first byte lands
  // lowest: the two bytes of "pa" (0x70, 0x61) give 0x6170.
  uint64_t w = 0;
  for (size_t i = 0; i < width; ++i) w |= uint64_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return w;
}

// The thresholds must match the branches in lookup, or the stored words and the loaded ones would
// differ in width and not compare equal. Two words of this width cover every byte of a name of 2
// to 16 bytes: for 3 bytes they are bytes 0 to 1 and 1 to 2.
constexpr size_t word_width(size_t n) { return n >= 8 ? 8 : n >= 4 ? 4 : 2; }

// Little-endian, as load_const; each width a fixed-size load.
template <class Word>
inline uint64_t load_word(const char* p) {
  Word w;
  // A copy rather than a pointer cast, because the name may start at any address and a cast would
  // break the alignment and aliasing rules.
  std::memcpy(&w, p, sizeof w);
  return w;
}

// By position in length order, so that the candidates of one length are
// one contiguous run of words.
struct Compiled {
  std::array<uint16_t, kNameCount> order{};         // entry indices sorted by length
  // Two more slots than the longest length, so that first[n + 1] exists for n = 37 as the end of
  // the last run.
  std::array<uint16_t, kMaxName + 2> first{};       // first position of each length
  std::array<uint64_t, kNameCount> head{}, tail{};  // the two words of each position's name
};

// Sorts the rows by length with one scan of the table per length, which costs nothing at run time.
// Rows of equal length keep their table order.
constexpr Compiled compile() {
  Compiled c;
  size_t at = 0;
  for (size_t len = 0; len <= kMaxName + 1; ++len) {
    // Noted before any row of this length is placed, so it is where the run starts. The loop goes
    // one past kMaxName so that the last entry holds the total and closes the run of 37-byte
    // names; a length with no names gets an empty run.
    c.first[len] = static_cast<uint16_t>(at);
    for (size_t i = 0; i < kNameCount; ++i) {
      if (kNames[i].name.size() == len) c.order[at++] = static_cast<uint16_t>(i);
    }
  }
  // A separate pass over positions, not row indices: head and tail run parallel to `order`, so
  // lookup can scan them side by side and touch kNames only on a match.
  for (size_t at = 0; at < kNameCount; ++at) {
    const std::string_view n = kNames[c.order[at]].name;
    const size_t w = word_width(n.size());
    c.head[at] = load_const(n, 0, w);
    c.tail[at] = load_const(n, n.size() - w, w);
  }
  return c;
}

// Being constexpr, the index is ready before any code runs and does not depend on the order in
// which globals are initialised.
constexpr Compiled kCompiled = compile();

// A row outside these lengths could not be found, since lookup turns such names away before it
// searches.
static_assert([] {
  for (const NameEntry& e : kNames) {
    if (e.name.size() < kMinName || e.name.size() > kMaxName) return false;
  }
  return true;
}(), "every native name is 3 to 37 bytes long");

// With two equal names, lookup would return the earlier row and the later one would have no
// effect.
static_assert([] {
  for (size_t i = 0; i < kNameCount; ++i)
    for (size_t j = i + 1; j < kNameCount; ++j)
      if (kNames[i].name == kNames[j].name) return false;
  return true;
}(), "native names are unique");

// Returns the row's index in kNames, or -1. For "pan" the length is 3, head is 0x6170 and tail is
// 0x6E61; the run of 3-byte names is scanned until both words agree. Matching is exact, including
// case.
int lookup(std::string_view name) {
  const size_t n = name.size();
  // Must come before the loads and the index access: a shorter name has too few bytes to read and
  // a longer one has no entry in `first`.
  if (n < kMinName || n > kMaxName) return -1;
  const char* p = name.data();
  uint64_t head, tail;
  // Narrower words are widened with zeros, which matches how load_const fills the stored ones.
  if (n >= 8) {
    head = load_word<uint64_t>(p);
    tail = load_word<uint64_t>(p + n - 8);
  } else if (n >= 4) {
    head = load_word<uint32_t>(p);
    tail = load_word<uint32_t>(p + n - 4);
  } else {
    head = load_word<uint16_t>(p);
    tail = load_word<uint16_t>(p + n - 2);
  }
  for (size_t at = kCompiled.first[n]; at < kCompiled.first[n + 1]; ++at) {
    // Reads only the two word arrays, so a name that does not match costs no string comparison.
    if (kCompiled.head[at] != head || kCompiled.tail[at] != tail) continue;
    const uint16_t i = kCompiled.order[at];
    // Up to 16 bytes the two words together cover the whole name, so their equality already proves
    // the match.
    if (n <= 16) return i;
    const char* candidate = kNames[i].name.data();
    if (n <= 32) {
      // The pieces meet or overlap up to 32 bytes: for n = 20 they are bytes 0 to 15 and 4 to 19.
      // The fixed size of 16 lets each comparison be expanded in place.
      if (std::memcmp(candidate, name.data(), 16) == 0 && std::memcmp(candidate + n - 16, name.data() + n - 16, 16) == 0)
        return i;
      continue;
    }
    // Names of 33 to 37 bytes, where two 16-byte pieces would leave a gap in the middle. A
    // mismatch goes on to the next candidate of the same length.
    if (std::memcmp(candidate, name.data(), n) == 0) return i;
  }
  return -1;
}

// --- Payloads -------------------------------------------------------------------

PropValue make(uint8_t kind, PropPayload payload, uint8_t sub_kind = 0) {
  // The name field stays at its default here; only decode_prop fills it, for `$` props.
  PropValue v;
  v.kind = kind;
  v.sub_kind = sub_kind;
  v.payload = std::move(payload);
  return v;
}
// For callers that hold a PropKind; the overload above takes the raw byte that a table row stores.
PropValue make(PropKind kind, PropPayload payload, uint8_t sub_kind = 0) {
  return make(pv::to_byte(kind), std::move(payload), sub_kind);
}

template <class T>
std::shared_ptr<const void> record(T value) {
  // The type is erased to `const void`, while the shared pointer still destroys the value as a T.
  // Whoever reads the payload must cast it back by kind and sub kind alone, so a row's kind, sub
  // kind and recorded type have to change together.
  return std::make_shared<const T>(std::move(value));
}

SharedText shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

PropPayload optional_text(std::optional<SharedText> text) {
  // An absent text is carried as monostate, which keeps "not set" distinct from an empty text.
  if (!text) return std::monostate{};
  return std::move(*text);
}

PropPayload optional_non_negative(std::optional<float> value) {
  if (!value) return std::monostate{};
  // The comparison is written so that NaN fails it and becomes 0 along with the negatives.
  return static_cast<double>(*value > 0 ? *value : 0.0f);
}

// Rounds to single precision and widens again, so the double in the payload holds exactly a
// float's value.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

// Widened to int64_t because that is the payload's integer type; every uint32_t fits in it without
// changing sign.
int64_t u32_of(double v) { return saturating_u32(v); }

// The hit-slop buffer prop application reads: four little-endian f32.
std::vector<uint8_t> four_floats(const pv::EdgeInsets& e) {
  // The order is top, right, bottom, left. Shifting the bits instead of copying the memory gives
  // the same bytes on any host: 8.0 is 0x41000000 and is written as 00 00 00 41.
  std::vector<uint8_t> out(16);
  const float sides[4] = {e.top, e.right, e.bottom, e.left};
  for (size_t i = 0; i < 4; ++i) {
    const auto word = std::bit_cast<uint32_t>(sides[i]);
    for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return out;
}

// The C++ type of each returned expression selects the payload's alternative: bool, int64_t,
// double, text or none. That is why the integers are built explicitly as int64_t; changing an
// expression's type changes what the reader receives.
PropPayload rule_payload(const NameEntry& e, JSContext* ctx, JSValueConst value) {
  const std::optional<double> n = number_of(value);
  switch (e.rule) {
    case Rule::Strict: return is_true_value(value);
    // Anything but a real `false` counts as on, including undefined, null and 0, so clearing the
    // prop brings back the default of true.
    case Rule::NotFalse: return !(JS_IsBool(value) && !JS_VALUE_GET_BOOL(value));
    // The third code keeps "not stated" apart from an explicit false.
    case Rule::Tri: return int64_t{JS_IsBool(value) ? (JS_VALUE_GET_BOOL(value) ? 1 : 0) : 2};
    // The default stands in only for a value that is not a number. A number outside the sensible
    // range is passed on as it is.
    case Rule::Num: return n ? f32(*n) : static_cast<double>(e.fallback);
    case Rule::NumNonNeg: {
      const double v = n ? f32(*n) : e.fallback;
      return v > 0 ? v : 0.0;
    }
    case Rule::NumUnit: {
      const double v = n ? f32(*n) : e.fallback;
      // Tested first because NaN fails both comparisons in std::clamp and would come out
      // unchanged. A value of 1.5 gives 1, and a non-number takes the row's default, which is 1
      // for `renderScale` and 0 for `minimumFontScale`.
      if (std::isnan(v)) return 0.0;
      return std::clamp(v, 0.0, 1.0);
    }
    case Rule::OptNum:
      if (!n) return std::monostate{};
      return f32(*n);
    case Rule::OptNumNonNeg:
      if (!n) return std::monostate{};
      return f32(*n) > 0 ? f32(*n) : 0.0;
    case Rule::U32: return n ? u32_of(*n) : static_cast<int64_t>(e.fallback);
    case Rule::Sstr: return optional_text(decode_shared_id(ctx, value));
    // Gives a text even when there is no value, so the reader needs no case for none, unlike Sstr.
    case Rule::SstrOrEmpty: {
      auto text = decode_shared_id(ctx, value);
      return text ? std::move(*text) : shared("");
    }
    case Rule::Keyword: {
      const uint8_t code = e.keyword(ctx, value);
      // For `alignment` the decoder's 2 means unmatched and is sent as 0, while codes 0 and 1 pass
      // through.
      return int64_t{code == e.not_valid ? e.replacement : code};
    }
    // decode_native_prop sends these rows to decode_custom instead.
    case Rule::Custom: break;
  }
  return std::monostate{};
}

// The code is the name's position in kAccessibilityRoleNames, so that list's order defines the
// numbers. A value that is not a string, an empty text and an unknown name all give 0.
int64_t decode_role(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings) {
  auto text = string_of(ctx, value);
  if (!text) return 0;
  const auto& roles = qel_core::records::kAccessibilityRoleNames;
  for (size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == *text) return static_cast<int64_t>(i);
  }
  // An empty text is taken as no role and stays silent; only a name that was really given is
  // reported.
  if (!text->empty()) warnings.push_back(fmt::format(kUnknownRole, *text));
  return 0;
}

std::vector<uint32_t> decode_controls(JSContext* ctx, JSValueConst value, DecodeContext& dc) {
  std::vector<uint32_t> out;
  // A single reference is tried before the array test, so one node may be given without wrapping
  // it in an array.
  if (auto id = dom::node_id_of(ctx, value)) {
    out.push_back(*id);
    return out;
  }
  if (JS_IsNull(value) || JS_IsUndefined(value)) return out;
  if (!is_array(ctx, value)) {
    dc.warnings.emplace_back(kControlsShape);
    return out;
  }
  const uint32_t n = array_length(ctx, value, dc.error);
  // The length comes from the script and may far exceed the elements really present, as in a
  // sparse array, so it is trusted only up to 64 when reserving. Longer lists still decode in full
  // and grow as they are filled.
  out.reserve(n < 64 ? n : 64);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    std::optional<dom::NodeId> id = element ? dom::node_id_of(ctx, element->get()) : std::nullopt;
    // An element that cannot be read and one that is no node reference are treated alike: a
    // warning with its index, and the rest goes on. The ids kept stay in order, and repeated ones
    // are kept too.
    if (!id) {
      dc.warnings.push_back(fmt::format(kControlNotRef, i));
      continue;
    }
    out.push_back(*id);
  }
  return out;
}

// An action needs a non-empty `name`; entries without one are skipped silently. The label is
// optional and stays empty when missing.
std::vector<pv::AccessibilityAction> decode_actions(JSContext* ctx, JSValueConst value, DecodeContext& dc) {
  std::vector<pv::AccessibilityAction> out;
  if (!is_array(ctx, value)) return out;
  const uint32_t n = array_length(ctx, value, dc.error);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    auto name = opt_nonempty_string_prop(ctx, element->get(), "name");
    if (!name) continue;
    out.push_back({std::move(*name), opt_nonempty_string_prop(ctx, element->get(), "label")});
  }
  return out;
}

PropPayload node_ref_payload(JSContext* ctx, JSValueConst value) {
  if (auto id = dom::node_id_of(ctx, value)) return int64_t{*id};
  return std::monostate{};
}

pv::StatusBarSettings decode_status_bar(JSContext* ctx, JSValueConst value) {
  pv::StatusBarSettings s;
  if (!JS_IsObject(value)) return s;
  // Codes 0 and 1 are an explicit false and true; 2 covers a missing property and one of another
  // type.
  auto tri = [&](const char* key) -> uint8_t {
    auto v = get_opt_property(ctx, value, key);
    return v && JS_IsBool(v->get()) ? (JS_VALUE_GET_BOOL(v->get()) ? 1 : 0) : 2;
  };
  s.hidden = tri("hidden");
  s.animated = tri("animated");
  // Without this property the struct's own default for the foreground stays.
  if (auto f = get_opt_property(ctx, value, "foreground")) {
    s.foreground = keyword_code(ctx, f->get(), {{"auto", 0}, {"light", 1}, {"dark", 2}});
  }
  return s;
}

// Tries the forms in a fixed order and tells the reader which one matched by sub kind: 1 a node
// id, 2 a point, 3 a rectangle, 0 none. An object that has x and y as well as origin and size is
// therefore taken as a point.
PropValue decode_anchor(JSContext* ctx, JSValueConst value) {
  constexpr uint8_t kind = pv::to_byte(PropKind::PopoverGroup);
  if (auto id = dom::node_id_of(ctx, value)) return make(kind, int64_t{*id}, 1);
  auto x = opt_number_prop(ctx, value, "x");
  auto y = opt_number_prop(ctx, value, "y");
  if (x && y) return make(kind, record(pv::Point{*x, *y}), 2);
  if (auto origin = get_opt_property(ctx, value, "origin")) {
    if (auto size = get_opt_property(ctx, value, "size")) {
      auto ox = opt_number_prop(ctx, origin->get(), "x");
      auto oy = opt_number_prop(ctx, origin->get(), "y");
      auto w = opt_number_prop(ctx, size->get(), "width");
      auto h = opt_number_prop(ctx, size->get(), "height");
      // All four numbers are needed; a partial rectangle counts as no anchor. An origin of 10, 20
      // with width -5 and height 30 becomes the rectangle 10, 20, 0, 30.
      if (ox && oy && w && h) {
        auto non_negative = [](float f) { return f > 0 ? f : 0.0f; };
        return make(kind, record(pv::Rect{*ox, *oy, non_negative(*w), non_negative(*h)}), 3);
      }
    }
  }
  return make(kind, std::monostate{}, 0);
}

std::vector<uint32_t> decode_sticky_indices(JSContext* ctx, JSValueConst value, DecodeContext& dc) {
  std::vector<uint32_t> out;
  if (!is_array(ctx, value)) return out;
  const uint32_t n = array_length(ctx, value, dc.error);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    auto v = number_of(element->get());
    // NaN fails the comparison and is dropped with the negatives. The list is neither sorted nor
    // freed of duplicates: [4, -1, "a", 0] gives 4, 0.
    if (v && *v >= 0) out.push_back(saturating_u32(*v));
  }
  return out;
}

pv::TextList decode_text_array(JSContext* ctx, JSValueConst value, DecodeContext& dc) {
  pv::TextList out;
  if (!is_array(ctx, value)) return out;
  const uint32_t n = array_length(ctx, value, dc.error);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    // Entries that are not strings, and empty strings, are left out without a warning.
    if (auto text = decode_shared_id(ctx, element->get())) out.push_back(std::move(*text));
  }
  return out;
}

// No value for `class` and `classList`: undefined, null or false, which
// clear them without a word.
bool no_value(JSContext* ctx, JSValueConst value) {
  return JS_IsUndefined(value) || JS_IsNull(value) || (JS_IsBool(value) && !JS_ToBool(ctx, value));
}

// The kind of a `classList` value that is neither no value nor a plain
// object, as the warning names it; null for one the decoder takes.
const char* class_list_refusal(JSContext* ctx, JSValueConst value) {
  if (no_value(ctx, value)) return nullptr;
  // Functions and arrays are objects too, so both tests must come before JS_IsObject, which would
  // accept them.
  if (JS_IsFunction(ctx, value)) return "a function (it is not called: give the object it returns)";
  if (JS_IsArray(value)) return "an array (give an object of class names: {\"a\": true})";
  if (JS_IsObject(value)) return nullptr;
  if (JS_IsString(value)) return "a text (give it as `class`)";
  if (JS_IsNumber(value)) return "a number";
  // Only true can get here, because false already returned as no value.
  if (JS_IsBool(value)) return "true";
  if (JS_IsBigInt(value)) return "a bigint";
  if (JS_IsSymbol(value)) return "a symbol";
  return "a value of another kind";
}

// With sized_sub_kinds the sub kind is 0 for a source without a size, 1 for one with a size and 2
// for none; without it the sub kind stays 0 and the missing payload alone says none.
PropValue image_source_prop(JSContext* ctx, JSValueConst value, PropKind kind, bool sized_sub_kinds) {
  image_sources::ErrorSlot dropped;  // property reads that throw count as absent
  std::optional<image_sources::ImageSource> source = image_sources::decode_image_source(ctx, value, dropped);
  // Lets go of a caught exception, so a source that could not be read is cleared like an absent
  // one.
  dropped.error.reset();
  if (!source) return make(kind, std::monostate{}, sized_sub_kinds ? 2 : 0);
  // Must be read before the source is moved into the record on the next line.
  const uint8_t sub = sized_sub_kinds ? (source->size ? 1 : 0) : 0;
  return make(kind, record(std::move(*source)), sub);
}

// The outcome has three meanings for decode_prop: a PropValue is sent, Nothing means a known prop
// whose value causes no command and no warning, and NotNative means the name does not apply to
// this element and may still be an event. Sending monostate is different from Nothing: it reaches
// the node and clears the prop.
NativePropOutcome decode_custom(const NameEntry& e, JSContext* ctx, JSValueConst value, DecodeContext& dc) {
  const uint32_t mask = dc.mask;
  switch (e.custom) {
    case Custom::Value:
      // `value` drives a transition on elements that take one and is the text on an input, so the
      // mask picks the kind. A non-text value on an input becomes the empty text.
      if (accepts(mask, kBitTransitions)) return make(PropKind::TransitionValue, decode_value(ctx, value));
      if (has_bit(mask, kBitInput)) return make(PropKind::InputValue, shared(decode_text_value(ctx, value).value_or("")));
      return NotNative{};
    case Custom::Src:
      if (accepts(mask, kBitImage)) return image_source_prop(ctx, value, PropKind::ImageSource, false);
      if (has_bit(mask, kBitWebView) || has_bit(mask, kBitVideo)) {
        return make(PropKind::WebViewVideoGroup, optional_text(decode_shared_id(ctx, value)), 5);
      }
      return NotNative{};
    case Custom::Placeholder:
      if (accepts(mask, kBitInput)) return make(PropKind::Placeholder, shared(decode_text_value(ctx, value).value_or("")));
      // Shares the image source decoder with `src`, but reports the presence of a size through the
      // sub kind.
      if (has_bit(mask, kBitImage)) return image_source_prop(ctx, value, PropKind::ImageGroup, true);
      return NotNative{};
    case Custom::Paused:
      if (accepts(mask, kBitEffects)) return make(PropKind::Paused, is_true_value(value));
      if (has_bit(mask, kBitVideo)) return make(PropKind::WebViewVideoGroup, is_true_value(value), 21);
      return NotNative{};
    case Custom::Zoomable:
      if (accepts(mask, kBitScroll)) {
        // The default depends on the element: a missing `zoomable` is on for a scroll view and off
        // for a web view below.
        return make(PropKind::ScrollGroup, !(JS_IsBool(value) && !JS_VALUE_GET_BOOL(value)), 19);
      }
      if (has_bit(mask, kBitWebView)) return make(PropKind::WebViewVideoGroup, is_true_value(value), 18);
      return NotNative{};
    case Custom::AutoFocus:
      if (accepts(mask, kBitInput)) return make(PropKind::AutoFocus, is_true_value(value));
      // A modal focuses unless told false, while an input focuses only when told true.
      if (has_bit(mask, kBitModal)) return make(PropKind::SheetGroup, !(JS_IsBool(value) && !JS_VALUE_GET_BOOL(value)), 7);
      return NotNative{};
    case Custom::SupportedOrientations:
      if (accepts(mask, kBitScreen)) {
        return make(PropKind::ScreenGroup, int64_t{decode_orientations(ctx, value, dc.error)}, 22);
      }
      if (has_bit(mask, kBitModal)) return make(PropKind::SheetGroup, int64_t{decode_orientations(ctx, value, dc.error)}, 3);
      return NotNative{};
    case Custom::Selectable:
      if (accepts(mask, kBitViews)) return make(PropKind::Selectable, is_true_value(value));
      return NotNative{};
    case Custom::SharedTransition:
      // Clearing has to be caught here, before the decoder would turn the value into a transition
      // with the default duration.
      if (JS_IsUndefined(value) || JS_IsNull(value)) return make(PropKind::SharedTransition, std::monostate{});
      return make(PropKind::SharedTransition, record(decode_transition(ctx, value, kDefaultTransitionDuration)));
    case Custom::Uniforms:
      // A value that cannot be decoded is sent as an empty list, so the reader finds a record in
      // either case.
      return make(PropKind::Uniforms,
                  record(decode_uniforms(ctx, value, dc.warnings, dc.error).value_or(pv::UniformList{})));
    case Custom::Progress: return make(PropKind::Progress, decode_progress(ctx, value));
    case Custom::TransitionShader: {
      auto shader = decode_transition_shader(ctx, value, dc.warnings, dc.error);
      if (!shader) return make(PropKind::TransitionShader, std::monostate{});
      return make(PropKind::TransitionShader, record(std::move(*shader)));
    }
    case Custom::Scrollbar: return make(PropKind::Scrollbar, record(decode_scrollbar(ctx, value, dc.error.budget)));
    case Custom::Slot: {
      pv::SlotRef slot;
      // A number gives the index of an item. Among strings "header" is 1, "footer" is 2 and any
      // other string 3; other values leave the SlotRef at its defaults.
      if (auto n = number_of(value)) {
        slot.index = saturating_u32(*n);
      } else if (JS_IsString(value)) {
        slot.code = keyword_code(ctx, value, {{"header", 1}, {"footer", 2}}, 3);
      }
      return make(PropKind::Slot, record(slot));
    }
    case Custom::NumColumns: {
      auto n = number_of(value);
      const int64_t columns = n ? u32_of(*n) : 1;
      // Zero columns would leave nothing to lay out, so 0, negatives and fractions below 1 all end
      // as 1. A value that is not a number gives 1 as well.
      return make(PropKind::NumColumns, columns == 0 ? int64_t{1} : columns);
    }
    case Custom::Splice: return make(PropKind::Splice, record(decode_splice(ctx, value)));
    case Custom::MaintainVisible: {
      pv::VisibleContentPosition position;
      // Each property is read on its own, so a missing or unusable one keeps the struct's default
      // without affecting the others.
      if (JS_IsObject(value)) {
        if (auto a = get_opt_property(ctx, value, "animated")) position.animated = is_true_value(a->get());
        if (auto t = opt_number_prop(ctx, value, "autoscrollToBottomThreshold")) {
          position.autoscroll_to_bottom_threshold = *t > 0 ? *t : 0.0f;
        }
        if (auto m = opt_number_prop(ctx, value, "minIndexForVisible"); m && *m >= 0) {
          position.min_index = static_cast<int32_t>(std::min(*m, 2147483647.0f));
        }
      }
      return make(PropKind::MaintainVisibleContentPosition, record(position));
    }
    case Custom::StickyIndices: return make(PropKind::StickyHeaderIndices, record(decode_sticky_indices(ctx, value, dc)));
    case Custom::StickyOffset: {
      // A fixed offset and an animated one go out under two different kinds. A value that is
      // neither sends nothing, so the offset set before stays in force.
      if (auto n = number_of(value)) return make(PropKind::StickyHeaderOffset, f32(*n));
      auto ref = decode_animated_ref(ctx, value);
      if (!ref) return Nothing{};
      return make(PropKind::StickyHeaderOffsetAnimated, gesture_word(*ref));
    }
    case Custom::ContentStyle: return make(PropKind::ContentStyle, record(decode_content_style(ctx, value)));
    case Custom::Viewability: return make(PropKind::ViewabilityConfig, record(decode_viewability(ctx, value)));
    case Custom::AnimatedValue: {
      auto ref = decode_animated_ref(ctx, value);
      // Shared by `scrollValue` and `pullValue`, hence the row's kind. Unlike the sticky offset
      // above, a value that is no animated reference clears the prop.
      if (!ref) return make(e.kind, std::monostate{});
      return make(e.kind, record(*ref));
    }
    case Custom::Pan: return make(PropKind::Pan, record(decode_pan(ctx, value)));
    case Custom::DefaultValue:
      return make(PropKind::DefaultValue, shared(decode_text_value(ctx, value).value_or("")));
    case Custom::MaxLength: {
      auto n = number_of(value);
      // None means no limit was given, which differs from a limit of 0.
      if (!n) return make(PropKind::MaxLength, std::monostate{});
      return make(PropKind::MaxLength, u32_of(*n));
    }
    case Custom::PasteMaxSize: {
      auto n = number_of(value);
      if (!n) return make(PropKind::PasteMaxSize, std::monostate{});
      uint64_t size = 0;
      // The constant is 2 to the power of 64, the first double beyond uint64_t; casting it or
      // anything larger would be undefined, so it is caught first. Negatives and NaN fail both
      // tests and leave 0.
      if (*n >= 18446744073709551616.0) size = UINT64_MAX;
      else if (*n > 0) size = static_cast<uint64_t>(*n);
      // Keeps the 64 bits and changes only the type, so UINT64_MAX travels as -1. The reader has
      // to convert back to unsigned before comparing.
      return make(PropKind::PasteMaxSize, static_cast<int64_t>(size));
    }
    case Custom::SharedId: return make(e.kind, optional_text(decode_shared_id(ctx, value)));
    case Custom::TextContentType: {
      const uint8_t code = decode_text_content_type(ctx, value, dc.warnings);
      return make(PropKind::TextContentType, int64_t{code == 255 ? 0 : code});
    }
    case Custom::SelectedRange: {
      auto range = decode_selected_range(ctx, value);
      if (!range) return Nothing{};
      return make(PropKind::SelectedRange, record(*range));
    }
    case Custom::HitSlop:
      // One number travels as a plain double for all sides; any other value becomes the 16-byte
      // buffer, so the payload's type tells the two forms apart.
      if (auto n = number_of(value)) return make(PropKind::HitSlop, f32(*n));
      return make(PropKind::HitSlop, four_floats(decode_edge_insets(ctx, value)));
    case Custom::PanActivation: {
      auto activation = decode_pan_activation(ctx, value);
      if (!activation) return make(PropKind::PanActivation, std::monostate{});
      return make(PropKind::PanActivation, record(*activation));
    }
    case Custom::Class: {
      auto text = decode_shared_id(ctx, value);
      // Only a value that is neither text nor a way of clearing is reported. An empty string
      // passes silently, and in each of these cases the class is set to the empty text.
      if (!JS_IsString(value) && !no_value(ctx, value)) {
        dc.warnings.push_back(fmt::format(kClassNotText, host::thrown_value_text(ctx, value)));
      }
      return make(PropKind::Class, text ? std::move(*text) : shared(""));
    }
    case Custom::ClassList: {
      if (const char* kind = class_list_refusal(ctx, value)) {
        dc.warnings.push_back(fmt::format(kClassListNotObject, kind));
        // A refused value still sends an empty list, so classes from an earlier value do not
        // linger after the warning.
        return make(PropKind::ClassList, record(qel_core::messages::TextList{}));
      }
      return make(PropKind::ClassList, record(decode_class_list(ctx, value)));
    }
    case Custom::Theme: {
      auto theme = decode_theme(ctx, value);
      // A theme that cannot be decoded leaves the current one in place. The row's kind separates
      // `tailwindTheme` from `uiTheme`.
      if (!theme) return Nothing{};
      return make(e.kind, std::move(*theme));
    }
    case Custom::SnapToWindowMargin: {
      auto n = number_of(value);
      // Infinite, NaN and negative margins are ignored rather than clamped, so the earlier margin
      // remains.
      if (!n || !std::isfinite(*n) || !(*n >= 0)) return Nothing{};
      return make(PropKind::SnapToWindowMargin, f32(*n));
    }
    case Custom::Ripple: {
      auto ripple = decode_ripple(ctx, value);
      if (!ripple) return make(PropKind::Ripple, std::monostate{});
      return make(PropKind::Ripple, record(*ripple));
    }
    case Custom::ScrollEdgeElement: {
      auto edge = decode_scroll_edge_element(ctx, value);
      if (!edge) return make(PropKind::ScrollEdgeElement, std::monostate{});
      return make(PropKind::ScrollEdgeElement, record(*edge));
    }
    case Custom::Backdrop: {
      const BackdropConfig config = decode_backdrop(ctx, value);
      if (config.blending == kNoBackdrop) return make(PropKind::Backdrop, std::monostate{});
      return make(PropKind::Backdrop, backdrop_word(config));
    }
    case Custom::WindowsBackdrop: return make(PropKind::WindowsBackdrop, decode_windows_backdrop(ctx, value));
    case Custom::Tooltip: return make(PropKind::Tooltip, record(decode_node_ref(ctx, value)));
    case Custom::CaptureKeys: {
      // Relies on dc.mod_is_command, which decode_prop works out beforehand for this name only.
      auto capture = decode_capture_keys(ctx, value, dc.warnings, dc.mod_is_command, dc.error);
      if (!capture) return Nothing{};
      return make(PropKind::CaptureKeys, record(std::move(*capture)));
    }
    case Custom::SelectionMenu: {
      // A slot of its own, so an exception raised while the menu is read does not reach dc.error
      // and make the setter throw.
      image_sources::ErrorSlot dropped;
      auto menu = image_sources::decode_selection_menu(ctx, value, dropped);
      if (!menu || !*menu) return Nothing{};
      return make(PropKind::SelectionMenu, record(std::move(**menu)));
    }
    case Custom::Pinch: return make(PropKind::Pinch, gesture_word(decode_pinch(ctx, value)));
    case Custom::Rotation: return make(PropKind::Rotation, gesture_word(decode_rotation(ctx, value)));
    case Custom::SnapToOffsets: return make(PropKind::ScrollGroup, record(decode_offsets(ctx, value)), e.sub);
    case Custom::DecelerationRate: {
      if (JS_IsString(value)) {
        // "normal" gives 0.998 and "fast" 0.99, both rounded to single precision like a number
        // from the script. Other strings, and values that are not numbers, give 0.
        const uint8_t code = keyword_code(ctx, value, {{"normal", 1}, {"fast", 2}}, 0);
        return make(PropKind::ScrollGroup, code == 1 ? f32(0.998) : code == 2 ? f32(0.99) : 0.0, e.sub);
      }
      auto n = number_of(value);
      return make(PropKind::ScrollGroup, n ? f32(*n) : 0.0, e.sub);
    }
    case Custom::EdgeInsets: return make(PropKind::ScrollGroup, record(decode_edge_insets(ctx, value)), e.sub);
    case Custom::ContentOffset: return make(PropKind::ScrollGroup, record(decode_point(ctx, value)), e.sub);
    case Custom::PersistTaps: {
      int64_t code = 0;
      // A boolean is accepted as well: true equals "always" and false is 0, the same as an
      // unmatched keyword.
      if (JS_IsBool(value)) code = JS_VALUE_GET_BOOL(value) ? 1 : 0;
      else code = keyword_code(ctx, value, {{"always", 1}, {"handled", 2}}, 0);
      return make(PropKind::ScrollGroup, code, e.sub);
    }
    case Custom::RefreshIndicator:
      return make(PropKind::ScrollGroup, optional_non_negative(opt_number_prop(ctx, value, "height")), e.sub);
    case Custom::AccessibilityValue: {
      auto decoded = decode_accessibility_value(ctx, value);
      if (!decoded) return make(PropKind::AccessibilityGroup, std::monostate{}, 2);
      // Sub kind 1 marks a value with a minimum, 0 one without and 2 none at all. It has to be
      // taken before the value is moved into the record.
      const uint8_t sub = decoded->min ? 1 : 0;
      return make(PropKind::AccessibilityGroup, record(std::move(*decoded)), sub);
    }
    case Custom::Role: return make(PropKind::AccessibilityGroup, decode_role(ctx, value, dc.warnings), e.sub);
    case Custom::AccessibilityState:
      return make(PropKind::AccessibilityGroup, record(decode_accessibility_state(ctx, value)), e.sub);
    case Custom::Importance: {
      // Code 3 is used only inside this case. It is split into importance 0 with the hide flag in
      // bit 8, so "no-hide-descendants" is sent as 256, "yes" as 1, "no" as 0 and anything else as
      // 2.
      const uint8_t code = keyword_code(ctx, value, {{"yes", 1}, {"no", 0}, {"no-hide-descendants", 3}}, 2);
      const int64_t importance = code == 3 ? 0 : code;
      const int64_t hide = code == 3 ? 1 : 0;
      return make(PropKind::AccessibilityGroup, importance | hide << 8, e.sub);
    }
    case Custom::AccessibilityActions:
      return make(PropKind::AccessibilityGroup, record(decode_actions(ctx, value, dc)), e.sub);
    case Custom::AccessibilityLevel:
      return make(PropKind::AccessibilityGroup, record(decode_accessibility_level(ctx, value)), e.sub);
    case Custom::NodeRef: return make(PropKind::AccessibilityGroup, node_ref_payload(ctx, value), e.sub);
    case Custom::Controls: return make(PropKind::AccessibilityGroup, record(decode_controls(ctx, value, dc)), e.sub);
    case Custom::StatusBar: return make(PropKind::ScreenGroup, record(decode_status_bar(ctx, value)), e.sub);
    case Custom::Detents:
      return make(PropKind::SheetGroup, record(decode_sheet_detents(ctx, value, dc.warnings, dc.error)), e.sub);
    case Custom::Detent: {
      // Serves `detent`, `defaultDetent` and `largestUndimmedDetent`, which differ only by the
      // row's sub kind.
      auto detent = decode_sheet_detent(ctx, value, dc.warnings);
      if (!detent) return make(PropKind::SheetGroup, std::monostate{}, e.sub);
      return make(PropKind::SheetGroup, record(*detent), e.sub);
    }
    case Custom::Anchor: return decode_anchor(ctx, value);
    case Custom::AllowNavigation:
      return make(PropKind::WebViewVideoGroup, record(decode_text_array(ctx, value, dc)), e.sub);
    case Custom::None: break;
  }
  return NotNative{};
}

}  // namespace

uint32_t prop_target_mask(uint8_t element_kind) {
  // An element kind beyond the table gets an empty mask instead of an out-of-range read.
  return element_kind < kTargetMasks.size() ? kTargetMasks[element_kind] : 0;
}

int native_name_index(std::string_view name) { return lookup(name); }

// Listed in table order, so a position here equals the name's native_name_index. The views point
// at string literals and stay valid for the whole run.
std::vector<std::string_view> native_prop_names() {
  std::vector<std::string_view> out;
  out.reserve(kNameCount);
  for (const NameEntry& e : kNames) out.push_back(e.name);
  return out;
}

bool mod_is_command(uint8_t platform) { return platform == 0 || platform == 2; }

bool mod_is_command_in(JSContext* ctx) {
  const state::JsContextState* st = state::context_state(ctx);
  // A context without state has no platform to ask, so the answer is false.
  if (!st) return false;
  // The core's environment decides (the web's command-key setting
  // included); before the core set it, the context's platform does.
  if (st->reactive) {
    // The scope makes this context's runtime current while the environment is read, and must stay
    // alive until that call is done.
    qel_core::reactive::RuntimeScope scope(*st->reactive);
    // A 2 means the environment gives no answer, and the platform decides below; 1 is true and 0
    // is false.
    if (const uint8_t by_environment = qel_core::ambient::capture_keys_default(); by_environment != 2) {
      return by_environment == 1;
    }
  }
  return mod_is_command(st->platform);
}

// Expects dc.mask to be filled in, and dc.mod_is_command for `captureKeys`. Warnings and
// exceptions are only collected in dc; the caller has to report them and must not use the outcome
// when dc.error is set.
NativePropOutcome decode_native_prop(JSContext* ctx, std::string_view name, JSValueConst value, DecodeContext& dc) {
  const int index = lookup(name);
  if (index < 0) return NotNative{};
  const NameEntry& e = kNames[index];
  if (e.rule == Rule::Custom) return decode_custom(e, ctx, value, dc);
  return make(e.kind, rule_payload(e, ctx, value), e.sub);
}

dom::JsResult<PropCommand> decode_prop(JSContext* ctx, dom::NodeId node, uint8_t element_kind, std::string_view name,
                                       JSValueConst value, WarningSink& sink) {
  namespace op = qel_core::messages;
  auto command = [&](PropValue prop) -> PropCommand {
    return op::OpRecord{op::SetNativeProp{node, std::move(prop)}};
  };
  // The prefix is cut off and the rest becomes the prop's name, so `$tint` is sent as "tint".
  // These names are not checked against the table, which is why an unknown one gives no warning.
  if (!name.empty() && name[0] == '$') {
    PropValue prop;
    prop.name = shared(std::string(name.substr(1)));
    // Tried first, since an animated value is sent by its id instead of being copied as a tree.
    if (auto id = animated_value_id(ctx, value)) {
      prop.kind = pv::to_byte(PropKind::NativeAnimatedProp);
      prop.payload = int64_t{*id};
      return command(std::move(prop));
    }
    prop.kind = pv::to_byte(PropKind::NativeComponentProp);
    // Undefined is sent without a payload, so the command still goes out. Null is not caught here
    // and is decoded like any other value.
    if (!JS_IsUndefined(value)) {
      auto tree = native_component_value(ctx, value);
      if (!tree) {
        // A value past the limits is the setter's error, named by its prop;
        // a script exception raised while it was read passes as it is.
        if (tree.error() == JsonFailure::Limit) {
          const std::string text = fmt::format(dom::kPropError, name, json_limit_text());
          JS_ThrowTypeError(ctx, "%s", text.c_str());
        }
        // Pending tells the caller that an exception is already set on the context, whether thrown
        // just above or raised by the script.
        return std::unexpected(dom::Pending{});
      }
      prop.payload = record(std::move(*tree));
    }
    return command(std::move(prop));
  }
  // Not a row of the table: a style becomes an operation of its own and reports its warnings
  // straight to the sink.
  if (name == "style") {
    auto style = make_set_style(ctx, node, value, sink);
    if (!style) return std::unexpected(style.error());
    return PropCommand{op::OpRecord{std::move(*style)}};
  }
  DecodeContext dc;
  dc.mask = prop_target_mask(element_kind);
  // Worked out only for the one prop that reads it, because the question goes through the context
  // state and the runtime.
  if (name == "captureKeys") dc.mod_is_command = mod_is_command_in(ctx);
  NativePropOutcome outcome = decode_native_prop(ctx, name, value, dc);
  // Runs before the error check, so warnings gathered before an exception are still reported.
  for (std::string& text : dc.warnings) warn_once(sink, std::move(text));
  if (dc.error.error) {
    // The decoded prop is dropped; the script sees the exception it raised.
    JS_Throw(ctx, dc.error.error->release());
    return std::unexpected(dom::Pending{});
  }
  if (auto* prop = std::get_if<PropValue>(&outcome)) return command(std::move(*prop));
  // An empty command tells the caller that there is nothing to send and that this is not an error.
  if (std::holds_alternative<Nothing>(outcome)) return PropCommand{};
  // Reached for names outside the table and for known names that do not apply to this element,
  // such as `selectable` where the mask refuses it. Both end in the same warning unless the name
  // is an event.
  const uint8_t event = event_prop_kind(name);
  if (event != kNotAnEventProp) {
    // Only whether someone listens is sent. A value other than true, a function included, switches
    // listening off.
    const uint8_t listening = is_true_value(value) ? 1 : 0;
    return PropCommand{op::OpRecord{op::SetEventListening{node, event, listening}}};
  }
  warn_once(sink, fmt::format(kUnsupportedProp, name));
  return PropCommand{};
}

}  // namespace qel_js::protocol
