/*
 * Checks how an import name becomes a module: first the name rules and export lists through direct
 * calls, then whole imports run as scripts. The plain tests build their own module table, while
 * the fixture tests change the table of a live context and then call `run_module`. Such a script
 * leaves its result in `globalThis.out`, and the test compares one string that starts with "ok: "
 * or "error: ". Libraries, extra names and chunks have to be in the table before the script that
 * imports them runs. Exact counts and message texts are compared, so a change to a list or a
 * wording shows up here.
 */
#include "qel_js/modules/loader.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "qel_js/modules/glue.h"
#include "qel_js/modules/module_names.h"
#include "qel_js/services/runtime.h"
#include "qel_js/test_support.h"

namespace qel_js {
namespace {

using modules::loader::ChunkSource;
using modules::loader::ModuleExport;

// A relative name is joined to the referrer without its last segment: "app/views/list.js" leaves
// "app/views", ".." removes "views", and "../model.js" becomes "app/model.js". When no segment is
// left to remove, the ".." stays in the result, so "../../x.js" from "app/main.js" gives
// "../x.js". Bare, absolute and empty names come back unchanged.
TEST(ModuleGlue, ResolvesRelativeBareAndNodeNames) {
  struct Case {
    const char* referrer;
    const char* specifier;
    const char* expected;
  };
  const Case cases[] = {
      {"app/main.js", "./util.js", "app/util.js"},
      {"app/views/list.js", "../model.js", "app/model.js"},
      {"main.js", "./x.js", "x.js"},
      {"main.js", "../x.js", "../x.js"},
      {"app/main.js", "../../x.js", "../x.js"},
      {"app/main.js", "././a.js", "app/a.js"},
      {"a/../b.js", "../c.js", "a/../../c.js"},  // a last segment ".." keeps the rest as it is
      {"app/main.js", "qel/base", "qel/base"},
      {"app/main.js", "/abs/x.js", "/abs/x.js"},
      {"app/main.js", "", ""},
      {"app/main.js", "path", "path"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed pair
  // tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(modules::glue::resolve_relative_name(c.referrer, c.specifier), c.expected)
        << c.referrer << " + " << c.specifier;
}

TEST(ModuleLoader, NodeNamesAreExact) {
  // A `std::string` gives each name a buffer of its own. With plain literals the compiler could
  // merge them with the table's, and the pointer comparison below would mean nothing.
  for (std::string name : {"console", "crypto", "fs/promises", "net", "os", "process", "websocket", "zlib", "path",
                           "buffer", "url"}) {
    auto found = modules::loader::node_module_name(name);
    // ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(*found, name);
    // A view into the argument would dangle once the caller's string is gone, so the answer must
    // point elsewhere.
    EXPECT_NE(found->data(), name.data());  // the table's own copy
  }
  // Near misses: another case, the first part of "fs/promises", a "node:" prefix, the empty name
  // and "url" with a letter added. None may match by prefix or by folding case.
  for (const char* name : {"Path", "fs", "node:path", "", "urls"})
    EXPECT_FALSE(modules::loader::node_module_name(name).has_value()) << name;
}

// An unnamed library is only a holder: it gives no record itself, but its nested "app/d" still
// comes out, after "app/c" and before "app/e".
TEST(ModuleLoader, ApplicationLibrariesFlattenDepthFirstKeepingNamedOnes) {
  auto lib = [](std::string name, std::vector<modules::loader::LibraryRecord> nested = {}) {
    modules::loader::LibraryRecord r;
    r.module_name = std::move(name);
    r.nested = std::move(nested);
    return r;
  };
  // a { b { c }, (unnamed) { d } }, e
  std::vector<modules::loader::LibraryRecord> libraries = {
      lib("app/a", {lib("app/b", {lib("app/c")}), lib("", {lib("app/d")})}), lib("app/e")};
  // The list starts with one record to show that appending keeps what is already there and adds
  // behind it.
  std::vector<modules::loader::LibraryRecord> out = {lib("qel/components")};
  modules::loader::append_libraries(out, libraries);
  std::vector<std::string> names;
  for (const auto& r : out) {
    names.push_back(r.module_name);
    // A flattened record must have lost its nested ones, or the same library would be found both
    // in the list and below its parent.
    EXPECT_TRUE(r.nested.empty()) << r.module_name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"qel/components", "app/a", "app/b", "app/c", "app/d", "app/e"}));
}

// The names qelc admits are the names the runner answers: every module of
// the runtime's libraries is one, and every name of the lists is answered
// by the registry, the node-compatible names, a runtime library or the
// component library's helpers.
TEST(ModuleNames, TheListsAreTheModulesTheRunnerGives) {
  // Gathered in the first loop and read in the last one, so the lists are compared in both
  // directions: from library to name and from name to library.
  std::set<std::string> libraries;
  for (const auto& library : services::runtime::runtime_libraries()) {
    libraries.insert(std::string(library.name()));
    EXPECT_TRUE(modules::names::is_runner_module(library.name())) << library.name();
  }
  for (std::string_view name : modules::names::kRegistryModules)
    EXPECT_TRUE(modules::loader::resolvable_by_name(name)) << name;
  // An empty optional compares unequal to any name, so a missing answer fails here as well as a
  // wrong one.
  for (std::string_view name : modules::names::kNodeModules)
    EXPECT_EQ(modules::loader::node_module_name(name), name);
  // "qel/base" is excepted because it comes from the component library's helpers and need not be
  // among the runtime's libraries.
  for (std::string_view name : modules::names::kLibraryModules)
    EXPECT_TRUE(libraries.contains(std::string(name)) || name == "qel/base") << name;
}

// What qelc refuses at compile time: a file import, a sub-module (pointed
// at the module whose exports hold it), a chunk id (an app folder's bundle
// has no chunks), a bare name that was not bundled in and a name of the
// runner's namespace that none of its modules has (pointed at the module
// one slip of the keys away, else told the modules there are); what it
// lets through: the runner's modules.
TEST(ModuleNames, ImportRefusalSortsNames) {
  using modules::names::import_refusal;
  // `refusal` holds the whole expected message, or nothing when the import is allowed.
  struct Row {
    std::string_view name;
    std::optional<std::string> refusal;
  };
  const std::string path_tail = ": a bundle is one module, and qelc does not take in imported files; put that code into app.js";
  const std::string unbundled_tail =
      ", which is neither a module of the runner nor a chunk of the bundle: the app must be bundled first (with its "
      "libraries in the bundle and the runner's modules left external), then compiled";
  // Some rows sit on the border between two cases. "qelx" has no ":" or "/" after "qel", so it is
  // an ordinary unbundled name; ".hidden.js" is neither a path nor a chunk id, since an id may not
  // begin with a dot; "lib/x.js" is no chunk id because of its slash. "qel/desktp" is one
  // insertion away from "qel/desktop" and gets a suggestion, while "qel/not-yet" has no name
  // within two edits and gets the whole list.
  const Row rows[] = {
      {"./x.js", "app.js imports \"./x.js\"" + path_tail},
      {"../x.js", "app.js imports \"../x.js\"" + path_tail},
      {"/abs.js", "app.js imports \"/abs.js\"" + path_tail},
      {".", "app.js imports \".\"" + path_tail},
      {"..", "app.js imports \"..\"" + path_tail},
      {"qel/image",
       "app.js imports \"qel/image\", which is not a module of its own: its exports are exports of \"qel\"; import "
       "them from \"qel\""},
      {"qel/keymap",
       "app.js imports \"qel/keymap\", which is not a module of its own: its exports are exports of \"qel\"; import "
       "them from \"qel\""},
      {"qel/android",
       "app.js imports \"qel/android\", which is not a module of its own: its exports are exports of \"qel/mobile\"; "
       "import them from \"qel/mobile\""},
      {"marked", "app.js imports \"marked\"" + unbundled_tail},
      {"node:fs", "app.js imports \"node:fs\"" + unbundled_tail},
      {"fs", "app.js imports \"fs\"" + unbundled_tail},
      {"qelx", "app.js imports \"qelx\"" + unbundled_tail},
      {".hidden.js", "app.js imports \".hidden.js\"" + unbundled_tail},
      {"lib/x.js", "app.js imports \"lib/x.js\"" + unbundled_tail},
      {"qel", std::nullopt},
      {"qel:rt", std::nullopt},
      {"qel/mobile", std::nullopt},
      {"qel/updater", std::nullopt},
      {"qel/base", std::nullopt},
      {"fs/promises", std::nullopt},
      {"url", std::nullopt},
      {"qel/desktp", "app.js imports \"qel/desktp\", which is no module of the runner: did you mean \"qel/desktop\"?"},
      {"qel/Base", "app.js imports \"qel/Base\", which is no module of the runner: did you mean \"qel/base\"?"},
      {"qel:rt2", "app.js imports \"qel:rt2\", which is no module of the runner: did you mean \"qel:rt\"?"},
      {"qel/not-yet",
       "app.js imports \"qel/not-yet\", which is no module of the runner: the runner's modules are \"qel\", "
       "\"qel:rt\", \"qel:hot\", \"qel/web\", \"qel/i18n\", \"qel/mobile\", \"qel/desktop\", \"qel/updater\", \"qel/base\""},
      {"chunk-1a2b.js",
       "app.js imports \"chunk-1a2b.js\", a chunk of a split build, which the runner does not load beside a bundle: "
       "bundle the app as one file (without splitting), or, for a file of your own, put that code into app.js"},
  };
  for (const Row& row : rows) EXPECT_EQ(import_refusal("app.js", row.name), row.refusal) << row.name;
}

// Adding or removing a registry record means changing this count too.
TEST(ModuleLoader, RegistryHasTwentyRecords) { EXPECT_EQ(modules::loader::native_registry().size(), 20u); }

// The null context does no harm: QuickJS stores a 32-bit integer in the value itself and allocates
// nothing for it.
JSValue answer_function(JSContext*, JSValueConst, int, JSValueConst*) { return JS_NewInt32(nullptr, 42); }
// Makes a new object on each call, so two imports can be identical only if the loader called it
// once and kept the result.
JSValue object_getter(JSContext* ctx) { return JS_NewObject(ctx); }
// The 2 is the arity, which a script sees as `answer.length`. Both records are namespace-level
// constants because `ModuleExport` keeps only a pointer to them.
const modules::loader::NativeExport kAnswer{"answer", answer_function, 2};
// Has no function, only a getter, so the export is whatever value the getter returns.
const modules::loader::NativeExport kShared{"shared", nullptr, 0, object_getter};

// The export's name is given apart from the record's own, so one record can stand behind several
// names, as `kAnswer` does for "Head" and "extra".
ModuleExport shared(const char* name, const modules::loader::NativeExport* ex, const char* name_space) {
  ModuleExport e;
  e.name = name;
  e.kind = ModuleExport::Kind::SharedNative;
  e.native = ex;
  e.name_space = name_space;
  return e;
}

// When `override_name` is set, scripts import the library by it: "other" with the override
// "qel/other" is reached as 'qel/other'.
modules::loader::LibraryRecord library(std::string name, std::optional<std::string> override_name,
                                     std::vector<ModuleExport> exports) {
  modules::loader::LibraryRecord r;
  r.module_name = std::move(name);
  r.override_name = std::move(override_name);
  r.exports = std::move(exports);
  return r;
}

// Keeps order and repeats, since the tests check both.
std::vector<std::string> names_of(const std::vector<ModuleExport>& list) {
  std::vector<std::string> names;
  for (const ModuleExport& e : list) names.push_back(e.name);
  return names;
}

TEST(ModuleTable, QelListsItsOwnExportsThenItsSubModulesDistinct) {
  modules::loader::ModuleTable table;
  auto list = modules::loader::exports_of(table, "qel");
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> names = names_of(*list);
  // ASSERT guards the fixed positions used below, which would otherwise read past the end of a
  // shorter list.
  ASSERT_EQ(names.size(), 67u);
  // A set drops repeats, so an equal size proves that no name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 67u);
  const std::vector<std::string> own = {"token", "setTheme", "setSnapToWindowMargin", "appInfo", "signal", "computed",
                                        "effect", "batch", "untracked", "cleanup", "resource", "context", "mount",
                                        "split", "ErrorBoundary", "View", "Text", "Scroll", "Overlay", "Shader",
                                        "ShaderEffect", "ShaderTransition", "ScreenEffect", "ScreenTransition"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 24), own);
  // Then the sub-modules in their order: qel/image's Image, qel/list's List ...
  EXPECT_EQ(names[24], "Image");
  EXPECT_EQ(names[25], "List");
  EXPECT_EQ(names.back(), "keymap");
  struct Kind {
    size_t at;
    modules::loader::ExportKind kind;
    int arity;
    const char* record;
  };
  // Positions 4, 15 and 25 are `signal`, `View` and `List`. The last shows that an export taken in
  // from a sub-module keeps "qel/list" as its namespace and does not take on that of "qel".
  for (const Kind& k : {Kind{4, modules::loader::ExportKind::Function, 2, "qel"},
                        Kind{15, modules::loader::ExportKind::Value, 0, "qel"},
                        Kind{25, modules::loader::ExportKind::Function, 1, "qel/list"}}) {
    EXPECT_EQ((*list)[k.at].native->kind, k.kind) << names[k.at];
    EXPECT_EQ((*list)[k.at].native->arity, k.arity) << names[k.at];
    EXPECT_EQ((*list)[k.at].name_space, k.record) << names[k.at];
  }
}

TEST(ModuleTable, SpecifiersMatchExactlyAndSubModulesOnlyThroughTheirParent) {
  modules::loader::ModuleTable table;
  auto mobile = modules::loader::exports_of(table, "qel/mobile");
  ASSERT_TRUE(mobile.has_value());
  EXPECT_EQ(names_of(*mobile), (std::vector<std::string>{"isAvailable", "Icon", "InputAccessoryView", "BackHandler"}));
  // Sub-modules of both parents, other letter cases and a trailing slash all give no list at all,
  // rather than an empty one.
  for (const char* absent : {"qel/device", "qel/canvas", "qel/ios", "QEL", "qel/", "qel/mobile/", "Qel:rt"})
    EXPECT_FALSE(modules::loader::exports_of(table, absent).has_value()) << absent;
  // qel:hot answers its one export, also beside a library of that name.
  table.libraries.push_back(library("qel:hot", std::nullopt, {shared("answer", &kAnswer, "qel:hot")}));
  auto hot = modules::loader::exports_of(table, "qel:hot");
  ASSERT_TRUE(hot.has_value());
  EXPECT_EQ(names_of(*hot), (std::vector<std::string>{"hot"}));
}

// Here the library adds to the built-in module, unlike with "qel:hot" above. The namespace "lib"
// marks the library's entries: "Head" exists on both sides and keeps "qel/web", while "extra"
// exists only in the library and follows with "lib".
TEST(ModuleTable, ATableExportKeepsItsEntryBesideALibraryOfTheSameModule) {
  modules::loader::ModuleTable table;
  table.libraries.push_back(
      library("qel/web", std::nullopt, {shared("Head", &kAnswer, "lib"), shared("extra", &kAnswer, "lib")}));
  auto list = modules::loader::exports_of(table, "qel/web");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"Head", "extra"}));
  EXPECT_EQ((*list)[0].name_space, "qel/web");
  EXPECT_EQ((*list)[1].name_space, "lib");
}

class ModuleLoaderTest : public testing::ModuleFixture {
 protected:
  // A reference to the context's live table, so what a test pushes into it is seen by the next
  // `run_module`.
  modules::loader::ModuleTable& table() { return context_state().modules; }

  // The mutable borrow ends when this function returns; it must not be held while a script runs,
  // because an import uses the same chunk state. Delivering a name again replaces its waiting
  // source.
  void deliver(const std::string& name, std::string source, ChunkSource::Kind kind = ChunkSource::Kind::Source) {
    borrow::BorrowCell<modules::loader::ChunkState>::RefMut chunks(table().chunks);
    chunks->table[name] = ChunkSource{kind, std::move(source)};
  }
};

TEST_F(ModuleLoaderTest, AllowedNamesLoad) {
  EXPECT_EQ(run_module("import * as q from 'qel'; import * as rt from 'qel:rt'; import * as h from 'qel:hot';"
                       "import 'qel/web'; import 'qel/i18n'; import 'qel/mobile'; import 'qel/desktop';"
                       "globalThis.out = typeof q + ',' + typeof h;"),
            "ok: object,object");
}

// The counts are those of a live context: 84 for "qel" and 7 for "qel/mobile", against 67 and 4
// from a fresh table in the `ModuleTable` tests. `signal.length` and `List.length` repeat the
// arities 2 and 1 checked there.
TEST_F(ModuleLoaderTest, BuiltInModulesGiveTheirExportsToScripts) {
  EXPECT_EQ(run_module("import * as q from 'qel'; import * as m from 'qel/mobile';"
                       "globalThis.out = [Object.keys(q).length, q.signal.length, typeof q.View, q.List.length,"
                       "  Object.keys(m).length, typeof q.fpsEnabled].join();"),
            "ok: 84,2,function,1,7,function");
  // Every export of qel/desktop has its body now (names without one are
  // exports_test's).
  EXPECT_EQ(run_module("import * as d from 'qel/desktop';"
                       "globalThis.out = [typeof d.Tray.set, typeof d.Menu.popup].join();"),
            "ok: function,function");
  for (const char* name : {"qel/device", "QEL"})
    EXPECT_EQ(run_module(std::string("import '") + name + "';"),
              "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), name));
}

// `CanvasGradient` is exported but cannot be constructed by a script, so the error is caught and
// its message becomes part of the result.
TEST_F(ModuleLoaderTest, TheCanvasClassesComeThroughQel) {
  EXPECT_EQ(run_module("import { Path2D, CanvasRenderingContext2D, CanvasGradient } from 'qel';"
                       "let m; try { new CanvasGradient(); } catch (e) { m = e.message; }"
                       "globalThis.out = [typeof new Path2D('M0 0').addPath, Path2D.length,"
                       "  CanvasRenderingContext2D.prototype.constructor === CanvasRenderingContext2D, m].join();"),
            "ok: function,1,true,Illegal constructor");
}

TEST_F(ModuleLoaderTest, ExtraExportNamesFollowTheListOnce) {
  table().libraries.push_back(library("qel/base", std::nullopt, {shared("answer", &kAnswer, "qel")}));
  // "answer" is also a real export of the library, and must appear once and keep its function.
  // "extra" has no value behind it, so it is listed as a key but reads as undefined.
  table().extra_exports.push_back({"qel/base", {"extra", "answer"}});
  table().extra_exports.push_back({"qel/only-extra", {"lone"}});
  EXPECT_EQ(run_module("import * as b from 'qel/base'; globalThis.out = Object.keys(b).sort() + '|' + b.answer() + "
                       "'|' + b.extra;"),
            "ok: answer,extra|42|undefined");
  // Names alone make no module that can be evaluated.
  EXPECT_EQ(run_module("import * as e from 'qel/only-extra';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "qel/only-extra"));
}

// Two messages are told apart: a name that the loader does not know gets `kNotLoadable`, while
// "crypto", a known node-compatible name without a library, gets "Error loading module".
TEST_F(ModuleLoaderTest, RefusedNamesFailWithTheirMessages) {
  const std::string refused = fmt::format(fmt::runtime(modules::loader::kNotLoadable), "qel/nothing");
  EXPECT_EQ(run_module("import 'qel/nothing';"), "error: ReferenceError: " + refused);
  EXPECT_EQ(run_module("import 'lodash';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "lodash"));
  // A sub-module of the registry is reached only through the modules that include it.
  EXPECT_EQ(run_module("import 'qel/image';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "qel/image"));
  // A node-compatible name that no library serves.
  EXPECT_EQ(run_module("import 'crypto';"), "error: ReferenceError: Error loading module 'crypto'");
}

// The message holds the resolved name, not the one written: './util.js' is reported as
// "app/util.js", while an absolute name stays as it is.
TEST_F(ModuleLoaderTest, RelativeAndAbsoluteSpecifiersAreRefused) {
  EXPECT_EQ(run_module("import './util.js';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "app/util.js"));
  EXPECT_EQ(run_module("import '/etc/passwd';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "/etc/passwd"));
}

TEST(ModuleLoaderWithoutState, MissingTableIsAnInternalError) {
  // A context that was never set up has no table.
  JSRuntime* rt = JS_NewRuntime();
  JSContext* ctx = JS_NewContext(rt);
  // The loader is installed on the runtime, so it is called for this context although the context
  // has no table.
  modules::loader::install(rt);
  // A failed import can surface in two ways: as a pending exception when evaluation fails at once,
  // or as the result of the promise that a module evaluation returns. `JS_GetException` also
  // clears the pending exception, so the second call starts afresh. Both values are owned here and
  // must be freed.
  auto failure = [&](const char* source) {
    JSValue result = JS_Eval(ctx, source, std::strlen(source), "main.js", JS_EVAL_TYPE_MODULE);
    JSValue reason = JS_IsException(result) ? JS_GetException(ctx) : JS_PromiseResult(ctx, result);
    std::string text;
    if (const char* c = JS_ToCString(ctx, reason)) {
      text = c;
      JS_FreeCString(ctx, c);
    }
    JS_FreeValue(ctx, reason);
    JS_FreeValue(ctx, result);
    return text;
  };
  // "qel" needs the table and reports that it is missing, whereas "zlib" fails with the same kind
  // of message as an unserved node-compatible name.
  EXPECT_EQ(failure("import 'qel';"), "InternalError: native module table is not installed");
  EXPECT_EQ(failure("import 'zlib';"), "ReferenceError: Error loading module 'zlib'");
  // QuickJS wants the context freed before its runtime, and values still held at that point would
  // count as leaks.
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}

// "answer" is listed twice in 'qel/base' and the first entry wins: the result is callable, returns
// 42 and has length 2, where the second would be a plain object. `shared === s2` holds across two
// modules because both entries use the namespace "qel", though the getter makes a new object on
// each call.
TEST_F(ModuleLoaderTest, LibraryExportsAreMadeAndSharedByNamespace) {
  table().libraries.push_back(library("qel/base", std::nullopt,
                             {shared("answer", &kAnswer, "qel"),
                              shared("shared", &kShared, "qel"),
                              shared("answer", &kShared, "qel")}));
  table().libraries.push_back(library("other", std::string("qel/other"), {shared("shared", &kShared, "qel")}));
  // A library named like a node-compatible module takes precedence.
  table().libraries.push_back(library("os", std::nullopt, {shared("answer", &kAnswer, "os")}));
  EXPECT_EQ(run_module("import {answer, shared} from 'qel/base'; import {shared as s2} from 'qel/other';"
                       "import {answer as a2} from 'os';"
                       "globalThis.out = [answer(), answer.length, typeof shared, shared === s2, a2()].join();"),
            "ok: 42,2,object,true,42");
}

// `count` is 1 after both runs: the second import finds the module already loaded and does not run
// its body again, even though the chunk's source has left the table.
TEST_F(ModuleLoaderTest, ChunksCompileOnceAndAreRemoved) {
  deliver("chunk-a", "globalThis.count = (globalThis.count || 0) + 1; export const v = 7;");
  deliver("chunk-b", "globalThis.plain = 1;");  // a script still compiles as a module
  EXPECT_EQ(run_module("import {v} from 'chunk-a'; import 'chunk-b'; globalThis.out = v + ',' + count;"), "ok: 7,1");
  EXPECT_EQ(run_module("import {v} from 'chunk-a'; globalThis.out = v + ',' + count;"), "ok: 7,1");
  // Borrowed only after the last script has run, as the borrow lasts to the end of the test.
  borrow::BorrowCell<modules::loader::ChunkState>::Ref chunks(table().chunks);
  EXPECT_TRUE(chunks->table.empty());
  EXPECT_TRUE(chunks->loaded.contains("chunk-a"));
  EXPECT_TRUE(chunks->loaded.contains("chunk-b"));
}

// The first attempt takes the source out of the table even though it does not compile. The second
// import therefore reports an unknown name instead of the syntax error, and the name never enters
// `loaded`.
TEST_F(ModuleLoaderTest, FailedChunkIsGoneAndNotLoaded) {
  deliver("broken", "export const = ;");
  EXPECT_TRUE(run_module("import 'broken';").starts_with("error: SyntaxError"));
  EXPECT_EQ(run_module("import 'broken';"),
            "error: ReferenceError: " + fmt::format(fmt::runtime(modules::loader::kNotLoadable), "broken"));
  borrow::BorrowCell<modules::loader::ChunkState>::Ref chunks(table().chunks);
  EXPECT_FALSE(chunks->loaded.contains("broken"));
}

// Compiles without running and returns the serialized form. `type` decides between a module and a
// global script. The string is filled with an explicit size because bytecode may contain zero
// bytes, and the engine's buffer is released with `js_free` only after that copy.
std::string compile_to_bytecode(host::JsHost& host, const char* name, const std::string& source, int type) {
  std::string bytes;
  host::enter_lock_only(host, [&](JSContext* ctx) {
    JSValue fn = JS_Eval(ctx, source.c_str(), source.size(), name, type | JS_EVAL_FLAG_COMPILE_ONLY);
    size_t size = 0;
    uint8_t* data = JS_WriteObject(ctx, &size, fn, JS_WRITE_OBJ_BYTECODE);
    bytes.assign(reinterpret_cast<char*>(data), size);
    js_free(ctx, data);
    JS_FreeValue(ctx, fn);
  });
  return bytes;
}

TEST_F(ModuleLoaderTest, BytecodeChunks) {
  deliver("module-chunk", compile_to_bytecode(host(), "module-chunk", "export const w = 5;", JS_EVAL_TYPE_MODULE),
          ChunkSource::Kind::Bytecode);
  EXPECT_EQ(run_module("import {w} from 'module-chunk'; globalThis.out = w;"), "ok: 5");
  // Bytecode compiled as a global script cannot be turned into a module afterwards, so it is
  // refused by name. Source text differs: it is compiled on import, and then always as a module,
  // as "chunk-b" shows.
  deliver("script-chunk", compile_to_bytecode(host(), "script-chunk", "1", JS_EVAL_TYPE_GLOBAL), ChunkSource::Kind::Bytecode);
  EXPECT_EQ(run_module("import 'script-chunk';"), "error: TypeError: chunk 'script-chunk' is not a module");
}

}  // namespace
}  // namespace qel_js
