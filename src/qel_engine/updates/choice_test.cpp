// The start-up choice, extraction, the trial's end and the roots check over
// an APPDATA folder of the test's own, with the signed packages that
// testdata/make_packages.py recorded; tampered, rolled-back and wrongly
// signed cases are derived here.
#include "qel_engine/updates/choice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/files/beneath.h"
#include "os/testing/fault.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/updates/install.h"
#include "qel_engine/updates/updater_host.h"
#include "qel_package/package/verify.h"
#include "qel_util/base64.h"
#include "qel_util/crypto.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_engine::updates {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The id in every fixture that is meant for this app, in the configuration and in two folder
// names: APPDATA/<id>/updates and, beneath that, packages/<id>.
constexpr std::string_view kAppId = "dev.qel.scenario";
// Key ids are the first 8 bytes of the SHA-256 of the raw public key in lower hex, so 16 digits;
// ARootOfSmallOrderTrustsNothing derives one that way. This one is expected in the refusals for
// the revoked release key.
constexpr std::string_view kReleaseKeyId = "637148d4f0ab7e40";
// Expected in the refusals where the configured roots leave out root A, the root that the recorded
// packages are verified against.
constexpr std::string_view kRootAKeyId = "0972aae235bb7727";

// A path that does not open gives an empty string and no error, so tests that care whether a file
// is there ask fs::exists or compare with text that is not empty.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixture(std::string_view name) {
  return read_all(fs::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/testdata" / name);
}

// The text goes unescaped into JSON through quoted_root and also straight into parse_public_key,
// so the key file has to suit both uses.
std::string key_text(std::string_view name) {
  return read_all(fs::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata" / name);
}

// The digest that names a package's extraction folder, taken from a real verification against root
// A. A fixture that does not verify gives an empty string, and extracted() would then name the
// app's whole packages folder.
std::string sha256_of(std::string_view name) {
  const std::string file = fixture(name);
  // Only root A is passed, so this works for fixtures signed under that root and not for tampered
  // or forged bytes.
  auto verified = qel_package::package::verify_package(
      {{*qel_package::trust::parse_public_key(key_text("root_a.key"))}, std::nullopt, {}},
      std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  return verified ? verified->sha256 : std::string();
}

// `roots` is a list already quoted and joined with commas. `build` is spliced in raw after the
// github field, so it has to bring its own comma, as in `, "build": 2`. Without it the tests see
// the app as shipped build 1. Doubled braces are fmt's escape for one brace.
std::string config_text(std::string_view roots, std::string_view build = "") {
  return fmt::format(R"({{"id": "{}", "version": "1.0.0", "github": "o/r"{}, "packages": {{"roots": [{}]}}}})", kAppId, build, roots);
}

std::string quoted_root(std::string_view name) { return "\"" + key_text(name) + "\""; }

std::vector<uint8_t> bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload a missing folder gives the end iterator instead of an exception.
  // Names that start with a dot, such as `.complete`, are listed like the others.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  // The order of a directory iteration is unspecified, so the expected lists in the tests are
  // written in sorted order and compared with this.
  std::sort(names.begin(), names.end());
  return names;
}

// Stages an updates folder by writing package files and a trust store into it, runs the choice
// through choose(), and lets the test compare the answer, the log and what is left on disk. Locals
// of a test body, such as a chosen package, are destroyed before these members, so the temporary
// folder outlives them.
class ChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shipped_.manifest.id = std::string(kAppId);
    // The shipped app grants the picker and nothing else, which differs on purpose from the grants
    // in the header of runs.qelpkg: the trial test can tell the two records apart.
    shipped_.capabilities = qel_core::access::parse_capabilities(*qel_util::json::parse(R"({"picker": true})")).capabilities;
  }
  // Armed faults are not part of the fixture object, so one that a test armed and did not use up,
  // or left behind at a failed assertion, could hit the next test in the same process.
  void TearDown() override { os::testing::clear_faults(); }

  // Follows kAppId and not the manifest's current id, so a test that changes the id has to build
  // its own path when the folder changes with it.
  fs::path updates() const { return appdata_.path() / kAppId / "updates"; }
  fs::path extracted(std::string_view package) const {
    // The layout is packages/<app id>/<SHA-256 of the package>. Two builds of one app therefore
    // lie side by side, and clean-up can judge each folder by its name.
    return updates() / "packages" / kAppId / sha256_of(package);
  }
  void place(std::string_view file, std::string_view content) const {
    fs::create_directories(updates());
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the next choice reads them. An existing file is truncated and rewritten under the same name.
    std::ofstream(updates() / file, std::ios::binary) << content;
  }
  // Takes any text, damaged JSON included, because several tests need a store that does not parse.
  void place_store(std::string_view json) const {
    fs::create_directories(updates() / "trust");
    std::ofstream(updates() / "trust" / "qel-trust.json") << json;
  }
  // One start of the app. The default configuration trusts root A alone; std::nullopt stands for
  // an app without a configuration. The call works on the shared shipped_, whose updater_config it
  // fills, so what a test changes in shipped_ carries over to its later calls.
  std::optional<ChosenPackage> choose(std::optional<std::string> config = config_text(quoted_root("root_a.key"))) {
    std::optional<std::vector<uint8_t>> config_bytes;
    if (config) config_bytes = bytes(*config);
    return choose_package(shipped_, std::move(config_bytes), appdata_.path());
  }
  // The level is matched as a prefix of the line. Tests use it where lines of another level may
  // appear beside those they check.
  std::vector<std::string> lines_at(std::string_view level) const {
    std::vector<std::string> found;
    for (const auto& line : logger_.lines) {
      if (line.starts_with(level)) found.push_back(line);
    }
    return found;
  }

  // Keeps the lines in the order they were logged. Tests clear it between steps so that an exact
  // list covers a single step.
  qel_testing::CapturingLogger logger_;
  qel_engine::testing::TempDir appdata_;
  // Input of each choice. Tests change the manifest before calling choose(), and read
  // updater_config from it afterwards.
  LoadedApp shipped_;
};

TEST_F(ChoiceTest, WithoutUsablePackagesTheShippedAppRunsAndNothingIsTouched) {
  // Fields left out of a row keep their defaults: APPDATA is given, next.qelpkg is placed and no
  // log line is expected.
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::optional<std::string> app_id;
    bool appdata = true;
    bool package_files = true;
    std::vector<std::string> logged;
  };
  const std::string good = config_text(quoted_root("root_a.key"));
  const Case cases[] = {
      {"no configuration", std::nullopt, std::string(kAppId)},
      {"no packages section", R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "o/r"})", std::string(kAppId)},
      {"a refused configuration", R"({"id": "dev.qel.scenario", "version": "1.0"})", std::string(kAppId), true, true,
       {"WARN qel_engine::updates: qel-updater.json: update configuration: version \"1.0\": unexpected end of input "
        "while parsing patch version number"}},
      {"a foreign id", good, "dev.qel.other", true, true,
       {"WARN qel_engine::updates: qel-updater.json is for dev.qel.scenario, the app is \"dev.qel.other\": no "
        "packages"}},
      {"no APPDATA", good, std::string(kAppId), false},
      // The damaged store is not read while no package file is there.
      {"no package file", good, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.lines.clear();
    // Each row starts from an app folder that does not exist, so the listing at the end shows this
    // row's effects alone.
    fs::remove_all(appdata_.path() / kAppId);
    // The damaged store is a tripwire. A start that read it would log an error, and no row expects
    // one, so the row also proves that the choice stopped before the trust store.
    place_store("{ damaged");
    if (c.package_files) place("next.qelpkg", fixture("runs.qelpkg"));
    shipped_.manifest.id = c.app_id;
    std::optional<std::vector<uint8_t>> config_bytes;
    if (c.config) config_bytes = bytes(*c.config);
    // Called directly and not through choose(), because the helper always passes an APPDATA folder
    // and one row needs std::nullopt there.
    auto chosen = choose_package(shipped_, std::move(config_bytes),
                                 c.appdata ? std::optional(appdata_.path()) : std::nullopt);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(logger_.lines, c.logged);
    // The configuration is kept for the updater whenever its bytes were given, even when it was
    // refused or is for another id. Only the row without a configuration leaves this null.
    EXPECT_EQ(shipped_.updater_config != nullptr, c.config.has_value());
    const std::vector<std::string> kept =
        c.package_files ? std::vector<std::string>{"next.qelpkg", "trust"} : std::vector<std::string>{"trust"};
    // The list has no qel-updates.lock: the choice returns before it creates even the lock file.
    EXPECT_EQ(entries(updates()), kept);
    EXPECT_FALSE(shipped_.trial);
  }
}

TEST_F(ChoiceTest, ADownloadedPackageGoesIntoTrialWithTheShippedSettings) {
  place("next.qelpkg", fixture("runs.qelpkg"));
  shipped_.manifest.schemes = {"scenario"};
  // Root B comes first and did not sign the package, so this also shows that a later root in the
  // list counts.
  auto chosen = choose(config_text(quoted_root("root_b.key") + ", " + quoted_root("root_a.key")));
  ASSERT_TRUE(chosen);
  EXPECT_THAT(logger_.lines,
              ElementsAre("INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1"));
  // The download was renamed to trying.qelpkg, not copied, so next.qelpkg is gone. There is no
  // trust folder yet, because the build is recorded when the trial ends healthy and not when it
  // starts.
  EXPECT_EQ(entries(updates()), (std::vector<std::string>{"packages", "qel-updates.lock", "trying.qelpkg"}));
  EXPECT_EQ(read_all(updates() / "trying.qelpkg"), fixture("runs.qelpkg"));

  const fs::path folder = extracted("runs.qelpkg");
  EXPECT_EQ(chosen->assets, folder / "assets");
  EXPECT_EQ(read_all(folder / "assets" / "greeting.txt"), "hello from the package\n");
  EXPECT_EQ(read_all(folder / "assets" / "img" / "dot.bin").size(), 16u);
  // The marker tells a later start that the extraction was finished. Without it the folder is
  // written again.
  EXPECT_TRUE(fs::exists(folder / ".complete"));

  const LoadedApp& app = chosen->app;
  EXPECT_EQ(chosen->info.version, "1.1.0");
  ASSERT_TRUE(app.package_info);
  // The fields are id, name, version, SHA-256 of the package and build, in that order.
  EXPECT_EQ(*app.package_info, (PackageInfo{"dev.qel.scenario", "Scenario", "1.1.0", sha256_of("runs.qelpkg"), 2}));
  ASSERT_TRUE(app.trial);
  // The trial stays open until healthy() or failed() is called on it; after that describe() says
  // `done: true`.
  EXPECT_THAT(app.trial->describe(), ::testing::HasSubstr("done: false"));
  EXPECT_THAT(std::get<SourceCode>(app.code).text, ::testing::HasSubstr("package 1.1.0 runs"));
  // Schemes come from the shipped manifest and not from the package, as does the updater
  // configuration below.
  EXPECT_EQ(app.manifest.schemes, std::vector<std::string>{"scenario"});
  EXPECT_EQ(app.updater_config, shipped_.updater_config);
  // The header's grants are the primary record, the shipped ones the
  // second: only what both grant is granted.
  ASSERT_TRUE(app.capabilities_override && app.capabilities);
  // The header grants the clipboard and not the picker, the shipped app the reverse. The records
  // have no grant in common, which makes it visible that each one landed in its own field.
  EXPECT_TRUE(app.capabilities_override->clipboard);
  EXPECT_FALSE(app.capabilities_override->picker);
  EXPECT_TRUE(app.capabilities->picker);
  ASSERT_TRUE(app.grants);
}

TEST_F(ChoiceTest, RefusedPackagesAreDeletedWithTheirReason) {
  std::string tampered = fixture("runs.qelpkg");
  // A package ends with its 64-byte signature, so the byte at size - 100 lies 36 bytes before it,
  // within the signed part. Flipping one bit there leaves the length as it was, and the signature
  // is what fails.
  tampered[tampered.size() - 100] ^= 0x01;
  const std::string revoked_list = read_all(fs::path(QEL_SOURCE_DIR) /
                                            "src/qel_package/package/testdata/list_revoked_release_key.json");
  struct Case {
    const char* name;
    std::string package;
    std::string config;
    // Without a store text no trust folder is made, so nothing is recorded or revoked in that row.
    std::optional<std::string> store;
    std::string reason;
  };
  const std::string roots_a = config_text(quoted_root("root_a.key"));
  // Builds have two separate limits here. Build 2 against a recorded 5 is refused as older by the
  // trust store, while build 2 against a shipped build 2 is refused by the choice as not newer: an
  // equal build is not enough.
  const Case cases[] = {
      {"tampered", tampered, roots_a, std::nullopt, "the signature does not verify"},
      {"rolled back", fixture("runs.qelpkg"), roots_a, R"({"builds": {"dev.qel.scenario": 5}})",
       "app `dev.qel.scenario` build 2 is older than build 5, which was accepted before"},
      {"wrongly signed", fixture("runs.qelpkg"), config_text(quoted_root("root_b.key")), std::nullopt,
       fmt::format("signed by key `{}`, which is not trusted", kRootAKeyId)},
      {"revoked key", fixture("runs.qelpkg"), roots_a,
       fmt::format(R"({{"revocations": {}, "builds": {{}}}})", revoked_list),
       fmt::format("revoked: release key {}", kReleaseKeyId)},
      {"another app", fixture("other_app.qelpkg"), roots_a, std::nullopt, "it is dev.qel.other, the app is dev.qel.scenario"},
      {"not newer", fixture("runs.qelpkg"), config_text(quoted_root("root_a.key"), R"(, "build": 2)"), std::nullopt,
       "its build 2 is not newer than the app's 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.lines.clear();
    fs::remove_all(appdata_.path() / kAppId);
    if (c.store) place_store(*c.store);
    place("next.qelpkg", c.package);
    EXPECT_FALSE(choose(c.config));
    // The exact list also shows that no other package was started after the refusal, since that
    // would log a `running package` line.
    EXPECT_THAT(logger_.lines, ElementsAre("WARN qel_engine::updates: updates: downloaded package refused: " + c.reason));
    EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
    EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
    // Nothing of a refused package stays extracted.
    EXPECT_THAT(entries(updates() / "packages" / kAppId), IsEmpty());
  }
}

// A stored list that does not verify revokes nothing: the package whose
// release key it names runs, and the start says once why the list does not
// count.
TEST_F(ChoiceTest, ATamperedStoredRevocationListIsLoggedOnceAndRevokesNothing) {
  std::string tampered = read_all(fs::path(QEL_SOURCE_DIR) /
                                  "src/qel_package/package/testdata/list_revoked_release_key.json");
  // A fixed piece of the recorded list is looked up so that one character can be changed. The
  // assertion stops the test if the list is recorded anew and no longer holds the piece; otherwise
  // the write below would be out of range.
  const std::size_t at = tampered.find("z0CY");
  ASSERT_NE(at, std::string::npos);
  // A '0' becomes a '1', so the list keeps its length and form and fails at its signature, not
  // while it is parsed.
  tampered[at + 1] = '1';
  place_store(fmt::format(R"({{"revocations": {}, "builds": {{}}}})", tampered));
  place("next.qelpkg", fixture("runs.qelpkg"));
  ASSERT_TRUE(choose());
  EXPECT_THAT(logger_.lines,
              ElementsAre("WARN qel_engine::updates: updates: the stored revocation list does not count, so nothing "
                          "is revoked: the signature does not verify",
                          "INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1"));
}

TEST_F(ChoiceTest, ARefusedDownloadFallsBackToTheInstalledPackage) {
  std::string tampered = fixture("throws.qelpkg");
  // Bytes 0 to 11 are the magic, the version field and the header length, so byte 40 lies in the
  // header text. The test needs some refusal of the download and does not check which one.
  tampered[40] ^= 0x20;
  place("next.qelpkg", tampered);
  place("current.qelpkg", fixture("runs.qelpkg"));
  auto chosen = choose();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->info.build, 2u);
  // A package that runs from current.qelpkg has already passed its trial, so it gets no new one.
  EXPECT_FALSE(chosen->app.trial);
  // The bad download is gone, and the trust folder is new: starting the installed package recorded
  // its build, which no store held before.
  EXPECT_EQ(entries(updates()), (std::vector<std::string>{"current.qelpkg", "packages", "qel-updates.lock", "trust"}));
}

TEST_F(ChoiceTest, ATrialThatNeverEndedIsRolledBackToTheInstalledPackage) {
  // No lock is held on the folder here, so a trying.qelpkg that is still there means that an
  // earlier run ended before its trial did.
  place("trying.qelpkg", fixture("throws.qelpkg"));
  place("current.qelpkg", fixture("runs.qelpkg"));
  // Folders of packages no longer in use, and a stray file.
  fs::create_directories(updates() / "packages" / kAppId / "0123" / "assets");
  std::ofstream(updates() / "packages" / kAppId / "stray") << "x";
  // A folder of another app under the same packages folder. Clean-up must stay within the folder
  // of its own id.
  fs::create_directories(updates() / "packages" / "dev.qel.neighbour" / "0123");
  auto chosen = choose();
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->app.trial);
  EXPECT_THAT(logger_.lines,
              ElementsAre("WARN qel_engine::updates: updates: the package started last never ran 10s without a fatal "
                          "error; it is deleted and the app goes back",
                          "INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1"));
  EXPECT_EQ(entries(updates()), (std::vector<std::string>{"current.qelpkg", "packages", "qel-updates.lock", "trust"}));
  // Of the app's own folder just the extraction in use is left: the old digest folder, the stray
  // plain file and whatever the rolled-back package had are gone.
  EXPECT_EQ(entries(updates() / "packages" / kAppId), std::vector<std::string>{sha256_of("runs.qelpkg")});
  EXPECT_EQ(entries(updates() / "packages" / "dev.qel.neighbour"), std::vector<std::string>{"0123"});
}

TEST_F(ChoiceTest, AnInstalledPackageThatNoLongerRunsIsDeleted) {
  place("current.qelpkg", fixture("runs.qelpkg"));
  // The shipped app has caught up: with shipped build 7 the installed build 2 would be a step
  // back, so the shipped app runs and the package is deleted.
  EXPECT_FALSE(choose(config_text(quoted_root("root_a.key"), R"(, "build": 7)")));
  EXPECT_THAT(logger_.lines, ElementsAre("WARN qel_engine::updates: updates: the installed package does not run: its "
                                         "build 2 is not newer than the app's 7"));
  // Nothing was extracted and no build was recorded for the package that was turned down, so the
  // lock file is all that is left.
  EXPECT_EQ(entries(updates()), std::vector<std::string>{"qel-updates.lock"});
}

// A failure of the disk or the system while a package file is read or
// extracted is no verdict on the file: the file is kept, a download falls
// back to the installed package, and once the disk works again the next
// start runs what the folder holds. A file that is bad by itself is still
// deleted (the table's last case).
TEST_F(ChoiceTest, TransientFailuresKeepThePackageFilesForTheNextStart) {
  // Relative to the updates folder and with forward slashes, the form in which the write fault is
  // given its subject.
  const std::string assets_file = fmt::format("packages/{}/{}/assets/greeting.txt", kAppId, sha256_of("runs.qelpkg"));
  // Each row describes two starts: the first meets the fault, the second finds a working disk and
  // the files that the first one left.
  struct Case {
    const char* name;
    const char* installed;  // current.qelpkg, or none
    const char* download;   // next.qelpkg, or none
    os::testing::FaultPoint point;
    std::string subject;
    int code;
    std::optional<uint64_t> runs;  // the build this start runs
    std::vector<std::string> kept;
    uint64_t runs_after;  // the build the start after it runs
  };
  // The fourth row shows the difference between the two places. The download cannot be read, so
  // installed build 2 runs and both files stay; at the second start the download is readable and
  // build 3 goes into trial.
  const Case cases[] = {
      {"no space for the installed package's files", "runs.qelpkg", nullptr, os::files::kFaultWrite, assets_file,
       ENOSPC, std::nullopt, {"current.qelpkg"}, 2},
      {"an I/O error reading the installed package", "runs.qelpkg", nullptr, os::files::kFaultRead, "current.qelpkg",
       EIO, std::nullopt, {"current.qelpkg"}, 2},
      {"no file handles for the installed package", "runs.qelpkg", nullptr, os::files::kFaultRead, "current.qelpkg",
       EMFILE, std::nullopt, {"current.qelpkg"}, 2},
      {"no access to the download", "runs.qelpkg", "runs_3.qelpkg", os::files::kFaultRead, "next.qelpkg", EACCES, 2,
       {"current.qelpkg", "next.qelpkg"}, 3},
      {"no space for the download's files", nullptr, "runs.qelpkg", os::files::kFaultWrite, assets_file, ENOSPC,
       std::nullopt, {"next.qelpkg"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    if (c.installed) place("current.qelpkg", fixture(c.installed));
    if (c.download) place("next.qelpkg", fixture(c.download));
    logger_.lines.clear();
    // The count of 1 makes the failure a passing one. It is armed after the files were placed, so
    // that it hits the choice and not the test's own set-up.
    os::testing::fail_next(c.point, 1, static_cast<uint32_t>(c.code), {c.subject});
    auto chosen = choose();
    os::testing::clear_faults();
    // An assertion and not an expectation, because the next lines and the second start mean
    // nothing when the first start chose differently.
    ASSERT_EQ(chosen.has_value(), c.runs.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->info.build, *c.runs);
    }
    // Exactly one warning, and it says that the file is kept. A refusal would be worded
    // differently and would delete the file.
    EXPECT_THAT(lines_at("WARN"), ElementsAre(::testing::HasSubstr("cannot be opened now, it is kept: ")));
    for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists(updates() / name)) << name;
    auto after = choose();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->info.build, c.runs_after);
  }
  // A file that is bad by itself (a package cut short) is refused and
  // deleted as before.
  fs::remove_all(appdata_.path() / kAppId);
  const std::string good = fixture("runs.qelpkg");
  // Ten bytes are missing from the end, so the file reads without an error and is wrong by its
  // content. This is the opposite of the rows above, and it is deleted.
  place("current.qelpkg", good.substr(0, good.size() - 10));
  logger_.lines.clear();
  EXPECT_FALSE(choose());
  EXPECT_THAT(lines_at("WARN"), ElementsAre(::testing::HasSubstr("the installed package does not run: ")));
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));
}

// A second runner that starts while the first has a package on trial (it
// holds the folder's trial lock) leaves the trial's file, the download and
// the extracted folders alone and runs the installed package; once the
// trial ended, a start sees the folder as the trial left it.
TEST_F(ChoiceTest, ATrialThatAnotherRunnerHoldsIsLeftAlone) {
  place("current.qelpkg", fixture("runs.qelpkg"));
  place("next.qelpkg", fixture("runs_3.qelpkg"));
  // `first` stays in scope and its trial is not ended, which is what keeps the folder's trial lock
  // held while the second choice runs.
  auto first = choose();
  ASSERT_TRUE(first && first->app.trial);
  EXPECT_EQ(first->info.build, 3u);
  const std::vector<std::string> extracted_now = entries(updates() / "packages" / kAppId);
  // A new download arrives during the trial. It must be neither judged nor moved, since
  // trying.qelpkg is taken.
  place("next.qelpkg", fixture("throws.qelpkg"));
  logger_.lines.clear();
  auto second = choose();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->app.trial);
  // The first choice runs build 3 on trial, the second one build 2 from current.qelpkg, both over
  // the same folder.
  EXPECT_EQ(second->info.build, 2u);
  EXPECT_THAT(logger_.lines,
              ElementsAre("INFO qel_engine::updates: updates: another runner has a package on trial; the updates "
                          "folder is left as it is",
                          "INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1"));
  EXPECT_EQ(read_all(updates() / "trying.qelpkg"), fixture("runs_3.qelpkg"));
  EXPECT_EQ(read_all(updates() / "next.qelpkg"), fixture("throws.qelpkg"));
  // The second start extracted the installed package again; nothing of the
  // trial's was removed.
  for (const std::string& name : extracted_now) EXPECT_TRUE(fs::exists(updates() / "packages" / kAppId / name));

  // Ending the trial is enough to free the folder: `first` is still alive, and the third choice
  // below can act on the download again.
  first->app.trial->healthy();
  EXPECT_EQ(read_all(updates() / "current.qelpkg"), fixture("runs_3.qelpkg"));
  logger_.lines.clear();
  // The download that waited is no newer than the build now installed.
  auto third = choose();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->info.build, 3u);
  // throws.qelpkg is build 3 as well, and runs_3.qelpkg was just installed as build 3, so the
  // download fails on being equal.
  EXPECT_THAT(lines_at("WARN"), ElementsAre("WARN qel_engine::updates: updates: downloaded package refused: its build "
                                            "3 is not newer than the installed build 3"));
}

// Files of any length and content in the package places: each is refused
// after its head was read, deleted, and the installed package still runs.
// A sparse file far larger than memory stands for a download that never
// ended or a disk that was filled with junk.
TEST_F(ChoiceTest, JunkAndHugeFilesAreRefusedFromTheirHeadAndDeleted) {
  const std::string good = fixture("throws.qelpkg");
  // The header length is read from bytes 8 to 11, after four bytes of magic and four of version.
  // The plain copy into an integer relies on a little-endian machine, the byte order of the
  // format.
  uint32_t header_length = 0;
  std::memcpy(&header_length, good.data() + 8, 4);
  struct Case {
    const char* name;
    std::string head;    // the file's first bytes
    // Cases that want no hole give the head's own length, so that the resize changes nothing.
    uint64_t length;     // its length: the rest is a hole of zeros
    std::string reason;
  };
  // The reasons follow how far reading gets. Zeros fail at the magic; a good head with a wrong
  // length fails where the file table is held against the file's size; a length field of ff ff ff
  // 00, which is 16777215, is out of range in a file of 4096 bytes. The explicit 12 keeps the zero
  // bytes of that literal, which would otherwise end the string.
  const Case cases[] = {
      {"empty", "", 0, "not a valid qel package: bad magic"},
      {"64 GiB of zeros", "", uint64_t{64} << 30, "not a valid qel package: bad magic"},
      {"a good head and 64 GiB", good.substr(0, 12 + header_length), uint64_t{64} << 30,
       "not a valid qel package: the file table does not match the data"},
      {"a good package cut short", good.substr(0, good.size() - 1), good.size() - 1,
       "not a valid qel package: the file table does not match the data"},
      {"a header length past the end", std::string("QELP\x01\x00\x00\x00\xff\xff\xff\x00", 12), 4096,
       "not a valid qel package: header length out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.lines.clear();
    fs::remove_all(appdata_.path() / kAppId);
    place("current.qelpkg", fixture("runs.qelpkg"));
    place("next.qelpkg", c.head);
    // Growing a file this way writes no data, so 64 GiB take next to no space and no time where
    // the file system supports holes.
    fs::resize_file(updates() / "next.qelpkg", c.length);
    auto chosen = choose();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->info.build, 2u);
    // The refusal has to come first; the line about the installed package that runs follows it and
    // is covered by the build check above.
    EXPECT_EQ(logger_.lines.front(), "WARN qel_engine::updates: updates: downloaded package refused: " + c.reason);
    EXPECT_EQ(entries(updates()), (std::vector<std::string>{"current.qelpkg", "packages", "qel-updates.lock", "trust"}));
  }
  // A named pipe would block a plain open, and the start with it.
  fs::remove_all(appdata_.path() / kAppId);
  place("current.qelpkg", fixture("runs.qelpkg"));
  // No one has the pipe open for writing, so a blocking open for reading would wait without end
  // and the test would hang here.
  ASSERT_EQ(::mkfifo((updates() / "next.qelpkg").c_str(), 0600), 0);
  logger_.lines.clear();
  ASSERT_TRUE(choose());
  EXPECT_EQ(logger_.lines.front(), fmt::format("WARN qel_engine::updates: updates: downloaded package refused: {}: not a "
                                               "file",
                                               (updates() / "next.qelpkg").string()));
  EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));

  // The same in the installed place: refused, deleted, and the shipped app
  // runs; the start after it does not meet the file again.
  fs::remove_all(appdata_.path() / kAppId);
  place("current.qelpkg", "");
  // The same 64 GiB of zeros, now as the installed package. There is nothing to fall back to, so
  // the shipped app has to run.
  fs::resize_file(updates() / "current.qelpkg", uint64_t{64} << 30);
  logger_.lines.clear();
  EXPECT_FALSE(choose());
  EXPECT_THAT(logger_.lines, ElementsAre("WARN qel_engine::updates: updates: the installed package does not run: not "
                                         "a valid qel package: bad magic"));
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));
}

// The floor of a new package is the highest of the recorded build, the
// installed package's build and the shipped build: losing the store (or
// never saving it) lets no older validly signed build replace the
// installed one.
TEST_F(ChoiceTest, ANewPackageMustBeAboveTheInstalledAndRecordedBuilds) {
  // `current` and `store` are independent, so a row can have an installed package without a
  // record, or a record without the package.
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> store;
    std::string next;
    std::string reason;  // empty: taken into trial
  };
  // The third row has a record of build 2 and no installed file, and the record still sets the
  // floor. In the fourth the installed package belongs to another app, so its build is no floor
  // for this one. In the last row build 3 is above both floors of 2.
  const Case cases[] = {
      {"no store, an installed build 3", fixture("throws.qelpkg"), std::nullopt, fixture("runs.qelpkg"),
       "its build 2 is not newer than the installed build 3"},
      {"an empty store, an installed build 3", fixture("throws.qelpkg"), R"({"builds": {}})", fixture("runs.qelpkg"),
       "its build 2 is not newer than the installed build 3"},
      {"the recorded build again", std::nullopt, R"({"builds": {"dev.qel.scenario": 2}})", fixture("runs.qelpkg"),
       "its build 2 is not newer than the installed build 2"},
      {"an installed package of another app", fixture("other_app.qelpkg"), std::nullopt, fixture("runs.qelpkg"), ""},
      {"above both", fixture("runs.qelpkg"), R"({"builds": {"dev.qel.scenario": 2}})", fixture("throws.qelpkg"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.lines.clear();
    fs::remove_all(appdata_.path() / kAppId);
    if (c.current) place("current.qelpkg", *c.current);
    if (c.store) place_store(*c.store);
    place("next.qelpkg", c.next);
    auto chosen = choose();
    // Holds for both outcomes: an accepted download was renamed to trying.qelpkg, a refused one
    // deleted.
    EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
    if (c.reason.empty()) {
      ASSERT_TRUE(chosen);
      EXPECT_TRUE(chosen->app.trial);
      continue;
    }
    EXPECT_EQ(logger_.lines.front(), "WARN qel_engine::updates: updates: downloaded package refused: " + c.reason);
    EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
    // The row with a record alone has no installed package to fall back to, so there is nothing
    // more to compare.
    if (c.current) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(read_all(updates() / "current.qelpkg"), *c.current);
    }
  }
}

// With a root of small order anyone can sign: under the identity key the
// pair (R = the base point, S = 1) verifies for every message, so a
// package can vouch for itself with no private key at all. Such a root is
// no root: the forged package is refused as signed by a stranger.
TEST_F(ChoiceTest, ARootOfSmallOrderTrustsNothing) {
  const auto base64 = [](std::span<const uint8_t> bytes) { return qel_util::base64::encode(bytes); };
  // The identity point in its 32-byte little-endian encoding: y = 1, so the first byte is 1 and
  // the rest are 0.
  std::array<uint8_t, 32> identity{};
  identity[0] = 1;
  // The first 32 bytes are R, the encoded base point B: 0x58 and then 31 times 0x66. The last 32
  // are S in little-endian order, here 1. The check S·B = R + h·A becomes B = B + h·0, which holds
  // whatever the message hash h is.
  std::vector<uint8_t> forged_signature(64, 0);
  forged_signature[0] = 0x58;
  for (int i = 1; i < 32; ++i) forged_signature[i] = 0x66;
  forged_signature[32] = 1;
  const std::string identity_text = base64(identity);
  const qel_util::crypto::Sha256Digest identity_digest = qel_util::crypto::sha256(identity);
  // The id is computed as for a real root, so the certificate names a signer that would be found
  // if the identity key were accepted as a root.
  const std::string identity_id = qel_package::trust::hex_lower(std::span(identity_digest).first(8));
  // The certificate is valid from 1767000000 to 1768000000 and the header below says it was
  // created at 1767225600, which lies between them. The forgery should fail on its root and not on
  // a date.
  const std::string body = fmt::format(
      R"({{"format":1,"key":"{}","notBefore":1767000000,"notAfter":1768000000,"apps":["{}"]}})", identity_text, kAppId);
  const std::string source = "console.log(\"forged\");\n";
  // Everything else in the header is made consistent: the certificate body is in base64, and the
  // size and hash of main.js are computed from the real source. The same signature serves for the
  // certificate and for the package, since it does not depend on the message.
  const std::string header = fmt::format(
      R"({{"app":{{"id":"{}","name":"Forged","version":"9.0.0","build":9}},"capabilities":null,)"
      R"("bytecodeVersion":"none","minRuntime":"0.9.0","createdAt":1767225600,)"
      R"("certificate":{{"body":"{}","signer":"{}","signature":"{}"}},)"
      R"("files":[{{"path":"main.js","kind":"source","offset":0,"size":{},"sha256":"{}"}}]}})",
      kAppId, base64(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())), identity_id,
      base64(forged_signature), source.size(),
      qel_package::trust::hex_lower(qel_util::crypto::sha256(
          std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size()))));
  std::string package = "QELP";
  package += std::string("\x01\x00\x00\x00", 4);
  // The header length as four bytes, lowest first: a header of 700 bytes, 0x2BC, is written as BC
  // 02 00 00.
  for (int i = 0; i < 4; ++i) package += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  package += header + source + std::string(forged_signature.begin(), forged_signature.end());

  // This is the step that protects the choice: the key is turned down when it is parsed, so no
  // signature is ever checked under it.
  EXPECT_FALSE(qel_package::trust::parse_public_key(identity_text));
  place("next.qelpkg", package);
  // A good root stands beside the bad one. The refusal names an untrusted signer, so the
  // configuration as a whole was still used.
  EXPECT_FALSE(choose(config_text("\"" + identity_text + "\", " + quoted_root("root_a.key"))));
  EXPECT_THAT(logger_.lines,
              ElementsAre(fmt::format("WARN qel_engine::updates: updates: downloaded package refused: signed by key "
                                      "`{}`, which is not trusted",
                                      identity_id)));
  EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
}

// A store that does not read judges no package file: the installed
// package runs (verified against the shipped roots), a download and a
// trial that never ended stay as they are, and the store is not written.
TEST_F(ChoiceTest, ADamagedStoreRunsTheInstalledPackageAndKeepsEveryFile) {
  struct Case {
    const char* name;
    // Pairs of the name in the updates folder and the fixture to put there. The word `tampered` is
    // not a fixture; it asks for the first 200 bytes of runs.qelpkg.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<uint64_t> runs;  // the build that runs; none: the shipped app
  };
  const Case cases[] = {
      {"a download alone", {{"next.qelpkg", "runs.qelpkg"}}, std::nullopt},
      {"an installed package, a download and a trial",
       {{"current.qelpkg", "runs.qelpkg"}, {"next.qelpkg", "runs_3.qelpkg"}, {"trying.qelpkg", "runs_3.qelpkg"}},
       2},
      {"an installed package that does not verify", {{"current.qelpkg", "tampered"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    logger_.lines.clear();
    // The lock file and the trust folder are expected in every row; the row's own files are added
    // in the loop below.
    std::vector<std::string> names = {"qel-updates.lock", "trust"};
    for (const auto& [name, source] : c.files) {
      place(name, source == "tampered" ? fixture("runs.qelpkg").substr(0, 200) : fixture(source));
      names.push_back(name);
    }
    // entries() returns sorted names, so the expected list has to be sorted too.
    std::sort(names.begin(), names.end());
    // An opening bracket with nothing after it is not complete JSON, so the store fails to parse.
    place_store("[");
    const std::optional<ChosenPackage> chosen = choose();
    EXPECT_EQ(chosen ? std::optional<uint64_t>(chosen->info.build) : std::nullopt, c.runs);
    if (chosen) {
      EXPECT_FALSE(chosen->app.trial);
    }
    // One error for the whole start, however many package files the folder holds.
    ASSERT_EQ(lines_at("ERROR").size(), 1u);
    EXPECT_THAT(lines_at("ERROR")[0],
                ::testing::StartsWith("ERROR qel_engine::updates: updates: cannot open the trust store: trust state: "));
    EXPECT_THAT(logger_.lines, ::testing::Contains(fmt::format("WARN qel_engine::updates: {}", kStoreUnread)));
    std::vector<std::string> kept = entries(updates());
    // The packages folder depends on whether something was extracted in this row, which is not the
    // question here, so it is left out of the comparison.
    std::erase(kept, "packages");
    // Even the installed package that does not verify is still there, although a start with a
    // readable store deletes such a file: without the store no verdict on a file is acted on.
    EXPECT_EQ(kept, names);
    // The damaged text is left as it was. Writing a fresh store would lose the recorded builds and
    // revocations for good.
    EXPECT_EQ(read_all(updates() / "trust" / "qel-trust.json"), "[");
    for (const auto& [name, source] : c.files) {
      if (source != "tampered") {
        EXPECT_EQ(read_all(updates() / name), fixture(source)) << name;
      }
    }
  }
}

// The extraction a chosen package runs from is held while the choice's
// answer lives: a later start's clean-up leaves it, and removes it once it
// is let go.
TEST_F(ChoiceTest, AnExtractionInUseIsLeftByTheCleanUp) {
  place("current.qelpkg", fixture("runs.qelpkg"));
  // Kept in an optional so that the test can let go of the extraction at a chosen moment with
  // reset().
  std::optional<ChosenPackage> first = choose();
  ASSERT_TRUE(first);
  // `assets` is the inner folder; its parent is the one named by the digest, which clean-up would
  // remove as a whole.
  const fs::path served = first->assets.parent_path();
  ASSERT_TRUE(fs::exists(served / "assets" / "greeting.txt"));
  place("next.qelpkg", fixture("runs_3.qelpkg"));
  std::optional<ChosenPackage> second = choose();
  // The second start runs build 3, so the folder of build 2 is not its own, and just the hold of
  // `first` speaks for keeping it.
  ASSERT_TRUE(second && second->app.trial);
  EXPECT_TRUE(fs::exists(served / "assets" / "greeting.txt"));
  // Ends the trial so that the next start is free to work on the folder and goes back to the
  // installed package.
  second->app.trial->failed("ended by the test");
  second.reset();
  first.reset();
  // The answer is a temporary, so the hold on the extraction ends with this statement and does not
  // get in the way of the clean-up below.
  ASSERT_TRUE(choose());
  EXPECT_TRUE(fs::exists(served / "assets" / "greeting.txt"));  // the installed package's again
  // Another package takes the installed place, and nothing holds or needs the old extraction any
  // longer: the next start must remove it.
  place("current.qelpkg", fixture("no_files.qelpkg"));
  ASSERT_TRUE(choose());
  EXPECT_FALSE(fs::exists(served));
}

// A regular lock file this user may not open (its mode, another owner, a
// flag) is set aside, past a set-aside that cannot be removed too, and a
// new lock made: the installed package, not extracted yet, is extracted and
// runs. One that cannot be moved either leaves the start unlocked, and the
// shipped bundle it then runs is said, the package kept.
TEST_F(ChoiceTest, ALockFileThatDoesNotOpenIsSetAsideAndThePackageExtracted) {
  // One armed failure: where it strikes, on which path, how many times and with which error code.
  struct Fault {
    os::testing::FaultPoint point;
    std::string subject;
    uint32_t count;
    int code;
  };
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool earlier_set_aside;
    // Whether the installed package runs. False means that the shipped app does, since extracting
    // needs the lock.
    bool runs;
    std::string logged;
  };
  const std::string lock = (updates() / "qel-updates.lock").string();
  // The write fault is armed for two hits. It has to be used up by then, because the new lock is
  // made under the same name and must open.
  const Fault denied{os::files::kFaultWrite, "qel-updates.lock", 2, EACCES};
  // The third row also blocks the removal of the earlier set-aside file, so the lock goes to a
  // name with a suffix that varies. The expected text stops at `.tmp-` for that reason, and the
  // lines are compared by their start.
  const Case cases[] = {
      {"no access", {denied}, false, true,
       fmt::format("WARN qel_engine::updates: updates: {}: Permission denied (os error 13); it was set aside as "
                   "qel-updates.lock.set-aside and a new lock made",
                   lock)},
      {"a flag forbids it", {{os::files::kFaultWrite, "qel-updates.lock", 2, EPERM}}, false, true,
       fmt::format("WARN qel_engine::updates: updates: {}: Operation not permitted (os error 1); it was set aside as "
                   "qel-updates.lock.set-aside and a new lock made",
                   lock)},
      {"a set-aside that cannot be removed",
       {denied, {os::files::kFaultRemoveFile, "qel-updates.lock.set-aside", 1, EPERM}}, true, true,
       fmt::format("WARN qel_engine::updates: updates: {}: Permission denied (os error 13); it was set aside as "
                   "qel-updates.lock.set-aside.tmp-",
                   lock)},
      {"a lock that cannot be moved", {denied, {os::files::kFaultRename, "qel-updates.lock", 1, EPERM}}, false, false,
       std::string("ERROR qel_engine::updates: ") + kShippedRunsUnlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    place("current.qelpkg", fixture("runs.qelpkg"));
    // The lock file has to exist beforehand, since the case is about a file that is there and does
    // not open, not about one that cannot be created.
    place("qel-updates.lock", "");
    if (c.earlier_set_aside) place("qel-updates.lock.set-aside", "earlier");
    logger_.lines.clear();
    for (const Fault& fault : c.faults) {
      os::testing::fail_next(fault.point, fault.count, static_cast<uint32_t>(fault.code), {fault.subject});
    }
    auto chosen = choose();
    os::testing::clear_faults();
    EXPECT_THAT(logger_.lines, ::testing::Contains(::testing::StartsWith(c.logged)));
    // Checked before the assertion on the outcome, because the package must be kept in the row
    // where it does not run too.
    EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
    ASSERT_EQ(chosen.has_value(), c.runs);
    if (!chosen) continue;
    EXPECT_EQ(chosen->info.build, 2u);
    // The app folder was wiped at the start of the row, so this file can only come from an
    // extraction in this start, made under the new lock.
    EXPECT_TRUE(fs::exists(extracted("runs.qelpkg") / "assets" / "greeting.txt"));
    EXPECT_TRUE(fs::is_regular_file(updates() / "qel-updates.lock"));
  }
}

TEST_F(ChoiceTest, AFailedMoveIntoTrialKeepsTheDownloadForTheNextStart) {
  place("next.qelpkg", fixture("runs.qelpkg"));
  // The rename from next.qelpkg to trying.qelpkg fails once. The package itself was found good, so
  // it must not be treated as refused.
  os::testing::fail_next(os::files::kFaultRename, 1, EIO, {"next.qelpkg"});
  EXPECT_FALSE(choose());
  EXPECT_THAT(logger_.lines, ElementsAre("ERROR qel_engine::updates: updates: cannot start the package's trial: "
                                         "Input/output error (os error 5)"));
  EXPECT_TRUE(fs::exists(updates() / "next.qelpkg"));
  // The package had to be opened before the move, and what was extracted for it is taken back when
  // the trial cannot start.
  EXPECT_THAT(entries(updates() / "packages" / kAppId), IsEmpty());
  // The next start takes it.
  EXPECT_TRUE(choose());
}

TEST_F(ChoiceTest, AFileThatCannotBeRemovedIsLogged) {
  std::string tampered = fixture("runs.qelpkg");
  // The last byte belongs to the signature, so the package is refused and the start goes on to
  // delete it.
  tampered[tampered.size() - 1] ^= 0x01;
  place("next.qelpkg", tampered);
  // The delete of the refused file is what fails. The refusal is logged as a warning, so the check
  // below looks at the errors alone.
  os::testing::fail_next(os::files::kFaultRemoveFile, 1, EBUSY, {"next.qelpkg"});
  EXPECT_FALSE(choose());
  EXPECT_THAT(lines_at("ERROR"),
              ElementsAre(fmt::format("ERROR qel_engine::updates: updates: cannot remove {}: Device or resource busy "
                                      "(os error 16)",
                                      (updates() / "next.qelpkg").string())));
}

TEST_F(ChoiceTest, AnIdThatIsNoFolderNameCleansNothing) {
  // The id of the configuration names the folder in `packages` as it is
  // written; ".." would name `updates` itself.
  const std::string config = R"({"id": "..", "version": "1.0.0", "github": "o/r", "packages": {"roots": [)" + quoted_root("root_a.key") + "]}}";
  shipped_.manifest.id = "..";
  // An id that is no folder name uses the folder `default`, so updates() does not point at the
  // folder of this test.
  const fs::path folder = appdata_.path() / "default" / "updates";
  fs::create_directories(folder / "packages");
  std::ofstream(folder / "next.qelpkg") << fixture("runs.qelpkg");
  EXPECT_FALSE(choose(config));
  EXPECT_THAT(logger_.lines, ElementsAre("WARN qel_engine::updates: updates: downloaded package refused: it is "
                                         "dev.qel.scenario, the app is .."));
  // Clean-up of packages/.. would have gone through the updates folder itself and removed its
  // entries. The empty packages folder is still there; the download is gone because it was refused
  // as another app's.
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"packages", "qel-updates.lock"}));
}

// --- Extraction --------------------------------------------------------------

class ExtractionTest : public ChoiceTest {
 protected:
  // Sets up by hand what the choice prepares before it opens a package, so that open_package can
  // be tested alone. The folder has to exist before it is opened, and both dereferences expect
  // success.
  void SetUp() override {
    ChoiceTest::SetUp();
    fs::create_directories(updates());
    dir_ = std::move(*os::files::open_dir(updates().string()));
    trust_ = *qel_package::trust::read_trust_store(shipped_record_.roots, updates().string());
  }
  // Writes the package file anew and opens it, as one start would. The extraction folder is not
  // touched in between, so a second call with the same fixture meets the folder of the first.
  std::expected<OpenedPackage, PackageFault> open(std::string_view fixture_name) {
    place("next.qelpkg", fixture(fixture_name));
    return open_package(dir_, "next.qelpkg", trust_, shipped_record_);
  }
  // The shipped side that a package is held against: the app's id, its build 1 and root A. It is
  // initialised with the fixture object, so SetUp can already use its roots.
  Shipped shipped_record_{std::string(kAppId), 1, {*qel_package::trust::parse_public_key(key_text("root_a.key"))}};
  os::files::Dir dir_;
  qel_package::trust::TrustState trust_;
};

// A complete folder is served again only while its `assets` hold exactly
// the package's files with their signed bytes; anything else, including a
// folder planted with its marker before the package ever opened, is logged
// and extracted again from the package.
TEST_F(ExtractionTest, AReusedFolderIsServedOnlyWhileItHoldsThePackagesFiles) {
  const fs::path folder = extracted("runs.qelpkg");
  const fs::path assets = folder / "assets";
  // The changes are made to a finished extraction and run later, inside the loop; the lambdas
  // refer to `folder` and `assets` above.
  const struct Case {
    const char* name;
    std::function<void()> change;
    std::string reason;  // empty: served as it is
  } cases[] = {
      {"untouched", [] {}, ""},
      {"a changed file", [&] { std::ofstream(assets / "greeting.txt") << "changed"; },
       "`greeting.txt` does not match its hash"},
      {"a file of the same length",
       [&] { std::ofstream(assets / "greeting.txt") << "HELLO from the package\n"; },
       "`greeting.txt` does not match its hash"},
      {"a huge file (sparse) of another size",
       [&] { fs::resize_file(assets / "greeting.txt", uint64_t{40} << 30); }, "`greeting.txt` does not match its hash"},
      {"a planted file", [&] { std::ofstream(assets / "img" / "extra.js") << "evil"; },
       "`img/extra.js` is not a file of the package"},
      {"a missing file", [&] { fs::remove(assets / "img" / "dot.bin"); }, "files of the package are missing"},
      {"a link in place of a file",
       [&] {
         // The link points at a real file, so following it would work. The entry is refused for
         // being a link, whatever its target holds.
         fs::remove(assets / "greeting.txt");
         fs::create_symlink(updates() / "next.qelpkg", assets / "greeting.txt");
       },
       "`greeting.txt` is not a file of the package"},
      {"a folder planted before the first start",
       [&] {
         // Built without any extraction behind it: wrong contents but the right names and a
         // marker. A marker alone must not be enough for the folder to be served.
         fs::remove_all(folder);
         fs::create_directories(assets / "img");
         std::ofstream(assets / "greeting.txt") << "planted";
         std::ofstream(assets / "img" / "dot.bin") << "planted";
         std::ofstream(folder / ".complete");
       },
       "`greeting.txt` does not match its hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    // A clean extraction for each row. The result is dropped at once, so nothing holds the folder
    // while it is changed.
    ASSERT_TRUE(open("runs.qelpkg"));
    logger_.lines.clear();
    c.change();
    // Told by its size, not hashed: the start is not held up.
    const auto began = std::chrono::steady_clock::now();
    auto opened = open("runs.qelpkg");
    // Aimed at the 40 GiB row: reading and hashing that much would take far longer than two
    // seconds, while comparing the size takes no time. The limit is generous for the small rows.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    ASSERT_TRUE(opened) << opened.error().text;
    if (c.reason.empty()) {
      EXPECT_THAT(logger_.lines, IsEmpty());
    } else {
      EXPECT_THAT(logger_.lines,
                  ElementsAre(fmt::format("WARN qel_engine::updates: updates: {} does not hold the package's files "
                                          "({}); it is extracted again",
                                          folder.string(), c.reason)));
    }
    EXPECT_EQ(read_all(assets / "greeting.txt"), "hello from the package\n");
    // The name must be a regular file again. Writing through the link instead would have changed
    // the package file that it points at.
    EXPECT_FALSE(fs::is_symlink(assets / "greeting.txt"));
    // The exact listings show that the new extraction removed what did not belong there, such as
    // extra.js, and did not just write the package's files over it.
    EXPECT_EQ(entries(assets), (std::vector<std::string>{"greeting.txt", "img"}));
    EXPECT_EQ(entries(assets / "img"), std::vector<std::string>{"dot.bin"});
    EXPECT_TRUE(fs::exists(folder / ".complete"));
  }
  // Without the marker every file is written again, silently.
  std::ofstream(assets / "greeting.txt") << "changed";
  // A folder without its marker is what an interrupted extraction leaves. That is an expected
  // state, so it is repaired without a warning, even though a file was changed too.
  fs::remove(folder / ".complete");
  logger_.lines.clear();
  ASSERT_TRUE(open("runs.qelpkg"));
  EXPECT_THAT(logger_.lines, IsEmpty());
  EXPECT_EQ(read_all(assets / "greeting.txt"), "hello from the package\n");
}

TEST_F(ExtractionTest, APackageWithoutFilesHasOnlyTheMarker) {
  auto opened = open("no_files.qelpkg");
  ASSERT_TRUE(opened);
  const fs::path folder = extracted("no_files.qelpkg");
  EXPECT_EQ(entries(folder), std::vector<std::string>{".complete"});
  // The path is given although the folder does not exist, as the listing above shows; users of
  // `assets` have to cope with that.
  EXPECT_EQ(opened->assets, folder / "assets");
  EXPECT_FALSE(opened->app.capabilities_override);
  EXPECT_THAT(logger_.lines, IsEmpty());
}

TEST_F(ExtractionTest, TheHeaderNotesAreLoggedAtEachOpen) {
  ASSERT_TRUE(open("with_notes.qelpkg"));
  ASSERT_TRUE(open("with_notes.qelpkg"));
  const std::string ignored = "WARN qel_engine: package dev.qel.scenario: ignored header field `comment`";
  const std::string not_granted =
      "WARN qel_engine: package dev.qel.scenario: not granted: capabilities.teleport (unknown to this QEL)";
  // The notes appear again at the second open, where the extracted files could be reused: they
  // belong to reading the header and not to extracting.
  EXPECT_THAT(logger_.lines, ElementsAre(ignored, not_granted, ignored, not_granted));
}

TEST_F(ExtractionTest, AFailedWriteLeavesNoMarkerAndRefusesThePackage) {
  const std::string target = fmt::format("packages/{}/{}/assets/img/dot.bin", kAppId, sha256_of("runs.qelpkg"));
  // The failure is set on one file of the package, so that other files may already be written when
  // it strikes.
  os::testing::fail_next(os::files::kFaultWrite, 1, ENOSPC, {target});
  auto opened = open("runs.qelpkg");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, fmt::format("{}: No space left on device (os error 28)", (updates() / target).string()));
  // What was written before the failure goes with it.
  EXPECT_FALSE(fs::exists(extracted("runs.qelpkg")));
}

TEST_F(ExtractionTest, AnUnreadableFileNamesItsPath) {
  // open() would first place next.qelpkg, so the function is called directly with a name that is
  // not in the folder.
  auto opened = open_package(dir_, "current.qelpkg", trust_, shipped_record_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, (updates() / "current.qelpkg").string() + ": No such file or directory (os error 2)");
}

// --- The trial's end ---------------------------------------------------------

class TrialTest : public ChoiceTest {
 protected:
  // A package on trial, as the choice made it.
  SharedTrial on_trial(std::string_view package = "runs.qelpkg") {
    place("next.qelpkg", fixture(package));
    auto chosen = choose();
    // An expectation, because gtest's fatal assertions cannot be used in a function that returns a
    // value. Callers therefore assert on the returned pointer before they use it.
    EXPECT_TRUE(chosen && chosen->app.trial);
    logger_.lines.clear();
    // Only the trial is handed on. The rest of the choice's answer is destroyed here, so the tests
    // below work with a trial whose app is no longer around.
    return chosen ? chosen->app.trial : nullptr;
  }
  std::string store() const { return read_all(updates() / "trust" / "qel-trust.json"); }
};

TEST_F(TrialTest, HealthyInstallsAndRecordsTheBuildOnce) {
  SharedTrial trial = on_trial();
  ASSERT_TRUE(trial);
  trial->healthy();
  EXPECT_THAT(logger_.lines, ElementsAre("INFO qel_engine::updates: updates: package dev.qel.scenario build 2 is "
                                         "healthy: installed"));
  EXPECT_EQ(read_all(updates() / "current.qelpkg"), fixture("runs.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_THAT(store(), ::testing::HasSubstr("\"dev.qel.scenario\": 2"));
  EXPECT_THAT(trial->describe(), ::testing::HasSubstr("done: true"));
  // Later calls of either kind do nothing.
  trial->failed("too late");
  trial->healthy();
  EXPECT_EQ(logger_.lines.size(), 1u);
  EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
  // The next start runs it installed.
  auto next_start = choose();
  ASSERT_TRUE(next_start);
  EXPECT_FALSE(next_start->app.trial);
}

TEST_F(TrialTest, FailedRemovesTheTrialOnce) {
  SharedTrial trial = on_trial();
  ASSERT_TRUE(trial);
  trial->failed("boom");
  // The reverse order of the test above: after a failure a healthy timer that fires late must not
  // install anything.
  trial->healthy();
  EXPECT_THAT(logger_.lines, ElementsAre("ERROR qel_engine::updates: updates: package dev.qel.scenario build 2 failed "
                                         "(boom): the next launch goes back"));
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));
  // The download became the trial's file and that is deleted, and nothing was installed before, so
  // the shipped app runs.
  EXPECT_FALSE(choose());
}

TEST_F(TrialTest, HealthyStopsWithoutMovingWhenTheStoreForbidsIt) {
  const std::string revoked_list = read_all(fs::path(QEL_SOURCE_DIR) /
                                            "src/qel_package/package/testdata/list_revoked_release_key.json");
  struct Case {
    const char* name;
    std::string store;
    std::string reason_start;
  };
  const Case cases[] = {
      {"damaged", "{\"builds\": 3}", "trust state: "},
      {"revoked", fmt::format(R"({{"revocations": {}, "builds": {{}}}})", revoked_list),
       fmt::format("revoked: release key {}", kReleaseKeyId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    SharedTrial trial = on_trial();
    ASSERT_TRUE(trial);
    // Placed after the trial began, since the choice would not have started a trial with this
    // store. healthy() has to read the store again and not rely on what the start saw.
    place_store(c.store);
    trial->healthy();
    ASSERT_EQ(logger_.lines.size(), 1u);
    EXPECT_THAT(logger_.lines[0], ::testing::StartsWith("ERROR qel_engine::updates: updates: cannot install the "
                                                        "healthy package: " + c.reason_start));
    // The tried file stays where it is: the package was not installed, but it was not found to be
    // failing either.
    EXPECT_TRUE(fs::exists(updates() / "trying.qelpkg"));
    EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));
    EXPECT_EQ(store(), c.store);
  }
}

// Each step of the install failing in turn: a failure before the move
// keeps the old package installed and records nothing; one after it keeps
// the new package installed, and whatever the store did not record yet the
// next start records. The next start always runs a package, the one that
// `current.qelpkg` holds, and never records a build above it.
TEST_F(TrialTest, EachFailedStepOfTheInstallLeavesAnInstalledPackageThatRuns) {
  constexpr std::string_view kCannot = "ERROR qel_engine::updates: updates: cannot install the healthy package: ";
  constexpr std::string_view kInstalledLine =
      "INFO qel_engine::updates: updates: package dev.qel.scenario build 3 is healthy: installed";
  struct Case {
    const char* name;
    os::testing::FaultPoint point;
    const char* subject;
    int code;
    std::vector<std::string> logged;
    uint64_t installed;  // the build current.qelpkg holds after the failure
  };
  // The rows follow the order of the install: link the tried file, move the link over
  // current.qelpkg, flush the folder, save the store. Up to the move build 2 stays installed; from
  // then on it is build 3. A failed flush is still reported as `cannot install`, although the new
  // file is already in place.
  const Case cases[] = {
      {"the link of the tried file", os::files::kFaultLink, "", ENOSPC,
       {std::string(kCannot) + "No space left on device (os error 28)"}, 2},
      {"the move over the installed file", os::files::kFaultRename, "", EIO,
       {std::string(kCannot) + "Input/output error (os error 5)"}, 2},
      {"the folder's flush after the move", os::files::kFaultSync, "", EIO,
       {std::string(kCannot) + "Input/output error (os error 5)"}, 3},
      {"the store's save", os::files::kFaultWrite, "trust/qel-trust.json", ENOSPC,
       {std::string(kInstalledLine),
        "ERROR qel_engine::updates: updates: package dev.qel.scenario build 3 is installed, but its build is not "
        "recorded yet: trust state: No space left on device (os error 28)"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    place("current.qelpkg", fixture("runs.qelpkg"));
    place_store(R"({"builds": {"dev.qel.scenario": 2}})");
    SharedTrial trial = on_trial("runs_3.qelpkg");
    ASSERT_TRUE(trial);
    // Armed after on_trial(), which itself renames and writes, so that the one failure hits the
    // install.
    os::testing::fail_next(c.point, 1, static_cast<uint32_t>(c.code), {c.subject});
    trial->healthy();
    os::testing::clear_faults();
    EXPECT_EQ(logger_.lines, c.logged);
    EXPECT_EQ(read_all(updates() / "current.qelpkg"), fixture(c.installed == 3 ? "runs_3.qelpkg" : "runs.qelpkg"));
    // The record still says 2 in each row: the build is recorded last, so the store can lag behind
    // the installed file but not run ahead of it.
    EXPECT_THAT(store(), ::testing::HasSubstr("\"dev.qel.scenario\": 2"));
    logger_.lines.clear();
    auto next_start = choose();
    ASSERT_TRUE(next_start);
    EXPECT_EQ(next_start->info.build, c.installed);
    EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
    // The start has brought the record up to the installed build: still 2 in the first two rows,
    // and 3 in the last two, where the failed install had left it at 2.
    EXPECT_THAT(store(), ::testing::HasSubstr(fmt::format("\"dev.qel.scenario\": {}", c.installed)));
    // Names with `.tmp-` are working files of a replacement. A failure between the link and the
    // move could leave one, and after the next start none may be there.
    for (const auto& entry : fs::directory_iterator(updates())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// Only the bytes that were verified and tried are installed: a file put in
// the trial's place, even a validly signed one, is not.
TEST_F(TrialTest, HealthyInstallsOnlyTheFileThatWasTried) {
  struct Case {
    const char* name;
    std::string swapped;
  };
  const Case cases[] = {
      {"another signed package", fixture("no_files.qelpkg")},
      {"a tampered copy", [] {
         std::string bytes = fixture("throws.qelpkg");
         // Six bytes before the 64-byte signature, so the signed part changes while the length
         // stays the same.
         bytes[bytes.size() - 70] ^= 0x01;
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata_.path() / kAppId);
    place("current.qelpkg", fixture("runs.qelpkg"));
    SharedTrial trial = on_trial("throws.qelpkg");
    ASSERT_TRUE(trial);
    // The file is exchanged while the trial runs, after the verified bytes were read and started.
    place("trying.qelpkg", c.swapped);
    trial->healthy();
    ASSERT_EQ(logger_.lines.size(), 1u);
    // The comparison is by the SHA-256 of the whole file, against the digest of the package that
    // went into trial. That stops the signed package as well as the tampered one, and for the same
    // reason.
    EXPECT_EQ(logger_.lines[0],
              fmt::format("ERROR qel_engine::updates: updates: cannot install the healthy package: trying.qelpkg is "
                          "not the package that was tried (its SHA-256 is {}, not {})",
                          qel_package::trust::hex_lower(qel_util::crypto::sha256(
                              std::span(reinterpret_cast<const uint8_t*>(c.swapped.data()), c.swapped.size()))),
                          sha256_of("throws.qelpkg")));
    EXPECT_EQ(read_all(updates() / "current.qelpkg"), fixture("runs.qelpkg"));
    // Nothing is recorded when nothing was installed. Otherwise the store could refuse the older
    // package that is still in use.
    EXPECT_FALSE(fs::exists(updates() / "trust" / "qel-trust.json"));
  }
}

TEST_F(TrialTest, AnEqualRecordedBuildInstallsWithoutWritingTheStore) {
  SharedTrial trial = on_trial();
  ASSERT_TRUE(trial);
  const std::string recorded = R"({"builds": {"dev.qel.scenario": 2}})";
  place_store(recorded);
  trial->healthy();
  EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
  // Compared as text: a rewritten store could come out with other spacing even with the same
  // content, so equality shows that the file was left alone.
  EXPECT_EQ(store(), recorded);
}

// The timer's thread and a fatal error can end a trial at the same moment. Which one wins is open,
// so the test checks that the log and the disk tell the same story.
TEST_F(TrialTest, OnlyOneOfTwoRacingEndsActs) {
  // One round would often see the same winner; repeating it gives both orders a chance.
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(appdata_.path() / kAppId);
    SharedTrial trial = on_trial();
    ASSERT_TRUE(trial);
    std::thread timer([&] { trial->healthy(); });
    trial->failed("raced");
    // The log and the folder are read after both ends have returned, so no thread is still writing
    // to them.
    timer.join();
    EXPECT_EQ(logger_.lines.size(), 1u);
    const bool installed = fs::exists(updates() / "current.qelpkg");
    // An INFO line means that healthy() won and current.qelpkg is there; an ERROR line means that
    // failed() won and it is not.
    EXPECT_EQ(installed, logger_.lines[0].starts_with("INFO"));
    EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  }
}

TEST_F(TrialTest, TheTimerThreadEndsTheTrialHealthy) {
  SharedTrial trial = on_trial();
  ASSERT_TRUE(trial);
  std::promise<void> slept;
  // Replaces the wait before the trial counts as healthy, so that the test does not have to sit
  // through it. The promise tells when the timer's thread has reached that point.
  set_trial_sleeper([&] { slept.set_value(); });
  start_trial_timer(trial);
  // Has to come before the sleeper is reset: the lambda refers to `slept`, a local of this test,
  // and the thread may not have called it until now.
  slept.get_future().wait();
  set_trial_sleeper(nullptr);
  // The install happens on the timer's thread after the sleeper returns, and the test does not
  // join that thread. So it looks every 10 ms, at most 500 times, about five seconds in all.
  for (int i = 0; i < 500 && !fs::exists(updates() / "current.qelpkg"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
}

// --- The roots check ---------------------------------------------------------

TEST_F(ChoiceTest, TheRootsCheckAnswersInItsOrder) {
  fs::create_directories(updates());
  // The download lies outside the updates folder: the check is given a path and the folder of the
  // trust store separately.
  const fs::path package = appdata_.path() / "download.qelpkg";
  std::ofstream(package, std::ios::binary) << fixture("runs.qelpkg");
  const fs::path missing = appdata_.path() / "missing.qelpkg";
  const std::string root_a = key_text("root_a.key");
  const std::string root_b = key_text("root_b.key");
  struct Case {
    const char* name;
    fs::path package;
    std::vector<std::string> roots;
    std::optional<std::string> store;
    std::string app_id;
    uint64_t running;
    // The version and build of a package that may be installed, or the reason against it. An empty
    // reason stands for a trust store error, of which just the beginning is compared.
    std::expected<std::pair<std::string, uint64_t>, std::string> answer;
  };
  using Answer = std::expected<std::pair<std::string, uint64_t>, std::string>;
  // Several rows hold more than one fault, to pin down which is reported. No roots comes before
  // the missing file, and so does the damaged store. With 9 recorded and 5 running, build 2 fails
  // both limits, and the recorded one is named. In the row with `@@`, symbol 64 is the code of
  // `@`, and one bad root fails the check although the first root is good.
  const Case cases[] = {
      {"no roots, no file", missing, {}, std::nullopt, std::string(kAppId), 1, Answer(std::unexpect, kNoRoots)},
      {"a bad second root", package, {root_a, "@@"}, std::nullopt, std::string(kAppId), 1,
       Answer(std::unexpect, "package root: key: a public key is not base64: Invalid symbol 64, offset 0.")},
      {"a damaged store before the file", missing, {root_a}, "[", std::string(kAppId), 1, Answer(std::unexpect, "")},
      {"no file", missing, {root_a}, std::nullopt, std::string(kAppId), 1,
       Answer(std::unexpect, missing.string() + ": No such file or directory (os error 2)")},
      {"untrusted", package, {root_b}, std::nullopt, std::string(kAppId), 1,
       Answer(std::unexpect, fmt::format("signed by key `{}`, which is not trusted", kRootAKeyId))},
      {"older than recorded", package, {root_a}, R"({"builds": {"dev.qel.scenario": 9}})", std::string(kAppId), 5,
       Answer(std::unexpect, "app `dev.qel.scenario` build 2 is older than build 9, which was accepted before")},
      {"another app", package, {root_a}, std::nullopt, "dev.qel.other", 1,
       Answer(std::unexpect, "it is dev.qel.scenario, the app is dev.qel.other")},
      {"equal build", package, {root_a}, std::nullopt, std::string(kAppId), 2,
       Answer(std::unexpect, "its build 2 is not newer than the app's 2")},
      {"one build higher", package, {root_a}, std::nullopt, std::string(kAppId), 1, Answer(std::pair{"1.1.0", 2})},
  };
  // The check needs neither of the two objects that the host is built with, so both are null here.
  UpdaterHost host(nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store of the previous row must not count in this one; the package file is kept, as no
    // row changes it.
    fs::remove_all(updates() / "trust");
    if (c.store) place_store(*c.store);
    auto answer = host.check_package(c.package, updates(), c.app_id, c.roots, c.running);
    if (c.answer) {
      EXPECT_EQ(answer, c.answer);
    } else if (c.answer.error().empty()) {
      ASSERT_FALSE(answer);
      EXPECT_THAT(answer.error(), ::testing::StartsWith("trust state: "));
    } else {
      EXPECT_EQ(answer, c.answer);
    }
  }
  // The check hands its reasons to the caller and logs nothing, unlike the choice at start-up.
  EXPECT_THAT(logger_.lines, IsEmpty());
}

TEST_F(ChoiceTest, TheUpdaterHostTellsTheRunningPackage) {
  // A host built without package details stands for the shipped app, and reports that no package
  // is running.
  EXPECT_FALSE(UpdaterHost(nullptr, nullptr).running_package());
  UpdaterHost host(nullptr, nullptr, std::make_shared<const PackageInfo>(PackageInfo{"a", "A", "2.0.0", "ff", 4}));
  auto running = host.running_package();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->version, "2.0.0");
  EXPECT_EQ(running->build, 4u);
}

}  // namespace
}  // namespace qel_engine::updates
