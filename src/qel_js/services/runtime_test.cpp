/*
 * Checks the runtime modules from both sides: what a script sees when it imports them, and what
 * the C++ builders and converters produce. The script tests run a small module that leaves a
 * string in `globalThis.out`, and compare it with the expected text after `ok: `. The registration
 * tests expect name clashes to end the process, and check the order and call styles of the shared
 * list. The last groups cover error conversion and the lifetime and receiver checks of the file
 * entry objects.
 */
#include "qel_js/services/runtime.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_js/services/app_settings.h"
#include "qel_js/services/fs_entries.h"
#include "qel_js/services/results.h"
#include "qel_js/test_support.h"

namespace qel_js {
namespace {

namespace lib = services::library;
using services::library::CallStyle;

// --- What the script imports --------------------------------------------------

class RuntimeModules : public testing::ModuleFixture {};

// The modules that hold nothing but the runtime's own library list exactly
// its exports, in order.
TEST_F(RuntimeModules, EachNodeLikeAndServiceModuleExportsExactlyItsMembers) {
  // `keys` is the complete sorted export list joined by commas, so adding or removing an export in
  // one of these modules means changing its string.
  struct Case {
    const char* module;
    const char* keys;
  };
  const Case cases[] = {
      {"os", "EOL,arch,default,homedir,platform"},
      {"process", "ChildProcess,arch,default,exit,nextTick,platform,run,spawn"},
      {"net", "Socket,connect,default"},
      {"websocket", "WebSocketConnection,connect,default"},
      {"qel/updater",
       "checkForPackage,checkForUpdate,downloadPackage,downloadUpdate,installAndRestart,installOnQuit,"
       "promptForUpdate,restartToPackage,runningPackage,shellInfo"},
      {"fs/promises",
       "Dirent,Stats,default,exists,lstat,mkdir,readFile,readdir,readlink,rename,rmdir,stat,unlink,writeFile"},
  };
  // The sort goes by character code, which puts capitals before small letters: `EOL` comes before
  // `arch`, and `Socket` before `connect`.
  for (const Case& c : cases)
    EXPECT_EQ(run_module(fmt::format("import * as m from '{}'; globalThis.out = Object.keys(m).sort().join();",
                                     c.module)),
              std::string("ok: ") + c.keys)
        << c.module;
}

// A native function reports its full parameter count, whereas a plain script function would stop
// counting at its first parameter with a default value.
TEST_F(RuntimeModules, MembersHaveTheirDeclaredLengthsOptionalParametersIncluded) {
  struct Case {
    const char* expression;
    int length;
  };
  // `q.AudioPlayer` is a class, so its length is that of its constructor; `typeof` still gives
  // `function` for it.
  const Case cases[] = {
      {"q.host.call", 3},           {"q.host.post", 2},
      {"m.Haptics.impact", 1},      {"m.Haptics.selection", 0},
      {"q.Keyboard.dismiss", 0},    {"q.UrlScheme.setUrl", 2},
      {"q.Notifications.on", 2},    {"q.openUrl", 1},
      {"q.setAccessibilityFocus", 1}, {"q.setFpsMode", 1},
      {"q.Image.getSize", 1},       {"q.Image.prefetch", 1},
      {"q.WebView.available", 0},   {"d.Application.setLaunchAtLogin", 1},
      {"d.Application.on", 2},      {"m.AppSettings.open", 0},
      {"p.run", 3},                 {"p.exit", 1},
      {"p.nextTick", 1},            {"u.downloadUpdate", 2},
      {"f.readFile", 2},            {"f.rename", 2},
      {"m.BackHandler.exitApp", 0}, {"q.AudioPlayer", 2},
  };
  // `{0}` puts the expression in twice, once for its type and once for its length: `q.host.call`
  // must give `function 3`. A missing member fails as well, since reading `length` of undefined
  // throws.
  for (const Case& c : cases)
    EXPECT_EQ(run_module(fmt::format("import * as q from 'qel'; import * as m from 'qel/mobile';"
                                     "import * as d from 'qel/desktop'; import * as p from 'process';"
                                     "import * as u from 'qel/updater'; import * as f from 'fs/promises';"
                                     "globalThis.out = typeof {0} + ' ' + {0}.length;",
                                     c.expression)),
              fmt::format("ok: function {}", c.length))
        << c.expression;
}

// `Device`, `Fonts`, `Accessibility` and `Fps` are registered as services, yet their members
// appear directly on `qel` and the four names do not.
TEST_F(RuntimeModules, SpreadObjectsGiveTheirMembersButAreNoExportsThemselves) {
  // The first filter collects unwanted names that are present, the second wanted names that are
  // absent. With both empty just the separator is left, and a failure prints the offending names.
  EXPECT_EQ(run_module("import * as q from 'qel';"
                       "globalThis.out = ['Device', 'Fonts', 'Accessibility', 'Fps'].filter(n => n in q).join() + '|' +"
                       "  ['openUrl', 'registerFont', 'announce', 'setAccessibilityFocus', 'setFpsEnabled',"
                       "   'setFpsMode', 'Keyboard', 'Clipboard', 'Picker', 'Notifications', 'UrlScheme', 'WebView',"
                       "   'Storage', 'host', 'Image', 'Sound', 'AudioPlayer', 'safeArea', 'safeAreaInsets',"
                       "   'keyboardFrame'].filter(n => !(n in q)).join();"),
            "ok: |");
  // Adding a string to the array joins its entries with commas. `TabBar` is a component and so a
  // function, while the services are objects.
  EXPECT_EQ(run_module("import * as m from 'qel/mobile'; import * as d from 'qel/desktop';"
                       "globalThis.out = ['TabBar', 'BackHandler', 'Haptics', 'AppSettings'].map(n => typeof m[n]) +"
                       "  '|' + typeof d.Application;"),
            "ok: function,object,object,object|object");
}

TEST_F(RuntimeModules, EolIsNamedAndOnTheDefaultObject) {
  // `JSON.stringify` makes the line ending visible as an escaped `\r\n` in quotes. The comparison
  // and the type follow without a separator, which gives `truefunction`.
  EXPECT_EQ(run_module("import os, { EOL } from 'os';"
                       "globalThis.out = JSON.stringify(EOL) + (os.EOL === EOL) + typeof os.platform;"),
            "ok: \"\\r\\n\"truefunction");
}

// A getter offered as a named export would be read once at import; on the default object it runs
// at each access.
TEST_F(RuntimeModules, ProcessGettersLiveOnTheDefaultObjectOnly) {
  // The part before the bar is empty because none of the three names is an export. The two final
  // values show that the global `process` is the module's default object and that `nextTick` is
  // one function reached by two paths.
  EXPECT_EQ(run_module("import * as m from 'process';"
                       "const names = ['env', 'dataDir', 'logFile'];"
                       "globalThis.out = names.filter(n => n in m).join() + '|' +"
                       "  names.map(n => typeof Object.getOwnPropertyDescriptor(m.default, n).get) +"
                       "  '|' + (globalThis.process === m.default) + (m.default.nextTick === m.nextTick);"),
            "ok: |function,function,function|truetrue");
}

// A promise member never throws: `websocket.connect` in a runtime whose
// host supplies no transport answers a rejected promise.
TEST_F(RuntimeModules, PromiseMembersRejectRatherThanThrow) {
  struct Case {
    const char* call;
    const char* expected;
  };
  // The first call has a valid argument and fails for want of a transport; the second fails
  // earlier, while its argument is converted. Both must arrive as rejections.
  const Case cases[] = {
      {"w.connect('ws://h/')", "rejected this build has no WebSocket transport: qel-core's `websocket` feature is off"},
      {"w.connect(5)", "rejected connect: `url`: expected a string, got 5"},
  };
  // The script tells three endings apart: `rejected` for a promise that failed, `answered` for a
  // result that is no promise, and `threw` for an exception. Doubled braces are literal ones to
  // the formatter, and the single pair takes the call.
  for (const Case& c : cases)
    EXPECT_EQ(run_module(fmt::format("import * as q from 'qel'; import * as w from 'websocket';"
                                     "let out; try {{ const r = {};"
                                     "  if (r instanceof Promise) await r.catch(e => {{ out = 'rejected ' + e.message; }});"
                                     "  else out = 'answered'; }}"
                                     "catch (e) {{ out = 'threw ' + e.message; }} globalThis.out = out;",
                                     c.call)),
              std::string("ok: ") + c.expected)
        << c.call;
}

// The inner key array is flattened by `join`, so the expected text is five keys followed by the
// lengths 3, 2 and 0. The keys also fix the order: `call` and `post` come ahead of the
// sub-module's own members.
TEST_F(RuntimeModules, HostAndBackHandlerInstallTheRuntimeObjects) {
  // `qel` offers the value of its sub-module `qel/host`, which carries the
  // object's `call` and `post` beside its own members.
  EXPECT_EQ(run_module("import { host } from 'qel'; import { BackHandler } from 'qel/mobile';"
                       "globalThis.out = [Object.keys(host), host.call.length, host.post.length,"
                       "  BackHandler.exitApp.length].join();"),
            "ok: call,post,available,on,params,3,2,0");
}

// --- Registration -------------------------------------------------------------------

lib::ServiceObject object_named(std::string name, std::string type) {
  // Makes a service object with no members, since the clash checks need just its script name and
  // its C++ type name.
  lib::ServiceObject o;
  o.object.name = std::move(name);
  o.type_name = std::move(type);
  return o;
}

TEST(ServiceRegistration, ClashMessagesNameTheTypesAndTheModule) {
  // Equal type names mean one type filed twice, which gets its own wording instead of the advice
  // to rename.
  EXPECT_EQ(lib::module_clash_message("Clock", "a::Clock", "a::Clock", "qel/x"),
            "module `a::Clock` is registered twice in `qel/x`");
  EXPECT_EQ(lib::module_clash_message("Clock", "a::Clock", "b::Clock", "qel/x"),
            "modules `a::Clock` and `b::Clock` are both named `Clock` in `qel/x`: rename one");
  // With an empty module name the `in` part is dropped altogether.
  EXPECT_EQ(lib::module_clash_message("Clock", "a::Clock", "b::Clock", ""),
            "modules `a::Clock` and `b::Clock` are both named `Clock`: rename one");
}

using ServiceRegistrationDeathTest = ::testing::Test;

// `EXPECT_DEATH` runs its block in a child process and looks for the message, as a regular
// expression, in what the child writes to stderr. None of the blocks calls `finish`, so the
// registration call itself has to stop the process. GoogleTest runs suites whose names end in
// `DeathTest` ahead of the others.
TEST_F(ServiceRegistrationDeathTest, ClashesStopTheBuild) {
  EXPECT_DEATH(
      {
        lib::LibraryBuilder b("qel/x");
        b.register_service(object_named("Clock", "a::Clock"));
        b.register_service(object_named("Clock", "a::Clock"));
      },
      "module `a::Clock` is registered twice in `qel/x`");
  // The builder's second argument takes the place of the module name in the message: `alias`
  // appears and `qel/x` does not.
  EXPECT_DEATH(
      {
        lib::LibraryBuilder b("qel/x", std::string("alias"));
        b.register_service(object_named("Clock", "a::Clock"));
        b.register_service(object_named("Clock", "b::Clock"));
      },
      "modules `a::Clock` and `b::Clock` are both named `Clock` in `alias`: rename one");
  // A service registered after a class of the same name is the one the message starts with. The
  // block that registers them the other way round expects the class to be named first.
  EXPECT_DEATH(
      {
        lib::LibraryBuilder b("qel/x");
        b.register_class(&services::fs_entries::dirent_class());
        b.register_service(object_named("Dirent", "a::Dirent"));
      },
      "module `a::Dirent` is named `Dirent` like a class in `qel/x`: rename one");
  // Classes go through the module's class registry.
  static const native_functions::NativeClass other_dirent = [] {
    // The class is static because the builder is given its address.
    native_functions::NativeClass cls;
    cls.name = "Dirent";
    cls.type_name = "b::Dirent";
    // Computed from `type_name`, which must therefore be set first. It makes this a different
    // class from the real `Dirent`, with which it shares just the script name; the same class
    // again would be accepted.
    cls.identity = qel_core::reactive::detail::fnv1a_128(cls.type_name);
    return cls;
  }();
  EXPECT_DEATH(
      {
        lib::LibraryBuilder b("qel/x");
        b.register_class(&services::fs_entries::dirent_class());
        b.register_class(&other_dirent);
      },
      "classes `qel_core::runtime::fs::Dirent` and `b::Dirent` are both named `Dirent` in `qel/x`: rename one");
  // The reverse order of the earlier service and class pair: the clash must be caught whichever of
  // the two is filed first.
  EXPECT_DEATH(
      {
        lib::LibraryBuilder b("qel/x");
        b.register_service(object_named("Dirent", "a::Dirent"));
        b.register_class(&services::fs_entries::dirent_class());
      },
      "class `qel_core::runtime::fs::Dirent` is named `Dirent` like a module or a component in `qel/x`: rename one");
}

// The same class filed twice is harmless and exported once; the classes are
// exported in the order of their names, whatever the order of filing.
TEST(ServiceRegistration, ClassesAreFiledOnceAndExportedInNameOrder) {
  // Filed as Stats, Dirent, Stats: the repeat must vanish and the order turn round, leaving Dirent
  // and Stats.
  lib::LibraryBuilder b("qel/x");
  b.register_class(&services::fs_entries::stats_class());
  b.register_class(&services::fs_entries::dirent_class());
  b.register_class(&services::fs_entries::stats_class());
  const lib::BuiltLibrary built = std::move(b).finish();
  std::vector<std::string> names;
  for (const auto& e : built.record.exports) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Dirent", "Stats"}));
}

TEST(ServiceRegistration, RuntimeListHasTheNineModulesInOrderAndIsBuiltOnce) {
  const auto& first = services::runtime::runtime_libraries();
  std::vector<std::string> names;
  for (const auto& record : first) names.push_back(record.module_name);
  EXPECT_EQ(names, (std::vector<std::string>{"qel/desktop", "qel", "qel/mobile", "os", "process", "net", "websocket",
                                             "qel/updater", "fs/promises"}));
  // Comparing addresses shows that the second call returns the same vector; an equal but rebuilt
  // list would fail here.
  EXPECT_EQ(&services::runtime::runtime_libraries(), &first);
  // Every member's style matches how it runs.
  for (const auto& record : first)
    for (const auto* set : record.sets)
      for (const auto& f : set->functions) {
        using Kind = native_functions::CallKind;
        const bool sync = f.kind == Kind::Sync;
        // A native that makes its own promise, or a command whose body
        // queues its request with the node commands itself, runs at once.
        const bool answers_itself = sync && (f.style == CallStyle::Promise || f.style == CallStyle::Command);
        // Plain members are not checked further. What gets past this line is either asynchronous
        // or has a style outside plain, promise and command.
        if (f.style == CallStyle::Plain || answers_itself) continue;
        // Can fail just for a synchronous member of some other style, because the synchronous
        // promise and command members were skipped above.
        EXPECT_FALSE(sync) << set->name << "." << f.name;
        // Holds in both directions: a command must be an optional promise with mode 0, and nothing
        // else may be. A promise-style member of that kind and mode gives true on the left and
        // false on the right, and fails.
        EXPECT_EQ(f.kind == Kind::OptionalPromise && f.promise_mode == 0, f.style == CallStyle::Command)
            << set->name << "." << f.name;
      }
}

// --- Results --------------------------------------------------------------------------

TEST(ServiceResults, ErrorsKeepTheirClassAndNamedProperties) {
  using qel_core::executor::ServiceError;
  using qel_core::executor::ServiceErrorClass;
  using binding_error::ErrorClass;
  using Fields = binding_error::Fields;
  ServiceError detailed{"gone"};
  qel_core::system::set_error_prop(detailed, "code", "ENOENT");
  qel_core::system::set_error_prop(detailed, "syscall", "open");
  qel_core::system::set_error_prop(detailed, "path", "a.txt");
  // Sets `syscall` a second time. The old `open` must disappear and `stat` must come after `path`,
  // so the fields end as code, path, syscall.
  qel_core::system::set_error_prop(detailed, "syscall", "stat");
  ServiceError range{"too far"};
  range.error_class = ServiceErrorClass::RangeError;
  struct Case {
    ServiceError error;
    ErrorClass kind;
    std::string message;
    Fields fields;
  };
  // The expected fields are compared in order as well as by value. The first case also shows how a
  // message is composed: member, then the parameter in backticks, then the complaint.
  const Case cases[] = {
      {qel_core::system::invalid_arg_error("Storage.getItem", "key", "expected a string, got 1"),
       ErrorClass::TypeError, "Storage.getItem: `key`: expected a string, got 1", {}},
      // A refusal carries its resource even when it is empty.
      {qel_core::system::access_denied_error("no", "application"), ErrorClass::Error, "no",
       {{"code", "ERR_ACCESS_DENIED"}, {"permission", "application"}, {"resource", ""}}},
      // A key set again moves to the end.
      {detailed, ErrorClass::Error, "gone", {{"code", "ENOENT"}, {"path", "a.txt"}, {"syscall", "stat"}}},
      {range, ErrorClass::RangeError, "too far", {}},
  };
  for (const Case& c : cases) {
    // The error is passed by value, so this copies it and the moves inside the conversion leave
    // the table's entry intact for later messages.
    binding_error::BindingError converted = services::results::to_binding_error(c.error);
    EXPECT_EQ(converted.kind, c.kind) << c.message;
    EXPECT_EQ(converted.message, c.message);
    EXPECT_EQ(converted.fields, c.fields) << c.message;
  }
}

// The number in each pair is read according to the outcome beside it: 1 and 0 mean opened or not
// after an answer, but a missing grant or a missing page after a refusal.
TEST(ServiceResults, SettingsAnswersBecomeTheOpenedFlagOrTheirErrors) {
  using qel_core::executor::SettingsOutcome;
  namespace settings = services::app_settings;
  // The comparison with a plain boolean is true just when the result holds a value, so an error
  // would fail here too.
  EXPECT_EQ(settings::open_outcome({SettingsOutcome::kAnswered, 1}), true);
  EXPECT_EQ(settings::open_outcome({SettingsOutcome::kAnswered, 0}), false);
  auto not_granted = settings::open_outcome({SettingsOutcome::kRefused, 1});
  ASSERT_FALSE(not_granted.has_value());
  EXPECT_EQ(not_granted.error(), qel_core::system::access_denied_error(settings::kNotGranted, "application"));
  auto no_page = settings::open_outcome({SettingsOutcome::kRefused, 0});
  ASSERT_FALSE(no_page.has_value());
  EXPECT_EQ(no_page.error().message, settings::kNoPage);
  EXPECT_EQ(no_page.error().code(), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
  // A missing page is not a refused permission; a script that looks for `permission` must not take
  // it for one.
  EXPECT_FALSE(no_page.error().prop("permission"));
}

// A conversion that fails rejects with its own error class, not a plain
// Error.
class ServiceConversion : public testing::HostFixture {};

TEST_F(ServiceConversion, AFailedConversionRejectsWithItsOwnClass) {
  with("0", [&](JSContext* ctx, JSValueConst) {
    // The conversion returns its error without raising an engine exception, so `make_value` has to
    // build the reason from the class and message given here.
    auto made = services::results::make_value(ctx, [](value_host::ScriptValueHost&) -> services::results::Converted {
      qel_core::executor::ServiceError error{"file data past the write limit"};
      error.error_class = qel_core::executor::ServiceErrorClass::TypeError;
      return std::unexpected(error);
    });
    // The result counts as made although the conversion failed, because a rejected promise is
    // itself a value.
    ASSERT_TRUE(made.has_value());
    // The handle takes over the reference that `make_value` released, and frees it at the end of
    // the block.
    handles::Value promise(ctx, *made);
    ASSERT_EQ(JS_PromiseState(ctx, promise.get()), JS_PROMISE_REJECTED);
    handles::Value reason(ctx, JS_PromiseResult(ctx, promise.get()));
    handles::CString text(ctx, reason.get());
    // An error object turns into text as its name, a colon and its message, so one comparison
    // covers both class and message.
    EXPECT_EQ(text.str(), "TypeError: file data past the write limit");
  });
}

// --- Stats and Dirent ---------------------------------------------------------------------

class FileEntries : public testing::ModuleFixture {
 protected:
  // Makes `name` a global holding a wrapper of `object`.
  void expose(const char* name, native_functions::NativeObjectRef object) {
    with("globalThis", [&](JSContext* ctx, JSValueConst global) {
      value_host::JsHostFrame frame{ctx, 0, nullptr, JS_UNDEFINED, JS_UNDEFINED};
      value_host::ScriptValueHost host(frame);
      auto wrapper = native_functions::wrap(host, std::move(object));
      ASSERT_TRUE(wrapper.has_value());
      // `JS_SetPropertyStr` takes over the value's reference even when it fails, so the wrapper
      // has to release it instead of keeping it.
      ASSERT_GE(JS_SetPropertyStr(ctx, global, name, wrapper->release()), 0);
    });
  }
};

TEST_F(FileEntries, ReleasingADirentTwiceSucceedsAndItsMembersThenFail) {
  // The test keeps its own reference to the object, so that it can ask about the record after the
  // script has disposed of it.
  auto dirent = services::fs_entries::make_dirent({"notes", true});
  expose("d", dirent);
  // `before` is read while the record is present. The second `dispose` must pass silently, for an
  // exception there would end the script before `out` is set; reading `name` afterwards must
  // throw.
  EXPECT_EQ(run_module("const before = d.name + ' ' + d.isDirectory();"
                       "d.dispose(); d.dispose();"
                       "let after; try { d.name; } catch (e) { after = e.name + ': ' + e.message; }"
                       "globalThis.out = before + '|' + after;"),
            "ok: notes true|TypeError: Dirent is disposed");
  EXPECT_TRUE(dirent->released());
}

TEST_F(FileEntries, ARecordInUseIsNotReleased) {
  auto dirent = services::fs_entries::make_dirent({"a", false});
  {
    // The borrow lasts until the inner block ends, and during that time the record may not be
    // taken away.
    auto held = dirent->cell().borrow();
    // `dispose` reports the refusal as a returned text; an empty optional means success. The
    // record itself is untouched.
    EXPECT_EQ(dirent->dispose(), std::optional<std::string>("Dirent is disposed"));
    EXPECT_FALSE(dirent->released());
  }
  // This borrow is a temporary that ends with the statement, so the `dispose` on the next line
  // finds the cell free.
  EXPECT_TRUE(dirent->cell().borrow()->has_value()) << "the record stays in place";
  EXPECT_EQ(dirent->dispose(), std::nullopt);
  EXPECT_TRUE(dirent->released());
}

TEST_F(FileEntries, StatsReadTheirRecordAndRefuseOtherReceivers) {
  services::fs_entries::StatsRecord record;
  record.size = 5;
  record.mode = 33060;
  // The fraction tells the two time members apart: `mtimeMs` returns 1500.12345 as stored, while a
  // Date holds whole milliseconds and `getTime` gives 1500.
  record.mtime_ms = 1500.12345;
  record.is_file = true;
  expose("s", services::fs_entries::make_stats(record));
  // A Dirent is also a native wrapper, so using one as the receiver shows that the getter checks
  // for its own class and not merely for a wrapper.
  expose("d", services::fs_entries::make_dirent({"x", false}));
  // `s.mtime === s.mtime` is false because each read makes a new Date, so a script that changes
  // one does not affect the next. The three `fails` calls try a getter on a Dirent, a method on a
  // plain object and the constructor itself; all three must throw.
  EXPECT_EQ(run_module("const p = Object.getPrototypeOf(s);"
                       "const fails = f => { try { f(); return 'no error'; } catch (e) { return e.message; } };"
                       "globalThis.out = [s.size, s.mode, s.mtimeMs, s.mtime.getTime(), s.isFile(), s.isDirectory(),"
                       "  s.isSymbolicLink(), s.mtime === s.mtime,"
                       "  fails(() => Object.getOwnPropertyDescriptor(p, 'size').get.call(d)),"
                       "  fails(() => p.isFile.call({})), fails(() => new s.constructor())].join('|');"),
            "ok: 5|33060|1500.12345|1500|true|false|false|false|Stats.size: Illegal invocation: not a "
            "Stats|Stats.isFile: Illegal invocation: not a Stats|Illegal constructor: Stats is made by its members");
}

}  // namespace
}  // namespace qel_js
