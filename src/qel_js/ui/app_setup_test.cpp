/*
 * Checks the settings functions from both ends: the text readers are called directly with tables
 * of inputs, while the script functions run inside a module and are judged by the text left in
 * `globalThis.out`, the commands queued for the root and the fields of the context state. The
 * fixture installs a theme reader of its own, so the expected colours come from it. Reading the
 * queued commands empties the queue, so each check sees only what came since the one before.
 * Theme, globals and state last between runs in a test, so later expectations build on earlier
 * steps.
 */
#include "qel_js/ui/app_setup.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/ui/environment.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline ui::app_setup {
namespace {

namespace op = qel_core::messages;
namespace tokens = qel_core::tokens;

TEST(ReleaseVersion, TakesThreeDecimalPartsBeforeAnyPreReleaseOrBuild) {
  using V = std::optional<std::array<uint32_t, 3>>;
  // The text is trimmed and cut before the parts are counted. " 1.2.3-beta+7 " is cut at the "-"
  // and leaves 1.2.3, while "+1.2.3" is cut at its first character and leaves nothing, so it is
  // refused. 4294967295 is the largest value of 32 bits; one more is refused rather than wrapped.
  const std::pair<const char*, V> cases[] = {
      {" 1.2.3-beta+7 ", V{{1, 2, 3}}},
      {"0.0.0", V{{0, 0, 0}}},
      {"4294967295.1.2+x", V{{4294967295u, 1, 2}}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.x.3", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_release_version(text), expected) << text;
}

TEST(AppInfoText, ReadsTheObjectAndArrayFormsAndRefusesARepeatedKey) {
  auto object = read_app_info(R"({"id":"a.b","name":"Demo","version":"1.0","build":7,"development":true,"x":[1]})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->id, "a.b");
  EXPECT_EQ(object->name, "Demo");
  EXPECT_EQ(object->build, 7.0);
  EXPECT_TRUE(object->development);
  auto nulls = read_app_info(R"({"id":null,"build":null,"development":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->id);
  EXPECT_FALSE(nulls->build);
  EXPECT_FALSE(nulls->development);
  auto array = read_app_info(R"(["i", null, "2.0", 1.5, false])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->id, "i");
  EXPECT_FALSE(array->name);
  EXPECT_EQ(array->build, 1.5);

  // The messages are compared whole, position included. In the first text the second `name` key
  // ends at column 18 and the error is reported at 19, so a reader that only noticed the repeat at
  // the end of the object would fail here.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":3})", "invalid type: integer `3`, expected a string at line 1 column 8"},
      {R"(["a"])", "invalid length 1, expected struct AppInfo with 5 elements at line 1 column 5"},
      {R"("x")", "invalid type: string \"x\", expected struct AppInfo at line 1 column 0"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_app_info(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
}

TEST(StatusBarText, TakesTheKnownValuesAndLeavesTheRestUnset) {
  struct Case {
    const char* text;
    // The expected `first` and `third` of the command; none means the text gives no command at
    // all. 2 is a `hidden` left unset and 255 a `foreground` left unset, so "Dark" with its
    // capital gives 255 where "dark" gives 2.
    std::optional<std::array<uint8_t, 2>> hidden_foreground;
  };
  const Case cases[] = {
      {R"({"hidden":"x","foreground":"dark"})", std::array<uint8_t, 2>{2, 2}},
      {R"({"hidden":true,"foreground":"Dark"})", std::array<uint8_t, 2>{1, 255}},
      {R"({"hidden":false,"foreground":"auto","animated":true})", std::array<uint8_t, 2>{0, 0}},
      {R"([true])", std::array<uint8_t, 2>{2, 255}},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    auto style = read_status_bar(c.text);
    ASSERT_EQ(style.has_value(), c.hidden_foreground.has_value()) << c.text;
    if (!style) continue;
    EXPECT_EQ(style->first, (*c.hidden_foreground)[0]) << c.text;
    EXPECT_EQ(style->second, 2) << c.text;
    EXPECT_EQ(style->third, (*c.hidden_foreground)[1]) << c.text;
  }
}

// A theme reader standing in for the component library's: the object's
// `cssVars.light` colours (both appearances) and `cssVars.dark` colours
// (dark only), `cssVars.theme` numbers; any other value is a warning.
tokens::ThemeProviderHook test_hook() {
  // Without a text the result is the default theme. Its `primary` has lightness 0.09 in the light
  // appearance, and 0.09 * 255 rounds to 23, hex 17, which is the #171717ff the tests expect
  // before a theme is set.
  return [](std::optional<std::string_view> text) -> std::expected<tokens::ProvidedTheme, std::string> {
    tokens::Tokens t;
    t.colors["primary"] = {tokens::Hsla{0, 0, 0.09f, 1}, tokens::Hsla{0, 0, 0.98f, 1}};
    std::vector<std::string> warnings;
    if (text) {
      auto json = qel_util::json::parse(*text);
      if (!json) return std::unexpected("not JSON: " + json.error().to_string());
      const qel_util::json::JsonValue* vars = json->get("cssVars");
      // Light goes first because it fills both appearances; dark then overwrites only its own. In
      // the other order a light colour would wipe out the dark one of the same name.
      for (int scheme = 0; scheme < 2 && vars != nullptr; ++scheme) {
        const auto* section = vars->get(scheme == 0 ? "light" : "dark");
        if (section == nullptr || section->as_object() == nullptr) continue;
        for (const auto& [name, value] : *section->as_object()) {
          auto color = value.as_string() ? tokens::color_from_text(*value.as_string()) : std::nullopt;
          if (!color) {
            warnings.push_back("`" + name + "` is no colour");
            continue;
          }
          // Index 0 is the light appearance and 1 the dark. A `primary` given only under `dark`
          // keeps the default in entry 0, which the colour-scheme test relies on.
          auto& entry = t.colors[name];
          entry[1] = *color;
          if (scheme == 0) entry[0] = *color;
        }
      }
      if (const auto* theme = vars != nullptr ? vars->get("theme") : nullptr; theme && theme->as_object()) {
        for (const auto& [name, value] : *theme->as_object()) {
          if (auto n = value.as_f64()) t.numbers[name] = static_cast<float>(*n);
          if (auto s = value.as_string()) t.fonts[name] = std::make_shared<const std::string>(*s);
        }
      }
    }
    return tokens::ProvidedTheme{std::make_shared<const tokens::Tokens>(std::move(t)), std::move(warnings)};
  };
}

class AppSetupTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
    // This comes after the base fixture's set-up, whose host it uses, and makes the reader's
    // default theme current. The queue is then emptied, so that a test's first `root_commands()`
    // holds only what the test caused.
    host::install_theme_hook(host(), test_hook());
    (void)host().shared->pending_ops.take();
  }
  // The imports are put before every body, so a body is a module of its own: its `const` and `let`
  // names end with it, and what a later run needs has to be put on `globalThis`.
  std::string run(const std::string& body) {
    return run_module(
        "import { token, setTheme, setSnapToWindowMargin, appInfo, effect, signal, computed, setColorScheme } from "
        "'qel';\n"
        "import { setup, target, metaUrl, font, ref } from 'qel:rt';\n" +
        body);
  }
  std::string attempt(const std::string& call) {
    // The throw is caught inside the script, so the result begins with "ok: " either way, and a
    // test tells the two apart by 'returned' or the error's class and message.
    return run("try { " + call +
               "; globalThis.out = 'returned'; } catch (e) { globalThis.out = e.constructor.name + ': ' + "
               "e.message; }");
  }
  void apply(qel_core::ambient::AmbientEnvironment env) { host::environment_snapshot(host(), env, ++generation_); }
  // Root commands as short texts: "109 <text>", "110 <points>", "101 <bool>",
  // "102 <byte>", "38 <hidden>/<animated>/<foreground>".
  std::vector<std::string> root_commands() {
    std::vector<std::string> out;
    // Taking the records removes them, so a second call right after gives an empty list. Records
    // that are neither a property of node 1 nor a status bar command are passed over without a
    // trace.
    for (const op::OpRecord& r : host().shared->pending_ops.take()) {
      if (const auto* set = r.get_if<op::SetNativeProp>(); set != nullptr && set->node == 1) {
        const auto& p = set->value.payload;
        std::string value;
        if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&p); text && *text) value = **text;
        if (const auto* d = std::get_if<double>(&p)) value = fmt::format("{}", *d);
        if (const auto* b = std::get_if<bool>(&p)) value = *b ? "true" : "false";
        if (const auto* i = std::get_if<int64_t>(&p)) value = std::to_string(*i);
        out.push_back(fmt::format("{} {}", set->value.kind, value));
      } else if (const auto* c = r.get_if<op::ViewCommand>();
                 c != nullptr && c->kind == op::ViewCommandKind::SetStatusBar) {
        const auto& s = std::get<op::AppearanceCommand>(c->data);
        out.push_back(fmt::format("38 {}/{}/{} node {}", s.first, s.second, s.third, c->node));
      }
    }
    return out;
  }
  uint64_t generation_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(AppSetupTest, SetupSendsTheThemeAndStatusBarAndTakesOnlyTheThreeSchemes) {
  // 'Dark' is not one of the lower-case names, so no scheme command is queued and the stored
  // scheme stays 0. In "38 2/2/2" the first two are unset flags, while the last 2 is the dark
  // foreground.
  EXPECT_EQ(attempt(R"(setup(undefined, '{"cssVars":{"light":{"primary":"#2563eb"}}}', 'Dark',
                             '{"hidden":"x","foreground":"dark"}'))"),
            "ok: returned");
  EXPECT_EQ(root_commands(), (Lines{R"(109 {"cssVars":{"light":{"primary":"#2563eb"}}})", "38 2/2/2 node 1"}));
  EXPECT_EQ(context_state().app_color_scheme, 0);
  EXPECT_EQ(run("globalThis.out = token('primary');"), "ok: #2563ebff");
  EXPECT_EQ(attempt("setup(undefined, undefined, 'dark', 'not json')"), "ok: returned");
  EXPECT_EQ(root_commands(), (Lines{"102 2"}));
  EXPECT_EQ(context_state().app_color_scheme, 2);
  // setTheme(null) goes back to the text setup gave.
  EXPECT_EQ(attempt("setTheme(null)"), "ok: returned");
  EXPECT_EQ(root_commands(), (Lines{R"(109 {"cssVars":{"light":{"primary":"#2563eb"}}})"}));
}

TEST_F(AppSetupTest, AppInfoAnswersNullsFirstThenTheDeclarationAndKeepsItOverABadOne) {
  EXPECT_EQ(run("globalThis.out = JSON.stringify(appInfo());"),
            R"(ok: {"id":null,"name":null,"version":null,"build":null,"development":false})");
  qel_testing::CapturingLogger log;
  // The build has a fraction and lies above 2^32, so a 32-bit or whole-number field would show
  // here.
  EXPECT_EQ(attempt(R"(setup(undefined, undefined, undefined, undefined,
                             '{"id":"a.b","name":"Demo","build":4294967296.5,"development":true}'))"),
            "ok: returned");
  EXPECT_EQ(attempt(R"(setup(undefined, undefined, undefined, undefined, '{"name":"x","name":"y"}'))"),
            "ok: returned");
  EXPECT_EQ(log.lines, (Lines{"WARN qel_js::env: appInfo: duplicate field `name` at line 1 column 19, ignored"}));
  EXPECT_EQ(run("globalThis.out = JSON.stringify(appInfo());"),
            R"(ok: {"id":"a.b","name":"Demo","version":null,"build":4294967296.5,"development":true})");
  // What the engine knows of the app comes first, field by field.
  host::install_app_identity(host(), state::AppIdentity{std::nullopt, "Runner name", "2.0", 12}, std::nullopt);
  EXPECT_EQ(run("globalThis.out = JSON.stringify(appInfo());"),
            R"(ok: {"id":"a.b","name":"Runner name","version":"2.0","build":12,"development":true})");
}

TEST_F(AppSetupTest, TokenFollowsTheThemeAndTheColourSchemeAndASameThemeBumpsNothing) {
  apply({});
  EXPECT_EQ(run(R"(
    globalThis.seen = [];
    effect(() => { seen.push(token('primary')); });
    globalThis.out = seen.join(',');
  )"),
            "ok: #171717ff");
  const std::string theme = R"({ cssVars: { light: { primary: '#2563eb' }, theme: { radius: 0.1, sans: 'Inter' } } })";
  // The second call gives an equal theme: the effect does not rerun and the revision does not
  // move, yet the text is sent to the root both times.
  EXPECT_EQ(run("setTheme(" + theme + "); setTheme(" + theme + "); globalThis.out = seen.join(',');"),
            "ok: #171717ff,#2563ebff");
  const std::string text = R"(109 {"cssVars":{"light":{"primary":"#2563eb"},"theme":{"radius":0.1,"sans":"Inter"}}})";
  EXPECT_EQ(root_commands(), (Lines{text, text}));
  EXPECT_EQ(context_state().app.theme_revision, 2u);
  // A system appearance change reruns it; the app's own choice wins after.
  qel_core::ambient::AmbientEnvironment dark;
  dark.color_scheme = true;
  // The rerun pushes the same #2563ebff again, since a colour under `light` serves both
  // appearances. The next theme replaces this one and names only a dark `primary`, so forcing the
  // light scheme afterwards brings back the default #171717ff.
  apply(dark);
  EXPECT_EQ(run("setTheme({ cssVars: { dark: { primary: '#ff0000' } } }); globalThis.out = seen.join(',');"),
            "ok: #171717ff,#2563ebff,#2563ebff,#ff0000ff");
  EXPECT_EQ(run("setColorScheme('light'); globalThis.out = seen.at(-1);"), "ok: #171717ff");
  // `radius` must print as 0.1: the float nearest to it, widened to double, would show as
  // 0.10000000149011612. An unknown name and a name whose text cannot be made both give undefined,
  // not an error.
  EXPECT_EQ(run(std::string("setTheme(") + theme + "); globalThis.out = [token('radius'), token('sans'), "
                "token('none'), token({ toString() { throw 1; } })].map(String).join(',');"),
            "ok: 0.1,Inter,undefined,undefined");
  // Past 2^24 changes each revision still differs from the one before, so
  // every theme change still reruns the readers.
  context_state().app.theme_revision = 16'777'215;
  // The two calls take the revision to 2^24 and 2^24 + 1. A 32-bit float rounds the second back to
  // the first, so a signal that stored it that way would see no change and the blue would be lost.
  EXPECT_EQ(run("setTheme({ cssVars: { light: { primary: '#00ff00' } } });"
                "setTheme({ cssVars: { light: { primary: '#0000ff' } } }); globalThis.out = seen.slice(-2).join(',');"),
            "ok: #00ff00ff,#0000ffff");
}

TEST_F(AppSetupTest, SetThemeRefusesWhatIsNoThemeAndSendsTheEmptyDocumentWithoutABase) {
  for (const char* argument : {"1", "'{}'", "true", "() => 1"}) {
    EXPECT_EQ(attempt(std::string("setTheme(") + argument + ")"),
              "ok: TypeError: setTheme: expected a theme ({ cssVars }) or null")
        << argument;
  }
  // A theme with a warning is refused before anything is queued, which the empty list after it
  // checks for this call and the four above.
  EXPECT_EQ(attempt("setTheme({ cssVars: { light: { primary: 3 } } })"), "ok: TypeError: setTheme: `primary` is no colour");
  EXPECT_TRUE(root_commands().empty());
  for (const char* argument : {"", "undefined", "null"}) {
    EXPECT_EQ(attempt(std::string("setTheme(") + argument + ")"), "ok: returned") << argument;
    EXPECT_EQ(root_commands(), (Lines{R"(109 {"cssVars":{}})"})) << argument;
  }
}

TEST_F(AppSetupTest, SnapMarginTakesPointsOfZeroOrMoreOnly) {
  for (const char* argument : {"0", "-0", "12.5"}) {
    EXPECT_EQ(attempt(std::string("setSnapToWindowMargin(") + argument + ")"), "ok: returned") << argument;
  }
  EXPECT_EQ(root_commands(), (Lines{"110 0", "110 -0", "110 12.5"}));
  for (const char* argument : {"-1", "NaN", "Infinity", "'4'", ""}) {
    EXPECT_EQ(attempt(std::string("setSnapToWindowMargin(") + argument + ")"),
              "ok: TypeError: setSnapToWindowMargin: expected a number of points, 0 or more")
        << argument;
  }
  EXPECT_TRUE(root_commands().empty());
}

TEST_F(AppSetupTest, TargetStoresAReleaseAndLogsTheRest) {
  qel_testing::CapturingLogger log;
  EXPECT_EQ(attempt("target(' 1.2.3-beta+7 '); target('4294967296.0.0'); target('1.2')"), "ok: returned");
  EXPECT_EQ((context_state().app.target_version), (std::array<uint32_t, 3>{1, 2, 3}));
  EXPECT_EQ(log.lines, (Lines{"WARN qel_js::env: target: 4294967296.0.0 is no release, ignored",
                              "WARN qel_js::env: target: 1.2 is no release, ignored"}));
}

TEST_F(AppSetupTest, MetaUrlResolvesAgainstTheAppDirectoryTheScriptOrTheAssets) {
  struct Case {
    const char* specifier;
    const char* url;
  };
  const Case without_base[] = {
      {"./img/a.png", "asset:/img/a.png"},
      {"https://example.com", "https://example.com/"},
      {"http://[", "asset:/http://["},
  };
  for (const Case& c : without_base) {
    EXPECT_EQ(run(std::string("globalThis.out = metaUrl('") + c.specifier + "');"), std::string("ok: ") + c.url);
  }
  context_state().url = "https://example.com/app/main.js";
  EXPECT_EQ(run("globalThis.out = metaUrl('../x.json');"), "ok: https://example.com/x.json");
  host::install_app_identity(host(), std::nullopt, "/app");
  EXPECT_EQ(run("globalThis.out = metaUrl('data/x.json');"), "ok: file:///app/data/x.json");
  host::install_app_identity(host(), std::nullopt, "C:\\app");
  EXPECT_EQ(run("globalThis.out = metaUrl('data/x.json');"), "ok: file:///C:/app/data/x.json");
  // A relative directory is no URL: the script's URL serves.
  host::install_app_identity(host(), std::nullopt, "app");
  EXPECT_EQ(run("globalThis.out = metaUrl('y');"), "ok: https://example.com/app/y");
  EXPECT_EQ(attempt("metaUrl({ toString() { throw new TypeError('no text'); } })"), "ok: TypeError: no text");
}

TEST_F(AppSetupTest, FontRecordsEveryFamilyAndRefBindsSignalsAndFunctions) {
  EXPECT_EQ(run("globalThis.out = [font('Inter', 7), font('Inter'), font('Mono', 'v')].map(String).join(',');"),
            "ok: 7,undefined,v");
  EXPECT_EQ(context_state().app.declared_fonts, (Lines{"Inter", "Inter", "Mono"}));
  EXPECT_EQ(run(R"(
    const s = signal(0);
    let got;
    const results = [ref(s, 5), ref((v) => { got = v; }, 6), ref(1, 7), ref({}, 8, undefined)];
    globalThis.out = results.join(',') + ' ' + s() + ' ' + got;
  )"),
            "ok: true,true,false,false 5 6");
  EXPECT_EQ(attempt("ref(1, 2, 'box')"),
            "ok: TypeError: ref={box}: `box` cannot be assigned (a const or an import) and is neither a signal nor a "
            "function: declare it with `let`, or give a signal or a function");
  // A memo is refused even without a name, where another value that cannot be bound only gives
  // false.
  EXPECT_EQ(attempt("ref(computed(() => 1), 2)"),
            "ok: TypeError: a ref cannot be a memo, which is read-only: give a signal, a function or a variable");
  EXPECT_EQ(attempt("ref(() => { throw new RangeError('inside'); }, 2)"), "ok: RangeError: inside");
}

TEST_F(AppSetupTest, SnapshotsSetThePlatformAndALaterDirectionChangeReachesTheRoot) {
  qel_core::ambient::AmbientEnvironment env;
  env.os = qel_core::ambient::PlatformOs::Ios;
  env.idiom = qel_core::ambient::Idiom::Phone;
  apply(env);
  EXPECT_EQ(context_state().platform, 0);
  EXPECT_FALSE(context_state().desktop);
  env.os = qel_core::ambient::PlatformOs::Windows;
  env.idiom = qel_core::ambient::Idiom::Desktop;
  env.rtl = true;
  apply(env);
  EXPECT_EQ(context_state().platform, 3);
  EXPECT_TRUE(context_state().desktop);
  // Nothing sent before the first mount.
  EXPECT_TRUE(root_commands().empty());
  EXPECT_EQ(run("import { mount } from 'qel'; mount(() => null); globalThis.out = 1;"), "ok: 1");
  EXPECT_EQ(root_commands(), (Lines{"101 true"}));
  // The direction sent at the mount is recorded, so an equal snapshot sends nothing; only the
  // change back to left to right does.
  apply(env);
  EXPECT_TRUE(root_commands().empty());
  env.rtl = false;
  apply(env);
  EXPECT_EQ(root_commands(), (Lines{"101 false"}));
}

}  // namespace
}  // namespace qel_js::ui::app_setup
