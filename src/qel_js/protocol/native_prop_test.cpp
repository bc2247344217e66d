/*
 * Checks the lookup of native prop names and the decoding of their values, from a name and a piece
 * of script source to the prop command value or the lack of one. The lookup test works on the name
 * table alone. The others go through the fixture's `decode`, which evaluates the source in a real
 * script context, turns the element kind into a target mask and hands back the outcome with its
 * warnings. Two tables then pin the kind and sub-kind of each listed name, and the later tests
 * open the payload with `record_of` or `std::get` to compare its contents. Reading a payload
 * depends on knowing which C++ type the decoder stored for that name and form of value.
 */
#include "qel_js/protocol/native_prop.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::protocol {
namespace {

namespace pv = qel_core::messages;
using PK = pv::PropKind;

// Compares the fast lookup with a plain search of the same table, so a mistake in the length
// branches or the word compares shows up as a different index. Names added to the table are
// covered without any change here.
TEST(NativeNameLookupTest, EveryNameIsFoundAndNearMissesAreNot) {
  const std::vector<std::string_view> names = native_prop_names();
  // A near miss may itself be a name ("detent" and "detents").
  auto index_in_table = [&](std::string_view name) {
    // This linear search is the reference answer. It returns -1 for a miss, the same as
    // `native_name_index`, so hits and misses can be compared alike.
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    SCOPED_TRACE(name);
    // The index must be the name's own position, not just a hit. A name entered twice in the table
    // would fail here, because one lookup cannot return both positions.
    EXPECT_EQ(native_name_index(name), static_cast<int>(i));
    // A changed first, middle or last byte, a byte more or less: each is
    // caught by one of the word compares.
    for (size_t at : {size_t{0}, name.size() / 2, name.size() - 1}) {
      // Keeps the length, so the changed name reaches the same group of candidates as the real one
      // and must be refused by its bytes. The offsets need a non-empty name: with size 0,
      // `name.size() - 1` would wrap around.
      std::string changed = name;
      // Flipping bit 0x20 swaps the case of an ASCII letter: `testID` with its first byte changed
      // becomes `TestID`. The comparison therefore has to be exact about case.
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_EQ(native_name_index(changed), index_in_table(changed)) << changed;
    }
    // These three change the length by one, so the lookup has to reject them among the names of a
    // neighbouring length. `detents` without its last byte is `detent`, a name of its own, which
    // is why the expected index comes from the table and is not simply -1.
    for (const std::string& miss : {name + "s", name.substr(0, name.size() - 1), " " + name}) {
      EXPECT_EQ(native_name_index(miss), index_in_table(miss)) << miss;
    }
  }
  // Includes the empty name, which must not read any bytes, and names that are handled elsewhere:
  // `style` is taken by `decode_prop` before the vocabulary is asked, and `onPress` has the form
  // of an event name, which must stay outside the table to be treated as one.
  for (std::string_view other : {"", "a", "id", "TestID", "onPress", "headerLeftItems", "style", "children"}) {
    EXPECT_EQ(native_name_index(other), -1) << other;
  }
}

// Fixture that runs one script value through `decode_native_prop` directly. It bypasses
// `decode_prop`, so "$" names, `style`, event names and the reporting through a sink play no part
// in these tests.
class NativePropTest : public testing::DomFixture {
 protected:
  // Holds what outlives the script context's lock: the outcome and the warnings, both plain C++
  // values. The context's error slot is not carried over, so a test that needs a held script
  // exception has to extend this.
  struct Decoded {
    NativePropOutcome outcome;
    std::vector<std::string> warnings;
  };
  // Decodes the value of `source` as prop `name` of an element of `kind`.
  Decoded decode(uint8_t kind, std::string_view name, const std::string& source) {
    Decoded out;
    // The parentheses make the source an expression. Without them, `{x: 1}` is only read correctly
    // because it follows an assignment; with them any single expression, arrow functions included,
    // stays one operand.
    run("globalThis.value = (" + source + ");");
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      // `value` owns its reference until the lambda ends, while `value.get()` only lends it. It
      // must therefore stay alive across the decode call.
      handles::Value value = handles::property(ctx, handles::global_object(ctx).get(), "value");
      // A fresh context for each call keeps warnings and the shared item budget of one decode from
      // reaching the next. `mod_is_command` stays false here.
      DecodeContext dc;
      // The decoder never sees the element kind itself, only this mask. Leaving it at 0 would
      // accept each shared name in its first meaning and hide the choice under test.
      dc.mask = prop_target_mask(kind);
      out.outcome = decode_native_prop(ctx, name, value.get(), dc);
      out.warnings = std::move(dc.warnings);
    });
    return out;
  }
  static constexpr uint8_t kind_of(dom::ElementKind k) { return static_cast<uint8_t>(k); }
};

using EK = dom::ElementKind;

// Widens to `int` so that a table can hold -1 for "not native" beside real kinds, and so that a
// failure prints a number instead of a character.
constexpr int k(PK kind) { return pv::to_byte(kind); }

// One name can mean different props on different elements. These rows fix which meaning each
// element gets, and that an element outside the families of a shared name gets `NotNative` instead
// of a fallback meaning.
TEST_F(NativePropTest, SharedNamesAreDecidedByTheElementKind) {
  struct Case {
    EK element;
    const char* name;
    int kind;  // -1: not a native prop
    uint8_t sub;
  };
  // For example, `paused` gives `Paused` on a shader effect, sub-kind 21 of the web view and video
  // group on a video, and nothing native on a view. Changing a bit in `prop_target_mask` or the
  // order of two choices moves one of these results.
  const Case cases[] = {
      {EK::ShaderTransition, "value", k(PK::TransitionValue), 0},
      {EK::ScreenTransition, "value", k(PK::TransitionValue), 0},
      {EK::Input, "value", k(PK::InputValue), 0},
      {EK::View, "value", -1, 0},
      {static_cast<EK>(255), "value", k(PK::TransitionValue), 0},  // mask 0 takes the first choice
      {EK::Image, "src", k(PK::ImageSource), 0},
      {EK::WebView, "src", k(PK::WebViewVideoGroup), 5},
      {EK::Text, "src", -1, 0},
      {EK::Input, "placeholder", k(PK::Placeholder), 0},
      {EK::Image, "placeholder", k(PK::ImageGroup), 2},
      {EK::ShaderEffect, "paused", k(PK::Paused), 0},
      {EK::Video, "paused", k(PK::WebViewVideoGroup), 21},
      {EK::View, "paused", -1, 0},
      {EK::Scroll, "zoomable", k(PK::ScrollGroup), 19},
      {EK::List, "zoomable", -1, 0},  // a list's mask has no scroll bit
      {EK::WebView, "zoomable", k(PK::WebViewVideoGroup), 18},
      {EK::Modal, "autoFocus", k(PK::SheetGroup), 7},
      {EK::Screen, "supportedOrientations", k(PK::ScreenGroup), 22},
      {EK::Modal, "supportedOrientations", k(PK::SheetGroup), 3},
      {EK::View, "supportedOrientations", -1, 0},
      {EK::GpuView, "selectable", k(PK::Selectable), 0},
      {EK::Text, "selectable", -1, 0},
      {EK::Text, "headerBackTitle", k(PK::ScreenGroup), 9},  // other names are accepted everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on kind " + std::to_string(static_cast<int>(c.element)));
    // `null` is enough here because the kind is what matters: a wrong or missing value still
    // yields a prop with its default or reset, not an error.
    Decoded d = decode(static_cast<uint8_t>(c.element), c.name, "null");
    if (c.kind < 0) {
      // It has to be `NotNative`, not `Nothing`. `decode_prop` goes on to try the name as an event
      // only for `NotNative`, while `Nothing` ends the decode quietly.
      EXPECT_TRUE(std::holds_alternative<NotNative>(d.outcome));
      continue;
    }
    const auto* prop = std::get_if<PropValue>(&d.outcome);
    // `get_if` is null for `Nothing` as well as `NotNative`. The assertion leaves the whole test
    // before the pointer is used, so the rows after a failing one are not run.
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->kind, c.kind);
    EXPECT_EQ(prop->sub_kind, c.sub);
  }
}

// Every name of the native vocabulary with the kind and sub-kind it travels
// as, written out here rather than read from the decoder's table: a name the
// decoder drops, renames or numbers differently fails here. Names that two
// element families share appear twice, first on an element of unknown kind
// (which takes the first choice), then on the element of the second choice.
TEST_F(NativePropTest, EveryNameDecodesToItsKindAndSubKind) {
  // A kind with no mask of its own, so the mask is 0 and `accepts` is true for each bit. A shared
  // name then takes its first choice: `value` gives 19 here and 50 on an input.
  constexpr uint8_t kAnyKind = 255;
  struct Case {
    const char* name;
    uint8_t element;
    // Kinds are bare numbers, not `PropKind` enumerators. An enumerator would move along with a
    // renumbering and the test would still pass.
    int kind;
    int sub;
    const char* value;
  };
  // The loop walks these rows and not the decoder's list, so a new name needs a row of its own.
  // Most rows use `null`; another value appears where the form matters. `stickyHeaderOffset` is
  // kind 38 for the number 4 and kind 39 for the bound value `{__av: 3}`, and an image's
  // `placeholder` has sub-kind 0 for a text but 2 for `null` in the table of the previous test.
  const Case cases[] = {
      {"component", kAnyKind, 0, 0, "null"},
      {"componentSlot", kAnyKind, 1, 0, "null"},
      {"componentRender", kAnyKind, 2, 0, "null"},
      {"source", kAnyKind, 6, 0, "null"},
      {"sharedElement", kAnyKind, 11, 0, "null"},
      {"sharedBounds", kAnyKind, 12, 0, "null"},
      {"sharedTransition", kAnyKind, 13, 0, "null"},
      {"uniforms", kAnyKind, 14, 0, "null"},
      {"paused", kAnyKind, 15, 0, "null"},
      {"progress", kAnyKind, 16, 0, "null"},
      {"maxSampleOffset", kAnyKind, 17, 0, "null"},
      {"renderScale", kAnyKind, 18, 0, "null"},
      {"value", kAnyKind, 19, 0, "null"},
      {"duration", kAnyKind, 20, 0, "null"},
      {"fallback", kAnyKind, 21, 0, "null"},
      {"transitionShader", kAnyKind, 22, 0, "null"},
      {"src", kAnyKind, 23, 0, "null"},
      {"horizontal", kAnyKind, 24, 0, "null"},
      {"scrollbar", kAnyKind, 26, 0, "null"},
      {"refreshing", kAnyKind, 27, 0, "null"},
      {"count", kAnyKind, 28, 0, "null"},
      {"estimatedItemSize", kAnyKind, 29, 0, "null"},
      {"slot", kAnyKind, 30, 0, "null"},
      {"numColumns", kAnyKind, 31, 0, "null"},
      {"splice", kAnyKind, 32, 0, "null"},
      {"inverted", kAnyKind, 34, 0, "null"},
      {"maintainVisibleContentPosition", kAnyKind, 35, 0, "null"},
      {"alignment", kAnyKind, 36, 0, "null"},
      {"stickyHeaderIndices", kAnyKind, 37, 0, "null"},
      {"stickyHeaderOffset", kAnyKind, 38, 0, "4"},
      {"stickyHeaderOffset", kAnyKind, 39, 0, "{__av: 3}"},
      {"viewport", kAnyKind, 40, 0, "null"},
      {"contentStyle", kAnyKind, 41, 0, "null"},
      {"viewabilityConfig", kAnyKind, 43, 0, "null"},
      {"loadMoreThreshold", kAnyKind, 44, 0, "null"},
      {"loadMoreAtStartThreshold", kAnyKind, 45, 0, "null"},
      {"cellIndex", kAnyKind, 46, 0, "null"},
      {"scrollValue", kAnyKind, 47, 0, "null"},
      {"pullValue", kAnyKind, 48, 0, "null"},
      {"pan", kAnyKind, 49, 0, "null"},
      {"value", kind_of(EK::Input), 50, 0, "null"},
      {"defaultValue", kAnyKind, 51, 0, "null"},
      {"placeholder", kAnyKind, 52, 0, "null"},
      {"masked", kAnyKind, 54, 0, "null"},
      {"keyboardType", kAnyKind, 55, 0, "null"},
      {"keyboardAppearance", kAnyKind, 56, 0, "null"},
      {"returnKeyType", kAnyKind, 57, 0, "null"},
      {"autoCapitalize", kAnyKind, 58, 0, "null"},
      {"autoCorrect", kAnyKind, 59, 0, "null"},
      {"multiline", kAnyKind, 60, 0, "null"},
      {"maxLength", kAnyKind, 61, 0, "null"},
      {"readonly", kAnyKind, 62, 0, "null"},
      {"submitBehavior", kAnyKind, 63, 0, "null"},
      {"pasteBehavior", kAnyKind, 64, 0, "null"},
      {"pasteMaxSize", kAnyKind, 65, 0, "null"},
      {"autoFocus", kAnyKind, 66, 0, "null"},
      {"selectTextOnFocus", kAnyKind, 67, 0, "null"},
      {"lang", kAnyKind, 148, 0, "'fr'"},
      {"caret", kAnyKind, 68, 0, "null"},
      {"inputAccessoryViewID", kAnyKind, 69, 0, "null"},
      {"nativeID", kAnyKind, 70, 0, "null"},
      {"autoComplete", kAnyKind, 73, 0, "null"},
      {"textContentType", kAnyKind, 73, 0, "null"},
      {"selectedRange", kAnyKind, 74, 0, "{start: 1, end: 2}"},
      {"keyboardDismissMode", kAnyKind, 75, 0, "null"},
      {"hitSlop", kAnyKind, 77, 0, "null"},
      {"panActivation", kAnyKind, 79, 0, "null"},
      {"layoutDirectionRtl", kAnyKind, 101, 0, "null"},
      {"appearance", kAnyKind, 102, 0, "null"},
      {"class", kAnyKind, 106, 0, "null"},
      {"classList", kAnyKind, 107, 0, "null"},
      {"tailwindTheme", kAnyKind, 108, 0, "'theme'"},
      {"uiTheme", kAnyKind, 109, 0, "'theme'"},
      {"snapToWindowMargin", kAnyKind, 110, 0, "4"},
      {"delayLongPress", kAnyKind, 112, 0, "null"},
      {"ripple", kAnyKind, 113, 0, "null"},
      {"elevation", kAnyKind, 114, 0, "null"},
      {"backdropMaterial", kAnyKind, 115, 0, "null"},
      {"scrollEdgeElement", kAnyKind, 116, 0, "null"},
      {"backdrop", kAnyKind, 117, 0, "null"},
      {"windows.backdrop", kAnyKind, 118, 0, "null"},
      {"parentCorners", kAnyKind, 119, 0, "null"},
      {"ownBox", kAnyKind, 120, 0, "null"},
      {"testID", kAnyKind, 122, 0, "null"},
      {"copyText", kAnyKind, 124, 0, "null"},
      {"element", kAnyKind, 125, 0, "null"},
      {"windowDrag", kAnyKind, 126, 0, "null"},
      {"windowControl", kAnyKind, 127, 0, "null"},
      {"windowResize", kAnyKind, 128, 0, "null"},
      {"tooltip", kAnyKind, 129, 0, "null"},
      {"focusable", kAnyKind, 130, 0, "null"},
      {"captureKeys", kAnyKind, 131, 0, "'all'"},
      {"selectable", kAnyKind, 132, 0, "null"},
      {"selectionMenu", kAnyKind, 133, 0, "null"},
      {"allowFontScaling", kAnyKind, 137, 0, "null"},
      {"maxFontSizeMultiplier", kAnyKind, 138, 0, "null"},
      {"adjustsFontSizeToFit", kAnyKind, 139, 0, "null"},
      {"minimumFontScale", kAnyKind, 140, 0, "null"},
      {"pinch", kAnyKind, 141, 0, "null"},
      {"rotation", kAnyKind, 142, 0, "null"},
      {"headerSlot", kAnyKind, 146, 0, "null"},
      {"pagingEnabled", kAnyKind, 25, 0, "null"},
      {"snapToInterval", kAnyKind, 25, 1, "null"},
      {"snapToOffsets", kAnyKind, 25, 2, "null"},
      {"snapToAlignment", kAnyKind, 25, 3, "null"},
      {"decelerationRate", kAnyKind, 25, 4, "null"},
      {"bounces", kAnyKind, 25, 5, "null"},
      {"scrollsToTop", kAnyKind, 25, 6, "null"},
      {"smoothWheel", kAnyKind, 25, 7, "null"},
      {"wheelLineHeight", kAnyKind, 25, 8, "null"},
      {"contentInset", kAnyKind, 25, 9, "null"},
      {"scrollbarInset", kAnyKind, 25, 10, "null"},
      {"contentOffset", kAnyKind, 25, 11, "null"},
      {"keyboardShouldPersistTaps", kAnyKind, 25, 12, "null"},
      {"scrollEventThrottle", kAnyKind, 25, 13, "null"},
      {"disableIntervalMomentum", kAnyKind, 25, 14, "null"},
      {"minimumZoomScale", kAnyKind, 25, 15, "null"},
      {"maximumZoomScale", kAnyKind, 25, 16, "null"},
      {"zoomScale", kAnyKind, 25, 17, "null"},
      {"bouncesZoom", kAnyKind, 25, 18, "null"},
      {"zoomable", kAnyKind, 25, 19, "null"},
      {"centerContent", kAnyKind, 25, 20, "null"},
      {"refreshIndicator", kAnyKind, 25, 21, "null"},
      {"placeholder", kind_of(EK::Image), 111, 0, "'a.png'"},
      {"blurRadius", kAnyKind, 111, 3, "null"},
      {"fadeDuration", kAnyKind, 111, 4, "null"},
      {"svgCurrentColor", kAnyKind, 111, 5, "null"},
      {"accessibilityValue", kAnyKind, 121, 2, "null"},
      {"accessible", kAnyKind, 121, 3, "null"},
      {"accessibilityLabel", kAnyKind, 121, 4, "null"},
      {"accessibilityHint", kAnyKind, 121, 5, "null"},
      {"accessibilityDescription", kAnyKind, 121, 6, "null"},
      {"role", kAnyKind, 121, 7, "null"},
      {"accessibilityState", kAnyKind, 121, 8, "null"},
      {"accessibilityElementsHidden", kAnyKind, 121, 10, "null"},
      {"importantForAccessibility", kAnyKind, 121, 11, "null"},
      {"accessibilityLiveRegion", kAnyKind, 121, 12, "null"},
      {"accessibilityActions", kAnyKind, 121, 13, "null"},
      {"accessibilityLevel", kAnyKind, 121, 14, "null"},
      {"accessibilityActiveDescendant", kAnyKind, 121, 15, "null"},
      {"accessibilityControls", kAnyKind, 121, 16, "null"},
      {"accessibilityDescribedBy", kAnyKind, 121, 17, "null"},
      {"href", kAnyKind, 121, 19, "null"},
      {"title", kAnyKind, 143, 0, "null"},
      {"headerVisible", kAnyKind, 143, 1, "null"},
      {"hidesBottomBarWhenPushed", kAnyKind, 143, 2, "null"},
      {"contentBackground", kAnyKind, 143, 3, "null"},
      {"headerLargeTitle", kAnyKind, 143, 4, "null"},
      {"headerTransparent", kAnyKind, 143, 5, "null"},
      {"headerShadowVisible", kAnyKind, 143, 6, "null"},
      {"headerTitleAlign", kAnyKind, 143, 7, "null"},
      {"headerBackgroundOnScroll", kAnyKind, 143, 8, "null"},
      {"headerBackTitle", kAnyKind, 143, 9, "null"},
      {"headerRightSystemItem", kAnyKind, 143, 10, "null"},
      {"headerLeftSystemItem", kAnyKind, 143, 11, "null"},
      {"headerRightSymbol", kAnyKind, 143, 12, "null"},
      {"headerLeftSymbol", kAnyKind, 143, 13, "null"},
      {"headerBackVisible", kAnyKind, 143, 16, "null"},
      {"popOnSwipe", kAnyKind, 143, 17, "null"},
      {"popOnBack", kAnyKind, 143, 18, "null"},
      {"animation", kAnyKind, 143, 19, "null"},
      {"zoomTransition", kAnyKind, 143, 20, "null"},
      {"statusBar", kAnyKind, 143, 21, "null"},
      {"supportedOrientations", kAnyKind, 143, 22, "null"},
      {"presentation", kAnyKind, 144, 1, "null"},
      {"statusBarTranslucent", kAnyKind, 144, 2, "null"},
      {"supportedOrientations", kind_of(EK::Modal), 144, 3, "null"},
      {"closeOnEscape", kAnyKind, 144, 4, "null"},
      {"closeOnBackdropPress", kAnyKind, 144, 5, "null"},
      {"closeOnSwipe", kAnyKind, 144, 6, "null"},
      {"autoFocus", kind_of(EK::Modal), 144, 7, "null"},
      {"detents", kAnyKind, 144, 8, "null"},
      {"detent", kAnyKind, 144, 9, "null"},
      {"defaultDetent", kAnyKind, 144, 10, "null"},
      {"grabber", kAnyKind, 144, 11, "null"},
      {"largestUndimmedDetent", kAnyKind, 144, 12, "null"},
      {"anchor", kAnyKind, 145, 0, "null"},
      {"placement", kAnyKind, 145, 6, "null"},
      {"align", kAnyKind, 145, 7, "null"},
      {"offset", kAnyKind, 145, 8, "null"},
      {"margin", kAnyKind, 145, 9, "null"},
      {"disabled", kAnyKind, 147, 3, "null"},
      {"src", kind_of(EK::WebView), 147, 5, "null"},
      {"poster", kAnyKind, 147, 6, "null"},
      {"html", kAnyKind, 147, 7, "null"},
      {"baseUrl", kAnyKind, 147, 8, "null"},
      {"allowOrigin", kAnyKind, 147, 9, "null"},
      {"allowNavigation", kAnyKind, 147, 10, "null"},
      {"injectedJavaScript", kAnyKind, 147, 11, "null"},
      {"injectedJavaScriptBeforeContentLoaded", kAnyKind, 147, 12, "null"},
      {"userAgent", kAnyKind, 147, 13, "null"},
      {"scrollable", kAnyKind, 147, 14, "null"},
      {"javaScriptEnabled", kAnyKind, 147, 15, "null"},
      {"allowsBackForwardNavigationGestures", kAnyKind, 147, 16, "null"},
      {"incognito", kAnyKind, 147, 17, "null"},
      {"zoomable", kind_of(EK::WebView), 147, 18, "null"},
      {"paused", kind_of(EK::Video), 147, 21, "null"},
      {"muted", kAnyKind, 147, 22, "null"},
      {"volume", kAnyKind, 147, 23, "null"},
      {"rate", kAnyKind, 147, 24, "null"},
      {"repeat", kAnyKind, 147, 25, "null"},
      {"controls", kAnyKind, 147, 27, "null"},
      {"progressUpdateInterval", kAnyKind, 147, 28, "null"},
      {"audioSession", kAnyKind, 147, 29, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value + " on kind " + std::to_string(c.element));
    Decoded d = decode(c.element, c.name, c.value);
    const auto* prop = std::get_if<PropValue>(&d.outcome);
    if (prop == nullptr) {
      // Records the failure and moves on, so one run lists each name that no longer decodes
      // instead of stopping at the first.
      ADD_FAILURE() << "not decoded as a prop";
      continue;
    }
    EXPECT_EQ(prop->kind, c.kind);
    EXPECT_EQ(prop->sub_kind, c.sub);
  }
}

// A copy of the outcome's record (the outcome is often a temporary).
template <class T>
T record_of(const NativePropOutcome& outcome) {
  // `std::get` throws if the outcome is not a prop or its payload is not a shared record, which
  // fails the test with an exception.
  const auto& payload = std::get<PropValue>(outcome).payload;
  // The pointer is stored as `const void`, so the cast cannot check the type: `T` must be exactly
  // what the decoder stored for this name and form of value. A wrong `T` is undefined behaviour,
  // not a failed expectation.
  return *std::static_pointer_cast<const T>(std::get<std::shared_ptr<const void>>(payload));
}

TEST_F(NativePropTest, GroupedRecordsDecodeTheirProperties) {
  // Anchors: a node, a point, a rectangle (negative sizes raised to 0), none.
  EXPECT_EQ(std::get<PropValue>(decode(0, "anchor", "element('view')").outcome).sub_kind, 1);
  // The type asked for follows the form of the value: the same `anchor` name stores a `Point` for
  // x and y, and a `Rect` for an origin with a size.
  EXPECT_EQ(record_of<pv::Point>(decode(0, "anchor", "{x: 1, y: 2}").outcome), (pv::Point{1, 2}));
  Decoded rect = decode(0, "anchor", "{origin: {x: 0, y: 0}, size: {width: -5, height: 10}}");
  EXPECT_EQ(record_of<pv::Rect>(rect.outcome), (pv::Rect{0, 0, 0, 10}));
  // A point needs both coordinates. With `y` absent the anchor becomes none, sub-kind 0, and is
  // not completed with a zero.
  EXPECT_EQ(std::get<PropValue>(decode(0, "anchor", "{x: 1}").outcome).sub_kind, 0);

  EXPECT_EQ(record_of<pv::StatusBarSettings>(decode(0, "statusBar", "{foreground: 'dark'}").outcome),
            (pv::StatusBarSettings{2, 2, 2}));
  EXPECT_EQ(record_of<pv::StatusBarSettings>(decode(0, "statusBar", "'light'").outcome).hidden, 255);

  // Entries that are not objects or have an empty name are dropped, and the rest close up: of four
  // entries, `tap` and `zoom` remain at 0 and 1, so an index in the result is not an index in the
  // script's array.
  const auto actions = record_of<std::vector<pv::AccessibilityAction>>(
      decode(0, "accessibilityActions", "[{name: 'tap', label: 'Tap'}, {name: ''}, 5, {name: 'zoom'}]").outcome);
  // Stops the test before the lines below index past the end of a shorter list.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(*actions[0].name, "tap");
  // The label is optional: the first star opens the optional and the second the shared text. A
  // missing label stays an empty optional, not an empty text.
  EXPECT_EQ(**actions[0].label, "Tap");
  EXPECT_FALSE(actions[1].label);

  // A value of the wrong shape still produces a prop, one with an empty list, along with a single
  // warning. `null` clears the list without a warning, and a lone ref counts as an array of one.
  Decoded controls = decode(0, "accessibilityControls", "'x'");
  EXPECT_TRUE(record_of<std::vector<uint32_t>>(controls.outcome).empty());
  EXPECT_EQ(controls.warnings, std::vector<std::string>{std::string(kControlsShape)});
  EXPECT_TRUE(decode(0, "accessibilityControls", "null").warnings.empty());
  EXPECT_EQ(record_of<std::vector<uint32_t>>(decode(0, "accessibilityControls", "element('view')").outcome).size(), 1u);

  // Five entries give three detents. `'Large'` with a capital and `null` are skipped without
  // ending the list. The first number of each result tells the form: 2 carries the height 300 and
  // 3 the fraction 0.5.
  const auto detents = record_of<std::vector<pv::SheetDetent>>(
      decode(kind_of(EK::Modal), "detents", "['medium', {height: 300}, 'Large', null, {fraction: 0.5}]").outcome);
  EXPECT_EQ(detents, (std::vector<pv::SheetDetent>{{0, 0}, {2, 300}, {3, 0.5f}}));

  // The empty text and the number 3 are left out, so `b.org`, fourth in the script, is second in
  // the result.
  const auto navigation =
      record_of<pv::TextList>(decode(kind_of(EK::WebView), "allowNavigation", "['a.com', '', 3, 'b.org']").outcome);
  ASSERT_EQ(navigation.size(), 2u);
  EXPECT_EQ(*navigation[1], "b.org");

  // Only the text is dropped. Zero is a real offset and must survive, so the filter cannot be a
  // test for truthiness. 120.5 is exact in a float, which lets the lists be compared with plain
  // equality.
  EXPECT_EQ(record_of<std::vector<float>>(decode(0, "snapToOffsets", "[0, 'x', 120.5]").outcome),
            (std::vector<float>{0, 120.5f}));
}

TEST_F(NativePropTest, GesturesAndWindowValuesTakeTheFormsThatTheCoreReads) {
  // For props whose payload is one packed 64-bit integer. `std::get` throws when the payload has
  // another form, so a changed representation fails instead of being misread.
  auto word = [&](const char* name, const std::string& source) {
    return std::get<int64_t>(std::get<PropValue>(decode(0, name, source).outcome).payload);
  };
  EXPECT_EQ(word("pinch", "{scale: {__av: -5}}"), int64_t{1} << 32);  // valid, id 0
  // Bit 32 says that a value is bound and the low 32 bits hold its id: id 12 gives 4294967296 + 12
  // = 4294967308. The cast comes before the shift because shifting a 32-bit `int` by 32 is
  // undefined.
  EXPECT_EQ(word("rotation", "{angle: {__av: 12}}"), (int64_t{1} << 32) | 12);
  // A plain number is not a binding, so the word is 0. The separate bit is what tells this from a
  // binding to id 0.
  EXPECT_EQ(word("rotation", "{angle: 3}"), 0);
  // Blending, then material, then state.
  EXPECT_EQ(word("backdrop", "{}"), 0 | 3 << 8 | 1 << 16);
  // One byte for each field: 1 + (3 << 8) + (2 << 16) = 131841. `'Sidebar'` gives material 3, the
  // same as the empty object above, while blending and state differ from their defaults.
  EXPECT_EQ(word("backdrop", "{material: 'Sidebar', state: 'inactive', blending: 'behindWindow'}"),
            1 | 3 << 8 | 2 << 16);
  // A value that is not an object gives a prop with an empty payload. That differs from `{}`,
  // which is filled with the three defaults.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(std::get<PropValue>(decode(0, "backdrop", "'x'").outcome).payload));

  // The two axes are bound independently: `y` is absent, so it carries false and id 0 while `x`
  // keeps its id 4.
  const auto pan = record_of<pv::PanBinding>(decode(0, "pan", "{x: {__av: 4}}").outcome);
  EXPECT_EQ(pan, (pv::PanBinding{{true, 4}, {false, 0}}));

  // The hit slop as one number or as four little-endian f32.
  Decoded slop = decode(0, "hitSlop", "{top: 1, left: -2}");
  // `bytes` refers into `slop`, which is why the decode result has a name here. Taken from a
  // temporary, the reference would dangle after this statement.
  const auto& bytes = std::get<std::vector<uint8_t>>(std::get<PropValue>(slop.outcome).payload);
  ASSERT_EQ(bytes.size(), 16u);
  float sides[4];
  // Copying avoids reading floats through a byte pointer, which may be misaligned. The size check
  // above must come first, and the comparison expects a little-endian host.
  std::memcpy(sides, bytes.data(), 16);
  EXPECT_EQ(sides[0], 1.0f);
  // Top is the first side and left the last. The negative left value passes through unchanged,
  // unlike the negative size of an anchor's rectangle.
  EXPECT_EQ(sides[3], -2.0f);

  // A theme that is not a text queues no command at all. An empty text is still a text: below,
  // `uiTheme` yields a prop holding it.
  EXPECT_TRUE(std::holds_alternative<Nothing>(decode(0, "tailwindTheme", "5").outcome));
  EXPECT_EQ(*std::get<qel_core::messages::SharedText>(std::get<PropValue>(decode(0, "uiTheme", "''").outcome).payload),
            "");
  // Values are judged by script truthiness: `0` and `''` drop `b` and `d`, while the empty object
  // is truthy and keeps `e`.
  const auto classes = record_of<pv::TextList>(decode(0, "classList", "{a: true, b: 0, c: 'x', d: '', e: {}}").outcome);
  ASSERT_EQ(classes.size(), 3u);
  // Joining the names checks which classes were kept and also their order, which follows the keys
  // of the object.
  EXPECT_EQ(*classes[0] + *classes[1] + *classes[2], "ace");
}

// `class` takes any text, the empty one too; `classList` a plain object.
// Other values clear them and are said once with their value or kind: an
// array's keys would be its indices and a function is not called, so
// neither is taken as a list of classes.
TEST_F(NativePropTest, ClassAndClassListSayWhatTheyDoNotTake) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> warnings;
    // Defaults to 0, so rows that clear the list, and rows for `class`, can leave it out.
    size_t classes = 0;  // classList: the classes taken
  };
  // The text is spelled out rather than built from `kClassListNotObject`, so a change to the
  // wording has to be made here as well.
  const std::string list = "classList: expected an object of class names to true or false, got ";
  // The silent rows matter as much as the warned ones: `undefined`, `null` and `false` are
  // ordinary ways to clear a prop. The endings for an array, a function and a text also tell the
  // script's author what to give instead, while a number is only named by its kind.
  const Case cases[] = {
      {"class", "''", {}},
      {"class", "'a b'", {}},
      {"class", "undefined", {}},
      {"class", "false", {}},
      {"class", "42", {"class: expected a text of class names, got 42"}},
      {"classList", "{a: true, b: false}", {}, 1},
      {"classList", "null", {}},
      {"classList", "false", {}},
      {"classList", "['a', 'b', 'c']", {list + "an array (give an object of class names: {\"a\": true})"}},
      {"classList", "() => ({a: true})", {list + "a function (it is not called: give the object it returns)"}},
      {"classList", "'a b'", {list + "a text (give it as `class`)"}},
      {"classList", "7", {list + "a number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.source);
    const Decoded decoded = decode(0, c.name, c.source);
    // Comparing whole lists demands exactly one warning where one is expected and none elsewhere,
    // so a repeated message fails too.
    EXPECT_EQ(decoded.warnings, c.warnings);
    // Only `classList` rows are read as a `TextList`; `record_of` could not notice another record
    // type. A refused value must still give a prop with an empty list, since that is what clears
    // the earlier classes.
    if (std::string_view(c.name) == "classList") {
      EXPECT_EQ(record_of<pv::TextList>(decoded.outcome).size(), c.classes);
    }
  }
}

}  // namespace
}  // namespace qel_js::protocol
