/*
 * Exercises the staging life cycle against a real temp tree: prepare, write the staged file,
 * publish or remove. Most tests call `run_file_command` directly on the test's own thread and feed
 * the paths from the prepared answer into the next command, just as the coordinator would. Two
 * tests go through `DownloadFiles` instead and read the queue and the wake count only after the
 * object has ended, which makes the results deterministic. One calls `hand_over` alone. Besides
 * the answers, the tests look at what is left on disk, since leftovers and writes in the wrong
 * place would not show in an answer.
 */
#include "qel_core/net/download_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/access/grants_test_support.h"
#include "qel_core/net/staging_test_support.h"

namespace qel_core::net {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so comparing with a non-empty text also proves that
// the file exists.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh temp tree for one test.
class DownloadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id keeps test binaries running at the same time apart, the counter the tests
    // within one process. A tree left by an earlier process with the same id is cleared before
    // use.
    root_ = fs::temp_directory_path() / fmt::format("qel-download-files-{}-{}", ::getpid(), ++counter);
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // No grant is set here, so the destination is taken as a plain absolute path; tests of granted
  // destinations fill in `granted` themselves.
  static FileCommand prepare_command(std::string destination, std::string id = "d1", bool overwrite = false,
                                     bool create = false) {
    FileCommand command;
    command.step = kPrepareStaging;
    command.node = 4;
    command.id = std::move(id);
    command.destination = std::move(destination);
    command.overwrite = overwrite;
    command.create_directories = create;
    return command;
  }
  // A prepared area whose staged file holds `text`.
  StagingInfo staged(const fs::path& destination, std::string_view text, std::string id = "d1") {
    // Prepares with overwrite set, so that a test may already have a file at the destination.
    // Whether publishing may replace that file is then decided by the publish command's own flag.
    const FileSignal answer = *run_file_command(prepare_command(destination.string(), std::move(id), true));
    EXPECT_TRUE(answer.ok) << answer.message;
    std::ofstream(answer.file) << text;
    return StagingInfo{answer.path, answer.file, answer.remove_parent};
  }
  // Leaving `declared` empty publishes a staged file of whatever length; a value makes the publish
  // compare it with the file's size.
  static FileCommand publish_command(const StagingInfo& staging, const fs::path& destination, bool overwrite,
                                     std::optional<std::uint64_t> declared = {}) {
    FileCommand command;
    command.step = kPublishStaged;
    command.node = 4;
    command.id = "d1";
    command.destination = destination.string();
    command.overwrite = overwrite;
    command.staging = staging;
    command.declared = declared;
    return command;
  }

  fs::path root_;
};

TEST(StagingDirName, KeepsSixtyFourSafeCharactersOfTheId) {
  EXPECT_EQ(staging_dir_name("a/b c"), ".qel-download-a_b_c");
  EXPECT_EQ(staging_dir_name(std::string(100, 'x')), ".qel-download-" + std::string(64, 'x'));
  EXPECT_EQ(staging_dir_name(""), ".qel-download-");
  // Dots are replaced as well, so an id of ".." cannot turn into a step to the parent directory.
  EXPECT_EQ(staging_dir_name(".."), ".qel-download-__");
}

// Each refused case fails in one way, so its message shows which check answered. The same existing
// file is refused without overwrite and accepted with it.
TEST_F(DownloadFilesTest, PrepareChecksTheDestinationInOrder) {
  fs::create_directories(root_ / "dir" / "sub");
  std::ofstream(root_ / "dir" / "taken.txt") << "old";
  struct Case {
    std::string destination;
    bool overwrite;
    bool create;
    std::string message;  // "" when it is prepared
  };
  const std::string dir = (root_ / "dir").string();
  const std::vector<Case> cases = {
      {"relative/a.txt", false, false, "`relative/a.txt` is not an absolute path"},
      {"/", false, false, "`/` does not name a file"},
      {dir + "/", false, false, "`" + dir + "/` does not name a file"},
      {(root_ / "missing" / "a.txt").string(), false, false,
       "`" + (root_ / "missing").string() + "` is not a directory to write into"},
      {(root_ / "dir" / "taken.txt" / "a.txt").string(), false, false,
       "`" + dir + "/taken.txt` is not a directory to write into"},
      {dir + "/sub", false, false, "`" + dir + "/sub` is a directory"},
      {dir + "/taken.txt", false, false, "`" + dir + "/taken.txt` exists; pass overwrite to replace it"},
      {dir + "/taken.txt", true, false, ""},
      {(root_ / "made" / "deep" / "a.txt").string(), false, true, ""},
  };
  // A fresh id per case, counted from 1, keeps one case's staging area from blocking another in
  // the same folder. The two cases that succeed are the eighth and ninth, so their areas end in
  // "id8" and "id9".
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const std::optional<FileSignal> answer =
        run_file_command(prepare_command(c.destination, fmt::format("id{}", ++n), c.overwrite, c.create));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->step, FileSignal::kPrepared);
    EXPECT_EQ(answer->ok, c.message.empty());
    EXPECT_EQ(answer->message, c.message);
    if (!c.message.empty()) continue;
    const fs::path destination(c.destination);
    EXPECT_EQ(answer->path, (destination.parent_path() / fmt::format(".qel-download-id{}", n)).string());
    EXPECT_EQ(answer->file, (fs::path(answer->path) / destination.filename()).string());
    EXPECT_TRUE(fs::is_directory(answer->path));
    // The only case with `create` has a missing parent folder, so there the flag says that the
    // folder was made for this download and may go with its area.
    EXPECT_EQ(answer->remove_parent, c.create);
  }
  EXPECT_EQ(read(root_ / "dir" / "taken.txt"), "old") << "preparing never touches the destination";
}

// A destination the script names goes with its grant (fs.write of
// "${dataDir}"): prepared and published beneath the granted root, so that
// a "..", a planted link or a pipe in its way is refused and nothing is
// made or written outside. Each case is judged by the grant check first,
// as the coordinator does.
TEST_F(DownloadFilesTest, ADestinationTheScriptNamesStaysBeneathItsGrantedRoot) {
  // Resolving links in the temp path first gives the expected messages and the prefix check below
  // the real path to compare with.
  const fs::path data = fs::canonical(root_) / "data";
  const fs::path outside = fs::canonical(root_) / "outside";
  fs::create_directories(data / "in");
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "secret";
  fs::create_directory_symlink(outside, data / "to-folder");
  // A relative target is resolved from the folder holding the link, so this one leaves `data` by
  // way of "..", unlike the absolute folder link above.
  fs::create_symlink("../outside/secret", data / "to-file");
  // Opening a pipe that nobody reads would normally block, so a prepare that opened the
  // destination for writing could hang here instead of answering.
  ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0600), 0);
  const access::GrantScope grants{access::testing::read_capabilities_text(R"({"fs": {"write": ["${dataDir}"]}})"),
                                  std::nullopt};
  const std::string data_text = data.string();
  const access::FsCheckHost host{.grants = &grants, .data_dir = data_text};
  struct Case {
    std::string destination;
    bool overwrite;
    bool create;
    std::string refusal;  // "" when it is published
  };
  const std::string outside_zip = (outside / "a.zip").string();
  const Case cases[] = {
      {"${dataDir}/in/a.zip", false, false, ""},
      {"${dataDir}/made/a.zip", false, true, ""},
      {"${dataDir}/../outside/a.zip", true, true,
       "cannot write `../outside/a.zip`: a path led outside of the filesystem"},
      {"${dataDir}/in/../../outside/a.zip", true, true,
       "cannot write `in/../../outside/a.zip`: a path led outside of the filesystem"},
      {outside_zip, true, true, "filesystem write of `" + outside_zip + "` is not granted by capabilities.fs.write"},
      {"${dataDir}/to-folder/a.zip", true, true,
       "cannot write `to-folder/a.zip`: a path led outside of the filesystem"},
      {"${dataDir}/to-file", true, false, "cannot write `to-file`: a path led outside of the filesystem"},
      {"${dataDir}/pipe", true, false, "`" + (data / "pipe").string() + "` is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    std::expected<access::CheckedPath, system::ServiceError> checked =
        access::check_fs_path(host, c.destination, access::FsMode::Write);
    // A case may be refused here or by the prepare below, and both compare with the same
    // `refusal`. A case meant to be published fails here too if it is refused, as its expected
    // text is empty.
    if (!checked) {
      EXPECT_EQ(checked.error().message, c.refusal);
      continue;
    }
    FileCommand command = prepare_command(c.destination, "d1", c.overwrite, c.create);
    command.granted = *checked;
    const FileSignal prepared = *run_file_command(command);
    EXPECT_EQ(prepared.message, c.refusal);
    if (!prepared.ok) continue;
    std::ofstream(prepared.file) << "downloaded";
    // The prepare command is reused, so the publish carries the same destination and the same
    // grant; only the step and the staging area change.
    command.step = kPublishStaged;
    command.staging = {prepared.path, prepared.file, prepared.remove_parent};
    const FileSignal published = *run_file_command(command);
    EXPECT_TRUE(published.ok) << published.message;
    // The answer's `destination` is read because the case's own text still holds "${dataDir}",
    // which is no path on disk.
    EXPECT_EQ(read(prepared.destination), "downloaded");
    EXPECT_TRUE(prepared.destination.starts_with(data_text + "/")) << prepared.destination;
  }
  EXPECT_EQ(read(outside / "secret"), "secret");
  // The iterator skips "." and "..", so a count of 1 is the file "secret" alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing made outside";
  EXPECT_FALSE(fs::exists(root_ / "outside.zip"));
  EXPECT_EQ(fs::status(data / "pipe").type(), fs::file_type::fifo);
}

// The staging area of a granted destination is removed beneath the
// granted root: once the folder that held it is swapped for a link out of
// the root, what lies outside under the area's name stays.
TEST_F(DownloadFilesTest, AGrantedStagingAreaIsRemovedOnlyBeneathItsRoot) {
  const testing::GrantedArea area(root_);
  const fs::path& data = area.data;
  const fs::path& outside = area.outside;
  const std::optional<access::CheckedPath>& checked = area.checked;
  ASSERT_TRUE(checked.has_value());
  FileCommand command = prepare_command(std::string(testing::kGrantedDestination), "d1", false, true);
  command.granted = *checked;
  const FileSignal prepared = *run_file_command(command);
  ASSERT_TRUE(prepared.ok) << prepared.message;
  EXPECT_TRUE(staging_of(prepared).granted == *checked) << "the area keeps its grant";

  // With the real folder gone and a link in its place, the unchanged area path now leads to a
  // directory of the same name under `outside`. A removal that simply followed the path would
  // delete the "keep" file there.
  fs::remove_all(data / "made");
  fs::create_directory_symlink(outside, data / "made");
  EXPECT_EQ(remove_staging(staging_of(prepared)),
            fmt::format("`{}` could not be removed (it is not this download's directory any more)", prepared.path));
  EXPECT_EQ(read(outside / ".qel-download-d1" / "keep"), "keep");
  EXPECT_TRUE(fs::is_symlink(data / "made"));

  // In place, the area and the folder made for it go.
  fs::remove(data / "made");
  // `fs::remove` took away only the link, so the same command can make the folder and the area
  // afresh.
  const FileSignal again = *run_file_command(command);
  ASSERT_TRUE(again.ok) << again.message;
  std::ofstream(again.file) << "partial";
  // The area still holds a partial file: its contents go first, then the emptied folder "made",
  // because this prepare created it.
  EXPECT_EQ(remove_staging(staging_of(again)), std::nullopt);
  EXPECT_FALSE(fs::exists(data / "made"));
}

TEST_F(DownloadFilesTest, ASecondPrepareOfTheSameDownloadFindsItsArea) {
  const std::string destination = (root_ / "a.zip").string();
  ASSERT_TRUE(run_file_command(prepare_command(destination))->ok);
  // Same id and same parent folder give the same directory name, and the first area is still
  // there. Sharing it would let two downloads write one staged file.
  const FileSignal again = *run_file_command(prepare_command(destination));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.message,
            fmt::format("a staging area for this download already exists: `{}`", (root_ / ".qel-download-d1").string()));
}

TEST_F(DownloadFilesTest, PublishingNeverReplacesAFileWithoutOverwrite) {
  const fs::path destination = root_ / "report.txt";
  std::ofstream(destination) << "mine";
  const StagingInfo area = staged(destination, "downloaded");
  // The destination exists although prepare passed, the same state as when a file appears while
  // the download is running. The publish itself must therefore refuse to replace it.
  const FileSignal refused = *run_file_command(publish_command(area, destination, false));
  EXPECT_FALSE(refused.ok);
  // Only the start is compared, as the rest is the system's error text.
  EXPECT_TRUE(refused.message.starts_with(
      fmt::format("`{}` cannot be published as `{}`: ", area.file, destination.string())))
      << refused.message;
  EXPECT_EQ(read(destination), "mine");
  EXPECT_EQ(read(area.file), "downloaded");
  EXPECT_FALSE(fs::exists(root_ / "report (1).txt"));

  // The refusal left the area whole, so the same staged file can be published again with
  // overwrite.
  const FileSignal replaced = *run_file_command(publish_command(area, destination, true));
  EXPECT_TRUE(replaced.ok) << replaced.message;
  EXPECT_EQ(replaced.bytes, 10u);
  EXPECT_EQ(read(destination), "downloaded");
  EXPECT_FALSE(fs::exists(area.path)) << "the staging area went";
  EXPECT_FALSE(fs::exists(root_ / "report (1).txt"));
}

TEST_F(DownloadFilesTest, PublishingOntoAFreeNameLinksAndLeavesNoStagingBehind) {
  const fs::path destination = root_ / "new" / "a.bin";
  const FileSignal prepared =
      *run_file_command(prepare_command(destination.string(), "d1", false, /*create=*/true));
  ASSERT_TRUE(prepared.ok);
  std::ofstream(prepared.file) << "12345";
  const FileSignal published = *run_file_command(
      publish_command({prepared.path, prepared.file, prepared.remove_parent}, destination, false, 5));
  EXPECT_TRUE(published.ok) << published.message;
  // `declared` comes back only on a size mismatch; here 5 declared bytes match "12345", so it
  // stays empty.
  EXPECT_EQ(published.declared, std::nullopt);
  EXPECT_EQ(read(destination), "12345");
  // Publishing by link gives the file two names for a moment; a count of 1 shows that the staged
  // name was removed afterwards.
  EXPECT_EQ(fs::hard_link_count(destination), 1u);
  EXPECT_FALSE(fs::exists(prepared.path));
  EXPECT_TRUE(fs::exists(destination.parent_path())) << "the folder holds the file";
}

TEST_F(DownloadFilesTest, PublishRefusesWhatIsNotTheDeclaredRegularFile) {
  const fs::path destination = root_ / "a.bin";
  const StagingInfo area = staged(destination, "twelve bytes");
  const FileSignal mismatch = *run_file_command(publish_command(area, destination, false, 10));
  // A size mismatch is answered with `ok` true although nothing was published. The caller has to
  // look at `declared`: here 12 bytes were found and 10 declared.
  EXPECT_TRUE(mismatch.ok);
  EXPECT_EQ(mismatch.bytes, 12u);
  EXPECT_EQ(mismatch.declared, 10u);
  EXPECT_EQ(read(area.file), "twelve bytes") << "the staged file stays for the clean-up";
  EXPECT_FALSE(fs::exists(destination));

  // A staged file swapped for a link is no file to publish.
  const fs::path elsewhere = root_ / "secret";
  std::ofstream(elsewhere) << "secret";
  fs::remove(area.file);
  // The link's target is itself a regular file, so the check has to look at the link and not at
  // what it points to.
  fs::create_symlink(elsewhere, area.file);
  const FileSignal linked = *run_file_command(publish_command(area, destination, true));
  EXPECT_FALSE(linked.ok);
  EXPECT_EQ(linked.message, fmt::format("`{}` is not a regular file", area.file));

  fs::remove(area.file);
  const FileSignal gone = *run_file_command(publish_command(area, destination, true));
  EXPECT_TRUE(gone.message.starts_with(fmt::format("the staged file `{}` is gone: ", area.file))) << gone.message;
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(read(elsewhere), "secret");
}

TEST_F(DownloadFilesTest, RemovingAStagingAreaSwappedForALinkRemovesTheLinkOnly) {
  const fs::path destination = root_ / "a.bin";
  const StagingInfo area = staged(destination, "x");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep") << "keep";
  fs::remove_all(area.path);
  // This area has no grant and the link stands at the area's own path, so the removal succeeds by
  // deleting the link. In the granted test a folder above the area was swapped, and there the
  // removal is refused.
  fs::create_directory_symlink(elsewhere, area.path);
  FileCommand remove;
  remove.step = kRemoveStaging;
  remove.node = 4;
  remove.id = "d1";
  remove.staging = area;
  const FileSignal removed = *run_file_command(remove);
  EXPECT_EQ(removed.step, FileSignal::kStagingRemoved);
  EXPECT_TRUE(removed.ok) << removed.message;
  // `symlink_status` looks at the link itself, so even a dangling link left behind would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(area.path)));
  EXPECT_EQ(read(elsewhere / "keep"), "keep");
  // Again, with nothing left: no failure.
  EXPECT_TRUE(run_file_command(remove)->ok);
}

TEST_F(DownloadFilesTest, AfterTheCoordinatorWentNothingIsLeftOrPublished) {
  const CoordinatorAlive gone = [] { return false; };
  const fs::path destination = root_ / "made" / "a.bin";
  // An empty optional means no answer at all, which differs from an answer with `ok` false.
  EXPECT_FALSE(run_file_command(prepare_command(destination.string(), "d1", false, true), gone));
  EXPECT_FALSE(fs::exists(root_ / "made" / ".qel-download-d1"));
  EXPECT_FALSE(fs::exists(root_ / "made")) << "the folder made for it went too";

  const fs::path kept = root_ / "b.bin";
  // The helper passes no `alive` callable, so this area is prepared as usual and only the publish
  // finds the coordinator gone.
  const StagingInfo area = staged(kept, "x");
  EXPECT_FALSE(run_file_command(publish_command(area, kept, true), gone));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(area.path));
}

// The thread queues each answer in command order and calls the notify hook
// once after each; the queue is taken whole.
TEST_F(DownloadFilesTest, TheThreadQueuesEachAnswerInOrderAndWakesOncePerAnswer) {
  auto signals = std::make_shared<FileSignalQueue>();
  auto notify = std::make_shared<DownloadNotifyHook>();
  // Atomic because the hook runs on the file thread while the count belongs to the test's thread.
  std::atomic<int> wakes{0};
  notify->set(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  {
    DownloadFiles files(signals, notify);
    ASSERT_TRUE(files.send(prepare_command((root_ / "a").string(), "a")));
    ASSERT_TRUE(files.send(prepare_command("relative", "b")));
    FileCommand remove;
    remove.step = kRemoveStaging;
    remove.id = "a";
    // The path is worked out by hand from the id "a" and the destination's folder, since the
    // prepare's answer is still on its way. `remove_parent` is false, as the root was not made for
    // this download.
    remove.staging = {(root_ / ".qel-download-a").string(), {}, false};
    ASSERT_TRUE(files.send(remove));
  }  // the object waits for its thread
  std::vector<std::string> answers;
  for (const FileSignal& answer : signals->take_all()) {
    answers.push_back(fmt::format("{} {} {}", answer.step, answer.id, answer.ok));
  }
  // Step 0 is a prepare and step 2 a removal. The refused relative path is answered and counted as
  // a wake like the others.
  EXPECT_EQ(answers, (std::vector<std::string>{"0 a true", "0 b false", "2 a true"}));
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_TRUE(signals->empty());
  EXPECT_TRUE(signals->take_all().empty());
  EXPECT_FALSE(fs::exists(root_ / ".qel-download-a"));
}

// After the coordinator's shutdown closed the queue, a Prepare leaves no
// staging area behind and nothing is queued or woken; a publish only
// removes its area.
TEST_F(DownloadFilesTest, AfterTheQueueClosedThePreparedAreaGoesAndNothingIsAnswered) {
  auto signals = std::make_shared<FileSignalQueue>();
  auto notify = std::make_shared<DownloadNotifyHook>();
  std::atomic<int> wakes{0};
  notify->set(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  (void)signals->close_and_drain();
  const fs::path kept = root_ / "kept.zip";
  // Runs on the test's own thread without touching `signals`, so the closed queue does not hinder
  // it.
  const StagingInfo area = staged(kept, "x");
  {
    DownloadFiles files(signals, notify);
    // `send` still returns true: it reports that the thread took the command, not that an answer
    // will follow.
    ASSERT_TRUE(files.send(prepare_command((root_ / "late" / "a.zip").string(), "late", false, true)));
    ASSERT_TRUE(files.send(publish_command(area, kept, true)));
  }
  EXPECT_FALSE(fs::exists(root_ / "late")) << "the staging area and the directory made for it";
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(area.path));
  EXPECT_TRUE(signals->take_all().empty());
  EXPECT_EQ(wakes.load(), 0);
}

// A prepared answer the closed queue refuses (the shutdown came between
// the check and the hand-over) has its area removed.
TEST_F(DownloadFilesTest, AHandOverTheClosedQueueRefusesRemovesItsArea) {
  FileSignalQueue signals;
  DownloadNotifyHook notify;
  const StagingInfo area = staged(root_ / "b.zip", "b");
  (void)signals.close_and_drain();
  // The id differs from the "d1" the area was made with; the clean-up goes by the path in the
  // answer.
  FileSignal prepared{FileSignal::kPrepared, 4, "b"};
  prepared.path = area.path;
  prepared.file = area.file;
  hand_over(signals, notify, prepared);
  EXPECT_FALSE(fs::exists(area.path));
}

}  // namespace
}  // namespace qel_core::net
