// Props through the running path: a bundle sets props with `qel:rt`'s
// `prop`, the engine's op batch applies the commands in its turn, and the
// core's nodes show the kinds that it routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>
#include <string>
#include <vector>

#include "qel_core/messages/value_copy.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/ambient/ambient.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace pv = qel_core::messages;
using qel_core::messages::PropPayload;
using qel_core::messages::PropValue;
using qel_core::records::NodeId;
using PK = pv::PropKind;

// Fixture in which each test gets its own running engine. A test works at two levels: turn() and
// set_one() return the commands that a script queued, and the dispatcher, node() and the captured
// log show what applying them did. Script globals such as `n` last from one turn to the next, so a
// later turn() can change an element that an earlier one made.
class TurnPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
    engine.start_setup(std::move(setup), nullptr);
    // A fatal failure in SetUp keeps the test body from running, so the tests and helpers
    // dereference `state` without checking it again.
    ASSERT_TRUE(state);
  }
  void TearDown() override { engine.stop(); }

  // Runs `code` as a script with `rt` in scope, then one turn; returns the
  // commands the turn's op batch applied. `console.log` lines are kept.
  std::vector<op::OpRecord> turn(const std::string& code) {
    engine.run_with_rt(code);
    const op::OpList& pending = *state->host->shared->pending_ops.borrow();
    // The records are copied while they are still pending, before run_turn. The result is
    // therefore what the script queued, while the dispatcher state read after the call is what
    // came of applying it.
    std::vector<op::OpRecord> applied(pending.begin(), pending.end());
    run_turn(*state);
    return applied;
  }

  // The props of the SetNativeProp commands of a turn that makes an element
  // of `tag` under the root and sets one prop on it.
  std::vector<PropValue> set_one(const std::string& tag, const std::string& prop, const std::string& value) {
    std::vector<PropValue> out;
    // `value` is pasted in as script source, so a string needs its own quotes: `2` is a number and
    // `'2'` is text. Creation, append and prop go out in one script and so in one batch, which
    // matters for props that are fixed once the element exists.
    for (const op::OpRecord& r : turn("globalThis.n = element('" + tag + "'); append(root, n); prop(n, '" + prop +
                                      "', " + value + ");")) {
      if (const auto* p = r.get_if<op::SetNativeProp>()) {
        // The records belong to a temporary vector that ends with the loop, so the value has to be
        // cloned to outlive it.
        out.push_back(qel_core::messages::clone_prop_value(p->value));
        // Set only when a command was queued. A prop that is refused leaves the id of the element
        // before it, so read this straight after the call it belongs to.
        last_node = p->node;
      }
    }
    return out;
  }

  // Goes from the script's node id to the tree's key and then to the element. The id must belong
  // to a node the dispatcher knows, since the looked-up key is dereferenced directly.
  const qel_core::tree::ElementNode& node(NodeId id) const {
    return state->dispatcher->tree().element(*state->dispatcher->key_of(id));
  }

  // Whether `text` was warned of, about an element (the line names it
  // after the text) or about none.
  bool warned(const std::string& text) const {
    const std::string line = "WARN qel_js::protocol: " + text;
    // Only the whole line or the line followed by ", on " counts, so a longer message with the
    // same beginning does not match. The fixture does not clear the log between turns, so a match
    // may come from an earlier turn of the same test.
    return std::any_of(logger.lines.begin(), logger.lines.end(),
                       [&](const std::string& l) { return l == line || l.starts_with(line + ", on "); });
  }
  std::vector<std::string> script_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : logger.lines) {
      // The prefix "INFO js: " is nine characters long, which is the 9 cut off here; change both
      // together.
      if (line.starts_with("INFO js: ")) out.push_back(line.substr(9));
    }
    return out;
  }

  qel_engine::testing::ScriptEngine engine;
  // This and `state` are references into `engine`, so `engine` must stay declared before them.
  // `state` refers to the unique_ptr itself and so sees the value that start_setup puts there.
  qel_testing::CapturingLogger& logger = engine.logger;
  std::unique_ptr<EngineState>& state = engine.state;
  NodeId last_node = 0;
};

// (element, prop, value) to the one command's kind, sub-kind and payload.
struct Case {
  const char* tag;
  const char* prop;
  const char* value;
  PK kind;
  // Picks the prop within a group kind, as 4 for decelerationRate and 5 for bounces in
  // ScrollGroup. It is 0 in the rows whose kind stands for a single prop.
  uint8_t sub;
  // A text stands for a shared text of those bytes.
  std::variant<std::monostate, bool, int64_t, double, std::string> payload;
};

// Equal payloads; a zero also has the expected sign.
bool matches(const PropPayload& got, const Case& c) {
  // The alternative held by the expected value decides which one the payload must hold, so int64_t
  // 1 does not match true. A monostate expectation checks only that the payload is empty, as two
  // monostates are always equal.
  return std::visit(
      [&](const auto& want) {
        using T = std::decay_t<decltype(want)>;
        if constexpr (std::is_same_v<T, std::string>) {
          const auto* text = std::get_if<qel_core::messages::SharedText>(&got);
          return text != nullptr && *text && **text == want;
        } else if constexpr (std::is_same_v<T, double>) {
          const auto* d = std::get_if<double>(&got);
          // -0.0 == 0.0 is true, so the sign bit is compared too. It tells snapToWindowMargin,
          // which keeps -0, from the transition value, which turns -0 into 0. An expected NaN
          // could never match.
          return d != nullptr && *d == want && std::signbit(*d) == std::signbit(want);
        } else {
          const auto* v = std::get_if<T>(&got);
          return v != nullptr && *v == want;
        }
      },
      c.payload);
}


TEST_F(TurnPropsTest, NumbersCountsAndFlagsFollowTheirConventions) {
  // The braces and casts in the last column choose the payload's type as well as its value.
  // Numbers are bounded rather than refused: numColumns 2.9 is cut to 2 and -3 raised to 1, while
  // count 1e12 stops at 4294967295, the largest uint32_t. Numeric text is not converted, so
  // numColumns '2' gives the default 1. The tag matters too: zoomable with undefined is true in
  // ScrollGroup for a scroll but false in WebViewVideoGroup for a webview. Enum words are
  // case-sensitive: 'fast' gives a rate and 'Fast' gives 0.
  const std::vector<Case> cases = {
      {"shader", "renderScale", "2", PK::RenderScale, 0, 1.0},
      {"shader", "renderScale", "'0.5'", PK::RenderScale, 0, 1.0},
      {"shader", "renderScale", "NaN", PK::RenderScale, 0, 0.0},
      {"list", "numColumns", "0", PK::NumColumns, 0, int64_t{1}},
      {"list", "numColumns", "-3", PK::NumColumns, 0, int64_t{1}},
      {"list", "numColumns", "'2'", PK::NumColumns, 0, int64_t{1}},
      {"list", "numColumns", "2.9", PK::NumColumns, 0, int64_t{2}},
      {"list", "count", "1e12", PK::Count, 0, int64_t{4294967295}},
      {"list", "count", "-1", PK::Count, 0, int64_t{0}},
      {"scroll", "bounces", "undefined", PK::ScrollGroup, 5, true},
      {"scroll", "horizontal", "1", PK::Horizontal, 0, false},
      {"view", "focusable", "null", PK::Focusable, 0, int64_t{2}},
      {"view", "focusable", "false", PK::Focusable, 0, int64_t{0}},
      {"view", "snapToWindowMargin", "-0", PK::SnapToWindowMargin, 0, -0.0},
      {"view", "testID", "''", PK::TestId, 0, std::monostate{}},
      {"view", "component", "''", PK::Component, 0, std::string("")},
      {"shadertransition", "value", "-0", PK::TransitionValue, 0, 0.0},
      {"shadertransition", "value", "'on'", PK::TransitionValue, 0, std::string("on")},
      {"shadertransition", "value", "null", PK::TransitionValue, 0, std::monostate{}},
      {"input", "value", "'typed'", PK::InputValue, 0, std::string("typed")},
      {"scroll", "zoomable", "undefined", PK::ScrollGroup, 19, true},
      {"webview", "zoomable", "undefined", PK::WebViewVideoGroup, 18, false},
      {"video", "src", "'movie.mp4'", PK::WebViewVideoGroup, 5, std::string("movie.mp4")},
      {"video", "paused", "true", PK::WebViewVideoGroup, 21, true},
      {"shader", "paused", "1", PK::Paused, 0, false},
      {"scroll", "decelerationRate", "'Fast'", PK::ScrollGroup, 4, 0.0},
      {"scroll", "decelerationRate", "'fast'", PK::ScrollGroup, 4, static_cast<double>(0.99f)},
      {"scroll", "keyboardShouldPersistTaps", "'handled'", PK::ScrollGroup, 12, int64_t{2}},
      {"view", "role", "3", PK::AccessibilityGroup, 7, int64_t{0}},
      {"view", "role", "'tabpanel'", PK::AccessibilityGroup, 7, int64_t{46}},
      {"view", "importantForAccessibility", "'no-hide-descendants'", PK::AccessibilityGroup, 11, int64_t{0x100}},
      {"view", "importantForAccessibility", "'auto'", PK::AccessibilityGroup, 11, int64_t{2}},
      {"view", "placement", "'middle'", PK::PopoverGroup, 6, int64_t{1}},
      {"view", "align", "7", PK::PopoverGroup, 7, int64_t{1}},
      {"video", "audioSession", "'Playback'", PK::WebViewVideoGroup, 29, int64_t{0}},
      {"screen", "supportedOrientations", "['landscape', 'portrait']", PK::ScreenGroup, 22, int64_t{13}},
      {"modal", "supportedOrientations", "['upside-down']", PK::SheetGroup, 3, int64_t{0}},
      {"modal", "autoFocus", "undefined", PK::SheetGroup, 7, true},
      {"input", "autoFocus", "undefined", PK::AutoFocus, 0, false},
      {"screen", "animation", "'default'", PK::ScreenGroup, 19, int64_t{0}},
      {"screen", "headerTitleAlign", "'right'", PK::ScreenGroup, 7, int64_t{0}},
      {"screen", "headerRightSystemItem", "'Done'", PK::ScreenGroup, 10, int64_t{255}},
      {"view", "element", "'P'", PK::Element, 0, int64_t{255}},
      {"view", "windowResize", "'top-left'", PK::WindowResize, 0, int64_t{255}},
      {"view", "appearance", "'Dark'", PK::Appearance, 0, int64_t{0}},
      {"view", "delayLongPress", "-5", PK::DelayLongPress, 0, 0.0},
      {"input", "pasteMaxSize", "1e30", PK::PasteMaxSize, 0, int64_t{-1}},
      {"input", "maxLength", "'9'", PK::MaxLength, 0, std::monostate{}},
      {"input", "autoCapitalize", "'Words'", PK::AutoCapitalize, 0, int64_t{1}},
      {"shadertransition", "fallback", "'Fade'", PK::Fallback, 0, int64_t{0}},
      // Defaults for values of the wrong type, and the lower bounds.
      {"video", "volume", "'loud'", PK::WebViewVideoGroup, 23, 1.0},
      {"video", "progressUpdateInterval", "null", PK::WebViewVideoGroup, 28, 250.0},
      {"image", "fadeDuration", "-2", PK::ImageGroup, 4, 0.0},
      {"image", "fadeDuration", "'slow'", PK::ImageGroup, 4, std::monostate{}},
      {"scroll", "wheelLineHeight", "-3", PK::ScrollGroup, 8, 0.0},
      {"scroll", "minimumZoomScale", "true", PK::ScrollGroup, 15, 1.0},
      {"list", "estimatedItemSize", "'x'", PK::EstimatedItemSize, 0, 50.0},
      {"list", "loadMoreThreshold", "undefined", PK::LoadMoreThreshold, 0, 1.0},
      {"text", "minimumFontScale", "1.5", PK::MinimumFontScale, 0, 1.0},
      {"text", "maxFontSizeMultiplier", "NaN", PK::MaxFontSizeMultiplier, 0, 0.0},
      {"modal", "presentation", "'sheet'", PK::SheetGroup, 1, int64_t{0}},
      {"view", "accessibilityLiveRegion", "'assertive'", PK::AccessibilityGroup, 12, int64_t{2}},
      {"text", "href", "'https://a.example/'", PK::AccessibilityGroup, 19, std::string("https://a.example/")},
      {"text", "href", "''", PK::AccessibilityGroup, 19, std::monostate{}},
      {"text", "href", "null", PK::AccessibilityGroup, 19, std::monostate{}},
  };
  // The rows share one engine, but set_one makes a new element for each, so no row sees a prop set
  // by another. The trace names the row in any failure below.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.prop + " = " + c.value);
    std::vector<PropValue> props = set_one(c.tag, c.prop, c.value);
    // Fatal because props[0] is read next; a row that queues no command, or several, also ends the
    // rows after it.
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].kind, pv::to_byte(c.kind));
    EXPECT_EQ(props[0].sub_kind, c.sub);
    // Doubles are compared exactly. That is why the 'fast' row expects 0.99f widened to double,
    // which is not the same number as the double 0.99.
    EXPECT_TRUE(matches(props[0].payload, c));
  }
}

TEST_F(TurnPropsTest, TheListStateTakesCountsAndColumns) {
  set_one("list", "numColumns", "2.9");
  const NodeId list = last_node;
  ASSERT_NE(state->dispatcher->list_state(list), nullptr);
  EXPECT_EQ(state->dispatcher->list_state(list)->columns, 2u);
  // `n` is still the list made by set_one. Both props are applied in one turn, and the state holds
  // the bounded values: -3 becomes 1 column and 1e12 becomes 4294967295 items.
  turn("prop(n, 'numColumns', -3); prop(n, 'count', 1e12);");
  EXPECT_EQ(state->dispatcher->list_state(list)->columns, 1u);
  EXPECT_EQ(state->dispatcher->list_state(list)->count, 4294967295u);
}

// The list's record props from the script reach its list state.
TEST_F(TurnPropsTest, ListRecordPropsReachTheListState) {
  // The list is made in a turn of its own, so every prop below arrives as a change to an existing
  // list. For `viewport` that is the difference between being taken and being ignored.
  set_one("list", "count", "10");
  const NodeId id = last_node;
  turn("prop(n, 'stickyHeaderIndices', [4, 1, 4]); prop(n, 'contentStyle', {paddingTop: 8, gap: 6});"
       "prop(n, 'splice', [2, 1, 3]); prop(n, 'viewport', 'parent');"
       "prop(n, 'maintainVisibleContentPosition', {autoscrollToBottomThreshold: 20, animated: true});"
       "prop(n, 'viewabilityConfig', {itemVisibleThreshold: 0.5});");
  const qel_core::commands::ListState& list = *state->dispatcher->list_state(id);
  // Applying the indices sorts them and drops repeats: [4, 1, 4] becomes {1, 4}. The command's own
  // payload keeps the script's order.
  EXPECT_EQ(list.sticky_headers, (std::vector<uint32_t>{1, 4}));
  EXPECT_FLOAT_EQ(list.insets[0], 8);
  EXPECT_FLOAT_EQ(list.gaps[0], 6);
  // The splice at index 2 removes 1 item and inserts 3, so the count goes from 10 to 10 - 1 + 3 =
  // 12 without `count` being set again.
  EXPECT_EQ(list.count, 12u);
  // The list reached the platform in the turn that made it: its viewport
  // mode stays, so the position it keeps is its own.
  EXPECT_FALSE(list.window.uses_parent_viewport);
  const std::string fixed = "WARN qel_core::tree: List " + std::to_string(id) +
                            ": `viewport` is fixed when the list is made; the change is ignored (render a new list)";
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(), fixed), 1);
  turn("prop(n, 'viewport', 'parent');");
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(), fixed), 1) << "logged once";
  EXPECT_TRUE(list.keep_position);
  // The script's autoscrollToBottomThreshold arrives as the end-follow threshold. Exact comparison
  // works here because 20 and 0.5 have exact float forms.
  EXPECT_EQ(list.window.end_follow_threshold, 20.0f);
  EXPECT_TRUE(list.window.end_follow_animated);
  EXPECT_EQ(list.window.item_visible, 0.5f);
}

TEST_F(TurnPropsTest, AViewportSetInTheCreatingBatchTakesEffect) {
  // Unlike the test above, the prop travels in the same batch that creates the list, so the mode
  // is not yet fixed when it is applied.
  set_one("list", "viewport", "'parent'");
  const qel_core::commands::ListState& list = *state->dispatcher->list_state(last_node);
  EXPECT_TRUE(list.window.uses_parent_viewport);
  // It stands in its scroller's content with a spacer of its length.
  ASSERT_TRUE(list.spacer);
  const std::uint32_t key = *state->dispatcher->key_of(last_node);
  // The layout tree has handles of its own, so the way there is from node id to key, to element,
  // to its layout handle. The spacer is looked for among the children of that layout node.
  const auto& layout_children = state->dispatcher->tree().layout_tree().children(*state->dispatcher->tree().element(key).layout);
  EXPECT_NE(std::find(layout_children.begin(), layout_children.end(), *list.spacer), layout_children.end());
  // The viewports record lists by tree key, not by node id, and this list must be there exactly
  // once.
  EXPECT_EQ(state->dispatcher->tree().viewports().parent_lists, (std::vector<std::uint32_t>{key}));
}

TEST_F(TurnPropsTest, NamesTheVocabularyDoesNotHoldAreUnsupported) {
  // The first entry spells out std::pair so that the type of the list can be deduced. The names
  // show that support depends on the tag, as `src` works on a video but not on a text, and on
  // case, as `testID` is known and `TestID` is not.
  for (auto [tag, prop] : {std::pair{"text", "src"}, {"view", "TestID"}, {"text", "selectable"},
                           {"view", "onPressIn"}, {"input", "onChangeText"}}) {
    SCOPED_TRACE(prop);
    EXPECT_TRUE(set_one(tag, prop, "'x'").empty());
    EXPECT_TRUE(warned(std::string("unsupported prop `") + prop + "`"));
  }
  // An infinite value is neither bounded nor replaced by a default: the prop is known, yet no
  // command is queued.
  ASSERT_EQ(set_one("view", "snapToWindowMargin", "Infinity").size(), 0u) << "queues nothing";
}

TEST_F(TurnPropsTest, PlatformObjectsOfTheWindowsDesktopApply) {
  std::vector<PropValue> props = set_one("view", "windows", "{backdrop: 'mica'}");
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].kind, pv::to_byte(PK::WindowsBackdrop));
  EXPECT_FALSE(warned("unsupported prop `windows.backdrop`"));
  // An object for another platform is passed over, so its contents make no command.
  EXPECT_TRUE(set_one("view", "ios", "{nativeID: 'i'}").empty());
  // The nested `desktop.windows` form also comes down to a single backdrop command. Its 'blur'
  // material shows as true in the payload and as 1 in the node's extra data once applied.
  props = set_one("view", "desktop", "{windows: {backdrop: {material: 'blur'}}}");
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(std::get<bool>(props[0].payload), true);
  ASSERT_NE(node(last_node).extra, nullptr);
  EXPECT_EQ(node(last_node).extra->window_backdrop, 1);
}

TEST_F(TurnPropsTest, ListsKeepTheirGoodEntriesAndWarnAboutTheOthers) {
  std::vector<PropValue> props = set_one("list", "stickyHeaderIndices", "[3, -1, '2', 1.5, NaN]");
  ASSERT_EQ(props.size(), 1u);
  // Record payloads are held as shared_ptr<const void>, so nothing checks the cast at run time.
  // Each use must name the very type that the prop's decoder stored.
  auto record = [](const PropValue& p) { return std::get<std::shared_ptr<const void>>(p.payload); };
  // Of [3, -1, '2', 1.5, NaN], 3 stays and 1.5 is cut to 1; the negative number, the text and NaN
  // are dropped. The order is the script's, since sorting happens only when the list state takes
  // the indices.
  EXPECT_EQ(*std::static_pointer_cast<const std::vector<uint32_t>>(record(props[0])), (std::vector<uint32_t>{3, 1}));

  props = set_one("view", "role", "'Button'");
  // An unknown word still queues a command, with role 0, so it also replaces a role set before;
  // the warning is the only sign of the mistake.
  EXPECT_EQ(std::get<int64_t>(props.at(0).payload), 0);
  EXPECT_TRUE(warned("unknown role `Button`"));

  props = set_one("view", "accessibilityControls", "[element('view'), 5, element('view')]");
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].sub_kind, 16);
  EXPECT_EQ(std::static_pointer_cast<const std::vector<uint32_t>>(record(props[0]))->size(), 2u);
  // The index in the warning is the position in the script's array, not in the shortened list that
  // is kept.
  EXPECT_TRUE(warned("accessibilityControls[1]: expected a view ref"));

  props = set_one("shader", "uniforms", "{a: 1, b: 'nope', c: [1, 2]}");
  // The cast makes a temporary pointer, and `props` is what keeps the record alive. `uniforms` is
  // valid only until `props` is assigned again.
  const auto& uniforms = *std::static_pointer_cast<const pv::UniformList>(record(props.at(0)));
  ASSERT_EQ(uniforms.size(), 2u);
  EXPECT_EQ(*uniforms[0].name, "a");
  EXPECT_EQ(*uniforms[1].name, "c");
  EXPECT_EQ(uniforms[1].value.list.size(), 2u);
  EXPECT_TRUE(warned("uniform `b`: a number, a color, an animated value or a list of them"));
}

TEST_F(TurnPropsTest, KeyCapturesReachTheNode) {
  auto capture = [](const PropValue& p) {
    // Returns a copy, so a capture stays usable after `props` is assigned again.
    return *std::static_pointer_cast<const pv::KeyCapture>(std::get<std::shared_ptr<const void>>(p.payload));
  };
  std::vector<PropValue> props = set_one("view", "captureKeys", "'all'");
  EXPECT_EQ(capture(props.at(0)).code, 1);
  props = set_one("view", "captureKeys", "[]");
  // An empty array is a valid capture with code 2 and no keys. It is kept apart from 'all', which
  // has code 1, and from a value of the wrong type, which queues nothing.
  EXPECT_EQ(capture(props.at(0)).code, 2);
  EXPECT_TRUE(capture(props.at(0)).keys->empty());
  props = set_one("view", "captureKeys", "['mod+k', 7]");
  const pv::KeyCapture keys = capture(props.at(0));
  ASSERT_EQ(keys.keys->size(), 1u);
  // On the Windows desktop "mod" is the control key.
  EXPECT_TRUE(keys.keys->at(0).ctrl);
  EXPECT_FALSE(keys.keys->at(0).meta);
  EXPECT_TRUE(warned("captureKeys[1]: expected a keystroke string"));
  ASSERT_NE(node(last_node).interaction(), nullptr);
  // Must come before the refused value below, while last_node is certain to be the element with
  // the ['mod+k', 7] capture.
  EXPECT_EQ(node(last_node).interaction()->capture_keys.kind, pv::to_byte(PK::CaptureKeys));
  EXPECT_TRUE(set_one("view", "captureKeys", "5").empty());
}

TEST_F(TurnPropsTest, TheEnvironmentDecidesWhetherModIsTheCommandKey) {
  // Hides the file's other Case within this test. `command` is the expected result: true puts
  // "mod" on the meta key, false on control.
  struct Case {
    qel_core::ambient::PlatformOs os;
    bool web_command_key;
    bool command;
  };
  using Os = qel_core::ambient::PlatformOs;
  // The two Web rows differ only in web_command_key, which shows that the flag decides there,
  // while the macOS row gives the command key with the flag off.
  for (const Case& c : {Case{Os::Macos, false, true}, Case{Os::Windows, false, false}, Case{Os::Web, true, true},
                        Case{Os::Web, false, false}}) {
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = c.os;
    environment.web_command_key = c.web_command_key;
    {
      // The runtime scope covers only the change of environment and has ended before set_one runs
      // a script.
      qel_core::reactive::RuntimeScope scope(*state->reactive);
      ASSERT_TRUE(qel_core::ambient::set_environment(*state->reactive, environment));
    }
    std::vector<PropValue> props = set_one("view", "captureKeys", "['mod+k']");
    const auto& keys = *std::static_pointer_cast<const pv::KeyCapture>(
        std::get<std::shared_ptr<const void>>(props.at(0).payload));
    ASSERT_EQ(keys.keys->size(), 1u);
    EXPECT_EQ(keys.keys->at(0).meta, c.command) << static_cast<int>(c.os);
    EXPECT_EQ(keys.keys->at(0).ctrl, !c.command) << static_cast<int>(c.os);
  }
}

TEST_F(TurnPropsTest, AThrowingLengthReadReportsTheWarningsAndRethrows) {
  // Each proxy throws only when `length` is read. The first is the prop's value itself; the second
  // sits inside `uniforms` after a bad entry, so a warning is already waiting when the throw
  // comes. Neither element is appended, which leaves two creations as the only commands.
  std::vector<op::OpRecord> ops = turn(R"(
    const v = element('view');
    const trap = new Proxy([], { get(t, k) { if (k === 'length') throw new Error('no length'); return t[k]; } });
    try { prop(v, 'stickyHeaderIndices', trap); } catch (e) { console.log('caught ' + e.message); }
    const s = element('shader');
    const list = new Proxy([], { get(t, k) { if (k === 'length') throw new Error('no list'); return t[k]; } });
    try { prop(s, 'uniforms', {a: 'nope', b: list}); } catch (e) { console.log('caught ' + e.message); }
  )");
  EXPECT_EQ(script_lines(), (std::vector<std::string>{"caught no length", "caught no list"}));
  // The warning found before the throw was still reported.
  EXPECT_TRUE(warned("uniform `a`: a number, a color, an animated value or a list of them"));
  // Nothing but the two elements was queued.
  EXPECT_EQ(ops.size(), 2u);
  for (const op::OpRecord& r : ops) EXPECT_NE(r.get_if<op::CreateElement>(), nullptr);
}

TEST_F(TurnPropsTest, ArraysPastTheItemBudgetThrowInsteadOfBeingRead) {
  // A sparse array claims four billion items; reading them all would stall
  // the engine thread. The decode's arrays share one budget.
  std::vector<op::OpRecord> ops = turn(R"(
    const v = element('view'), s = element('screen');
    const cases = [
      () => prop(v, 'stickyHeaderIndices', new Array(2 ** 32 - 1)),
      () => prop(s, 'headerLeftItems', new Array(2 ** 32 - 1)),
      () => prop(v, 'uniforms', {a: new Array(600000), b: new Array(600000)}),
    ];
    for (const c of cases) {
      try { c(); console.log('set'); } catch (e) { console.log(e.name + ': ' + e.message); }
    }
    prop(v, 'uniforms', {a: new Array(600000)});
  )");
  // Three errors and no "set" line mean that every call threw. In the third, 600000 + 600000 =
  // 1200000 passes the limit of 1048576 although each array alone would fit, and the message gives
  // the size of the array that went over.
  EXPECT_EQ(script_lines(),
            (std::vector<std::string>{
                "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 4294967295)",
                "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 4294967295)",
                "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 600000)",
            }));
  // Only the last uniforms, within the budget, were queued.
  size_t native = 0;
  for (const op::OpRecord& r : ops) native += r.get_if<op::SetNativeProp>() != nullptr;
  // The last call succeeds right after one that used up its budget, so the count starts afresh
  // with each prop call.
  EXPECT_EQ(native, 1u);
}

TEST_F(TurnPropsTest, HeaderItemsThrowTheirMessages) {
  // Bad header items throw, unlike bad list entries or an unknown role, which only warn. The four
  // inputs are a non-object item, an item with two kinds of content, a name in the wrong case and
  // a value that is no array.
  turn(R"(
    const s = element('screen');
    for (const items of [[1], [{systemItem: 'done', symbol: 'x'}], [{systemItem: 'Done'}], 5]) {
      try { prop(s, 'headerLeftItems', items); console.log('set'); } catch (e) { console.log(e.message); }
    }
  )");
  EXPECT_EQ(script_lines(), (std::vector<std::string>{
                                "qel: ios.headerLeftItems: a header item is an object",
                                "qel: ios.headerLeftItems: a header item needs exactly one of systemItem, symbol, or label",
                                "qel: ios.headerLeftItems: unknown systemItem `Done`",
                                "qel: ios.headerLeftItems is an array of items",
                            }));
}

TEST_F(TurnPropsTest, HeaderItemsQueueTheirSideWithFreshCallbackIds) {
  auto items_of = [](const std::vector<op::OpRecord>& ops) {
    std::vector<std::pair<uint8_t, std::vector<pv::HeaderItem>>> out;
    for (const op::OpRecord& r : ops) {
      const auto* p = r.get_if<op::SetNativeProp>();
      // The kind is checked before the payload is opened, but the sub-kind is not. Other
      // ScreenGroup props, such as `animation`, carry integers, on which std::get would throw, so
      // scripts given to this helper may set only header items on a screen.
      if (p == nullptr || p->value.kind != pv::to_byte(PK::ScreenGroup)) continue;
      const auto& record = std::get<std::shared_ptr<const void>>(p->value.payload);
      out.emplace_back(p->value.sub_kind, *std::static_pointer_cast<const std::vector<pv::HeaderItem>>(record));
    }
    return out;
  };
  auto first = items_of(turn(R"(
    globalThis.s = element('screen');
    prop(s, 'headerRightItems', [false, {label: 'Finish', onPress() {}}, {systemItem: 'done', label: 'Go'}]);
    prop(s, 'headerLeftItems', null);
  )"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, 14);
  // The `false` entry is skipped without an error, so three entries give two items and the
  // positions move up by one.
  ASSERT_EQ(first[0].second.size(), 2u);
  EXPECT_EQ(first[0].second[0].content, pv::HeaderItem::Content::Label);
  // For an item whose content is a label, the text is in `symbol`. The `label` field is filled for
  // the system item, where the label goes along with the content and does not count as a second
  // one.
  EXPECT_EQ(*first[0].second[0].symbol, "Finish");
  EXPECT_TRUE(first[0].second[0].shares_background);
  EXPECT_EQ(first[0].second[1].system_item, 1);
  EXPECT_EQ(*first[0].second[1].label, "Go");
  EXPECT_EQ(first[1].first, 15);
  // null still queues a command, with an empty list, for the left side's sub-kind 15; the right
  // side has 14.
  EXPECT_TRUE(first[1].second.empty());
  auto second = items_of(turn("prop(s, 'headerRightItems', [{label: 'Finish', onPress() {}}]);"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].second[0].press_callback, 0u);
  // Setting an equal item again gives its handler a new, higher id and does not reuse the old one.
  EXPECT_GT(second[0].second[0].press_callback, first[0].second[0].press_callback);
}

// Accessibility relations through the running path: the described-by
// reference takes the description while it is set and writes it back when
// cleared; an empty controls list makes no entry.
TEST_F(TurnPropsTest, AccessibilityRelationsKeepTheirEntriesInTheRelationTable) {
  (void)turn(R"(
    globalThis.a = element('view'); append(root, a);
    globalThis.b = element('view'); append(root, b);
    prop(a, 'accessibilityDescription', 'Saves the file');
    prop(a, 'accessibilityDescribedBy', b);
    prop(b, 'accessibilityControls', []);
  )");
  const qel_core::tree::NodeRelations& table = state->dispatcher->relations();
  ASSERT_EQ(table.size(), 1u) << "the empty controls list made nothing";
  // Ids follow creation order: the first element a script makes has id 2 here and the second has
  // 4, the id expected of `b` below. Creating another element first would shift both.
  const NodeId a = 2;
  const auto* entry = table.get(*state->dispatcher->key_of(a));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->described_by.id, 4u);
  ASSERT_TRUE(entry->description);
  EXPECT_EQ(*entry->description, "Saves the file");

  (void)turn("prop(a, 'accessibilityDescription', 'Saves it'); prop(a, 'accessibilityDescribedBy', null);");
  // The new description is set while the reference still holds, then the reference is cleared. The
  // entry goes away and the node gets the latest text, 'Saves it', not the one it had when the
  // reference was made.
  EXPECT_TRUE(table.empty());
  ASSERT_TRUE(node(a).accessibility() && node(a).accessibility()->description);
  EXPECT_EQ(*node(a).accessibility()->description, "Saves it");
}

// The style prop with an animated opacity: the node keeps the binding, and
// the script's precomputed style is the node's style, not one computed
// again.
TEST_F(TurnPropsTest, AnAnimatedStyleKeepsItsBindingAndThePrecomputedStyle) {
  // Shares ownership of the style from the command, so the object is still alive for the pointer
  // comparison after the turn.
  std::shared_ptr<const qel_core::style::ComputedStyle> precomputed;
  for (const op::OpRecord& r : turn("globalThis.v = element('view'); append(root, v);"
                                    "prop(v, 'style', {opacity: {__av: 7}, width: 10});")) {
    if (const auto* set = r.get_if<op::SetStyle>()) precomputed = set->precomputed;
  }
  ASSERT_NE(precomputed, nullptr);
  const NodeId v = 2;
  const auto* animated = state->dispatcher->animated_style(v);
  ASSERT_NE(animated, nullptr);
  // The pair is property 0, the opacity, bound to animated value 7 from `__av`. The plain width
  // makes no entry.
  EXPECT_EQ(*animated, (std::vector<op::AnimatedStyleProperty>{{0, 7}}));
  // Compares addresses, not contents: an equal style that had been computed again would fail.
  EXPECT_EQ(node(v).computed_style.get(), precomputed.get());
}

// `appearance` is the root's: on the root it chooses the scheme the dark
// variants follow; on another element it is ignored.
TEST_F(TurnPropsTest, AppearanceIsReadOnTheRootOnly) {
  (void)turn("globalThis.v = element('view'); append(root, v); prop(v, 'appearance', 'dark');");
  // The prop is accepted on any view and its command is queued; it is when the command is applied
  // that an element other than the root is ignored, so the setting stays 0.
  EXPECT_EQ(state->dispatcher->root_settings().appearance, 0);
  (void)turn("prop(root, 'appearance', 'dark'); prop(root, 'appearance', 'dark');");
  // Setting the same value twice in one turn ends in the same state as setting it once: 2 for
  // 'dark', with the dark flag on for class variants.
  EXPECT_EQ(state->dispatcher->root_settings().appearance, 2);
  EXPECT_EQ(state->dispatcher->tree().class_context().environment.dark, 1);
}

}  // namespace
}  // namespace qel_engine::engine
