/*
 * Loads small application folders from disk and compares the resulting LoadedApp, the error text
 * and the log lines with exact expected values. A test writes a bundle, and where needed app.json,
 * capabilities.json or bundle.js.map beside it, then passes the bundle's path to load_bundle,
 * which finds the neighbours in the same folder. Files stay in the fixture's folder until a test
 * replaces or removes them, so the order of writes and removals inside a test matters. The tests
 * near the end skip the disk load: they fill a LoadedApp by hand and pass it to the functions that
 * derive grants, update hooks and directories from it.
 */
#include "qel_engine/bundle.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "os/testing/env_guard.h"
#include "qel_engine/testing/temp_dir.h"
#include "testing/capturing_logger.h"

namespace qel_engine {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using qel_testing::CapturingLogger;

// The warnings among the lines logged (the loader also says at INFO when
// there is no capabilities file).
std::vector<std::string> warnings(const CapturingLogger& logger) {
  std::vector<std::string> out;
  for (const std::string& line : logger.lines) {
    // The line is kept whole, level and source included, so expected values begin with "WARN "
    // too. INFO and other levels are dropped.
    if (line.starts_with("WARN ")) out.push_back(line);
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so files never carry over from one test to the
// next. Within one test they do, and a second load sees whatever the first one left behind.
class LoadBundleTest : public ::testing::Test {
 protected:
  // Writes the bundle and gives back its path, ready for load_bundle. The default two bytes are
  // enough for a .qelc name, whose content is taken as it is. Pass another name to have the
  // content read as source text.
  fs::path bundle(std::string_view content = "\x01\x02", const std::string& name = "bundle.qelc") {
    return dir_.write(name, content);
  }
  // Replaces app.json and rewrites the default bundle, then loads. A capabilities.json written
  // earlier in the test is still there and takes part in the load.
  qel_util::Result<LoadedApp> load_with_manifest(std::string_view manifest) {
    dir_.write("app.json", manifest);
    return load_bundle(bundle());
  }
  // A load that succeeds gives "(loaded)", so a case that wrongly passes shows up as a plain text
  // mismatch instead of a read of a missing error.
  std::string error_of(std::string_view manifest) {
    auto app = load_with_manifest(manifest);
    return app ? std::string("(loaded)") : app.error().message;
  }
  TempDir dir_;
};

TEST_F(LoadBundleTest, CompiledBundleIsKeptWholeWithoutManifest) {
  // The length 5 is given because the second byte is zero: built from the bare literal, the string
  // would end after 0xFF and the test would no longer show that zero bytes survive.
  auto app = load_bundle(bundle(std::string("\xFF\x00qjs", 5)));
  // The text after << is evaluated only when the assertion fails, so error() is not touched on a
  // successful load.
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_EQ(std::get<CompiledCode>(app->code).bytes, (std::vector<uint8_t>{0xFF, 0, 'q', 'j', 's'}));
  EXPECT_EQ(app->manifest.id, std::nullopt);
  EXPECT_EQ(app->manifest.window, std::nullopt);
  EXPECT_EQ(app->manifest.application, std::nullopt);
  // No value here means that no capabilities file was found. That differs from an empty
  // Capabilities record, which grants nothing.
  EXPECT_EQ(app->capabilities, std::nullopt);
  EXPECT_EQ(app->source_map_path, std::nullopt);
  EXPECT_TRUE(app->packaged);
  EXPECT_EQ(app->app_dir, dir_.path());
  // The chunk table exists even when there is nothing in it, so the pointer is checked first and
  // emptiness second.
  ASSERT_NE(app->chunks, nullptr);
  EXPECT_TRUE(app->chunks->empty());
}

TEST_F(LoadBundleTest, ExtensionDecidesTheKind) {
  // An empty .qelc still loads as compiled code: the loader does not look into the bytes of a
  // compiled bundle.
  EXPECT_TRUE(std::holds_alternative<CompiledCode>(load_bundle(bundle("", "empty.qelc"))->code));
  // The extension is compared with its case. "bundle.QELC" is therefore read as source text, and
  // its byte 0xFF fails the UTF-8 check at index 0.
  auto upper = load_bundle(bundle("\xFF", "bundle.QELC"));
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().message, "invalid utf-8 sequence of 1 bytes from index 0");
  // 0xE2 opens a three-byte sequence and 0x82 is its second byte, then the text ends. The error
  // gives the index where the sequence starts, 2, right after "ok", and says "incomplete" rather
  // than "invalid".
  auto incomplete = load_bundle(bundle("ok\xE2\x82", "main.js"));
  ASSERT_FALSE(incomplete.has_value());
  EXPECT_EQ(incomplete.error().message, "incomplete utf-8 byte sequence from index 2");
  auto hidden = load_bundle(bundle("\xFF", ".qelc"));  // a leading dot is no extension
  EXPECT_FALSE(hidden.has_value());
  auto source = load_bundle(bundle("export {}", "main.js"));
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(std::get<SourceCode>(source->code).text, "export {}");
}

TEST_F(LoadBundleTest, AMissingBundleIsNamedWithTheSystemText) {
  auto app = load_bundle(dir_.path() / "bundle.qelc");
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().message, "bundle.qelc: No such file or directory (os error 2)");
}

TEST_F(LoadBundleTest, SourceMapOnlyWhenNonEmptyAndAbsolute) {
  // A folder of that name is no map.
  fs::create_directory(dir_.path() / "bundle.js.map");
  // The load itself succeeds in the folder and empty-file cases: an unusable source map is left
  // out, not reported as an error.
  EXPECT_EQ(load_bundle(bundle())->source_map_path, std::nullopt);
  fs::remove(dir_.path() / "bundle.js.map");
  dir_.write("bundle.js.map", "");
  EXPECT_EQ(load_bundle(bundle())->source_map_path, std::nullopt);
  dir_.write("bundle.js.map", "{}");
  // Loading by a relative name needs the working directory moved into the folder. The result must
  // still be absolute, so that it stays valid once the directory changes back.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_.path());
  auto app = load_bundle("bundle.qelc");
  // Restored before the assertions, because a failing ASSERT returns at once and would leave later
  // tests of this process in a folder that is about to disappear.
  fs::current_path(old_cwd);
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->source_map_path, dir_.path() / "bundle.js.map");
}

// Each row pairs one wrong manifest with the full message expected for it. Messages that start
// with `"window"` and then name an attribute in backquotes carry the wording scripts get for the
// same attribute; the others name the manifest key by its dotted path.
TEST_F(LoadBundleTest, ManifestErrors) {
  struct Case {
    const char* manifest;
    const char* error;
  };
  // With two unknown keys, "alpha" is the one named although "zeta" is written first, so the
  // message does not depend on the order in the file. Names are quoted as JSON, which is why a
  // quote inside a key comes back escaped.
  const Case cases[] = {
      {R"({"window": null})", "app.json: \"window\": expected an object, got null"},
      {R"({"window": "Notes"})", "app.json: \"window\": expected an object, got \"Notes\""},
      {R"({"window": [{"title": "Notes"}]})", "app.json: \"window\": expected an object, got an array"},
      {R"({"window": {"zeta": 1, "alpha": 2}})", "app.json: \"window\": unknown key \"alpha\""},
      {R"({"window": {"a\"b": 1}})", "app.json: \"window\": unknown key \"a\\\"b\""},
      {R"({"window": {"defaultSize": {"width": 0, "height": 10}}})",
       "app.json: \"window.defaultSize\": a positive width and height"},
      {R"({"window": {"defaultSize": 5}})",
       "app.json: \"window.defaultSize\": expected an object with width and height, got 5"},
      {R"({"window": {"defaultMode": "big"}})",
       "app.json: \"window.defaultMode\": expected one of \"normal\" | \"maximized\" | \"fullScreen\", got \"big\""},
      {R"({"window": {"display": "xyz"}})", "app.json: \"window.display\": expected a display id, got \"xyz\""},
      {R"({"window": {"restoreBounds": 1}})", "app.json: \"window.restoreBounds\": expected a boolean, got 1"},
      {R"({"window": {"title": 3}})", "app.json: \"window\": `title`: expected a string, got 3"},
      {R"({"window": {"titleBar": {"style": "Hidden"}}})",
       "app.json: \"window\": `titleBar`: `style`: expected one of \"default\" | \"hidden\", got \"Hidden\""},
      {R"({"window": {"titleBar": {"controlsOffset": {"x": 4}}}})",
       "app.json: \"window\": `titleBar`: `controlsOffset`: `y`: expected a number, got undefined"},
      {R"({"window": {"sizeToContent": "Width"}})",
       "app.json: \"window\": `sizeToContent`: expected a boolean, \"width\" or \"height\", got \"Width\""},
      {R"({"window": {"sizeToContent": 1}})",
       "app.json: \"window\": `sizeToContent`: expected a boolean, \"width\" or \"height\", got 1"},
      // Null clears only the sizes, the aspect ratio and the progress.
      {R"({"window": {"sizeToContent": null}})",
       "app.json: \"window\": `sizeToContent`: expected a boolean, \"width\" or \"height\", got null"},
      // The script's words for the same value.
      {R"({"window": {"resizable": "no"}})", "app.json: \"window\": `resizable`: expected a boolean, got \"no\""},
      {R"({"window": {"progress": 0.5}})", "app.json: \"window\": `progress`: expected an object, got 0.5"},
      {R"({"window": {"frame": "None"}})",
       "app.json: \"window\": `frame`: expected one of \"default\" | \"none\", got \"None\""},
      {R"({"application": []})", "app.json: expected an object"},
      {R"({"application": {"quit": 1}})", "app.json: unknown key `quit`"},
      {R"({"application": {"quitMode": "Explicit"}})",
       "app.json: quitMode: expected \"platform\", \"lastWindowClosed\" or \"explicit\""},
  };
  // The manifest is added to a failure message because the rows have no other label.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.manifest), c.error) << c.manifest;
}

// Out-of-range numbers inside a well-formed block are adjusted or dropped instead of refused,
// unlike the wrong types in ManifestErrors. One manifest covers them together, followed by a fully
// given title bar and an almost empty block.
TEST_F(LoadBundleTest, WindowBlock) {
  auto app = load_with_manifest(R"({"id": "com.example.demo", "window": {
    "title": "Demo", "titleBar": {"height": 500}, "minSize": {"width": -1, "height": 5},
    "maxSize": {"width": 900, "height": 700}, "aspectRatio": 0, "progress": {"value": 3},
    "defaultSize": {"width": 640, "height": 400}, "defaultPosition": "center",
    "display": "+1F", "defaultMode": "fullScreen", "restoreBounds": true, "resizable": false}})");
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_EQ(app->manifest.id, "com.example.demo");
  const ManifestWindow& w = *app->manifest.window;
  EXPECT_EQ(w.attributes.title, "Demo");
  // The height 500 is cut down to 200. The style and the controls offset were not given and keep
  // their defaults.
  EXPECT_EQ(w.attributes.title_bar, qel_core::style::TitleBar{200.0f});
  // A width of -1 makes the whole minimum size absent, although the height 5 would be valid. An
  // aspect ratio of 0 likewise ends up as no ratio.
  EXPECT_EQ(w.attributes.min_size, std::nullopt);
  EXPECT_EQ(w.attributes.max_size, std::optional(qel_core::style::WindowSize{900, 700}));
  EXPECT_EQ(w.attributes.aspect_ratio, std::nullopt);
  // Progress is optional twice over. Both layers are checked here, since the next line reads
  // through them; the value 3 given there comes out limited to 1.
  ASSERT_TRUE(w.attributes.progress && *w.attributes.progress);
  EXPECT_EQ((*w.attributes.progress)->value, 1.0f);
  EXPECT_EQ(w.attributes.resizable, 0);
  EXPECT_EQ(w.default_size, (SizeF{640, 400}));
  EXPECT_EQ(w.default_position, WindowPosition(WindowPlacement::center));
  // The display id is read as hexadecimal, with a leading plus sign accepted: "+1F" is 0x1F, which
  // is 31.
  EXPECT_EQ(w.display, 0x1Fu);
  EXPECT_EQ(w.default_mode, WindowMode::full_screen);
  EXPECT_TRUE(w.restore_bounds);

  auto styled = load_with_manifest(
      R"({"window": {"titleBar": {"style": "hidden", "height": 40, "controlsOffset": {"x": 8, "y": 2}}}})");
  ASSERT_TRUE(styled.has_value()) << styled.error().message;
  EXPECT_EQ(styled->manifest.window->attributes.title_bar,
            (qel_core::style::TitleBar{40.0f, qel_core::style::kTitleBarHidden, std::pair{8.0f, 2.0f}}));

  // A title bar height of 0 counts as no height, which leaves a default TitleBar. Null for
  // defaultSize means no size, whereas null for the window block itself is an error.
  auto empty = load_with_manifest(R"({"window": {"titleBar": {"height": 0}, "defaultSize": null}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->manifest.window->attributes.title_bar, qel_core::style::TitleBar{});
  EXPECT_EQ(empty->manifest.window->default_size, std::nullopt);
  EXPECT_FALSE(empty->manifest.window->restore_bounds);
}

TEST_F(LoadBundleTest, SizeToContentIsOffBothOrOneAxis) {
  // The first members are raw JSON text, so the two words carry their own quotes while true and
  // false have none.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"false", qel_core::style::kSizeToContentNone},
      {"true", qel_core::style::kSizeToContentBoth},
      {R"("width")", qel_core::style::kSizeToContentWidth},
      {R"("height")", qel_core::style::kSizeToContentHeight},
  };
  for (const auto& [value, mode] : cases) {
    // Doubled braces are fmt's escape for a single one. For "true" the result is {"window":
    // {"sizeToContent": true}}.
    auto app = load_with_manifest(fmt::format(R"({{"window": {{"sizeToContent": {}}}}})", value));
    ASSERT_TRUE(app.has_value()) << value << ": " << app.error().message;
    EXPECT_EQ(app->manifest.window->attributes.size_to_content, mode) << value;
  }
}

// A manifest that cannot be used stops the load, naming the file and what
// is wrong with it: the JSON reader's line and column, or the key. Starting
// with the defaults would run the app as the runner's own identity.
TEST_F(LoadBundleTest, AnUnusableManifestFailsWithTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "app.json: EOF while parsing a value at line 1 column 1"},
      {"truncated", R"({"id": "a.b", "window": {"defaultSize": {"width": 300)",
       "app.json: EOF while parsing an object at line 1 column 54"},
      {"a trailing comma", "{\n  \"id\": \"a.b\",\n}", "app.json: trailing comma at line 3 column 1"},
      {"not JSON", "id = a.b", "app.json: expected value at line 1 column 1"},
      {"not UTF-8", "{\"id\": \"\xFF\"}", "app.json: invalid utf-8 sequence of 1 bytes from index 8"},
      {"a second value", "{} {}", "app.json: trailing characters at line 1 column 4"},
      {"an array root", R"([{"id": "a.b"}])", "app.json: its root is not an object"},
      {"an unknown key", R"({"id": "a.b", "nmae": "Notes", "zz": 1})", "app.json: unknown key \"nmae\""},
      {"an id that is no text", R"({"id": 5})", "app.json: \"id\": expected a string, got 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.manifest), c.error) << c.what;
}

TEST_F(LoadBundleTest, EveryKnownTopLevelKeyLoads) {
  // Unknown top-level keys stop the load, so this fails as soon as one of the keys listed here is
  // no longer accepted. Empty lists and empty blocks are valid values.
  auto app = load_with_manifest(R"({"id": "a.b", "name": "N", "dataDir": "/d", "logDir": "/l", "schemes": [],
    "links": [], "fileTypes": [], "singleInstance": true, "appearance": "dark", "window": {},
    "application": {}})");
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_EQ(app->manifest.id, "a.b");
}

// A manifest that is there but cannot be read (here a folder) stops the
// load as one that does not parse does.
TEST_F(LoadBundleTest, AnUnreadableManifestFails) {
  fs::create_directory(dir_.path() / "app.json");
  auto app = load_bundle(bundle());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().message, "app.json: not a regular file (a folder, a pipe or a device is not read)");
}

// The folder's three files are read only as regular files of their own
// name within their caps: a link in their place is not followed (it could
// lead to a pipe, a device or another user's file), and a larger file,
// however sparse, is refused before anything is read. (A pipe in their
// place is the runner's scenario test: it would hold a reader that waits.)
TEST_F(LoadBundleTest, OnlyARegularFileWithinItsCapIsRead) {
  dir_.write("elsewhere.json", "{}");
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  // Each link points at a readable file holding valid JSON. A refusal can thus come only from the
  // link, not from a missing or malformed target.
  const auto link = [&](const fs::path& at) { fs::create_symlink(dir_.path() / "elsewhere.json", at); };
  const auto larger_than = [](uint64_t cap) {
    // The cap is captured by value because the returned function runs long after larger_than has
    // ended and its parameter is gone.
    return [cap](const fs::path& at) {
      // The temporary stream is flushed and closed at the end of this statement, so the file
      // exists with one byte before resize_file stretches it to one byte over the cap.
      std::ofstream(at).put('{');
      fs::resize_file(at, cap + 1);
    };
  };
  const std::string link_text = "a symbolic link, which is not followed: put the file itself there";
  const Case cases[] = {
      {"bundle.qelc", link, "bundle.qelc: " + link_text},
      {"app.json", link, "app.json: " + link_text},
      {"capabilities.json", link, "capabilities: " + link_text},
      {"bundle.qelc", larger_than(uint64_t{40} << 30), "bundle.qelc: larger than the 2 GiB it may hold"},
      {"bundle.qelc", larger_than(kMaxBundleBytes), "bundle.qelc: larger than the 2 GiB it may hold"},
      {"app.json", larger_than(kMaxManifestBytes), "app.json: larger than the 4 MiB it may hold"},
      {"capabilities.json", larger_than(kMaxManifestBytes), "capabilities: larger than the 4 MiB it may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Clears what the previous row left, since create_symlink fails on a name that exists and an
    // oversized leftover could answer for the wrong file. Removing a link leaves its target alone,
    // and removing a missing name is no error.
    for (const char* name : {"bundle.qelc", "app.json", "capabilities.json"}) fs::remove(dir_.path() / name);
    // A valid bundle is needed when another file is the one tested. When the bundle itself is
    // tested, its name must stay free for make.
    if (std::string_view(c.file) != "bundle.qelc") bundle();
    c.make(dir_.path() / c.file);
    auto app = load_bundle(dir_.path() / "bundle.qelc");
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().message, c.error);
  }
  // At the cap, a manifest still loads.
  fs::remove(dir_.path() / "capabilities.json");
  std::string manifest = R"({"name": ")";
  // Fills the name so that the file is exactly as large as allowed: the opening text has 10
  // characters and the closing quote and brace take 2, so 4194304 - 12 = 4194292 letters go
  // between.
  manifest += std::string(kMaxManifestBytes - manifest.size() - 2, 'n') + "\"}";
  ASSERT_EQ(manifest.size(), kMaxManifestBytes);
  EXPECT_TRUE(load_with_manifest(manifest).has_value());
}

// A key given twice in one object, at any depth, refuses the file naming
// the key and where its second one stands: a later value must not win
// unseen (a second `process` grant, a second `id` naming another data
// folder than the updater configuration's).
TEST_F(LoadBundleTest, AKeyGivenTwiceRefusesTheFile) {
  // The column is that of the opening quote of the second key: the first "process" entry with its
  // comma and space fills columns 1 to 29, so the second starts at 30.
  dir_.write("capabilities.json", R"({"process": {"execute": []}, "process": {"execute": ["/bin/sh"]}})");
  auto granted = load_bundle(bundle());
  ASSERT_FALSE(granted.has_value());
  EXPECT_EQ(granted.error().message, "capabilities: duplicate key \"process\" at line 1 column 30");
  dir_.write("capabilities.json", "{\"fs\": {\"read\": [],\n  \"read\": [\"/\"]}}");
  EXPECT_EQ(load_bundle(bundle()).error().message, "capabilities: duplicate key \"read\" at line 2 column 3");
  // The manifest checks below need a folder whose only duplicate is in app.json.
  fs::remove(dir_.path() / "capabilities.json");

  EXPECT_EQ(error_of("{\n  \"id\": \"com.example.a\",\n  \"id\": \"com.example.b\"\n}"),
            "app.json: duplicate key \"id\" at line 3 column 3");
  EXPECT_EQ(error_of(R"({"window": {"title": "A", "title": "B"}})"),
            "app.json: duplicate key \"title\" at line 1 column 27");
}

// A UTF-8 byte-order mark before the JSON is named as what it is.
TEST_F(LoadBundleTest, AByteOrderMarkIsNamed) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string named =
      "it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which a JSON file may not hold: save it as "
      "UTF-8 without a byte-order mark";
  EXPECT_EQ(error_of(mark + R"({"id": "a.b"})"), "app.json: " + named);
  // Without this the marked app.json would still be in the folder, and the second check could meet
  // its error instead of the one for capabilities.json.
  fs::remove(dir_.path() / "app.json");
  dir_.write("capabilities.json", mark + "{}");
  EXPECT_EQ(load_bundle(bundle()).error().message, "capabilities: " + named);
}

TEST_F(LoadBundleTest, AnAbsentManifestIsNoWarning) {
  CapturingLogger logger;
  ASSERT_TRUE(load_bundle(bundle()).has_value());
  // Only warnings are counted, because this folder has no capabilities file either and that is
  // logged at INFO.
  EXPECT_TRUE(warnings(logger).empty());
}

// A retired key is treated unlike an unknown one: it costs a warning, while an unknown window key
// stops the load.
TEST_F(LoadBundleTest, RetiredWindowKeyOnlyWarns) {
  CapturingLogger logger;
  auto app = load_with_manifest(R"({"window": {"defaultVisible": false, "closable": true}})");
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE(app->manifest.window.has_value());
  // The retired key is dropped; the keys beside it are read.
  EXPECT_EQ(app->manifest.window->attributes.closable, 1);
  EXPECT_EQ(warnings(logger), std::vector<std::string>{
                                  "WARN qel_core::desktop::window: qel.json \"window.defaultVisible\" is retired and "
                                  "has no effect: remove it"});
}

TEST_F(LoadBundleTest, ApplicationBlock) {
  // An empty block gives a default ApplicationBlock, not an absent one; a manifest without the key
  // leaves the member empty.
  EXPECT_EQ(load_with_manifest(R"({"application": {}})")->manifest.application, ApplicationBlock{});
  EXPECT_EQ(load_with_manifest(R"({"application": {"quitMode": "lastWindowClosed"}})")->manifest.application,
            ApplicationBlock{QuitMode::last_window_closed});
}

TEST_F(LoadBundleTest, SchemesAndFileTypes) {
  auto linked = load_with_manifest(R"({"schemes": ["MyApp"], "fileTypes": [{"name": "T", "extensions": ["t"]}]})");
  // Schemes are lowercased, and "file" is added behind them when at least one file type is
  // declared. An empty fileTypes list adds nothing, as the next load shows.
  EXPECT_EQ(linked->manifest.schemes, (std::vector<std::string>{"myapp", "file"}));
  auto none = load_with_manifest(R"({"schemes": ["MyApp"], "fileTypes": []})");
  EXPECT_EQ(none->manifest.schemes, std::vector<std::string>{"myapp"});

  // The logger is created only now, so the two loads above leave no lines in it.
  CapturingLogger logger;
  auto twice = load_with_manifest(R"({"schemes": ["a", "a"]})");
  EXPECT_EQ(twice->manifest.schemes, std::vector<std::string>{"a"});
  EXPECT_EQ(warnings(logger),
            std::vector<std::string>{"WARN qel_engine: app.json: schemes: `a` is listed twice, ignored"});
}

// Goes through three degrees of damage. A bad value costs that one grant, a root that is no object
// costs all of them, and text that does not parse stops the load. None of them ends in the
// unrestricted state of a missing file.
TEST_F(LoadBundleTest, CapabilitiesBecomeTheOneSharedScopeOfGrants) {
  dir_.write("capabilities.json", R"({"clipboard": true, "audio": "yes"})");
  CapturingLogger logger;
  auto app = load_bundle(bundle());
  ASSERT_TRUE(app.has_value()) << app.error().message;
  ASSERT_TRUE(app->capabilities.has_value());
  EXPECT_TRUE(app->capabilities->clipboard);
  EXPECT_FALSE(app->capabilities->audio);  // the bad key is dropped, the others kept
  ASSERT_NE(app->grants, nullptr);
  EXPECT_EQ(app->grants->main, *app->capabilities);
  // The second record is for narrowing a replacing one. With only the application's own
  // capabilities there is nothing to narrow, so it stays empty.
  EXPECT_EQ(app->grants->second, std::nullopt);
  EXPECT_EQ(logger.lines, std::vector<std::string>{
                              "WARN qel_engine: not granted: capabilities.audio (capabilities.audio must be a "
                              "boolean)"});

  // Cleared so that the next comparison sees the second load's lines alone.
  logger.lines.clear();
  dir_.write("capabilities.json", "[1]");
  app = load_bundle(bundle());
  ASSERT_TRUE(app.has_value());
  // The optional holds a value here, an empty record. Were it left empty, the application would
  // count as one without a capabilities file.
  EXPECT_EQ(app->capabilities, manifest::Capabilities{});  // grants nothing
  EXPECT_FALSE(qel_core::access::is_unrestricted(*app->grants));
  EXPECT_EQ(logger.lines, std::vector<std::string>{
                              "WARN qel_engine: not granted: capabilities ([1] is not an object): all of them"});

  dir_.write("capabilities.json", "{\"a\": ");
  auto broken = load_bundle(bundle());
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with("capabilities: ")) << broken.error().message;
  EXPECT_NE(broken.error().message.find(" at line 1 column "), std::string::npos) << broken.error().message;
}

// No capabilities file: everything but the process grants is granted, and
// the log says so once, naming the file that was looked for.
TEST_F(LoadBundleTest, WithoutACapabilitiesFileEverythingIsGrantedAndSaidOnce) {
  CapturingLogger logger;
  auto app = load_bundle(bundle());
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_EQ(app->capabilities, std::nullopt);
  ASSERT_NE(app->grants, nullptr);
  EXPECT_TRUE(qel_core::access::is_unrestricted(*app->grants));
  const std::string file = (dir_.path() / "capabilities.json").string();
  // All lines are compared, not just a search for one, so a second notice or any other line from
  // the load would fail this.
  EXPECT_EQ(logger.lines, std::vector<std::string>{"INFO qel_engine: no capabilities file at " + file +
                                                   ": the application declares no capabilities and is granted "
                                                   "everything but capabilities.process (execute, env, exit)"});
}

// A record that replaces the application's (a running package's) is
// narrowed by the application's own.
TEST(SharedGrants, AReplacingRecordIsNarrowedByTheApplications) {
  LoadedApp app;
  // A LoadedApp without any capabilities gives unrestricted grants, the same as a folder without
  // the file.
  EXPECT_TRUE(qel_core::access::is_unrestricted(*shared_grants(app)));
  manifest::Capabilities own;
  own.clipboard = true;
  app.capabilities = own;
  EXPECT_EQ(shared_grants(app)->main, own);
  manifest::Capabilities package;
  package.audio = true;
  app.capabilities_override = package;
  const auto grants = shared_grants(app);
  // The override becomes the main record and the application's own moves to second. A grant has to
  // be in both: audio is only in the package's record and clipboard only in the application's, so
  // neither is granted.
  EXPECT_EQ(grants->main, package);
  EXPECT_EQ(grants->second, own);
  EXPECT_FALSE(qel_core::access::audio_granted(*grants));
  EXPECT_FALSE(qel_core::access::clipboard_granted(*grants));
}

// A capabilities file that exists but cannot be used must not fall back to
// "no file", which grants everything.
TEST_F(LoadBundleTest, UnreadableOrNonUtf8CapabilitiesFailTheLoad) {
  dir_.write("capabilities.json", "{\"clipboard\": \"\xFF\"}");
  auto not_utf8 = load_bundle(bundle());
  ASSERT_FALSE(not_utf8.has_value());
  // The opening text up to and including the value's quote takes 15 bytes, so 0xFF has index 15.
  // The check comes before the JSON is read, hence no line and column.
  EXPECT_EQ(not_utf8.error().message, "capabilities: invalid utf-8 sequence of 1 bytes from index 15");

  fs::remove(dir_.path() / "capabilities.json");
  fs::create_directory(dir_.path() / "capabilities.json");
  auto directory = load_bundle(bundle());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "capabilities: not a regular file (a folder, a pipe or a device is not read)");

  if (::geteuid() != 0) {  // root reads files whatever their mode
    fs::remove(dir_.path() / "capabilities.json");
    dir_.write("capabilities.json", "{}");
    ::chmod((dir_.path() / "capabilities.json").c_str(), 0);
    // Only the failure is checked, not its text. Mode 0 denies reading even to the file's owner.
    EXPECT_FALSE(load_bundle(bundle()).has_value());
  }
}

// Walks through the combinations: the second handle alone and the first alone give nothing, while
// the first gives hooks together with either an updater configuration or the second handle.
TEST(UpdateHooks, NeedTheFirstHandleAndOneMore) {
  LoadedApp app;
  auto handle = std::make_shared<const int>(1);
  EXPECT_EQ(update_hooks(nullptr, handle, app), nullptr);
  EXPECT_EQ(update_hooks(handle, nullptr, app), nullptr);
  // A count of 1 means that neither refused call kept a copy of the handle.
  EXPECT_EQ(handle.use_count(), 1);  // released when nothing is built
  app.updater_config = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'{', '}'});
  auto hooks = update_hooks(handle, nullptr, app);
  ASSERT_NE(hooks, nullptr);
  // Compares shared pointers, so the hooks must hold the same configuration object and not an
  // equal copy.
  EXPECT_EQ(hooks->updater_config, app.updater_config);
  EXPECT_NE(update_hooks(handle, handle, LoadedApp{}), nullptr);
}

TEST(AppPaths, CompletesTheLoadedAppsDirectories) {
  TempDir dir;
  os::testing::EnvGuard env;
  env.set("HOME", dir.path().string());
  env.set("LOCALAPPDATA", "/local");
  env.set("QEL_DEV_APP_DIR", dir.path().string());
  LoadedApp app;
  app.manifest.id = "demo";
  paths::AppPaths packaged = app_paths(app, DataRootSetting{});
  // QEL_DEV_APP_DIR is set, yet it is not used while packaged is true, which a new LoadedApp
  // starts with. Clearing the flag below brings the directory in.
  EXPECT_EQ(packaged.app_dir, std::nullopt);  // no development directory for a packaged app
  EXPECT_EQ(packaged.home_dir, dir.path());
  EXPECT_EQ(packaged.data_dir, fs::path("/local/demo"));
  app.packaged = false;
  EXPECT_EQ(app_paths(app, DataRootSetting{}).app_dir, dir.path());
}

TEST(AppDataDir, FollowsTheDataRoot) {
  os::testing::EnvGuard env;
  env.set("LOCALAPPDATA", "/local");
  using Kind = DataRootSetting::Kind;
  EXPECT_EQ(app_data_dir({Kind::default_location, {}}, "demo"), fs::path("/local/demo"));
  // An application without an id gets the folder name "default" under the same root.
  EXPECT_EQ(app_data_dir({Kind::default_location, {}}, std::nullopt), fs::path("/local/default"));
  EXPECT_EQ(app_data_dir({Kind::folder, "/given"}, "demo"), fs::path("/given/demo"));
  // An empty given folder adds no prefix, so the result is the relative path "demo". Kind::none,
  // by contrast, gives no directory at all.
  EXPECT_EQ(app_data_dir({Kind::folder, {}}, "demo"), fs::path("demo"));
  EXPECT_EQ(app_data_dir({Kind::none, {}}, "demo"), std::nullopt);
  env.unset("LOCALAPPDATA");
  // With the variable unset and the mapping turned off there is no default root left. The answer
  // is then no directory, not a path made from the id alone.
  os::env::set_folder_mapping(false);
  EXPECT_EQ(app_data_dir({Kind::default_location, {}}, "demo"), std::nullopt);
}

}  // namespace
}  // namespace qel_engine
