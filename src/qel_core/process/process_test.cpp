/*
 * Checks the way from a script's request to a finished child: the environment filters, the search
 * for the program, the refusals of prepare_spawn, real `/bin/sh` children, and the UTF-8 chunking
 * of their output. A request from prepare_spawn goes to spawn_child, and the SpawnedChild it gives
 * is moved into a RunCollector, which answers once with the whole output, or an EventPump, which
 * calls listeners. The test thread polls both in place of an executor. Tables of cases name the
 * failing row through SCOPED_TRACE. Children hold places in the ledger, so many tests end by
 * checking that its count is back at zero.
 */
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/process/environment.h"
#include "qel_core/process/executable.h"
#include "qel_core/process/spawn.h"
#include "qel_core/process/streams.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_core::process {
namespace {

using access::testing::scope_of;
using Clock = std::chrono::steady_clock;

// ---- The environment filters ----

struct EnvCase {
  const char* name;
  EnvPair host;
  const char* main;
  // None runs the row with one grant set. A value, even the empty kNone, adds a second set that
  // must list the name as well.
  std::optional<const char*> second;
  // The two answers are independent: TZ is shown but not passed, while Path is passed but hidden.
  bool shown;
  bool to_child;
};

TEST(ProcessEnvironment, WhichVariablesAreShownAndWhichReachAChild) {
  // Grants nothing, yet as a second set it still counts: API_KEY granted by the main set is lost
  // when this one lacks it.
  const char* kNone = R"({"process": {"env": []}})";
  const char* kGrantsApi = R"({"process": {"env": ["API_KEY"]}})";
  const EnvCase cases[] = {
      {"a fixed name in any spelling reaches a child, hidden", {"Path", "/bin"}, kNone, {}, false, true},
      {"an LC_ name is shown as spelled and reaches a child", {"lc_numeric", "C"}, kNone, {}, true, true},
      {"the LC_ prefix alone reaches a child, unshown", {"LC_", "x"}, kNone, {}, false, true},
      {"a presentation name is shown but not passed", {"TZ", "UTC"}, kNone, {}, true, false},
      {"an unlisted name is neither", {"SECRET", "x"}, kNone, {}, false, false},
      {"a granted name is both", {"api_key", "k"}, kGrantsApi, {}, true, true},
      {"a name the second set lacks is neither", {"API_KEY", "k"}, kGrantsApi, kNone, false, false},
      {"a name both sets grant is both", {"API_KEY", "k"}, kGrantsApi, kGrantsApi, true, true},
      {"the allow-list holds with an empty second set", {"LANG", "C"}, kNone, kNone, true, true},
      {"a value that is not UTF-8 is hidden but still passed", {"HOME", "/h\xFF"}, kGrantsApi, {}, false, true},
      {"a granted name with a bad value is hidden, passed", {"API_KEY", "\xC3"}, kGrantsApi, {}, false, true},
      {"a name that is not UTF-8 is neither", {"LC_\xFF", "x"}, kNone, {}, false, false},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    const access::GrantScope grants = c.second ? scope_of(c.main, *c.second) : scope_of(c.main);
    // With a single pair in the host, each filter answers either that pair or nothing.
    const std::vector<EnvPair> host{c.host};
    EXPECT_EQ(visible_environment(host, grants).size(), c.shown ? 1u : 0u);
    // Compares whole pairs, so `Path` must arrive as `Path` and not in the upper-case spelling it
    // was matched by.
    EXPECT_EQ(child_environment_of(host, grants), c.to_child ? host : std::vector<EnvPair>{});
  }
}

TEST(ProcessEnvironment, PairsSortByNameBytesKeepingTheLastOfEqualNames) {
  std::vector<EnvPair> pairs{{"b", "1"}, {"TZ", "x"}, {"LANG", "a"}, {"LANGUAGE", "2"}, {"LANG", "b"}, {"B", "3"}};
  sort_env_pairs(pairs);
  // Upper case sorts before lower case by byte, B (0x42) first and b (0x62) last. LANG comes
  // before LANGUAGE as its prefix, and of its values `a` and `b` the later one, `b`, stays.
  const std::vector<EnvPair> expected{{"B", "3"}, {"LANG", "b"}, {"LANGUAGE", "2"}, {"TZ", "x"}, {"b", "1"}};
  EXPECT_EQ(pairs, expected);
}

TEST(ProcessEnvironment, AllowListHasItsTwentyTwoNames) {
  std::vector<std::string_view> names;
  for (std::string_view line : lines(kEnvAllowList)) {
    // The test for empty has to come first, as an empty line has no first character to read.
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  // Stops the test on a wrong count, since front() and back() below need a list that is not empty.
  ASSERT_EQ(names.size(), 22u);
  EXPECT_EQ(names.front(), "LANG");
  EXPECT_EQ(names.back(), "PROCESSOR_ARCHITECTURE");
  EXPECT_TRUE(kEnvAllowList.starts_with("# Environment variables every QEL application can read from\n"
                                        "# `process.env` without listing them in `capabilities.process.env`.\n"));
  // The CR before the first LF goes, the empty line between the two LFs stays, and the last piece
  // needs no LF to count.
  const std::vector<std::string_view> split{"a", "b", "", "c"};
  EXPECT_EQ(lines("a\r\nb\n\nc"), split);
}

// ---- Executable resolution ----

class Executables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs in parallel, and the tests of one run, out of
    // each other's folders.
    root_ = std::filesystem::temp_directory_path() /
            ("qel-exec-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended early under the same process id may have left.
    std::filesystem::remove_all(root_);
    // `tool` will lie in both search folders to show which wins, and `tooldir` is a folder where a
    // program would be looked for.
    for (const char* dir : {"first", "second", "rel", "first/tooldir"}) std::filesystem::create_directories(root_ / dir);
    touch("first/tool");
    touch("second/tool");
    touch("second/other");
    touch("rel/relonly");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void touch(const std::string& name) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes.
    std::ofstream(root_ / name) << "#!/bin/sh\n";
    ::chmod((root_ / name).c_str(), 0755);
  }
  std::string at(const char* name) const { return (root_ / name).string(); }
  std::filesystem::path root_;
};

TEST_F(Executables, PathSearchAndFileChecks) {
  // One relative entry, then two absolute ones in a fixed order: a right search passes over `rel`,
  // then looks in `first` before `second`.
  const std::string path = "rel:" + at("first") + ":" + at("second");
  struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> path_text;
    std::string found;  // empty: fails
    std::string message;
    std::string code;
  };
  // Failures on PATH end in one common message whatever each entry's own error was: `tooldir`
  // gives ENOENT here, while the same folder as an absolute path gives EACCES.
  const Case cases[] = {
      {"the earlier PATH entry wins", "tool", path, at("first/tool"), "", ""},
      {"later entries are searched", "other", path, at("second/other"), "", ""},
      {"relative entries are skipped", "relonly", path, "", "executable `relonly` was not found in the host PATH",
       "ENOENT"},
      {"a directory found on PATH is passed over", "tooldir", path, "",
       "executable `tooldir` was not found in the host PATH", "ENOENT"},
      {"unset PATH", "tool", std::nullopt, "", "host PATH is unset", "ENOENT"},
      {"an absolute path is checked as it is", at("second/tool"), path, at("second/tool"), "", ""},
      {"an absolute directory is EACCES", at("first/tooldir"), path, "", "executable is not a file", "EACCES"},
      {"a missing absolute path is ENOENT", at("first/none"), path, "", "No such file or directory (os error 2)",
       "ENOENT"},
      {"a relative path with a slash", "first/tool", path, "", "use a bare executable name or an absolute path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_program(c.program, c.path_text);
    if (!c.found.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      // The resolver answers with links followed, and the temporary folder may itself lie behind a
      // link, so the expected path is made canonical too.
      EXPECT_EQ(*got, std::filesystem::canonical(c.found).string());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.message);
      // An empty code in a row stands for an error that has no code property, such as the
      // TypeError for `first/tool`.
      EXPECT_EQ(got.error().code(), c.code);
    }
  }
}

// The form alone is judged and no file is looked up, which is why Windows paths pass on any host.
// `C:\x.exe` is absolute, while `C:tool.exe` has a drive without a separator and is refused.
TEST(ExecutableSpec, FormsThatMayNameAProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"git", true},          {"/usr/bin/git", true},  {"\\tools\\x.exe", true}, {"C:\\x.exe", true},
      {"asset:/@app/t", true}, {"C:tool.exe", false},  {"sub/tool", false},      {".", false},
      {"..", false},          {"", false},             {"g*t", false},           {"a:b", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_executable_spec(text), valid) << text;
  // The length is given because the text would otherwise end at the NUL and be tested as `gi`, a
  // valid bare name.
  EXPECT_FALSE(is_executable_spec(std::string_view("gi\0t", 4)));
}

TEST_F(Executables, AssetProgramsAreShippedRegularFilesUnderTheRoots) {
  // `assets` and `more` serve as roots below, while `outside` belongs to neither.
  for (const char* dir : {"assets/@app/bin", "more/@app", "outside"}) std::filesystem::create_directories(root_ / dir);
  touch("assets/@app/tool");
  touch("more/@app/extra");
  touch("outside/escape");
  // The last component is itself a link here, so the resolver's lstat refuses it without looking
  // at the target.
  std::filesystem::create_symlink(root_ / "outside/escape", root_ / "assets/@app/link");
  // Here the link is a folder on the way. `away/escape` ends in a regular file and passes lstat,
  // so the comparison of its real path with the roots has to catch it.
  std::filesystem::create_symlink(root_ / "outside", root_ / "assets/@app/away");
  // The order matters: `@app/extra` is missing in `assets`, so the search goes on to `more`.
  const element::AssetRoots roots{element::AssetRoots::Kind::Directories, {at("assets"), at("more")}};
  struct Case {
    const char* name;
    std::string command;
    element::AssetRoots roots;
    std::string program;  // empty: refused with `message`
    std::string message;
    std::string code;
  };
  // Left at its defaults, with no directories, which must give the message about a host without
  // asset paths.
  const element::AssetRoots none;
  const element::AssetRoots http{element::AssetRoots::Kind::Http, {}};
  const Case cases[] = {
      {"a shipped file", "asset:/@app/tool", roots, at("assets/@app/tool"), "", ""},
      {"the first root holding the name", "asset:/@app/extra", roots, at("more/@app/extra"), "", ""},
      {"a folder", "asset:/@app/bin", roots, "", "the app ships no `asset:/@app/bin`", "ENOENT"},
      {"a link", "asset:/@app/link", roots, "", "the app ships no `asset:/@app/link`", "ENOENT"},
      {"a file reached through a linked folder outside", "asset:/@app/away/escape", roots, "",
       "the app ships no `asset:/@app/away/escape`", "ENOENT"},
      {"missing", "asset:/@app/none", roots, "", "the app ships no `asset:/@app/none`", "ENOENT"},
      {"a .. anywhere", "asset:/@app/a..b", roots, "", "an asset program path may not contain `..`", ""},
      {"no package", "asset:/tool", roots, "",
       "`asset:/tool` is not an asset program: run asset:/@<package>/<file> of a file the app ships", ""},
      {"no asset paths", "asset:/@app/tool", none, "",
       "`asset:/@app/tool` names a bundled file, and this host resolves no asset paths (run the packaged app)", "ENOENT"},
      {"assets over HTTP", "asset:/@app/tool", http, "",
       "`asset:/@app/tool` names a bundled file, and in development the app's assets are served over HTTP: run the "
       "packaged app",
       "ENOENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_asset_program(c.command, c.roots);
    if (c.program.empty()) {
      // Prints the path that was found if a row that should fail resolves after all.
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error().message, c.message);
      EXPECT_EQ(got.error().code(), c.code);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, std::filesystem::canonical(c.program).string());
    }
  }
}

// An asset program is granted by its whole text and runs as the file it
// names.
TEST_F(Executables, AnAssetProgramRuns) {
  std::filesystem::create_directories(root_ / "assets/@app");
  // The script prints a word of its own, so the output at the end shows that this very file ran.
  std::ofstream(root_ / "assets/@app/hello") << "#!/bin/sh\necho shipped\n";
  ::chmod((root_ / "assets/@app/hello").c_str(), 0755);
  element::ServiceContext host;
  // The grant lists the asset text itself, not the path it resolves to. Writing to `/tmp` is
  // granted because the child will run there.
  host.capabilities = access::share_grants(access::testing::read_capabilities_text(
      R"({"process": {"execute": ["asset:/@app/hello"]}, "fs": {"write": ["/tmp"]}})"));
  host.data_dir = "/tmp";
  host.asset_roots = {element::AssetRoots::Kind::Directories, {at("assets")}};
  // No cwd is given, so the child falls back to the data directory set above.
  auto request = prepare_spawn(host, "asset:/@app/hello", {}, {}, std::nullopt);
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->program, std::filesystem::canonical(root_ / "assets/@app/hello").string());
  auto child = spawn_child(*host.registry, host.ledger, std::move(*request), false);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  RunCollector collector(std::move(*child));
  executor::Waker waker;
  std::optional<std::expected<RunOutput, system::ServiceError>> got;
  // Gives up after 5000 polls with 2 ms between them, so at least ten seconds pass before a child
  // that hangs fails the test.
  for (int i = 0; i < 5000 && !got; ++i) {
    got = collector.poll(waker);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The optional is tested before the result inside it: a run that did not finish and one that
  // failed both stop here.
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->stdout_bytes, "shipped\n");
  // Called here because this fixture's TearDown removes folders and knows nothing of the registry.
  host.registry->run_teardown();
}

// ---- Preparing a spawn ----

element::ServiceContext host_granting(const char* execute, std::string data_dir = "/tmp") {
  element::ServiceContext host;
  // `execute` is a JSON array as text, spliced in by fmt; the doubled braces come out as single
  // ones. `["git"]` becomes `{"process": {"execute": ["git"]}, "fs": {"write": ["/tmp"]}}`.
  host.capabilities = access::share_grants(
      access::testing::read_capabilities_text(fmt::format(R"({{"process": {{"execute": {}}}, "fs": {{"write": ["/tmp"]}}}})", execute)));
  host.data_dir = std::move(data_dir);
  return host;
}

TEST(PrepareSpawn, RefusalsComeInOrder) {
  // Both malformed asset texts are listed as well, and their rows still expect the error about
  // their form and not a denial.
  const element::ServiceContext host = host_granting(R"(["git", "sh", "asset:/@app/../x", "asset:/tool"])");
  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> cwd;
    system::ErrorKind kind;
    std::string message;
    std::string code;
  };
  // Program names compare with case, unlike environment names, so `git` does not cover `Git`. The
  // cwd row uses the granted `sh`, which leaves the folder as the one thing to refuse.
  const Case cases[] = {
      {"empty", "", {}, system::ErrorKind::TypeError, "invalid executable", ""},
      {"git does not grant Git", "Git", {}, system::ErrorKind::Error,
       "`Git` is not granted by capabilities.process.execute", "ERR_ACCESS_DENIED"},
      {"an asset program with ..", "asset:/@app/../x", {}, system::ErrorKind::TypeError,
       "an asset program path may not contain `..`", ""},
      {"not an asset program", "asset:/tool", {}, system::ErrorKind::TypeError,
       "`asset:/tool` is not an asset program: run asset:/@<package>/<file> of a file the app ships", ""},
      {"a cwd outside the write roots", "sh", "/usr", system::ErrorKind::Error,
       "cwd `/usr`: filesystem write is not granted by capabilities.fs", "ERR_ACCESS_DENIED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = prepare_spawn(host, c.command, {}, c.cwd, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().error_class, c.kind);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().code(), c.code);
  }
  element::ServiceContext web = host;
  // The copy differs from the host in its platform alone, and `sh` is granted there, so the
  // refusal must come from the platform.
  web.platform = element::kPlatformWeb;
  EXPECT_EQ(prepare_spawn(web, "sh", {}, {}, {}).error().code(), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
}

// A context the host never gave grants (a runtime the start did not reach)
// runs nothing, and says who asked.
TEST(PrepareSpawn, AContextWithoutGrantsRunsNothing) {
  // Created before the first call, so that the warning has somewhere to be captured.
  qel_testing::CapturingLogger log;
  element::ServiceContext host;
  host.data_dir = "/tmp";
  // Runs once without a cwd and once with `/tmp`, which is not granted either. Both answers name
  // the program, so its grant is judged before the folder.
  for (const std::optional<std::string>& cwd : {std::optional<std::string>(), std::optional<std::string>("/tmp")}) {
    auto got = prepare_spawn(host, "sh", {"-c", "true"}, cwd, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "`sh` is not granted by capabilities.process.execute");
    EXPECT_EQ(got.error().code(), "ERR_ACCESS_DENIED");
  }
  // Stops before the lines below index into an empty list.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_core::element: ")) << log.lines[0];
  EXPECT_NE(log.lines[0].find("prepare_spawn"), std::string::npos) << "names the caller: " << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with("has no grants installed: nothing is granted")) << log.lines[0];
}

TEST(PrepareSpawn, DefaultCwdIsTheDataDirectoryCreated) {
  // Two levels are missing, so creating the last folder alone would fail.
  const std::string dir = "/tmp/qel-proc-data-" + std::to_string(::getpid()) + "/nested";
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
  auto got = prepare_spawn(host_granting(R"(["sh"])", dir), "sh", {"-c", "true"}, {}, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // Checked right after prepare_spawn, with no child started: the folder is made while preparing.
  EXPECT_EQ(got->cwd.path(), dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

// ---- Running children ----

// Polls a future until it is ready (the test thread stands for the engine).
template <class Future>
auto finish(Future& future) {
  executor::Waker waker;
  // When the time is up, the last poll's empty result is returned, so a future that hangs does not
  // hang the test with it.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto got = future.poll(waker);
    // The result is looked at before the clock, so one that arrives late is still returned.
    if (got || Clock::now() > deadline) return got;
    // The waker is not waited on; readiness is found by polling again after a short sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A data directory granted for writing, with a folder outside it and, in
// it, links planted to that folder and to a file there, and a pipe.
class WorkingFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace sfs = std::filesystem;
    // Made canonical because the tests compare it with the output of `pwd -P`, which prints the
    // path with links resolved.
    base_ = sfs::canonical(sfs::temp_directory_path()) / ("qel-proc-cwd-" + std::to_string(::getpid()));
    sfs::remove_all(base_);
    sfs::create_directories(base_ / "data" / "sub");
    sfs::create_directories(base_ / "outside");
    std::ofstream(base_ / "outside" / "secret") << "s";
    // One link has an absolute target and the next a relative one with `..`; both lead out of the
    // data directory and must be refused alike.
    sfs::create_directory_symlink(base_ / "outside", base_ / "data" / "to-folder");
    sfs::create_symlink("../outside/secret", base_ / "data" / "to-file");
    // Opening a pipe for reading normally waits for a writer, so a careless open of this one would
    // hang instead of failing.
    ASSERT_EQ(::mkfifo((base_ / "data" / "pipe").c_str(), 0600), 0);
    // The grant is parsed before data_dir is set below, so `${dataDir}` has to stay a placeholder
    // until a cwd is judged.
    host_.capabilities = access::share_grants(access::testing::read_capabilities_text(
        R"({"process": {"execute": ["/bin/sh"]}, "fs": {"write": ["${dataDir}"]}})"));
    host_.data_dir = (base_ / "data").string();
  }
  void TearDown() override {
    // Children end before their folders are removed.
    host_.registry->run_teardown();
    std::filesystem::remove_all(base_);
  }
  std::filesystem::path base_;
  element::ServiceContext host_;
};

TEST_F(WorkingFolders, ACwdThatLeadsOutOfItsRootIsRefusedBeforeAnyChild) {
  struct Case {
    const char* name;
    std::string cwd;
    std::string message;
    std::string code;
  };
  const std::string outside = (base_ / "outside").string();
  // Two refusals are told apart. A cwd written with the placeholder is opened and fails there, as
  // EACCES when it leads outside; the absolute path matches no grant and is ERR_ACCESS_DENIED
  // without being opened.
  const Case cases[] = {
      {"a .. after the placeholder", "${dataDir}/../outside",
       "cannot open `../outside`: a path led outside of the filesystem", "EACCES"},
      {"a .. further in", "${dataDir}/sub/../../outside",
       "cannot open `sub/../../outside`: a path led outside of the filesystem", "EACCES"},
      {"an absolute path outside the roots", outside,
       "cwd `" + outside + "`: filesystem write is not granted by capabilities.fs", "ERR_ACCESS_DENIED"},
      {"a planted link to a folder outside", "${dataDir}/to-folder",
       "cannot open `to-folder`: a path led outside of the filesystem", "EACCES"},
      {"a planted link to a file outside", "${dataDir}/to-file",
       "cannot open `to-file`: a path led outside of the filesystem", "EACCES"},
      {"a pipe where a folder is expected", "${dataDir}/pipe", std::string(kCwdNotADirectory), "ENOTDIR"},
      {"a folder that is not there", "${dataDir}/gone", std::string(kCwdNotADirectory), "ENOENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = prepare_spawn(host_, "/bin/sh", {"-c", "true"}, c.cwd, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().code(), c.code);
    if (c.code == "EACCES" || c.code == "ENOTDIR" || c.code == "ENOENT") {
      // An error from opening the folder must have the cwd as its last property, `${dataDir}/pipe`
      // for example. The denied row is left out, since its message already quotes the cwd.
      EXPECT_EQ(got.error().props.back(), (std::pair<std::string, std::string>{"path", c.cwd}))
          << "the script's text, never a host folder";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(base_ / "gone"));
}

TEST_F(WorkingFolders, AChildRunsInTheGrantedFolderItNamesThroughThePlaceholder) {
  struct Case {
    const char* name;
    std::optional<std::string> cwd;
    std::filesystem::path runs_in;
  };
  // A relative target is read from the folder of the link, so this leads to `data/sub`.
  std::filesystem::create_directory_symlink("sub", base_ / "data" / "inner-link");
  // These are the counterparts of the refused rows: `..` and links are accepted as long as the
  // folder they end in lies inside the root.
  const Case cases[] = {
      {"a folder under the data directory", "${dataDir}/sub", base_ / "data" / "sub"},
      {"the data directory itself", "${dataDir}", base_ / "data"},
      {"a .. that stays inside", "${dataDir}/sub/..", base_ / "data"},
      {"a link that stays inside", "${dataDir}/inner-link", base_ / "data" / "sub"},
      {"none: the data directory", std::nullopt, base_ / "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With `-P` the shell prints the physical folder, so the row with the link must show
    // `data/sub` and not `data/inner-link`.
    auto request = prepare_spawn(host_, "/bin/sh", {"-c", "pwd -P"}, c.cwd, std::nullopt);
    ASSERT_TRUE(request.has_value()) << request.error().message;
    auto child = spawn_child(*host_.registry, host_.ledger, std::move(*request), false);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    RunCollector collector(std::move(*child));
    auto got = finish(collector);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->stdout_bytes, c.runs_in.string() + "\n");
  }
}

class Children : public ::testing::Test {
 protected:
  // Leaves the child running and hands it to the test, which must consume or kill it, or leave it
  // to the teardown. The shell is named by its absolute path, so PATH plays no part.
  std::expected<SpawnedChild, system::ServiceError> start(std::string script,
                                                          std::optional<std::chrono::nanoseconds> timeout = {},
                                                          bool keep_stdin = false) {
    auto request = prepare_spawn(host_, "/bin/sh", {"-c", std::move(script)}, std::string("/tmp"), timeout);
    if (!request) return std::unexpected(request.error());
    return spawn_child(*host_.registry, host_.ledger, std::move(*request), keep_stdin);
  }
  // Starts the script and waits for its whole result, for tests that look at the outcome and not
  // at single events.
  std::expected<RunOutput, system::ServiceError> run(std::string script,
                                                     std::optional<std::chrono::nanoseconds> timeout = {}) {
    auto child = start(std::move(script), timeout);
    if (!child) return std::unexpected(child.error());
    RunCollector collector(std::move(*child));
    return *finish(collector);
  }
  // Ends what a test left running, for example the sleeping children that fill the quota.
  void TearDown() override { host_.registry->run_teardown(); }
  // googletest builds a new fixture for each test, so the ledger starts without children and the
  // checks for zero hold in any order.
  element::ServiceContext host_ = host_granting(R"(["/bin/sh"])");
};

TEST_F(Children, OutputAndExitCodes) {
  struct Case {
    const char* name;
    const char* script;
    std::string out, err;
    int32_t code;
  };
  // In the third row printf turns `\377` into the byte FF, which arrives as EF BF BD. The expected
  // literal is split before `b` because `b` is a hex digit and would be read into the escape.
  // `cat` ends at once because run() does not keep stdin open.
  const Case cases[] = {
      {"two letters, then exit 3", "printf ab; exit 3", "ab", "", 3},
      {"exit 0 with both streams", "echo out; echo err >&2", "out\n", "err\n", 0},
      {"61 FF 62 arrives with U+FFFD", "printf 'a\\377b'", "a\xEF\xBF\xBD" "b", "", 0},
      {"stdin of a run is at its end at once", "cat; echo done", "done\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run(c.script);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->stdout_bytes, c.out);
    EXPECT_EQ(got->stderr_bytes, c.err);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->signal, std::nullopt);
  }
  // Checked once after all the rows: each finished run must have given its place back.
  EXPECT_EQ(host_.ledger->used(system::kProcessChildren), 0u);
}

// The codes and streams of the same scripts as Node's execFile reported
// them (testdata/execfile_sh.jsonl, recorded once).
TEST_F(Children, CodesAndStreamsAsARecordedOutsideRunnerReportsThem) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/process/testdata/execfile_sh.jsonl");
  // A missing file must fail here, as the loop would otherwise compare nothing.
  ASSERT_TRUE(in) << "the recorded runs";
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    auto row = qel_util::json::parse(line);
    ASSERT_TRUE(row.has_value()) << line;
    const std::string script = *row->get("script")->as_string();
    SCOPED_TRACE(script);
    auto got = run(script);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // The recorded code is compared as a number and both streams as whole texts, so a missing last
    // newline counts as a difference.
    EXPECT_EQ(got->code, row->get("code")->as_i64());
    EXPECT_EQ(got->stdout_bytes, *row->get("stdout")->as_string());
    EXPECT_EQ(got->stderr_bytes, *row->get("stderr")->as_string());
    ++rows;
  }
  // Catches a file that opens but holds nothing except comments and blank lines.
  EXPECT_GT(rows, 0u);
}

// A read that fails with anything but the end of the stream ends the run
// with an error instead of resolving with the output cut short.
TEST_F(Children, AFailedReadEndsTheRunWithAnError) {
  // The hook stays set until it gets 0, so it is cleared right after the run, before an assertion
  // can leave the test early and spoil later ones.
  os::process::testing::fail_reads(EIO);
  // The sleep keeps the child alive past its output, so the error must come from the failed read
  // and not from a normal exit.
  auto got = run("echo lost; sleep 5");
  os::process::testing::fail_reads(0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, kOutputUnreadable);
  EXPECT_EQ(host_.ledger->used(system::kProcessChildren), 0u);
}

TEST_F(Children, ATimeOutEndsTheChildWithCodeOne) {
  auto child = start("sleep 60", std::chrono::milliseconds(50));
  ASSERT_TRUE(child.has_value());
  RunCollector collector(std::move(*child));
  const auto began = Clock::now();
  auto got = *finish(collector);
  // A timed-out run answers with an error and no RunOutput, so what the child printed before is
  // not handed over.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "process timed out");
  EXPECT_EQ(got.error().code(), "ETIMEDOUT");
  // Far below the 60 seconds of the sleep, so the child was ended and not waited for.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));
}

TEST_F(Children, KillGivesCodeOneAndEndsAGrandchildHoldingThePipes) {
  // The grandchild would keep stdout open for a minute.
  auto child = start("sleep 60 & echo up; wait");
  ASSERT_TRUE(child.has_value());
  // Shared with the pump, so the test can still read the stored exit after the pump has finished.
  auto listeners = std::make_shared<ChildListeners>();
  std::string seen;
  listeners->stdout_listeners.push_back([&](const std::string& text) { seen += text; });
  std::optional<ChildExit> ended;
  listeners->exit_listeners.push_back([&](const ChildExit& exit) { ended = exit; });
  // Taken before the child is moved into the pump, as the Kill is sent later from here.
  Sender<ChildCommand> commands = child->commands;
  EventPump pump(std::move(*child), listeners, false);
  executor::Waker waker;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // `echo up` comes after the background sleep in the script, so once text is seen the grandchild
  // exists and the Kill has to deal with it too.
  while (seen.empty() && Clock::now() < deadline) {
    pump.poll(waker);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  commands.send(Kill{});
  const auto began = Clock::now();
  // The pump stays Pending until the exit has been delivered; the deadline ends the loop if that
  // does not happen.
  while (pump.poll(waker) == executor::Poll::Pending && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The grandchild inherited stdout, so ending the shell alone would leave the pipe open for the
  // rest of the minute.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(seen, "up\n");
  ASSERT_TRUE(ended.has_value());
  // A kill is told as plain code 1 with the other fields empty, so no signal is reported.
  EXPECT_EQ(*ended, (ChildExit{1, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(listeners->exit, ended);  // stored for a late listener
  EXPECT_EQ(host_.ledger->used(system::kProcessChildren), 0u);
}

TEST_F(Children, LineModeSplitsAtLfDroppingOneCr) {
  // The backslashes are doubled for C++, and the shell's printf turns what is left into CR and LF
  // bytes.
  auto child = start("printf 'a\\r\\nb\\r\\rc\\n\\nlast\\r'");
  ASSERT_TRUE(child.has_value());
  auto listeners = std::make_shared<ChildListeners>();
  std::vector<std::string> got;
  listeners->stdout_listeners.push_back([&](const std::string& line) { got.push_back(line); });
  // The last argument turns on line mode, in which listeners get one line a call without its LF.
  EventPump pump(std::move(*child), listeners, true);
  executor::Waker waker;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (pump.poll(waker) == executor::Poll::Pending && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The last line is emitted at the exit unchanged, its CR kept.
  const std::vector<std::string> expected{"a", "b\r\rc", "", "last\r"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(listeners->exit, (ChildExit{0, std::nullopt, std::nullopt, std::nullopt}));
}

// A line may hold 8 MiB before its LF; one byte more ends the child, and
// its exit carries the line error.
TEST_F(Children, ALineOverEightMebibytesEndsTheChild) {
  // The first line is 8388608 bytes (8 × 1024 × 1024) and then an LF, just within the limit; the
  // second is one byte longer and has no LF. The sleep keeps the child from ending by itself
  // before the limit does it.
  auto child = start(
      "head -c 8388608 /dev/zero | tr '\\0' a; echo; head -c 8388609 /dev/zero | tr '\\0' b; sleep 30");
  ASSERT_TRUE(child.has_value());
  auto listeners = std::make_shared<ChildListeners>();
  // Keeps the sizes alone, so a failure does not print megabytes of text.
  std::vector<size_t> lines;
  listeners->stdout_listeners.push_back([&](const std::string& line) { lines.push_back(line.size()); });
  EventPump pump(std::move(*child), listeners, true);
  executor::Waker waker;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (pump.poll(waker) == executor::Poll::Pending && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Nothing of the second line may be heard, not even its first 8 MiB.
  EXPECT_EQ(lines, std::vector<size_t>{8388608});
  // Stops here if the deadline passed, since the lines below read the exit.
  ASSERT_TRUE(listeners->exit.has_value());
  EXPECT_EQ(listeners->exit->code, 1);
  EXPECT_EQ(listeners->exit->error, std::string(kLineExceeded));
  EXPECT_EQ(listeners->exit->error_code, std::string(kMaxBufferCode));
}

TEST_F(Children, RunKeepsExactlyEightMebibytesPerStream) {
  // Exactly the limit still succeeds; the next run adds one byte and must fail as a whole, without
  // a shortened output.
  auto exact = run("head -c 8388608 /dev/zero");
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->stdout_bytes.size(), 8388608u);
  auto over = run("head -c 8388609 /dev/zero");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "process output exceeded 8388608 bytes on one stream");
  EXPECT_EQ(over.error().code(), "ERR_CHILD_PROCESS_STDIO_MAXBUFFER");
  EXPECT_EQ(over.error().error_class, system::ErrorKind::RangeError);
}

TEST_F(Children, UnreadOutputStopsAtTheInFlightLimit) {
  // 20 MiB are produced and nobody polls, so the output can only pile up.
  auto child = start("head -c 20971520 /dev/zero");
  ASSERT_TRUE(child.has_value());
  // Gives the readers time to fill up to the limit and the child time to block on its pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t held = child->service->in_flight->load();
  EXPECT_LE(held, kOutputInFlightLimit);
  // The lower bound shows that the readers stopped because of the limit, within two read buffers
  // of it, and not because little output had come.
  EXPECT_GT(held, kOutputInFlightLimit - 2 * kReadBuffer);
  child->commands.send(Kill{});
}

TEST_F(Children, TheThirtyThirdChildIsRefusedBeforeLookup) {
  std::vector<SpawnedChild> held;
  // Fills the whole quota with children that outlast the test.
  for (int i = 0; i < 32; ++i) {
    auto child = start("sleep 60");
    ASSERT_TRUE(child.has_value()) << child.error().message;
    held.push_back(std::move(*child));
  }
  // Preparing succeeds although no such program exists, so the lookup happens in spawn_child. A
  // quota error there, and no ENOENT, shows that places are counted first.
  auto request = prepare_spawn(host_granting(R"(["nowhere-to-be-found"])"), "nowhere-to-be-found", {}, std::string("/tmp"), {});
  ASSERT_TRUE(request.has_value());
  auto refused = spawn_child(*host_.registry, host_.ledger, std::move(*request), false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "a VM may run at most 32 children");
  EXPECT_EQ(refused.error().code(), "ERR_QEL_QUOTA_EXCEEDED");
  EXPECT_EQ(refused.error().prop("syscall"), "spawn nowhere-to-be-found");
  // One child's exit delivered frees a place.
  held.back().commands.send(Kill{});
  // Takes the child out of the vector before pop_back destroys its slot.
  RunCollector collector(std::move(held.back()));
  held.pop_back();
  // The Kill alone frees nothing; the place comes back when the collector has taken the exit.
  finish(collector);
  EXPECT_TRUE(start("exit 0").has_value());
}

// Once every command sender is gone (here the binding's and then the
// entry's, which removing the child drops), the supervisor ends the child
// as a Kill does, so removing a running child does not wait for its end.
TEST_F(Children, ACommandChannelWithoutSendersEndsTheChild) {
  auto child = start("sleep 60");
  ASSERT_TRUE(child.has_value());
  // Copied so that the service can still be called and looked at through the child's removal.
  std::shared_ptr<ProcessService> service = child->service;
  const uint64_t id = child->id;
  // Drops this side's sender. The entry in the service still holds one, which goes in
  // remove_child.
  child->commands.reset();
  const auto began = Clock::now();
  remove_child(*service, id);
  // The sleep would last a minute, so the short time shows that removal ended the child.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(service->children.empty());
  EXPECT_EQ(host_.ledger->used(system::kProcessChildren), 0u);
}

TEST_F(Children, TeardownKillsAndJoinsEveryChild) {
  auto child = start("sleep 60");
  ASSERT_TRUE(child.has_value());
  const auto began = Clock::now();
  // TearDown calls this again afterwards, so a second teardown has to be accepted.
  host_.registry->run_teardown();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(host_.ledger->used(system::kProcessChildren), 0u);
  // Signal 0 sends nothing and just asks whether the id exists. A child that had ended without
  // being waited for would still answer 0.
  EXPECT_EQ(::kill(static_cast<pid_t>(child->pid), 0), -1);  // reaped: the id names nothing
}

TEST_F(Children, AChildThatCannotBeEndedIsGivenUp) {
  // Makes ending a child fail until it is switched off again, which happens before the assertions
  // so that an early return does not carry it into other tests.
  os::process::testing::fail_terminate(true);
  // The time-out strikes after 20 ms while the script sleeps on for 5 seconds, so the supervisor
  // wants to end the child and cannot.
  auto got = run("sleep 5", std::chrono::milliseconds(20));
  os::process::testing::fail_terminate(false);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "the process could not be ended (it may run as another user)");
  EXPECT_EQ(got.error().code(), "");  // replaces the time-out recorded first
}

// A supervisor that ends without reporting: the consumer gives back the
// child's place at once instead of holding it until teardown.
TEST(ChildConsumers, AChannelClosedWithoutAnExitReleasesTheChild) {
  for (bool pump : {false, true}) {
    SCOPED_TRACE(pump ? "event pump" : "run collector");
    auto ledger = system::make_ledger();
    auto service = std::make_shared<ProcessService>();
    auto [commands, command_receiver] = make_channel<ChildCommand>();
    auto [events, event_receiver] = make_channel<ChildEvent>();
    // Takes the place by hand, as spawn_child would have done, and moves it into the entry;
    // removing the entry then gives it back.
    auto reservation = system::reserve_one(*ledger, system::kProcessChildren, system::kProcessChildrenLimit,
                                           system::kProcessChildrenRefusal);
    ASSERT_TRUE(reservation.has_value());
    // The entry's id 1 is the one the SpawnedChild below carries. The thread is empty, so there is
    // nothing to join when the entry goes.
    service->children.push_back(ChildEntry{commands, 1, std::thread(), std::move(*reservation)});
    SpawnedChild child{commands, std::make_shared<std::atomic<uint64_t>>(0), std::move(event_receiver), 1, 0, service};
    events.reset();  // the supervisor side has gone without an Exit
    executor::Waker waker;
    if (pump) {
      auto listeners = std::make_shared<ChildListeners>();
      EventPump consumer(std::move(child), listeners, false);
      // One poll must be enough: the channel is already closed, and no later event could wake the
      // consumer.
      EXPECT_EQ(consumer.poll(waker), executor::Poll::Ready);
      EXPECT_FALSE(listeners->exit.has_value());  // nothing is delivered
    } else {
      RunCollector consumer(std::move(child));
      auto got = consumer.poll(waker);
      ASSERT_TRUE(got.has_value());
      // The collector has to answer something, so it reports an error where the pump ends
      // silently.
      ASSERT_FALSE(got->has_value());
      EXPECT_EQ(got->error().message, "the process ended without an exit status");
    }
    EXPECT_TRUE(service->children.empty());
    EXPECT_EQ(ledger->used(system::kProcessChildren), 0u);
  }
}

// A burst of output is taken in slices: a poll that has taken its share
// wakes its own task and lets the others run, and nothing is lost between
// the slices.
TEST(ChildConsumers, ABurstOfEventsIsTakenInSlices) {
  for (bool pump : {false, true}) {
    SCOPED_TRACE(pump ? "event pump" : "run collector");
    auto service = std::make_shared<ProcessService>();
    auto [commands, command_receiver] = make_channel<ChildCommand>();
    auto [events, event_receiver] = make_channel<ChildEvent>();
    constexpr int kChunks = 1000;
    for (int i = 0; i < kChunks; ++i) {
      // Each chunk is one byte and is counted here in place of the reader. The consumer takes it
      // off again, which the check for zero at the end relies on.
      service->in_flight->fetch_add(1);
      events.send(ChildOutput{0, "x"});
    }
    // Queued behind all the output, so the exit may not be delivered before the last chunk is
    // taken.
    events.send(ChildExitEvent{std::nullopt, 0, std::nullopt});
    // No entry with this id was added to the service, so the consumer must also cope with a child
    // that is not listed.
    SpawnedChild child{commands, std::make_shared<std::atomic<uint64_t>>(0), std::move(event_receiver), 1, 0, service};
    int wakes = 0;
    // Counts the wakes. Nobody else wakes this task, so each one comes from the consumer itself.
    executor::Waker waker{std::make_shared<const std::function<void()>>([&] { ++wakes; })};
    // Counts the polls that left work behind; the last one, which finishes, is not counted. The
    // loops stop at 1000 in case a consumer makes no progress.
    int polls = 0;
    if (pump) {
      auto listeners = std::make_shared<ChildListeners>();
      size_t heard = 0;
      listeners->stdout_listeners.push_back([&](const std::string& text) { heard += text.size(); });
      EventPump consumer(std::move(child), listeners, false);
      while (consumer.poll(waker) == executor::Poll::Pending && polls < kChunks) ++polls;
      EXPECT_EQ(heard, static_cast<size_t>(kChunks));
      EXPECT_EQ(listeners->exit, (ChildExit{0, std::nullopt, std::nullopt, std::nullopt}));
    } else {
      RunCollector consumer(std::move(child));
      std::optional<std::expected<RunOutput, system::ServiceError>> got;
      while (!(got = consumer.poll(waker)) && polls < kChunks) ++polls;
      ASSERT_TRUE(got && got->has_value());
      EXPECT_EQ((*got)->stdout_bytes, std::string(kChunks, 'x'));
    }
    EXPECT_GT(polls, 1) << "one poll took the whole burst";
    // A slice that stopped without a wake would leave the task asleep with events still queued; a
    // wake on the finishing poll would make the numbers differ as well.
    EXPECT_EQ(wakes, polls) << "each slice ends by waking its task";
    EXPECT_EQ(service->in_flight->load(), 0u);
  }
}

// ---- UTF-8 chunking of a reader ----

TEST(Utf8Chunker, ChunksAsPythonsReplaceDecodesThem) {
  struct Case {
    const char* name;
    // Each element is one read, so a row with two shows what the chunker holds back between them.
    std::vector<std::string> reads;
    std::vector<std::string> chunks;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // C3 is held until A9 arrives, so `x` comes out first and the whole character with the next
  // read. F0 9F 98 is a valid start cut short and becomes one replacement, while in ED A0 80 the
  // A0 may not follow ED, so each byte is replaced by itself. C0 begins no valid sequence, hence
  // two replacements.
  const Case cases[] = {
      {"an invalid byte between letters", {"a\xFF" "b"}, {"a", fffd, "b"}},
      {"a two-byte character split over reads", {"x\xC3", "\xA9y"}, {"x", "\xC3\xA9y"}},
      {"an unfinished three-byte start at the end", {"ok\xE2\x82"}, {"ok", fffd}},
      {"a truncated sequence is one replacement", {"\xF0\x9F\x98" "a"}, {fffd, "a"}},
      {"a surrogate is three replacements", {"\xED\xA0\x80"}, {fffd, fffd, fffd}},
      {"an overlong form", {"\xC0\xAF"}, {fffd, fffd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Chunker chunker;
    std::vector<std::string> got;
    auto emit = [&](std::string_view text) {
      got.emplace_back(text);
      return true;
    };
    for (const std::string& read : c.reads) chunker.feed(read, emit);
    // Bytes still held at the end come out here: after `ok` the unfinished E2 82 turns into one
    // replacement.
    chunker.finish(emit);
    EXPECT_EQ(got, c.chunks);
  }
}

// Each input split into two reads at every point decodes as Python's
// bytes.decode("utf-8", "replace") did (testdata/utf8_replace.txt, recorded
// once), and every chunk is valid UTF-8 on its own.
TEST(Utf8Chunker, EverySplitDecodesAsTheRecordedReplaceDecoding) {
  // Reads two digits a byte, so `61ff` becomes the bytes 61 and FF; a single digit left at the end
  // is ignored.
  auto unhex = [](std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
  };
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/process/testdata/utf8_replace.txt");
  ASSERT_TRUE(in) << "the recorded decodings";
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    // A row is the input and its decoding, both in hex, with one space between them.
    const size_t space = line.find(' ');
    const std::string bytes = unhex(std::string_view(line).substr(0, space));
    const std::string decoded = unhex(std::string_view(line).substr(space + 1));
    // Both ends are included, so an input of 3 bytes runs 4 times and the first and last runs have
    // an empty read.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      SCOPED_TRACE(line + " cut at " + std::to_string(cut));
      // New for each cut, as a chunker carries unfinished bytes from one read to the next.
      Utf8Chunker chunker;
      std::string joined;
      auto emit = [&](std::string_view text) {
        EXPECT_FALSE(system::utf8_error_detail({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
            << "a chunk that is not UTF-8";
        joined += text;
        return true;
      };
      chunker.feed(bytes.substr(0, cut), emit);
      chunker.feed(bytes.substr(cut), emit);
      chunker.finish(emit);
      // Chunk borders may differ from cut to cut; the joined text may not.
      EXPECT_EQ(joined, decoded);
    }
    ++rows;
  }
  // Fails if the file held no rows, when the loop would have tested nothing.
  EXPECT_GT(rows, 0u);
}

}  // namespace
}  // namespace qel_core::process
