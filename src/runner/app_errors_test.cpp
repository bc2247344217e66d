// What a developer is told when their application is wrong, through the
// runner: a manifest that cannot be used, a bundle compiled with an import
// of a file, an uncaught error, an image whose asset is missing and style
// the runner does not take. Each message names what is wrong and where,
// once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_util/json.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

// How often each line must stand in the output.
struct Expect {
  std::string line;
  std::size_t count;
};
void expect_counts(const std::string& out, std::initializer_list<Expect> expected) {
  for (const Expect& e : expected) EXPECT_EQ(occurrences(out, e.line), e.count) << e.line << "\n" << out;
}

// One qelc compile of `source` as main.js: its status, what it printed and
// whether it wrote the bundle.
struct QelcRun {
  int status = -1;
  std::string output;
  bool wrote_bundle = false;
};
QelcRun run_qelc(std::string_view source) {
  qel_engine::testing::TempDir dir;
  std::ofstream(dir.path() / "main.js") << source;
  const fs::path bundle = dir.path() / "bundle.qelc";
  const std::string command = fmt::format("'{}' -o '{}' -n main.js '{}' 2>&1", QEL_QELC_PATH, bundle.string(),
                                          (dir.path() / "main.js").string());
  QelcRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  run.status = WEXITSTATUS(::pclose(pipe));
  run.wrote_bundle = fs::exists(bundle);
  return run;
}


// A manifest that the runner cannot use stops the start, with the error box
// naming the file and what is wrong (the line and column of a parse error,
// the key), as a bad window key does: starting with the defaults would run
// the app as the runner's own identity, its storage and logs in a folder
// that every broken app shares. Nothing is written there, nor a log file
// in the folder the manifest would name, and no window opens.
TEST(AppErrorsTest, AManifestThatCannotBeUsedStopsTheStartNamingWhy) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string reason;
  };
  const Case cases[] = {
      {"a trailing comma", "{\n  \"id\": \"dev.qel.journal\",\n  \"name\": \"Journal\",\n}",
       "app.json: trailing comma at line 4 column 1"},
      {"truncated", R"({"id": "dev.qel.journal", "window": {"defaultSize": {"width": 300)",
       "app.json: EOF while parsing an object at line 1 column 66"},
      {"an unknown top-level key", R"({"id": "dev.qel.journal", "nmae": "Journal"})",
       "app.json: unknown key \"nmae\""},
      {"an unknown window key", R"({"id": "dev.qel.journal", "window": {"tilte": "Journal"}})",
       "app.json: \"window\": unknown key \"tilte\""},
      {"an id that is no text", R"({"id": 7})", "app.json: \"id\": expected a string, got 7"},
      {"a window that is no object", R"({"id": "dev.qel.journal", "window": null})",
       "app.json: \"window\": expected an object, got null"},
      {"an id given twice", "{\n \"id\": \"dev.qel.journal\",\n \"id\": \"dev.qel.notes\"\n}",
       "app.json: duplicate key \"id\" at line 3 column 2"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"id\": \"dev.qel.journal\"}",
       "app.json: it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which a JSON file may not hold: save "
       "it as UTF-8 without a byte-order mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(std::string(kGreenPageScript) + "import { Storage } from \"qel\";\nStorage.setItem(\"entry\", \"written\");\n");
    ASSERT_TRUE(app.compiled());
    std::ofstream(app.dir() / "app.json", std::ios::trunc) << c.manifest;
    qel_engine::testing::TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    const RunResult result =
        run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(20));
    EXPECT_EQ(result.status, 1) << result.output;
    std::ifstream boxes(scratch.path() / "boxes.jsonl");
    std::string box((std::istreambuf_iterator<char>(boxes)), std::istreambuf_iterator<char>());
    // The box file holds each box as a JSON line: the text is escaped there.
    const std::string text = qel_util::json::to_string(
        qel_util::JsonValue(fmt::format("Cannot read the app bundle in {}: {}", app.dir().string(), c.reason)));
    EXPECT_NE(box.find(text), std::string::npos) << box;
    EXPECT_TRUE(fs::is_empty(scratch.path() / "frames"));
    EXPECT_FALSE(fs::exists(roaming_data(scratch.path()) / "dev.qel.runner")) << "the runner's own folder was written";
    EXPECT_FALSE(fs::exists(roaming_data(scratch.path()) / "dev.qel.journal")) << "a log file was written";
  }
}

// qelc compiles one module, and the runner loads only its own modules: an
// import of a file, of a chunk of a split build (an app folder's bundle has
// none beside it) or of a library left out of the bundle would fail only
// when the app starts, so qelc refuses it, naming the import and its
// module, and writes no bundle. A sub-module whose exports another module
// gives (`qel/list`'s `List` is an export of `qel`) is refused naming that
// module, a name of the runner's namespace that is none of its modules
// naming the one it likely meant, and a node-like name that no library of
// the runner serves (`crypto`) saying so. An import of the runner's modules
// compiles.
TEST(AppErrorsTest, QelcRefusesAnImportTheRunnerCannotLoadNamingIt) {
  enum class Refused { No, AsAFile, AsAChunk, AsUnbundled, AsSubModule, AsNoModule, AsUnserved };
  struct Case {
    const char* import;
    Refused refused;
    const char* module = "";  // the module a sub-module's exports come from, or the hint of no module
  };
  const Case cases[] = {
      {"./helper.js", Refused::AsAFile},   {"../lib/helper.js", Refused::AsAFile},
      {"/abs/helper.js", Refused::AsAFile}, {"marked", Refused::AsUnbundled},
      {"date-fns/format", Refused::AsUnbundled}, {"@scope/pkg", Refused::AsUnbundled},
      {"node:path", Refused::AsUnbundled},  {"chunk/a.js", Refused::AsUnbundled},
      {"qel", Refused::No},                 {"qel:rt", Refused::No},
      {"qel/desktop", Refused::No},         {"qel/updater", Refused::No},
      {"qel/base", Refused::No},            {"path", Refused::No},
      {"crypto", Refused::AsUnserved},      {"zlib", Refused::AsUnserved},
      {"fs/promises", Refused::No},         {"url", Refused::No},
      {"buffer", Refused::No},              {"console", Refused::No},
      {"chunk-5XK2Q.js", Refused::AsAChunk}, {"part.js", Refused::AsAChunk},
      {"qel/list", Refused::AsSubModule, "qel"},     {"qel/animated", Refused::AsSubModule, "qel"},
      {"qel/canvas", Refused::AsSubModule, "qel"},   {"qel/device", Refused::AsSubModule, "qel"},
      {"qel/host", Refused::AsSubModule, "qel"},     {"qel/keymap", Refused::AsSubModule, "qel"},
      {"qel/image", Refused::AsSubModule, "qel"},    {"qel/ios", Refused::AsSubModule, "qel/mobile"},
      {"qel/android", Refused::AsSubModule, "qel/mobile"}, {"qel/mobile", Refused::No},
      {"qel/desktp", Refused::AsNoModule, "did you mean \"qel/desktop\"?"},
      {"qel/nothing", Refused::AsNoModule, "the runner's modules are \"qel\", "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    const QelcRun run = run_qelc(fmt::format("import * as module from \"{}\";\nmodule;\n", c.import));
    if (c.refused == Refused::No) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(run.wrote_bundle);
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(run.wrote_bundle);
    const std::string refusal =
        c.refused == Refused::AsNoModule
            ? fmt::format("qelc: SyntaxError: main.js imports \"{}\", which is no module of the runner: {}", c.import,
                          c.module)
        : c.refused == Refused::AsUnserved
            ? fmt::format("qelc: SyntaxError: main.js imports \"{}\", which this runner does not serve (no library "
                          "of the runner is registered under that name): bundle a library that does its work into "
                          "the app, or do without it",
                          c.import)
        : c.refused == Refused::AsSubModule
            ? fmt::format("qelc: SyntaxError: main.js imports \"{}\", which is not a module of its own: its exports "
                          "are exports of \"{}\"; import them from \"{}\"",
                          c.import, c.module, c.module)
        : c.refused == Refused::AsAFile
            ? fmt::format("qelc: SyntaxError: main.js imports \"{}\": a bundle is one module, and qelc does not take "
                          "in imported files; put that code into main.js",
                          c.import)
        : c.refused == Refused::AsAChunk
            ? fmt::format("qelc: SyntaxError: main.js imports \"{}\", a chunk of a split build, which the runner does "
                          "not load beside a bundle: bundle the app as one file (without splitting), or, for a file "
                          "of your own, put that code into main.js",
                          c.import)
            : fmt::format("qelc: SyntaxError: main.js imports \"{}\", which is neither a module of the runner nor a "
                          "chunk of the bundle: the app must be bundled first (with its libraries in the bundle and "
                          "the runner's modules left external), then compiled",
                          c.import);
    EXPECT_NE(run.output.find(refusal), std::string::npos) << run.output;
  }
}

// A name the runner's module does not export would stop the app when the
// runner links the bundle at start (an empty window): qelc links it against
// the runner's export lists and refuses it, naming the module that exports
// it or the export of the same module that the name was likely meant to
// be. That holds for the node-like modules the runtime makes as they load
// (`path`, `url`, `buffer`) as for the others, and a default import of a
// module that has no default export is named as such. Names the modules
// do export compile.
TEST(AppErrorsTest, QelcRefusesANameTheModuleDoesNotExport) {
  struct Case {
    const char* source;
    const char* refusal;  // empty: it compiles
  };
  const Case cases[] = {
      {R"(import { Lsit } from "qel";)",
       R"(main.js imports "Lsit" from "qel", which does not export it: did you mean "List"?)"},
      {R"(import { mount, Button } from "qel";)",
       R"(main.js imports "Button" from "qel", which does not export it: it is an export of "qel/base"; )"
       R"(import it from "qel/base")"},
      {R"(export { Nothing } from "qel";)",
       R"(main.js imports "Nothing" from "qel", which does not export it: no module of the runner exports it)"},
      {R"(import { joinn } from "path";)",
       R"(main.js imports "joinn" from "path", which does not export it: did you mean "join"?)"},
      {R"(import { fileURLToPath } from "url";)",
       R"(main.js imports "fileURLToPath" from "url", which does not export it: no module of the runner exports it)"},
      {R"(import { Buffer, kMaxLengthh } from "buffer";)",
       R"(main.js imports "kMaxLengthh" from "buffer", which does not export it: did you mean "kMaxLength"?)"},
      {R"(import def from "qel";)",
       R"(main.js imports the default export of "qel", which has none: import its exports by name, as in import { )"},
      {R"(import { Window } from "qel/desktp";)",
       R"(main.js imports "qel/desktp", which is no module of the runner: did you mean "qel/desktop"?)"},
      {R"(import path, { sep } from "path"; import url, { URL } from "url"; import { Buffer } from "buffer";
import console, { log } from "console";)",
       ""},
      {R"(import { mount, signal, List } from "qel"; import { element, insert } from "qel:rt";
import { Button, Popover } from "qel/base"; import { join } from "path"; import { readFile } from "fs/promises";)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const QelcRun run = run_qelc(c.source);
    if (*c.refusal == '\0') {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(run.wrote_bundle);
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(run.wrote_bundle);
    EXPECT_NE(run.output.find(std::string("qelc: SyntaxError: ") + c.refusal), std::string::npos) << run.output;
  }
}

// An app whose errors the developer must be told of, each once and by its
// kind: a TypeError and a RangeError thrown by timers, an image whose asset
// is missing, and styles and classes the runner does not take, named with
// the element they were given to.
TEST(AppErrorsTest, ErrorsAreLoggedOnceByTheirKindAndNameWhatTheyAreAbout) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
// Green once the image has failed and the timer after the throwing ones
// has run.
const seen = signal(0);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: seen() === 2 ? "#16a34a" : "#ffffff" };
  } });
  const card = element("view");
  prop(card, "style", { width: 40, height: 40, colr: "red", margin: "banana" });
  prop(card, "class", "bg-nonsense");
  insert(page, card);
  const drawn = element("view");
  prop(drawn, "style", () => ({ width: 10, height: 10, backgroundColor: "red" }));
  insert(page, drawn);
  const picture = element("image");
  prop(picture, "src", "asset:/missing.png");
  prop(picture, "style", { width: 20, height: 20 });
  prop(picture, "onError", (e) => { console.log(`image: ${e.message}`); seen.set(seen() + 1); });
  insert(page, picture);
  setTimeout(() => { null.missing; }, 10);
  setTimeout(() => { throw new RangeError("out of range"); }, 20);
  setTimeout(() => { seen.set(seen() + 1); }, 60);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets");
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run(
      {{.name = "the image failed and the timers ran", .pixels = {{"the page", 150, 100, kGreen}}, .within = 10s}}));
  expect_counts(scenario.result().output, {
      {"ERROR js: uncaught exception: TypeError: cannot read property 'missing' of null", 1},
      {"ERROR js: uncaught exception: RangeError: out of range", 1},
      {"uncaught exception: Error:", 0},
      {"ERROR qel_platform_windows::surface", 0},
      {"INFO js: image: no such asset: `asset:/missing.png`", 1},
      {"unsupported image source", 0},
      {"WARN qel_js::protocol: unsupported style property `colr`, on View #4", 1},
      {"WARN qel_js::protocol: invalid value for style `margin`: \"banana\", on View #4", 1},
      {"WARN qel_core::tree::classes: unknown classes: bg-nonsense, on View #4", 1},
      {"WARN qel_js::protocol: a function given as a style is not called: give the style object it returns, on View", 1},
  });
}

// What a first application meets, each message naming what the script
// gave and not the runner's inner forms: a thrown string by its value, a
// bad inline image by its type and size, a class that is not a text and a
// negative radius by their values (an empty class is no error), a classList
// that is an array or a function by its kind, a refused connection of fetch with its
// system code, the absent Intl constructors as undefined (what a feature
// check reads), a missing asset's size by its code (ENOENT, which a file
// that does not decode lacks), a temperature without a space before its
// unit, and a default size below the window's least size.
TEST(AppErrorsTest, FirstAppMessagesNameWhatTheScriptGave) {
  std::string closed_url;
  {
    qel_engine::testing::RoutingServer closed([](const qel_engine::testing::RoutingServer::Request&) {
      return std::string();
    });
    closed_url = closed.url("/x");
  }
  // The least size (minSize) holds the frame: the client area it leaves is
  // 298 x 168.
  TestApp app(fmt::format(R"(
import {{ mount, signal, Image }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
const seen = signal(0);
mount(() => {{
  const page = element("view");
  spread(page, {{ get style() {{
    return {{ width: "100%", height: "100%", backgroundColor: seen() === 4 ? "#16a34a" : "#ffffff" }};
  }} }});
  for (const src of ["asset:/missing.png", "asset:/broken.png"]) {{
    Image.getSize(src).catch((e) => {{ console.log(`getSize: ${{src}} ${{e.code}}`); seen.set(seen() + 1); }});
  }}
  const celsius = new Intl.NumberFormat("en", {{ style: "unit", unit: "celsius" }});
  console.log(`unit: ${{celsius.format(-3.5)}}|${{celsius.format(21)}}`);
  const bad = element("image");
  prop(bad, "src", "data:image/png;base64,AAAAAAAA");
  prop(bad, "style", {{ width: 20, height: 20 }});
  prop(bad, "onError", (e) => {{ console.log(`image: ${{e.message}}`); seen.set(seen() + 1); }});
  insert(page, bad);
  const box = element("view");
  prop(box, "class", 42);
  prop(box, "style", {{ width: 20, height: 20, borderRadius: -5 }});
  insert(page, box);
  const plain = element("view");
  prop(plain, "class", "");
  insert(page, plain);
  const listed = element("view");
  prop(listed, "classList", ["p-2", "m-2", "w-4"]);
  insert(page, listed);
  const bound = element("view");
  prop(bound, "classList", () => ({{ "p-2": true }}));
  insert(page, bound);
  console.log(`intl: ${{typeof Intl.PluralRules}} ${{typeof Intl.Collator}} ${{typeof Intl.NumberFormat}}`);
  fetch("{}").then(() => console.log("fetch: answered"),
                   (e) => {{ console.log(`fetch: ${{e.name}} ${{e.code}} ${{e.message}}`); seen.set(seen() + 1); }});
  setTimeout(() => {{ throw "boom"; }}, 10);
  return page;
}});
)",
                          closed_url),
              "Scenario", 100, 50, "", R"(, "minSize": {"width": 300, "height": 200})");
  ASSERT_TRUE(app.compiled());
  app.write_asset("broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "the image and the fetch failed", .pixels = {{"the page", 150, 100, kGreen}},
                             .within = 10s}}));
  expect_counts(scenario.result().output, {
      {"ERROR js: uncaught exception: a value that is not an Error was thrown: \"boom\"\n", 1},
      {"Exception generated by quickjs", 0},
      {"INFO js: image: `data:image/png (6 bytes)`: ", 1},
      {"qel-key=", 0},
      {"WARN qel_js::protocol: class: expected a text of class names, got 42, on View #", 1},
      {"class: expected a text of class names, got \"\"", 0},
      {"WARN qel_js::protocol: classList: expected an object of class names to true or false, got an array (give "
       "an object of class names: {\"a\": true}), on View #",
       1},
      {"WARN qel_js::protocol: classList: expected an object of class names to true or false, got a function (it "
       "is not called: give the object it returns), on View #",
       1},
      {"unknown classes: 0", 0},
      {"WARN qel_js::protocol: invalid value for style `borderRadius`: -5, on View #", 1},
      {"INFO js: intl: undefined undefined function\n", 1},
      {"INFO js: getSize: asset:/missing.png ENOENT\n", 1},
      {"INFO js: getSize: asset:/broken.png undefined\n", 1},
      {"INFO js: unit: -3.5°C|21°C\n", 1},
      {"INFO js: fetch: TypeError ECONNREFUSED Network request failed: connection failed: Connection refused\n", 1},
      {"WARN qel_platform_windows::app: window.defaultSize 100x50 is below the window's least size (its minSize, "
       "else 200x150 with the frame): it opens at 298x168\n",
       1},
  });
}

}  // namespace
}  // namespace runner
