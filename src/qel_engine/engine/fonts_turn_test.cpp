// Fonts, UI sets and theme tokens through the engine's start-up and turn:
// which fonts are asked of the asset host, in which order they reach the
// text engine, how every failure is logged and shown, and what the UI sets
// and the platform's theme tokens leave in the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/tree/element_tree.h"
#include "qel_core/state/font_test_support.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;

// bytes and text_of undo each other. Both go by length instead of stopping at a zero byte, so font
// data with zeros among its first bytes gets from constant to registrar and into the expected
// lists whole.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(std::span<const uint8_t> data) { return {data.begin(), data.end()}; }

// Font files of the cases: their first bytes are all the engine reads.
using namespace std::string_view_literals;
constexpr std::string_view kWoff = "wOFF woff font"sv;
constexpr std::string_view kWoff2 = "wOF2 woff2 font"sv;
// The sv suffix takes the length from the literal. Built from a plain character pointer, the view
// would stop at the leading zero byte and be empty.
constexpr std::string_view kTrueType = "\x00\x01\x00\x00 truetype"sv;
constexpr std::string_view kBadWoff2 = "wOF2 bad"sv;
// The space after the last escape matters: a hex escape runs on as long as hex digits follow, and
// b, a and d are hex digits.
constexpr std::string_view kBadTrueType = "\x00\x01\x00\x00 bad"sv;

// The text engine's registrations, in order; data whose text has "bad" in
// it is refused.
class RecordingRegistrar final : public qel_core::state::FontRegistrar {
 public:
  std::expected<std::string, std::string> read_family_name(std::span<const uint8_t>) override { return "Family"; }
  // Data is recorded before it is judged, so a refused font still appears in `registered`. The
  // expected lists therefore hold the bad fonts too, in the order in which they were tried.
  std::expected<void, std::string> register_fonts(std::span<const uint8_t> data) override {
    registered.push_back(text_of(data));
    if (registered.back().find("bad") != std::string::npos) return std::unexpected(std::string("rejected"));
    return {};
  }
  std::vector<std::string> registered;
};

// Assets by name; a name it does not hold fails with "no such asset".
class MapAssets final : public assets::AssetLoader {
 public:
  // The map keeps views of the file contents, not copies, so the contents must outlive the loader.
  // The cases pass the constants above, which last for the whole program.
  explicit MapAssets(std::map<std::string, std::string_view> files) : files_(std::move(files)) {}
  std::expected<std::vector<uint8_t>, std::string> load(std::string_view name) override {
    asked.emplace_back(name);
    auto found = files_.find(std::string(name));
    if (found == files_.end()) return std::unexpected(std::string("no such asset"));
    return bytes(found->second);
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::string_view> files_;
};

class ErrorSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError& e) override { errors.push_back(e); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(e.message);
    return out;
  }
  std::vector<error::ScriptError> errors;
};

// A group lists the variants it is for, then its entries as a name and a number. In the cases
// entries with 1 are loaded while those with 0 or 2 are passed over, and a group with an empty
// variant list is loaded both with variant 1 and with the setup's default.
ui_sets::SharedUiSet font_set(std::vector<ui_sets::FontGroup> groups) {
  auto set = std::make_shared<ui_sets::UiSet>();
  set->font_groups = std::make_shared<const std::vector<ui_sets::FontGroup>>(std::move(groups));
  return set;
}

constexpr std::string_view kFontBundle = R"(
  import { font } from 'qel:rt';
  globalThis.font = font;
)";

class FontsTurn : public ::testing::Test {
 protected:
  // gtest calls this before the fixture's members are destroyed, so the engine stops while the
  // sink and the registrar still exist.
  void TearDown() override { engine.stop(); }

  EngineSetup setup_for(std::string_view bundle = kFontBundle) {
    EngineSetup setup = qel_engine::testing::script_setup(bundle);
    setup.origin = origin;
    // As the platform does: the engine thread stores its text engine.
    setup.platform_text = [registrar = registrar](qel_core::state::CoreState&) {
      qel_core::text::store_thread_slot(registrar);
    };
    return setup;
  }
  void start(EngineSetup setup) {
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
  }
  // Runs `code` at global scope; answers its value as JSON text.
  std::string run(std::string_view code) {
    std::string out;
    qel_js::host::enter_js(*engine.state->host, [&](JSContext* ctx) {
      // QuickJS wants a zero byte right after the last character, though the length is passed too.
      // String literals have one; a view of part of a longer string would not.
      JSValue r = JS_Eval(ctx, code.data(), code.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
      if (JS_IsException(r)) {
        ADD_FAILURE() << "the case threw";
        return;
      }
      // JSON text keeps types apart: the number 5 gives 5, while a string comes back with its
      // quotes. A value without a JSON form, such as undefined, stays undefined here and reads as
      // that word once it is turned into a C string.
      JSValue json = JS_JSONStringify(ctx, r, JS_UNDEFINED, JS_UNDEFINED);
      const char* s = JS_ToCString(ctx, json);
      out = s ? s : "undefined";
      JS_FreeCString(ctx, s);
      JS_FreeValue(ctx, json);
      JS_FreeValue(ctx, r);
    });
    return out;
  }
  size_t logged(std::string_view line) const { return std::ranges::count(engine.logger.lines, std::string(line)); }
  size_t logged_containing(std::string_view part) const {
    return std::ranges::count_if(engine.logger.lines,
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> pending() const {
    std::vector<std::string> out;
    for (const auto& p : engine.state->core_state->pending_fonts) out.push_back(text_of(p.data));
    return out;
  }

  qel_engine::testing::ScriptEngine engine;
  std::shared_ptr<ErrorSink> sink = std::make_shared<ErrorSink>();
  std::shared_ptr<RecordingRegistrar> registrar = std::make_shared<RecordingRegistrar>();
  // The cases compare origins as shared pointers, so they check that an error carries this very
  // object, not another one with equal text.
  std::shared_ptr<const error::ScriptErrorOrigin> origin =
      std::make_shared<const error::ScriptErrorOrigin>(error::ScriptErrorOrigin{"app", "1.0", "", ""});
};

TEST_F(FontsTurn, WithoutAnAssetHostAUiSetFontIsLoggedAndShownAndStartUpGoesOn) {
  EngineSetup setup = setup_for();
  setup.font_variant = 1;
  setup.ui_sets = {font_set({{{}, {{"a.ttf", 1}, {"off.ttf", 0}}}, {{2}, {{"other.ttf", 1}}}})};
  start(std::move(setup));

  EXPECT_EQ(logged("ERROR qel_engine: font failed: a.ttf: this host cannot load assets"), 1u);
  EXPECT_EQ(logged_containing("off.ttf") + logged_containing("other.ttf"), 0u)
      << "a disabled entry and a group of another variant are not loaded";
  ASSERT_EQ(sink->errors.size(), 1u);
  EXPECT_EQ(sink->errors[0].message, "font failed: a.ttf: this host cannot load assets");
  EXPECT_EQ(sink->errors[0].kind, error::ScriptErrorKind::Runtime);
  EXPECT_EQ(sink->errors[0].origin, origin);
  EXPECT_TRUE(engine.state->host) << "the bundle still runs";
}

TEST_F(FontsTurn, UiSetFontsRegisterInListOrderWithAWoffHoldingBackWhatFollows) {
  // A thread that cannot decode web fonts: WOFF data waits for the text refresh.
  const qel_core::state::testing::WithoutWebFontDecoder no_decoder;
  auto assets = std::make_shared<MapAssets>(std::map<std::string, std::string_view>{
      {"a.woff", kWoff}, {"b.ttf", kTrueType}, {"c.woff2", kBadWoff2}, {"other.ttf", kTrueType}});
  EngineSetup setup = setup_for();
  setup.asset_host = assets;
  setup.ui_sets = {font_set({{{}, {{"a.woff", 1}, {"b.ttf", 1}, {"off.ttf", 2}, {"missing.ttf", 1}, {"c.woff2", 1}}},
                             {{7}, {{"other.ttf", 1}}}})};
  start(std::move(setup));

  EXPECT_EQ(assets->asked, (std::vector<std::string>{"a.woff", "b.ttf", "missing.ttf", "c.woff2"}));
  // The TrueType font waited behind the WOFF font for the first turn's
  // text refresh, which registered all three in order.
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{std::string(kWoff), std::string(kTrueType),
                                                             std::string(kBadWoff2)}));
  // The two failures arise at different moments: missing.ttf fails while it is loaded, and c.woff2
  // only when the text refresh hands its waiting data to the registrar.
  EXPECT_EQ(sink->messages(),
            (std::vector<std::string>{"font failed: missing.ttf: no such asset", "font failed: c.woff2: rejected"}));
  for (const auto& e : sink->errors) EXPECT_EQ(e.origin, origin);
  EXPECT_EQ(logged("ERROR qel_engine: font failed: c.woff2: rejected"), 1u) << "the deferred failure";
}

TEST_F(FontsTurn, TheScriptsFontRequestsFailWithoutAnAssetHostEachInOrder) {
  start(setup_for());
  // JSON has no undefined, so inside an array it is written as null. The second result, from the
  // call without a value, therefore reads null.
  EXPECT_EQ(run("[font('a.ttf', 5), font('b.ttf'), font('a.ttf', {k: 1})]"), R"([5,null,{"k":1}])")
      << "the value comes back unchanged; none gives undefined";
  // Turning the name into text runs the script's own toString, and its error reaches the script's
  // catch. The call ends there, before a request is recorded, so the turn below handles three
  // requests and not four.
  EXPECT_EQ(run(R"(
    let threw = false;
    try { font({ toString() { throw new Error('no name'); } }, 1); } catch (e) { threw = e.message === 'no name'; }
    threw
  )"),
            "true");
  run_turn(*engine.state);

  const std::string refused = ": this host cannot load assets";
  EXPECT_EQ(sink->messages(), (std::vector<std::string>{"a.ttf" + refused, "b.ttf" + refused, "a.ttf" + refused}))
      << "a name given twice is asked twice; the throwing name was never recorded";
  for (const auto& e : sink->errors) EXPECT_EQ(e.kind, error::ScriptErrorKind::Runtime);
  // The log line has the prefix "font failed", which the shown message lacks, and js as its
  // target. Fonts of UI sets are logged under qel_engine and have the prefix in both places.
  EXPECT_EQ(logged("ERROR js: font failed: a.ttf: this host cannot load assets"), 2u);
  run_turn(*engine.state);
  EXPECT_EQ(sink->errors.size(), 3u) << "a request is handled once";
}

TEST_F(FontsTurn, ARequestedFontBehindAWaitingWoff2IsDeferredAndItsFailureReportedNextTurn) {
  // A thread that cannot decode web fonts: WOFF data waits for the text refresh.
  const qel_core::state::testing::WithoutWebFontDecoder no_decoder;
  auto assets = std::make_shared<MapAssets>(
      std::map<std::string, std::string_view>{{"x.woff2", kBadWoff2}, {"y.ttf", kTrueType}, {"z.woff2", kWoff2}});
  EngineSetup setup = setup_for();
  setup.asset_host = assets;
  start(std::move(setup));

  run("font('x.woff2'); font('y.ttf'); font('gone.ttf')");
  run_turn(*engine.state);
  // The bad WOFF2 font has not been tried yet, so its refusal is still unknown, and y.ttf queues
  // behind it to keep the order of the requests. gone.ttf failed while loading and has no data to
  // queue, so its error is already there.
  EXPECT_EQ(pending(), (std::vector<std::string>{std::string(kBadWoff2), std::string(kTrueType)}));
  EXPECT_TRUE(registrar->registered.empty());
  EXPECT_EQ(sink->messages(), std::vector<std::string>{"gone.ttf: no such asset"});

  // This turn's text refresh empties the queue in order. The refusal of the first font does not
  // hold back the one after it.
  run_turn(*engine.state);
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{std::string(kBadWoff2), std::string(kTrueType)}));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(sink->messages(), (std::vector<std::string>{"gone.ttf: no such asset", "x.woff2: rejected"}));
  EXPECT_EQ(logged("ERROR js: font failed: x.woff2: rejected"), 1u);

  // Nothing waits now: a TrueType font registers at once.
  run("font('y.ttf')");
  run_turn(*engine.state);
  EXPECT_EQ(registrar->registered.size(), 3u);
  EXPECT_TRUE(pending().empty());
}

TEST_F(FontsTurn, FontDataRegistersAtOnceOrQueuesBehindAWaitingWoff) {
  // A thread that cannot decode web fonts: WOFF data waits for the text refresh.
  const qel_core::state::testing::WithoutWebFontDecoder no_decoder;
  EngineSetup setup = setup_for();
  // Before the engine exists the text engine is not set up: the font
  // waits for it.
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  (void)tx.send(EngineEvent(ee::FontData{bytes("early")}));
  // The case builds the record itself, so that the channel already holds the font when the engine
  // starts.
  engine.record.emplace(EngineStart{std::move(setup), sink, tx, std::move(rx)});
  engine.state = qel_engine::engine::start(*engine.record);
  ASSERT_TRUE(engine.state);
  EXPECT_EQ(registrar->registered, std::vector<std::string>{"early"});

  auto send = [&](std::optional<std::string_view> data) {
    std::optional<std::vector<uint8_t>> b;
    if (data) b = bytes(*data);
    ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::FontData{std::move(b)}), engine.record->receiver));
  };
  // Nothing is waiting, so this font is tried during the dispatch and its refusal is logged before
  // a turn runs. Font data carries no name, so the line gives the reason alone.
  send(kBadTrueType);
  EXPECT_EQ(logged("ERROR qel_engine: font failed: rejected"), 1u);
  // An event without data registers nothing. The count of 2 below is made up of the early font and
  // the refused TrueType one.
  send(std::nullopt);
  send(kWoff);
  send(kTrueType);
  EXPECT_EQ(pending(), (std::vector<std::string>{std::string(kWoff), std::string(kTrueType)}));
  EXPECT_EQ(registrar->registered.size(), 2u) << "the TrueType font waits behind the WOFF font";

  run_turn(*engine.state);
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{"early", std::string(kBadTrueType), std::string(kWoff),
                                                             std::string(kTrueType)}));
  EXPECT_TRUE(sink->errors.empty()) << "font data failures are only logged";
}

TEST_F(FontsTurn, WoffAndWoff2DataRegisterAtOnceWhereTheThreadDecodesThem) {
  start(setup_for());
  auto send = [&](std::string_view data) {
    ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::FontData{bytes(data)}), engine.record->receiver));
  };
  // No decoder guard is in place here, so WOFF data does not wait: all three fonts register during
  // their dispatch, in the order sent, without a turn.
  send(kWoff);
  send(kWoff2);
  send(kTrueType);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(registrar->registered,
            (std::vector<std::string>{std::string(kWoff), std::string(kWoff2), std::string(kTrueType)}));
}

TEST_F(FontsTurn, WithoutAScriptDirectFontsAndLabelledFailuresAreLoggedAndShown) {
  EngineSetup setup = setup_for();
  setup.kind = AppKind::NativeRoot;
  // A refused font does not stop the ones after it, and the null entry is passed over: three
  // entries give two registrations and one error.
  setup.fonts = {std::make_shared<const std::vector<uint8_t>>(bytes(kBadTrueType)),
                 std::make_shared<const std::vector<uint8_t>>(bytes(kWoff2)), nullptr};
  start(std::move(setup));
  ASSERT_FALSE(engine.state->host);
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{std::string(kBadTrueType), std::string(kWoff2)}));
  ASSERT_EQ(sink->errors.size(), 1u);
  EXPECT_EQ(sink->errors[0].message, "font failed: rejected");
  // The setup has an origin, but the error of an app without a script is shown without one.
  EXPECT_EQ(sink->errors[0].origin, nullptr);
  EXPECT_EQ(logged("ERROR qel_engine: font failed: rejected"), 1u);

  // The callback is made for a font's name and called with the reason; the two join as "font
  // failed: n.ttf: decoding failed". The failure travels through font_failures, and the next turn
  // has run by the time it is checked.
  fonts::font_failure_callback(engine.state->font_failures, "n.ttf")("decoding failed");
  run_turn(*engine.state);
  ASSERT_EQ(sink->errors.size(), 2u);
  EXPECT_EQ(sink->errors[1].message, "font failed: n.ttf: decoding failed");
  EXPECT_EQ(logged("ERROR qel_engine: font failed: n.ttf: decoding failed"), 1u);
}

TEST_F(FontsTurn, UiSetsJoinAtStartUpBeforeTheirHooksRun) {
  auto tokens = std::make_shared<const qel_core::tokens::Tokens>();
  // The provider below captures nothing, and a static local can be read without a capture. It is
  // reset at the end of the case, so the tokens are not kept for the rest of the process.
  static std::shared_ptr<const qel_core::tokens::Tokens> provided;
  provided = tokens;
  auto set = std::make_shared<ui_sets::UiSet>();
  set->library.theme_provider = [](std::optional<std::string_view> text)
      -> std::expected<qel_core::tokens::ProvidedTheme, std::string> {
    if (text) return std::unexpected(std::string("asked with a text"));
    return qel_core::tokens::ProvidedTheme{provided, {}};
  };
  std::vector<bool> runtime_seen;
  // The hook notes whether a reactive runtime is current while it runs. The single true expected
  // below means that it ran once, with the runtime in place.
  set->start_hooks = std::make_shared<const std::vector<ui_sets::StartHook>>(std::vector<ui_sets::StartHook>{
      [&] { runtime_seen.push_back(qel_core::reactive::try_current_runtime() != nullptr); }});
  set->library.fakes.write() = {{"gps", {}}};
  EngineSetup setup = setup_for();
  setup.ui_sets = {set};
  start(std::move(setup));
  EXPECT_EQ(engine.state->core_state->theme.base, tokens);
  EXPECT_EQ(runtime_seen, std::vector<bool>{true});
  EXPECT_TRUE(engine.state->ui_tables.library.fakes.shares_with(set->library.fakes));
  provided.reset();
}

TEST(FontsTurnDeathTest, TwoUiSetsNamingOneFakeStopTheEngineAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto with_fake = [] {
    auto set = std::make_shared<ui_sets::UiSet>();
    // The name is itself a formatting placeholder, so the message has to carry it as plain text.
    // The expected pattern escapes the braces, which can be special in a regular expression.
    set->library.fakes.write() = {{"{}", {}}};
    return set;
  };
  // The block runs in a child process, so the process-wide registration does not reach other
  // tests. One set comes from that registration and the other from the setup, so the clash is
  // found across the two sources.
  EXPECT_DEATH(
      {
        ui_sets::register_process_set(with_fake());
        EngineSetup setup = qel_engine::testing::script_setup("");
        setup.ui_sets = {with_fake()};
        qel_engine::testing::ScriptEngine engine;
        engine.start_setup(std::move(setup), std::make_shared<ErrorSink>());
      },
      "two fakes are named `\\{\\}`, by two UI sets");
}

TEST_F(FontsTurn, ThemeTokensGiveTheRootTheForegroundAndTheirRemovalTakesItAway) {
  start(setup_for());
  // The root's text colour, none while it has no computed style or sets
  // no colour.
  const auto root_color = [&]() -> std::optional<uint32_t> {
    const auto& node = engine.state->core_state->tree().element(engine.state->core_state->root_key);
    const auto& style = node.computed_style;
    if (!style || !style->color.present) return std::nullopt;
    return style->color.color;
  };
  const auto root_extra_classes = [&]() -> std::vector<std::string> {
    const auto& node = engine.state->core_state->tree().element(engine.state->core_state->root_key);
    return node.class_state.record ? node.class_state.record->extra_classes : std::vector<std::string>{};
  };
  ASSERT_EQ(root_color(), std::nullopt);

  auto tokens = std::make_shared<qel_core::tokens::Tokens>();
  constexpr qel_core::tokens::Hsla kRed{0.0f, 1.0f, 0.5f, 1.0f};
  // Both entries hold the same colour, so the result does not depend on which one is picked. Hue 0
  // with full saturation and half lightness is pure red; with full alpha in the lowest byte that
  // is 0xFF0000FF.
  tokens->colors["foreground"] = {kRed, kRed};
  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ThemeTokensReport{tokens}), engine.record->receiver));
  run_turn(*engine.state);
  EXPECT_EQ(root_extra_classes(), std::vector<std::string>{"text-foreground"});
  EXPECT_EQ(root_color(), std::optional<uint32_t>(0xFF0000FFu));

  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ThemeTokensReport{nullptr}), engine.record->receiver));
  run_turn(*engine.state);
  EXPECT_TRUE(root_extra_classes().empty());
  EXPECT_EQ(root_color(), std::nullopt) << "the root's text colour no longer follows the theme";
}

// The script's `token` reads the theme the platform installed over the
// application's: one sent before the bundle ran is there when it runs, a
// later one replaces it, and its removal leaves the application's again.
TEST_F(FontsTurn, TheScriptsTokensFollowTheThemeThePlatformInstalled) {
  constexpr std::string_view kTokenBundle = R"(
    import { effect, token } from 'qel';
    globalThis.token = token;
    globalThis.atStart = token('primary') ?? null;
    effect(() => console.log('primary ' + (token('primary') ?? 'none')));
  )";
  auto theme = [](float hue) {
    auto tokens = std::make_shared<qel_core::tokens::Tokens>();
    const qel_core::tokens::Hsla colour{hue, 1.0f, 0.5f, 1.0f};
    tokens->colors["primary"] = {colour, colour};
    return tokens;
  };
  auto text = [](const std::shared_ptr<qel_core::tokens::Tokens>& tokens) {
    return qel_core::tokens::color_text(tokens->colors.at("primary")[0]);
  };
  auto quoted = [&](const std::shared_ptr<qel_core::tokens::Tokens>& tokens) { return "\"" + text(tokens) + "\""; };
  const auto red = theme(0.0f);
  const auto blue = theme(240.0f);
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  // The report has to be in the channel before the start, because the bundle reads the token while
  // it runs and keeps what it saw in atStart.
  ASSERT_TRUE(tx.send(EngineEvent(ee::ThemeTokensReport{red})));
  engine.record.emplace(EngineStart{setup_for(kTokenBundle), sink, std::move(tx), std::move(rx)});
  engine.state = engine::start(*engine.record);
  ASSERT_TRUE(engine.state);
  EXPECT_EQ(run("atStart"), quoted(red)) << "the theme sent before the bundle ran";

  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ThemeTokensReport{blue}), engine.record->receiver));
  // No turn is run between the dispatch and this read, so the new theme is in force as soon as
  // dispatch_event returns.
  EXPECT_EQ(run("token('primary')"), quoted(blue));

  ASSERT_TRUE(dispatch_event(*engine.state, EngineEvent(ee::ThemeTokensReport{nullptr}), engine.record->receiver));
  EXPECT_EQ(run("token('primary') ?? null"), "null") << "no theme over the application's, which has none";
  // The effect ran once for each state of the theme: red when the bundle ran, blue after the
  // second report, none after the removal. A further line would mean a run without a change.
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"primary " + text(red), "primary " + text(blue), "primary none"}))
      << "a computation that reads a token runs again at each change";
}

}  // namespace
}  // namespace qel_engine::engine
