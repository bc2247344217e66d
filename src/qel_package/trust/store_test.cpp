/*
 * Drives read_trust_store and write_trust_store against real folders under the temporary
 * directory. The fixture gives each test its own updates path; `put` plants a store file, `load`
 * reads it through the store code, and `content` and `entries` look at the disk directly, so a
 * save is judged by what it left there. Tables of cases compare full error texts. Later tests
 * inject system errors through os::testing or plant links, pipes and oversized files where the
 * store expects its own.
 */
#include "qel_package/trust/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "os/files/beneath.h"
#include "os/testing/fault.h"
#include "qel_package/trust/trust_fixtures.h"
#include "qel_util/base64.h"

namespace qel_package::trust {
namespace {

namespace fs = std::filesystem;
namespace fx = fixtures;

// An `updates` folder of its own for each test.
struct TrustStoreTest : ::testing::Test {
  fs::path updates;
  fs::path file;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id, suite and test name keep tests that run at the same time apart. `updates`
    // lies one level below the test's own folder, so a test can put things beside it that are
    // still removed with the parent.
    updates = fs::temp_directory_path() /
              ("qel-trust-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name()) /
              "updates";
    // Clears leftovers of an earlier run that had the same process id. The folder is not made
    // again here: tests of a missing store rely on its absence.
    fs::remove_all(updates.parent_path());
    file = updates / "trust" / "qel-trust.json";
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own clear_faults, so clearing here keeps an armed
    // fault from reaching the next test.
    os::testing::clear_faults();
    fs::remove_all(updates.parent_path());
  }

  void put(const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // following load opens it.
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string content() const {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in the trust folder, in order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
    // directory_iterator gives its entries in no specified order.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::expected<TrustState, PackageError> load(std::vector<PublicKey> roots = {}) {
    return read_trust_store(std::move(roots), updates.string());
  }
};

TEST_F(TrustStoreTest, NoTrustFolderIsAnEmptyStoreAndTheFirstSaveMakesIt) {
  auto store = load();
  ASSERT_TRUE(store) << store.error().to_string();
  EXPECT_FALSE(store->revocations);
  EXPECT_TRUE(store->builds.empty());
  EXPECT_EQ(store->updates_dir, updates.string());
  store->builds["notes"] = 12;
  // The updates folder does not exist yet either, so this save has to make both folders.
  ASSERT_TRUE(write_trust_store(*store));
  EXPECT_EQ(content(), "{\n  \"revocations\": null,\n  \"builds\": {\n    \"notes\": 12\n  }\n}");
}

TEST_F(TrustStoreTest, LoadsWhatTheReaderTakes) {
  // The cases cover both forms, white space around the value, a repeated id where the later build
  // wins, the largest 64-bit build, and an unknown member whose nested value is read past and
  // dropped.
  struct Case {
    const char* text;
    Builds builds;
  } cases[] = {
      {R"({"builds": {}})", {}},
      {" [null, {\"a\": 1}] \n", {{"a", 1}}},
      {R"({"builds": {"a": 1, "a": 2}})", {{"a", 2}}},
      {R"({"revocations": null, "builds": {"b": 18446744073709551615}, "later": [1, {"x": null}]})",
       {{"b", UINT64_MAX}}},
  };
  for (const Case& c : cases) {
    put(c.text);
    auto store = load();
    ASSERT_TRUE(store) << c.text << ": " << store.error().to_string();
    EXPECT_FALSE(store->revocations) << c.text;
    EXPECT_EQ(store->builds, c.builds) << c.text;
  }
}

// The file is the first level: a dropped member may nest down to level
// 127, and the level that would make 128 is refused.
TEST_F(TrustStoreTest, NestingStopsAtTheHundredTwentyEighthLevel) {
  const auto with_dropped = [](size_t levels) {
    // The text before the brackets is 20 characters long. With 127 levels the last opening bracket
    // therefore stands at column 147, which is where the error is expected.
    return R"({"builds": {}, "x": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  put(with_dropped(126));
  auto deepest = load();
  EXPECT_TRUE(deepest) << deepest.error().to_string();
  put(with_dropped(127));
  auto too_deep = load();
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().to_string(), "trust state: recursion limit exceeded at line 1 column 147");
}

TEST_F(TrustStoreTest, BrokenFilesFailWithTheReadersMessage) {
  // An empty file is an error, unlike a missing one, which loads as an empty store. A number with
  // an exponent counts as floating point even when its value is whole, so 1e3 is refused as
  // `1000`. The byte 0xff stands at index 13 counted from 0, and the UTF-8 check stops on it
  // before any JSON is read, hence no line and column.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "trust state: EOF while parsing a value at line 1 column 0"},
      {"{}", "trust state: missing field `builds` at line 1 column 2"},
      {R"({"builds": {"a": -1}})", "trust state: invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"builds": {"a": 1.5}})", "trust state: invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {R"({"builds": {"a": 1e3}})", "trust state: invalid type: floating point `1000`, expected u64 at line 1 column 17"},
      {R"({"builds": {"a": "1"}})", "trust state: invalid type: string \"1\", expected u64 at line 1 column 17"},
      {R"({"builds": {}} x)", "trust state: trailing characters at line 1 column 16"},
      {R"({"builds": {}, "builds": {}})", "trust state: duplicate field `builds` at line 1 column 24"},
      {R"([null])", "trust state: invalid length 1, expected struct State with 2 elements at line 1 column 6"},
      {R"([null, {}, {}])", "trust state: trailing characters at line 1 column 11"},
      {"5", "trust state: invalid type: integer `5`, expected struct State at line 1 column 0"},
      {R"({"revocations": 5, "builds": {}})",
       "trust state: invalid type: integer `5`, expected struct Signed at line 1 column 16"},
      {R"({"builds": [1]})", "trust state: invalid type: sequence, expected a map at line 1 column 11"},
      {"{\"builds\": {\"\xff\": 1}}", "trust state: invalid utf-8 sequence of 1 bytes from index 13"},
  };
  for (const Case& c : cases) {
    put(c.text);
    auto store = load();
    ASSERT_FALSE(store) << c.text;
    EXPECT_EQ(store.error().kind, PackageError::Kind::TrustState);
    EXPECT_EQ(store.error().to_string(), c.message) << c.text;
  }
}

TEST_F(TrustStoreTest, AnUnreadableFileFailsWithTheSystemsText) {
  put(R"({"builds": {}})");
  os::testing::fail_next(os::files::kFaultRead, 1, EIO, {"trust/qel-trust.json"});
  auto unreadable = load();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().to_string(), "trust state: Input/output error (os error 5)");
  fs::remove(file);
  fs::create_directories(file);  // a folder where the file should be
  auto folder = load();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().to_string(), "trust state: not a regular file");
}

TEST_F(TrustStoreTest, EqualRootsCountOnceInTheirOrder) {
  const PublicKey a = fx::key("root_a");
  const PublicKey b = fx::key("root_b");
  // A separate key object parsed from the same bytes, so equality has to go by value; {b, a, a, b}
  // must leave b and then a.
  auto again = parse_public_key(qel_util::base64::encode(a.bytes()));
  ASSERT_TRUE(again);
  auto store = load({b, a, *again, b});
  ASSERT_TRUE(store);
  ASSERT_EQ(store->roots.size(), 2u);
  EXPECT_EQ(store->roots[0], b);
  EXPECT_EQ(store->roots[1], a);
}

TEST_F(TrustStoreTest, SavesInKeyOrderAndDropsOtherMembers) {
  // Ids sort by byte: `A` (65) before `a` (97), and `a` before the longer `ab`. `comment` has no
  // place in State, so it is gone once the store is saved.
  put(R"({"builds": {"b": 2, "a": 1, "ab": 3, "A": 4}, "comment": "kept until the next save"})");
  auto store = load();
  ASSERT_TRUE(store) << store.error().to_string();
  ASSERT_TRUE(write_trust_store(*store));
  EXPECT_EQ(content(),
            "{\n  \"revocations\": null,\n  \"builds\": {\n    \"A\": 4,\n    \"a\": 1,\n    \"ab\": 3,\n"
            "    \"b\": 2\n  }\n}");
  EXPECT_EQ(entries(), std::vector<std::string>{"qel-trust.json"});
}

TEST_F(TrustStoreTest, SavedListAndEscapedIdsReadBack) {
  TrustState store = *load();
  store.revocations = fx::list("good");
  store.builds["quote\"back\\slash\x01"] = 1;
  // Text beyond ASCII is written as its UTF-8 bytes, without escapes. std::string compares bytes
  // as unsigned, so this id, starting with 0xC3, sorts after the one starting with `q` (0x71); the
  // expected text below depends on that.
  store.builds["\xc3\xa9t\xc3\xa9"] = 2;
  ASSERT_TRUE(write_trust_store(store));
  const std::string text = content();
  // 37 characters are the first line with 2, the `revocations` line with 19, and 16 of the `body`
  // line, up to the third character of its value.
  EXPECT_EQ(text.substr(0, 37), "{\n  \"revocations\": {\n    \"body\": \"eyJ");
  EXPECT_NE(text.find("\n    \"signer\": \"" + store.revocations->signer + "\",\n    \"signature\": \""),
            std::string::npos);
  EXPECT_NE(text.find("\"\n  },\n  \"builds\": {\n    \"quote\\\"back\\\\slash\\u0001\": 1,\n"
                      "    \"\xc3\xa9t\xc3\xa9\": 2\n  }\n}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->revocations, store.revocations);
  EXPECT_EQ(loaded->builds, store.builds);

  store.builds.clear();
  store.revocations.reset();
  ASSERT_TRUE(write_trust_store(store));
  EXPECT_EQ(content(), "{\n  \"revocations\": null,\n  \"builds\": {}\n}");
}

// A save that fails at any step before the rename (writing the temporary
// file, flushing it, the rename) leaves the old file as it was, and no
// temporary file behind.
TEST_F(TrustStoreTest, AFailedSaveLeavesTheOldFile) {
  // Written more compactly than write_state would do it, so even a rewrite with the same values
  // would show in the comparison with `content`.
  const std::string old = "{\"builds\": {\"a\": 1}}";
  struct Case {
    os::testing::FaultPoint point;
    int code;
    const char* message;
  } cases[] = {
      {os::files::kFaultWrite, ENOSPC, "trust state: No space left on device (os error 28)"},
      {os::files::kFaultSync, EIO, "trust state: Input/output error (os error 5)"},
      {os::files::kFaultRename, EACCES, "trust state: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    put(old);
    TrustState store = *load();
    store.builds["a"] = 2;
    os::testing::fail_next(c.point, 1, static_cast<uint32_t>(c.code), {"trust/qel-trust.json"});
    auto saved = write_trust_store(store);
    ASSERT_FALSE(saved) << c.point.name;
    EXPECT_EQ(saved.error().to_string(), c.message);
    EXPECT_EQ(content(), old) << c.point.name;
    EXPECT_EQ(entries(), std::vector<std::string>{"qel-trust.json"}) << c.point.name;
    os::testing::clear_faults();
  }
}

// What a hostile local folder plants in the store's way: links are never
// followed out of the updates folder, a file that is no regular file or is
// far too large is refused without blocking or filling memory, and nothing
// outside changes.
TEST_F(TrustStoreTest, PlantedLinksPipesAndHugeFilesAreRefused) {
  const fs::path outside = updates.parent_path() / "outside";
  const std::string outside_text = "{\"builds\": {\"a\": 9}}";
  // Loads and saves differ because a rename puts the new file in place of whatever bears the name,
  // and replaces a link itself rather than its target. A link, pipe or huge file in the store's
  // place therefore stops the load but not the save. A `trust` folder that leads outside stops
  // both, since both have to pass through it.
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* read_error;   // empty: the load succeeds with no builds
    const char* write_error;  // empty: the save succeeds
  };
  const Case cases[] = {
      {"a link in the file's place",
       [&] {
         fs::create_directories(file.parent_path());
         fs::create_symlink(outside / "target.json", file);
       },
       "trust state: Too many levels of symbolic links (os error 40)", ""},
      {"the old fixed temporary name as a link",
       [&] {
         fs::create_directories(file.parent_path());
         fs::create_symlink(outside / "target.json", file.string() + ".tmp");
       },
       "", ""},
      {"the trust folder as a link outside",
       [&] {
         fs::create_directories(updates);
         fs::create_directory_symlink(outside, updates / "trust");
       },
       "trust state: a path led outside of the filesystem", "trust state: a path led outside of the filesystem"},
      {"a named pipe", [&] {
         fs::create_directories(file.parent_path());
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "trust state: not a regular file", ""},
      {"a huge sparse file", [&] {
         put("{\"builds\": {}}");
         // 64 GiB against a limit of 16 MiB. Extending a file this way leaves a hole, so on file
         // systems with sparse files the test needs no such space.
         fs::resize_file(file, uint64_t{64} << 30);
       },
       "trust state: File too large (os error 27)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing, with `updates` absent, so the plant functions make the
    // folders they need. remove_all deletes a link itself and does not follow it.
    fs::remove_all(updates.parent_path());
    fs::create_directories(outside);
    // This outside file bears the store's own name and holds a valid build, so a load that
    // followed the folder link would succeed and the case would fail.
    std::ofstream(outside / "qel-trust.json") << outside_text;
    std::ofstream(outside / "target.json") << outside_text;
    c.plant();
    auto loaded = load();
    if (*c.read_error == '\0') {
      ASSERT_TRUE(loaded) << loaded.error().to_string();
      EXPECT_TRUE(loaded->builds.empty());
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().to_string(), c.read_error);
    }
    // Built here and not taken from `loaded`, which holds an error in most cases, so the save is
    // tried in each one.
    TrustState store{.builds = {{"b", 2}}, .updates_dir = updates.string()};
    auto saved = write_trust_store(store);
    if (*c.write_error == '\0') {
      ASSERT_TRUE(saved) << saved.error().to_string();
      EXPECT_EQ(content(), "{\n  \"revocations\": null,\n  \"builds\": {\n    \"b\": 2\n  }\n}");
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().to_string(), c.write_error);
    }
    std::ifstream in(outside / "target.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), outside_text);
    std::ifstream kept(outside / "qel-trust.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), outside_text);
  }
}

TEST_F(TrustStoreTest, ATrustFolderThatCannotBeMadeFails) {
  fs::create_directories(updates);
  // A regular file takes the folder's name. The error for a name that exists (17) must be reported
  // here and not be mistaken for a folder that is already there.
  std::ofstream(updates / "trust") << "a file";
  TrustState store{.updates_dir = updates.string()};
  auto saved = write_trust_store(store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, PackageError::Kind::TrustState);
  EXPECT_EQ(saved.error().to_string(), "trust state: File exists (os error 17)");
}

}  // namespace
}  // namespace qel_package::trust
