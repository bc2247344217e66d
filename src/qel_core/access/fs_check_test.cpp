/*
 * Tests the path check from its text rules up to whole calls. The first tests run root templates,
 * script paths and `strip_root` over tables without touching the disk. The fixture then makes real
 * folders and calls `check_fs_path` with one registry per test, so drops and cached roots persist
 * between the calls of a test. The last test feeds stored seeds and table texts to the fuzz
 * target.
 */
#include "qel_core/access/fs_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qel_core/access/dropped_files.h"
#include "qel_core/access/fs_roots.h"
// The fuzz target itself, so that its checks run over its seeds here too.
#include "qel_core/access/fuzz/fs_roots_fuzzer.cc"

namespace qel_core::access {
namespace {

namespace sfs = std::filesystem;

// Two messages are told apart: home-directory spellings from shells get advice on the right
// placeholder, and other bad forms share one text. `~x` is accepted because only a lone `~`
// component such as `~/docs` is read as home.
TEST(RootTemplates, EachRuleRefusesWithItsMessage) {
  constexpr const char* kHome = "use ${homeDir} for the native home directory";
  constexpr const char* kBad = "filesystem roots must use valid host placeholders and contain no traversal";
  struct Case {
    const char* root;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"~/docs", kHome},         {"$HOME", kHome},          {"%USERPROFILE%\\x", kHome},
      {"${HOME}/a", kHome},      {"~x", nullptr},           {"${dataDir}\\x", kBad},
      {"${dataDir}/../x", kBad}, {"a/..\\b", kBad},         {"a*b", kBad},
      {"${foo}", kBad},          {"${dataDir}x", kBad},     {"/srv/${dataDir}", kBad},
      {"${dataDir}/${cacheDir}", kBad},                     {"/", nullptr},
      {"${dataDir}", nullptr},   {"${dataDir}/./a//b", nullptr},                    {"data", nullptr},
      {"${cacheDir}/x..y", nullptr},
  };
  for (const Case& c : cases) {
    auto checked = check_root_template(c.root);
    if (c.message == nullptr) {
      // The error is read only when the expectation fails, since the streamed text is not
      // evaluated otherwise; an accepted template has no error to read.
      EXPECT_TRUE(checked.has_value()) << c.root << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.root;
      EXPECT_EQ(checked.error(), c.message) << c.root;
    }
  }
  // The length is given because a view made from the bare literal would stop at the NUL and hold
  // just `a`.
  EXPECT_FALSE(check_root_template(std::string_view("a\0b", 3)).has_value()) << "a NUL is refused";
}

TEST(RootTemplates, ResolutionNeedsItsAnchor) {
  RuntimeDirectories dirs;
  dirs.home = "/home/u";
  // Set but not absolute, so the `${cacheDir}` row expects the same answer as for a directory that
  // is missing.
  dirs.cache = "relative/cache";
  struct Case {
    const char* root;
    const char* data_dir;
    const char* answer;  // the path, or the message
    bool ok;
  };
  const Case cases[] = {
      {"${dataDir}/notes/./a", "/data", "/data/notes/a", true},
      {"${homeDir}", "/data", "/home/u", true},
      {"/srv/media", "/data", "/srv/media", true},
      {"${dataDir}/x", "", "host anchor ${dataDir} unavailable", false},
      {"${cacheDir}/x", "/data", "host anchor ${cacheDir} unavailable", false},
      {"${pluginDir}", "/data", "host anchor ${pluginDir} unavailable", false},
      {"data", "/data", "host application directory unavailable for relative filesystem root", false},
      {"~/x", "/data", "use ${homeDir} for the native home directory", false},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_root_template(dirs, c.root, c.data_dir);
    // Must stop the row on a mismatch, as the next line reads either the value or the error on the
    // strength of `c.ok`.
    ASSERT_EQ(resolved.has_value(), c.ok) << c.root;
    EXPECT_EQ(c.ok ? *resolved : resolved.error(), c.answer) << c.root;
  }
}

// Script paths are treated more loosely than root templates: `${dataDir}/../y` is refused as a
// root, but as a path it expands to `/data/../y` with the ".." kept.
TEST(ScriptPaths, PlaceholdersExpandAndTraversalIsLeftToTheOpen) {
  // Left empty, so `${cacheDir}` has no anchor while `${dataDir}` resolves through the argument
  // `/data`.
  RuntimeDirectories dirs;
  struct Case {
    const char* path;
    const char* answer;
    bool ok;
  };
  const Case cases[] = {
      {"", "", true},
      {"$", "$", true},
      {"a.txt", "a.txt", true},
      {"/abs/../x", "/abs/../x", true},
      {"${dataDir}/a/../b", "/data/a/../b", true},
      {"${dataDir}/../y", "/data/../y", true},
      {"${dataDir}x", "filesystem roots must use valid host placeholders and contain no traversal", false},
      {"${nope}/a", "filesystem roots must use valid host placeholders and contain no traversal", false},
      {"${cacheDir}/a", "host anchor ${cacheDir} unavailable", false},
      // The traversal keeps its pieces only where the placeholder resolves.
      {"${cacheDir}/../a", "filesystem roots must use valid host placeholders and contain no traversal", false},
      {"${dataDir}/*/../a", "filesystem roots must use valid host placeholders and contain no traversal", false},
  };
  for (const Case& c : cases) {
    auto expanded = expand_placeholders(dirs, c.path, "/data");
    ASSERT_EQ(expanded.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? *expanded : expanded.error(), c.answer) << c.path;
  }
}

// An empty rest and no rest differ: `/data/notes` under itself gives "", which the check turns
// into ".", while `/database` under `/data` gives none because whole components are compared.
TEST(StripRoot, ComponentsCompareWholeAndByteForByte) {
  struct Case {
    const char* path;
    const char* root;
    const char* rest;  // null: not beneath
  };
  const Case cases[] = {
      {"/data/notes/a.txt", "/data/notes", "a.txt"},
      {"/data//notes/./x/y", "/data/notes/", "x/y"},
      {"/data/notes", "/data/notes", ""},
      {"/data/x", "/", "data/x"},
      {"/database", "/data", nullptr},
      {"/data", "/data/notes", nullptr},
      // Letter case is part of a name here: a grant of one directory must
      // not reach its differently-cased sibling.
      {"/data/Notes/a.txt", "/data/notes", nullptr},
      {"/DATA/notes", "/data/notes", nullptr},
      {"data/x", "/data", nullptr},
      {"/data/../x", "/data", "../x"},
      // A relative root has nothing to compare with an absolute path; "."
      // has no components at all and would take every path.
      {"/data/x", ".", nullptr},
      {"/data/x", "data", nullptr},
      {"/", ".", nullptr},
      {"data/x", ".", "data/x"},
      {"data/x", "data", "x"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> rest = strip_root(c.path, c.root);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, std::nullopt) << c.path << " under " << c.root;
    } else {
      EXPECT_EQ(rest, std::string(c.rest)) << c.path << " under " << c.root;
    }
  }
}

// A temporary data directory with a granted folder `memos` and a file in
// it, a sibling `other.txt`, and a differently-cased `Memos`.
struct FsCheckFixture : ::testing::Test {
  sfs::path data;
  Capabilities grants;
  // Holds both the drop list and the root cache, so a new one for each test keeps their records
  // apart.
  system::ServiceRegistry registry;
  RuntimeDirectories dirs;
  std::string data_text;
  // Kept as a member because the host passed to the check only points to it.
  std::optional<GrantScope> scope;

  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Made canonical first, since candidates carry canonical roots; where the temporary directory
    // is reached through a link, the comparisons would otherwise fail. The test name and process
    // id keep parallel runs apart.
    data = sfs::canonical(sfs::temp_directory_path()) /
           ("fs-check-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left.
    sfs::remove_all(data);
    sfs::create_directories(data / "memos");
    sfs::create_directories(data / "Memos");
    for (const char* file : {"memos/a.txt", "Memos/a.txt", "other.txt"}) {
      // Empty files are enough, as the tests look at paths and not at contents.
      std::FILE* f = std::fopen((data / file).c_str(), "w");
      std::fclose(f);
    }
    data_text = data.string();
  }
  void TearDown() override { sfs::remove_all(data); }

  std::expected<CheckedPath, system::ServiceError> check(std::string_view path, FsMode mode = FsMode::Read) {
    // Built from `grants` on the first call and then kept, so a test must set its grants before it
    // calls `check`. A test that needs a second set fills `scope` itself beforehand.
    if (!scope) scope = GrantScope{.main = grants, .second = std::nullopt};
    return check_fs_path({.grants = &*scope, .data_dir = data_text, .directories = &dirs, .platform = 3,
                          .registry = &registry},
                         path, mode);
  }
};

TEST_F(FsCheckFixture, AGrantedRootReachesItsFilesAndNothingBeside) {
  grants.fs_read = {"${dataDir}/memos"};
  auto granted = check("${dataDir}/memos/a.txt");
  ASSERT_TRUE(granted.has_value()) << granted.error().message;
  EXPECT_EQ(granted->candidates_for_testing(), (std::vector<PathCandidate>{{(data / "memos").string(), "a.txt"}}));
  EXPECT_EQ(granted->display, "a.txt");
  EXPECT_EQ(granted->script_path, "${dataDir}/memos/a.txt");
  EXPECT_FALSE(granted->dropped);

  // The path equals the root, so the rest is empty and is shown as ".".
  auto root_itself = check("${dataDir}/memos");
  ASSERT_TRUE(root_itself.has_value());
  EXPECT_EQ(root_itself->display, ".");

  // One is a sibling file outside the folder, the other differs from the granted folder only in
  // letter case.
  for (const char* refused : {"${dataDir}/other.txt", "${dataDir}/Memos/a.txt"}) {
    auto denied = check(refused);
    ASSERT_FALSE(denied.has_value()) << refused;
    EXPECT_EQ(denied.error().message,
              std::string("filesystem read of `") + refused + "` is not granted by capabilities.fs.read");
    // The resource is the path as the script wrote it, placeholder included, so the error does not
    // reveal the host directory.
    EXPECT_EQ(denied.error().props, (decltype(denied.error().props){
                                        {"code", "ERR_ACCESS_DENIED"}, {"permission", "fs"}, {"resource", refused}}));
  }
  auto write = check("${dataDir}/memos/a.txt", FsMode::Write);
  ASSERT_FALSE(write.has_value()) << "a read grant is not a write grant";
  EXPECT_EQ(write.error().message,
            "filesystem write of `${dataDir}/memos/a.txt` is not granted by capabilities.fs.write");
}

TEST_F(FsCheckFixture, ARelativePathGetsOneCandidatePerRoot) {
  dirs.cache = (data / "cache").string();  // does not exist
  // Four roots but three candidates: `${pluginDir}` has no directory set and drops out, while the
  // two roots that do not exist stay in, because the check does not ask whether a root is there.
  grants.fs_read = {"${cacheDir}", "${dataDir}/memos", "${dataDir}/gone", "${pluginDir}/x"};
  auto granted = check("a.txt");
  ASSERT_TRUE(granted.has_value());
  EXPECT_EQ(granted->candidates_for_testing(), (std::vector<PathCandidate>{{(data / "cache").string(), "a.txt"},
                                                             {(data / "memos").string(), "a.txt"},
                                                             {(data / "gone").string(), "a.txt"}}))
      << "a root without its anchor is skipped";
}

TEST_F(FsCheckFixture, BadPathsAreTypeErrorsAndTraversalPassesLexically) {
  grants.fs_read = {"${dataDir}"};
  auto bad = check("${dataDir}x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().error_class, system::ErrorKind::TypeError);
  // Unlike a denial, a malformed path carries no code, permission or resource.
  EXPECT_TRUE(bad.error().props.empty());
  // `/../y` after the data directory still starts with the root's components, so it gets the
  // candidate `../y`.
  auto climbing = check("${dataDir}/../y");
  ASSERT_TRUE(climbing.has_value()) << "the open judges it";
  EXPECT_EQ(climbing->candidates_for_testing().front().relative, "../y");
}

TEST_F(FsCheckFixture, ASecondGrantSetNarrowsThePrimaryOne) {
  grants.fs_read = {"${dataDir}"};
  Capabilities second;
  second.fs_read = {"${dataDir}/memos"};
  scope = GrantScope{.main = grants, .second = second};
  auto inner = check("${dataDir}/memos/a.txt");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->candidates_for_testing(), (std::vector<PathCandidate>{{(data / "memos").string(), "a.txt"}}))
      << "the narrower root is the one opened";
  // The file lies beneath the primary root but beneath none of the second set's, so no candidate
  // is left.
  EXPECT_FALSE(check("${dataDir}/other.txt").has_value());
}

TEST_F(FsCheckFixture, ADroppedFileIsReadableByItsExactPathOnly) {
  const std::string dropped = (data / "other.txt").string();
  // The given and the canonical path are the same here because the data directory is already
  // canonical.
  dropped_files_of(registry)->records.push_back({dropped, dropped});
  auto granted = check(dropped);
  ASSERT_TRUE(granted.has_value()) << "no fs grant is needed";
  EXPECT_TRUE(granted->dropped);
  EXPECT_EQ(granted->display, "other.txt");
  // The root is the file's parent folder, although no grant names that folder.
  EXPECT_EQ(granted->candidates_for_testing(), (std::vector<PathCandidate>{{data.string(), "other.txt"}}));
  EXPECT_FALSE(check(dropped + "x").has_value()) << "one byte more";
  EXPECT_FALSE(check((data / "Other.txt").string()).has_value()) << "one byte different";
  // Drops are consulted for reads only, so this write falls through to the empty write grants.
  EXPECT_FALSE(check(dropped, FsMode::Write).has_value()) << "a drop grants no write";
}

TEST_F(FsCheckFixture, TheWebPlatformHasNoNativeFilesystem) {
  grants.fs_read = {"${dataDir}"};
  scope = GrantScope{.main = grants, .second = std::nullopt};
  // Called directly, as the fixture's `check` always passes platform 3.
  auto web = check_fs_path({.grants = &*scope, .data_dir = data_text, .directories = &dirs, .platform = 5,
                            .registry = &registry},
                           "${dataDir}/other.txt", FsMode::Read);
  ASSERT_FALSE(web.has_value());
  EXPECT_EQ(web.error().code(), "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
  // Only read roots are granted, so the write list is empty and web answers with the plain denial
  // instead of the platform error.
  auto nothing_granted = check_fs_path({.grants = &*scope, .data_dir = data_text, .directories = &dirs,
                                        .platform = 5, .registry = &registry},
                                       "${dataDir}/other.txt", FsMode::Write);
  ASSERT_FALSE(nothing_granted.has_value());
  EXPECT_EQ(nothing_granted.error().code(), "ERR_ACCESS_DENIED");
}

TEST_F(FsCheckFixture, ARootIsCanonicalisedOnceAndKeptAfterItIsMade) {
  // The folder does not exist yet, so its first resolution has no link to follow and caches the
  // path as written.
  grants.fs_write = {"${dataDir}/later"};
  ASSERT_TRUE(check("${dataDir}/later/a", FsMode::Write).has_value());
  // The same registry gives the same cache that the check above has just filled.
  const RootCache& cache = *root_cache_of(registry);
  ASSERT_EQ(cache.canonical.size(), 1u);
  EXPECT_EQ(cache.canonical.begin()->second, (data / "later").string());
  // A link made where the root was to be does not move the cached root.
  sfs::create_directory_symlink(data / "memos", data / "later");
  auto again = check("${dataDir}/later/a", FsMode::Write);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->candidates_for_testing().front().root, (data / "later").string());
}

// The root fuzz target's seeds and the texts of the tables above pass its
// checks (it aborts on a broken one).
TEST(RootsFuzzTarget, SeedsAndTableTextsPassItsChecks) {
  std::vector<std::string> inputs;
  for (const auto& entry : sfs::directory_iterator(sfs::path(QEL_SOURCE_DIR) / "src/qel_core/access/fuzz/corpus_fs_roots")) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Without this, an empty corpus folder would let the test pass on the few texts below alone.
  ASSERT_FALSE(inputs.empty());
  for (const char* text : {"${dataDir}/a/../b\n/data/app", "${cacheDir}/../a\n/", "/x\n", "a/b\na", "${homeDir}\n/home"}) {
    inputs.emplace_back(text);
  }
  for (const std::string& input : inputs) {
    // Zero is the value a libFuzzer target returns normally, so the streamed input shows only for
    // another value, not when a check aborts.
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0) << input;
  }
}

}  // namespace
}  // namespace qel_core::access
