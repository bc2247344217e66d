/*
 * Tests the file operations: how blocking jobs are run, stat records and their errors, opening
 * beneath a root, making directories, file times, the ledger's counts and reads checked against
 * signed digests. Most tests work on a small tree that `FileTree` builds anew for each of them,
 * and name their targets as pairs of a root and a relative path wrapped in a `CheckedPath`.
 * Answers that come through a future are either awaited with `wait_for` or polled by hand with a
 * `CountingWaker`, the latter where a `BlockingRunnerScope` holds the job back so that the state
 * before the answer can be checked.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/testing/fault.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/fs/listing.h"
#include "qel_core/fs/path_ops.h"
#include "qel_core/fs/stat.h"
#include "qel_core/fs/whole_files.h"
#include "qel_util/crypto.h"

namespace qel_core::fs {
namespace {

namespace sfs = std::filesystem;
using access::CheckedPath;
using access::FsMode;
using access::PathCandidate;

// A waker that counts its wakes, and a helper that polls until an answer.
struct CountingWaker {
  // Shared with the wakers handed out, so one that outlives this object still has a counter to
  // raise; atomic because the wake may come from the thread that ran the job.
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  executor::Waker waker() const {
    auto count = wakes;
    return executor::Waker{std::make_shared<const std::function<void()>>([count] { ++*count; })};
  }
};

// Polls up to 5000 times with at least 1 ms between polls, so it gives up after five seconds or
// more. There is no answer to return then, so it aborts the whole test program instead of failing
// one test.
template <class Future>
auto wait_for(Future& future) {
  CountingWaker counting;
  for (int i = 0; i < 5000; ++i) {
    if (auto answer = future.poll(counting.waker())) return std::move(*answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "no answer";
  std::abort();
}

std::string thread_name() {
  // Zeroed, so that a failed call reads as an empty name and not as garbage.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(RunBlocking, WithoutARunnerAQelFilesThreadAnswers) {
  // A runner left installed on this thread would take the job and make the thread's name below
  // meaningless.
  ASSERT_FALSE(has_blocking_runner());
  auto future = run_blocking<std::string>([] { return thread_name(); });
  auto answer = wait_for(future);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "qel-files");
}

TEST(RunBlocking, TheThreadsRunnerTakesTheJob) {
  std::vector<std::function<void()>> queued;
  // This runner only stores the job, so the test decides when it runs and can look at the future
  // before and after.
  BlockingRunnerScope scope([&](std::function<void()> job) { queued.push_back(std::move(job)); });
  auto future = run_blocking<int>([] { return 7; });
  CountingWaker counting;
  EXPECT_FALSE(future.poll(counting.waker())) << "nothing ran yet";
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  EXPECT_EQ(*counting.wakes, 1) << "the answer wakes the waiting task";
  auto answer = future.poll(counting.waker());
  // The answer has two layers: the outer one tells whether anything has arrived, the inner one
  // whether it is the job's value or an error.
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, 7);
}

// Two ways for a job to end without a value: it is destroyed before it ran, or it throws. Either
// must resolve the wait with an error, or the waiting task would hang forever.
TEST(RunBlocking, AJobThatEndsWithoutAnsweringClosesTheChannel) {
  {
    std::vector<std::function<void()>> queued;
    BlockingRunnerScope scope([&](std::function<void()> job) { queued.push_back(std::move(job)); });
    auto dropped = run_blocking<int>([] { return 1; });
    CountingWaker counting;
    EXPECT_FALSE(dropped.poll(counting.waker()));
    queued.clear();  // the runner drops the job unrun
    auto answer = dropped.poll(counting.waker());
    ASSERT_TRUE(answer && !answer->has_value());
    EXPECT_EQ(answer->error().message, "channel closed");
  }
  // The scope above has ended, so its queueing runner is out of play here. The exception has to be
  // caught on the way, since one that leaves a thread's function ends the process.
  auto throwing = run_blocking<int>([]() -> int { throw std::runtime_error("boom"); });
  auto answer = wait_for(throwing);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "channel closed");
}

TEST(RunBlocking, DroppingTheWaitLetsTheJobFinishOnItsThread) {
  std::mutex lock;
  std::condition_variable changed;
  bool release = false, finished = false;
  {
    // The job blocks until `release` is set, which happens only after the inner block has
    // destroyed the future. It therefore cannot finish while somebody still waits for its answer.
    // It captures the locals of the test by reference, which is why the test waits for `finished`
    // before it returns.
    auto future = run_blocking<int>([&] {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] { return release; });
      finished = true;
      changed.notify_all();
      return 1;
    });
    CountingWaker counting;
    EXPECT_FALSE(future.poll(counting.waker()));
  }
  std::unique_lock<std::mutex> held(lock);
  release = true;
  changed.notify_all();
  // The wait gives up the lock while it sleeps; without that the job could not take it to see
  // `release` and set `finished`.
  EXPECT_TRUE(changed.wait_for(held, std::chrono::seconds(5), [&] { return finished; }));
}

// A temporary tree: a root `root` holding `dir/`, `file.txt` (5 bytes), a
// read-only `ro.txt`, links `in` (to file.txt) and `out` (to outside/),
// and a folder `outside` beside the root.
struct FileTree : ::testing::Test {
  // `base` holds the whole tree and is what gets deleted; `root` is the part that the operations
  // are confined to, so `outside` is a real place they must not reach.
  sfs::path base, root;
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The temporary directory may itself be reached through a link, so it is resolved first and
    // the paths built here hold no links of their own. The test's name and the process id keep
    // trees of tests that run at the same time apart.
    base = sfs::canonical(sfs::temp_directory_path()) /
           ("fs-tree-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, as `TearDown` does not
    // run after an abort.
    sfs::remove_all(base);
    root = base / "root";
    sfs::create_directories(root / "dir");
    sfs::create_directories(base / "outside");
    write(root / "file.txt", "hello");
    write(root / "ro.txt", "r");
    write(base / "outside" / "secret.txt", "s");
    sfs::permissions(root / "ro.txt", sfs::perms::owner_read | sfs::perms::group_read | sfs::perms::others_read);
    // A relative link target counts from the folder that holds the link: `file.txt` stays in the
    // root, while `../outside/secret.txt` climbs to `base` and so leaves it.
    sfs::create_symlink("file.txt", root / "in");
    sfs::create_symlink("../outside/secret.txt", root / "out");
  }
  void TearDown() override { sfs::remove_all(base); }
  static void write(const sfs::path& path, const char* text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  }
  // `script` is the path as the script wrote it. It differs from the candidates, so a test can
  // tell which of the two an error repeats.
  CheckedPath target(std::vector<PathCandidate> candidates, FsMode mode = FsMode::Read,
                     std::string script = "${dataDir}/x") const {
    return CheckedPath::for_testing(std::move(candidates), mode, std::move(script));
  }
};

TEST_F(FileTree, StatRecordsFollowTheModeFormula) {
  struct Case {
    const char* relative;
    bool lstat;
    uint32_t mode;
    bool is_file, is_directory, is_link;
  };
  // The modes are a type plus 0666, or 0444 for a read-only file, and not the permission bits on
  // disk. In octal 16822 is 040666, a directory; 33206 is 0100666, a file; 33060 is 0100444, the
  // read-only one. `in` stands twice: lstat describes the link, stat the file behind it.
  const Case cases[] = {
      {"dir", false, 16822, false, true, false},
      {"ro.txt", false, 33060, true, false, false},
      {"file.txt", false, 33206, true, false, false},
      {"in", true, 0120666, false, false, true},
      {"in", false, 33206, true, false, false},
      {".", false, 16822, false, true, false},
  };
  for (const Case& c : cases) {
    StatAnswer answer = stat_path({target({{root.string(), c.relative}}), c.lstat});
    ASSERT_TRUE(answer.has_value()) << c.relative << ": " << answer.error().message;
    EXPECT_EQ(answer->mode, c.mode) << c.relative;
    EXPECT_EQ(answer->is_file, c.is_file) << c.relative;
    EXPECT_EQ(answer->is_directory, c.is_directory) << c.relative;
    EXPECT_EQ(answer->is_symbolic_link, c.is_link) << c.relative;
  }
  StatAnswer file = stat_path({target({{root.string(), "file.txt"}}), false});
  EXPECT_EQ(file->size, 5);
  // Tells milliseconds from seconds: the present time is above 1.6e12 in milliseconds, but only a
  // little over 1e9 in seconds.
  EXPECT_GT(file->mtime_ms, 1.6e12);
}

TEST_F(FileTree, FailuresNameThePathAsTheScriptSeesIt) {
  struct Case {
    const char* relative;
    bool lstat;
    const char* message;
    const char* code;
    const char* syscall;
  };
  // The message names the relative path, while the `path` property keeps the script's spelling,
  // and `syscall` follows the `lstat` flag. `out` fails because stat follows the link out of the
  // root; `../outside/secret.txt` is refused even for lstat, since the path itself leaves the
  // root.
  const Case cases[] = {
      {"dir/missing.txt", false, "cannot stat `dir/missing.txt`: No such file or directory (os error 2)", "ENOENT",
       "stat"},
      {"out", false, "cannot stat `out`: a path led outside of the filesystem", "EACCES", "stat"},
      {"../outside/secret.txt", true, "cannot stat `../outside/secret.txt`: a path led outside of the filesystem",
       "EACCES", "lstat"},
      {"file.txt/x", false, "cannot stat `file.txt/x`: Not a directory (os error 20)", "ENOTDIR", "stat"},
  };
  for (const Case& c : cases) {
    StatAnswer answer = stat_path({target({{root.string(), c.relative}}, FsMode::Read, "${dataDir}/x"), c.lstat});
    ASSERT_FALSE(answer.has_value()) << c.relative;
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(answer.error().props, (decltype(answer.error().props){
                                        {"code", c.code}, {"syscall", c.syscall}, {"path", "${dataDir}/x"}}));
  }
  // The link itself lies inside and is described by lstat.
  EXPECT_TRUE(stat_path({target({{root.string(), "out"}}), true}).has_value());
}

TEST_F(FileTree, TheFirstRootThatExistsIsOpened) {
  const std::string missing = (base / "missing").string();
  // Candidates are tried in order. The missing root is passed over, and the result tells which
  // root was opened and the path beneath it.
  auto opened = open_under_root(target({{missing, "a.txt"}, {root.string(), "file.txt"}}), true);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->root.path(), root.string());
  EXPECT_EQ(opened->relative, "file.txt");

  // A root that is a file is remembered and reported when no other opens.
  auto not_a_dir = open_under_root(target({{(root / "file.txt").string(), "x"}, {missing, "x"}}), true);
  ASSERT_FALSE(not_a_dir.has_value());
  EXPECT_EQ(not_a_dir.error().kind, os::IoErrorKind::NotADirectory);

  auto none = open_under_root(target({{missing, "a"}}), true);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, os::IoErrorKind::NotFound);
  EXPECT_EQ(none.error().message, "entity not found");
  EXPECT_FALSE(sfs::exists(missing)) << "a read creates nothing";

  const std::string made = (base / "made" / "deeper").string();
  auto write = open_under_root(target({{made, "a.txt"}}, FsMode::Write), true);
  ASSERT_TRUE(write.has_value()) << write.error().message;
  EXPECT_TRUE(sfs::is_directory(made)) << "a write makes its root and the root's parents";
}

TEST_F(FileTree, AnAbsoluteLinkThatStaysInsideBecomesARelativePath) {
  sfs::create_symlink(root / "dir", root / "abs");
  // The link stands in the middle of the path, so it has to be resolved: its absolute target lies
  // under the root and is rewritten from there, `abs/x.txt` becoming `dir/x.txt`. `x.txt` does not
  // exist, which is no error at this point.
  auto followed = open_under_root(target({{root.string(), "abs/x.txt"}}), true);
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->relative, "dir/x.txt");
  auto kept = open_under_root(target({{root.string(), "abs"}}), false);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->relative, "abs") << "the final link is kept for lstat";
}

// A root that went away after it was opened: every folder of a recursive
// mkdir beneath it is missing, the root's own place among them, and the
// tree cannot be made. (The fault makes each creation fail as a removed
// root does.) A plain mkdir tells the system's own answer.
TEST_F(FileTree, ARecursiveMkdirBeneathARootRemovedAfterItsOpenFailsAsAWhole) {
  struct Case {
    const char* relative;
    bool recursive;
    uint32_t faults;
    const char* message;
  };
  // `faults` is the number of folder creations that fail. All of `a/b/c` is missing, so each of
  // its three levels needs a failure, while `fresh` needs one.
  const Case cases[] = {
      {"fresh", true, 1, "cannot create `fresh`: failed to create whole tree"},
      {"a/b/c", true, 3, "cannot create `a/b/c`: failed to create whole tree"},
      {"fresh", false, 1, "cannot create `fresh`: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    os::testing::fail_next(os::files::kFaultMakeDir, c.faults, ENOENT);
    auto made = create_directory(target({{root.string(), c.relative}}, FsMode::Write), c.recursive);
    // Cleared before the first assertion: a failed ASSERT leaves the test at once, and faults
    // still armed would hit the tests that follow.
    os::testing::clear_faults();
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message, c.message);
    EXPECT_FALSE(sfs::exists(root / c.relative));
  }
}

TEST(FileTimes, TicksBefore1970AreZeroAndFractionsAreKept) {
  // Ticks are 100 ns long and count from 1601; 116,444,736,000,000,000 of them lead up to 1970.
  // One tick less already reads as 0 and not as a negative time. Past that point 10,000 ticks make
  // a millisecond, so 15,001,234 give 1500.1234.
  EXPECT_EQ(file_time_ms(0), 0);
  EXPECT_EQ(file_time_ms(116'444'735'999'999'999), 0);
  EXPECT_EQ(file_time_ms(116'444'736'000'000'000), 0);
  EXPECT_DOUBLE_EQ(file_time_ms(116'444'736'000'000'000 + 15'001'234), 1500.1234);
  // The way back, from seconds since 1970 to ticks. 1601 lies about 11.6 billion seconds before
  // 1970, so 20 billion before it has no tick and gives 0. One second before 1970 is still valid:
  // 10,000,000 ticks less than the offset.
  EXPECT_EQ(os::files::to_file_time(-20'000'000'000, 0), 0u) << "before 1601";
  EXPECT_EQ(os::files::to_file_time(-1, 0), 116'444'735'990'000'000u);
}

TEST_F(FileTree, AFileTimeBefore1970ReadsAsZero) {
  // Access time first, then modification time, each a day (86,400 seconds) before 1970. Such a
  // time has a valid tick count, so it is the conversion to milliseconds that brings it to 0.
  const struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "file.txt").c_str(), times, 0), 0);
  StatAnswer answer = stat_path({target({{root.string(), "file.txt"}}), false});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->mtime_ms, 0);
  EXPECT_EQ(answer->atime_ms, 0);
}

TEST_F(FileTree, TheOperationHoldsOnePendingUnitUntilItsAnswer) {
  system::SharedLedger ledger = system::make_ledger();
  std::vector<std::function<void()>> queued;
  BlockingRunnerScope scope([&](std::function<void()> job) { queued.push_back(std::move(job)); });
  auto operation = start_stat(*ledger, {target({{root.string(), "file.txt"}}), false});
  ASSERT_TRUE(operation.has_value());
  // The unit is taken when the operation starts, not when its job runs: the job still sits in
  // `queued` here.
  EXPECT_EQ(ledger->used(system::kFsPending), 1u);
  CountingWaker counting;
  EXPECT_FALSE(operation->poll(counting.waker()));
  queued.front()();
  auto answer = operation->poll(counting.waker());
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(ledger->used(system::kFsPending), 0u) << "given back when the answer is in";
}

// The codes a reference implementation gives on the same tree (recorded
// once by testdata/record_stat_codes.mjs) against ours. A link loop is the
// one deliberate difference: its kind has no code here, so the error carries
// none.
TEST_F(FileTree, CodesAgreeWithTheRecordedOutsideAnswers) {
  struct Recorded {
    std::string_view op;
    std::string_view path;
    std::string_view answer;
  };
  const Recorded recorded[] = {
#include "qel_core/fs/testdata/stat_codes.inc"
  };
  // One link to a file that does not exist, and two links that point at each other, so that
  // following either never comes to an end.
  sfs::create_symlink("missing.txt", root / "dangling");
  sfs::create_symlink("loop-b", root / "loop-a");
  sfs::create_symlink("loop-a", root / "loop-b");
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(std::string(r.op) + " " + std::string(r.path));
    StatAnswer answer = stat_path({target({{root.string(), std::string(r.path)}}), r.op == "lstat"});
    // Success and failure become one string in the form of the recorded answers: `ok directory`
    // for a folder, the bare code such as `ENOENT` for an error.
    std::string ours;
    if (answer) {
      ours = std::string("ok ") + (answer->is_symbolic_link ? "link" : answer->is_directory ? "directory" : "file");
    } else {
      ours = std::string(answer.error().code());
    }
    EXPECT_EQ(ours, r.answer == "ELOOP" ? "" : r.answer);
  }
}

// The codes a reference implementation gives for the failures of the other
// members on a fresh tree each (recorded once by
// testdata/record_member_codes.mjs) against ours. Unlinking a folder is the
// one deliberate difference: it answers EACCES here, as on the platform
// the runner reports.
TEST_F(FileTree, MemberCodesAgreeWithTheRecordedOutsideAnswers) {
  struct Recorded {
    std::string_view op;
    std::string_view path;
    std::string_view to;
    std::string_view answer;
  };
  const Recorded recorded[] = {
#include "qel_core/fs/testdata/member_codes.inc"
  };
  // Runs each job on the spot and on this thread, so no other thread is at work in the tree when
  // the next row deletes and rebuilds it.
  BlockingRunnerScope inline_runner([](std::function<void()> job) { job(); });
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(std::string(r.op) + " " + std::string(r.path));
    // Some calls change the tree, so each row starts from a new one. It is not the tree of
    // `SetUp`: the links and `ro.txt` are gone, and `full` is added as a folder that is not empty.
    sfs::remove_all(root);
    sfs::create_directories(root / "dir");
    sfs::create_directories(root / "full");
    write(root / "full" / "inside", "x");
    write(root / "file.txt", "hello");
    const FsMode mode = r.op == "readFile" || r.op == "readdir" || r.op == "readlink" ? FsMode::Read : FsMode::Write;
    const CheckedPath path = target({{root.string(), std::string(r.path)}}, mode);
    std::optional<system::ServiceError> error;
    // Generic, because the calls answer with different value types. It keeps the error alone, so a
    // success leaves `error` empty and reads as `ok` below.
    auto keep = [&](auto answer) {
      if (!answer) error = std::move(answer.error());
    };
    auto ledger = system::make_ledger();
    if (r.op == "readFile") {
      auto operation = start_read_file(ledger, path, false);
      keep(wait_for(*operation));
    } else if (r.op == "writeFile") {
      keep(write_whole_file(path, {'d'}));
    } else if (r.op == "readdir") {
      auto operation = start_readdir(ledger, path, false);
      keep(wait_for(*operation));
    } else if (r.op == "mkdir" || r.op == "mkdirRecursive") {
      keep(create_directory(path, r.op == "mkdirRecursive"));
    } else if (r.op == "readlink") {
      keep(read_link_target(path));
    } else if (r.op == "unlink" || r.op == "rmdir") {
      keep(remove_path(path, r.op == "rmdir"));
    } else if (r.op == "rename") {
      keep(rename_path(path, target({{root.string(), std::string(r.to)}}, FsMode::Write)));
    } else {
      // Without this branch a misspelt call in the table would run nothing, leave `error` empty
      // and count as `ok`.
      FAIL() << "unknown call";
    }
    const std::string ours = error ? std::string(error->code()) : "ok";
    EXPECT_EQ(ours, r.op == "unlink" && r.path == "dir" ? "EACCES" : r.answer);
    // Whatever an operation took from the ledger must be back after a failure as well, or repeated
    // failures would use up the budget.
    EXPECT_EQ(ledger->used(system::kFsBytes), 0u);
    EXPECT_EQ(ledger->used(system::kFsPending), 0u);
  }
}

// With a running package's folder (`dir`) and its digests, a read of a
// file that lies there answers only the signed bytes, wherever the path
// came from (a link outside the folder leads in); files elsewhere read as
// they are. The folder may be named through a link (resolved when the
// package's record is made); a folder that is not there holds no file.
TEST_F(FileTree, AReadOfThePackagesFolderAnswersOnlyTheSignedBytes) {
  const auto digest_of = [](std::string_view text) {
    return access::signed_file_of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  write(root / "dir" / "signed.txt", "signed");
  write(root / "dir" / "changed.txt", "changed");
  write(root / "dir" / "planted.txt", "planted");
  sfs::create_symlink("dir/changed.txt", root / "to-changed");
  sfs::create_directory_symlink("dir", root / "to-dir");
  // The three files cover the three outcomes. `signed.txt` matches its digest, `changed.txt` is
  // listed with the digest of another text, and `planted.txt` is not listed at all.
  const auto digests = std::make_shared<const access::SignedDigests>(
      access::SignedDigests{{"signed.txt", digest_of("signed")}, {"changed.txt", digest_of("as signed")}});
  struct Case {
    const char* folder;
    const char* path;
    const char* answer;  // the content, or the refusal's code
  };
  // What counts is where a path ends, not how it is spelt. `to-changed` lies beside the folder but
  // leads to `dir/changed.txt`, so it is refused; `to-dir/signed.txt` goes through a link into the
  // folder and is answered, as its bytes match.
  const Case cases[] = {
      {"dir", "dir/signed.txt", "signed"},     {"dir", "dir/changed.txt", "EACCES"},
      {"dir", "dir/planted.txt", "EACCES"},    {"dir", "to-changed", "EACCES"},
      {"dir", "file.txt", "hello"},            {"to-dir", "dir/planted.txt", "EACCES"},
      {"to-dir", "to-dir/signed.txt", "signed"}, {"to-dir", "file.txt", "hello"},
      {"gone", "dir/planted.txt", "planted"},  {"gone", "file.txt", "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.path);
    const access::SignedFolder package{(root / c.folder).string(), digests};
    auto ledger = system::make_ledger();
    auto operation = start_read_file(ledger, target({{root.string(), c.path}}), true, package);
    ASSERT_TRUE(operation);
    auto answer = wait_for(*operation);
    if (answer) {
      // One column serves both outcomes: if a read that should be refused succeeds, its content is
      // compared with `EACCES` and the row fails.
      EXPECT_EQ(answer->data, c.answer);
    } else {
      EXPECT_EQ(answer.error().code(), c.answer);
      EXPECT_EQ(answer.error().message,
                fmt::format("cannot read `{}`: {}", c.path, access::kNotTheSignedFile));
    }
    EXPECT_EQ(ledger->used(system::kFsPending), 0u);
  }
}

}  // namespace
}  // namespace qel_core::fs
