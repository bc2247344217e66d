// `fs/promises` as the script calls it: the synchronous refusals, the
// quota, and `stat`/`lstat` awaited with the engine thread's blocking
// runner filled and empty.
#include "qel_js/services/fs_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "os/files/beneath.h"
#include "os/testing/fault.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/system/quota.h"
#include "qel_js/services/service_fixture.h"

namespace qel_js::services {
namespace {

namespace sfs = std::filesystem;

// Gives each test its own folder, seen by the script as `${dataDir}`, with `notes/a.txt` holding
// "abc" and `notes/link` pointing to it. Reads are granted under `notes`, writes also under
// `later/box`. The data folder itself is not granted, which gives the tests paths such as
// `${dataDir}/other.txt` for refusals.
class FsModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id keep tests and parallel runs out of each other's folders.
    data = sfs::canonical(sfs::temp_directory_path()) /
           ("fs-module-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    // A run that was cut short may have left a folder under the same name; the exact listings and
    // `exists` checks below need a fresh one.
    sfs::remove_all(data);
    sfs::create_directories(data / "notes");
    std::FILE* f = std::fopen((data / "notes" / "a.txt").c_str(), "w");
    std::fputs("abc", f);
    std::fclose(f);
    // The target is relative and five characters long, which is the size `lstat` reports for the
    // link.
    sfs::create_symlink("a.txt", data / "notes" / "link");
    context_state().shared->services.data_dir = data.string();
    qel_core::access::Capabilities grants;
    // `later/box` is granted but not created, so that a test can watch a write make its own root.
    grants.fs_read = {"${dataDir}/notes"};
    grants.fs_write = {"${dataDir}/notes", "${dataDir}/later/box"};
    grant(grants);
    install("fs", fs_module::fs_service());
  }
  // The base fixture is torn down first, so the folder is still there while the runtime goes.
  void TearDown() override {
    ServiceFixture::TearDown();
    sfs::remove_all(data);
  }

  // The outcome once the blocking work has answered, and the error as
  // "class|message|code|syscall|path" when it rejects.
  std::string rejected(const std::string& call) {
    // Both outcomes become one string, so a call that wrongly succeeds shows up as "resolved ..."
    // in the comparison. `join` prints an undefined field as nothing: "EILSEQ||path" means an
    // error without a `syscall`. The string comes back in JSON form, which is why expectations
    // carry escaped quotes, and doubly escaped ones around a resolved string.
    return awaited(call + ".then(v => 'resolved ' + JSON.stringify(v), e => [e.constructor.name, e.message, e.code,"
                          " e.syscall, e.path].join('|'))");
  }
  // What the call throws before any promise exists ("returned" when it
  // throws nothing).
  std::string thrown(const std::string& call) {
    // A promise that was made after all gets an empty `catch`, so its later rejection does not go
    // unhandled. The code is added only when the error has one, which the TypeErrors for bad
    // arguments do not.
    return eval_string("(() => { try { const p = " + call + "; p.catch(() => {}); return 'returned'; } catch (e) {"
                       " return e.constructor.name + ': ' + e.message + (e.code ? ' [' + e.code + ']' : ''); } })()");
  }
  // Creates missing parent folders and replaces old content. It works through the file system
  // directly, so it can also write where the script has no grant.
  void put(const std::string& relative, std::string_view content) {
    const sfs::path file = data / relative;
    sfs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // "<missing>" stands for a file that cannot be opened, which keeps it apart from an empty one;
  // the write tests depend on that difference.
  std::string slurp(const std::string& relative) {
    std::string out;
    std::FILE* f = std::fopen((data / relative).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
  }
  // How much of a quota the runtime holds at this moment. Zero at the end of a test shows that
  // every path through it, failures included, gave back what it took.
  uint64_t held(std::string_view key) { return context_state().shared->services.ledger->used(key); }

  sfs::path data;
};

// A script function from a `Stats` to one line, appended directly after `.then`, so the
// parentheses around it also serve as the call's.
constexpr const char* kDescribe =
    "(s => [s.constructor.name, s.mode, s.size, s.isFile(), s.isDirectory(), s.isSymbolicLink()].join(' '))";

TEST_F(FsModule, StatIsAwaitedOnAQelFilesThreadWithoutARunner) {
  // The point of the test is the route without a runner; with one set on this thread the work
  // would go there instead.
  ASSERT_FALSE(qel_core::fs::has_blocking_runner());
  EXPECT_EQ(awaited(std::string("fs.stat('${dataDir}/notes/a.txt').then") + kDescribe),
            "ok: \"Stats 33206 3 true false false\"");
  EXPECT_EQ(awaited(std::string("fs.lstat('${dataDir}/notes/link').then") + kDescribe),
            "ok: \"Stats 41398 5 false false true\"");
  // `stat` follows the link and reports the file's three bytes, where `lstat` above reported the
  // five of the link's target text.
  EXPECT_EQ(awaited(std::string("fs.stat('${dataDir}/notes/link').then") + kDescribe),
            "ok: \"Stats 33206 3 true false false\"");
  EXPECT_EQ(awaited("fs.stat('${dataDir}/notes/b.txt')"),
            "Error: cannot stat `b.txt`: No such file or directory (os error 2) [ENOENT]");
  // Granted by its text, refused by the open beneath the root.
  EXPECT_EQ(awaited("fs.stat('${dataDir}/notes/../../x')"),
            "Error: cannot stat `../../x`: a path led outside of the filesystem [EACCES]");
  // Reads the error's own enumerable keys and their order, with the path as the script wrote it,
  // `${dataDir}` included. The async function only starts here, so the result is left in a global
  // for the loop below to find.
  EXPECT_EQ(eval_string("(async () => { try { await fs.stat('${dataDir}/notes/b.txt'); } catch (e) {"
                        " globalThis.keys = Object.keys(e).join(',') + ' ' + e.path; } })(); 'started'"),
            "started");
  awaited("Promise.resolve()");
  // The work runs on another thread, so the test polls and settles the engine in between. The
  // bound, 2000 rounds of at least a millisecond, turns a lost answer into a failed comparison
  // instead of a hang.
  for (int i = 0; i < 2000 && eval_string("String(globalThis.keys)") == "undefined"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    settle();
  }
  EXPECT_EQ(eval_string("globalThis.keys"), "code,syscall,path ${dataDir}/notes/b.txt");
}

TEST_F(FsModule, StatGoesToTheThreadsRunnerWhenItHasOne) {
  std::vector<std::function<void()>> jobs;
  // Jobs are only collected, so the test decides when the blocking work happens, and it happens on
  // this thread.
  qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  // The last two items pin down `mtime`: it is `mtimeMs` cut to whole milliseconds, and each read
  // makes a new Date, so comparing it with itself is false.
  start("fs.stat('${dataDir}/notes').then(s => [s.mode, s.isDirectory(), s.mtime.getTime() === Math.floor(s.mtimeMs),"
        " s.mtime === s.mtime])");
  EXPECT_EQ(outcome(), "pending");
  ASSERT_EQ(jobs.size(), 1u) << "the job waits in the runner";
  // Running the job by hand supplies the answer; the next `outcome()` then finds the promise
  // settled.
  jobs.front()();
  EXPECT_EQ(outcome(), "ok: [16822,true,true,false]");
}

// Refusals are thrown by the call itself: no promise is made.
// A call travels as a core call among the node commands the script
// queued before it: its blocking work starts only when the engine applies
// that command, in order, and its promise settles afterwards.
TEST_F(FsModule, ACallWaitsInTheCommandQueueUntilTheEngineAppliesIt) {
  // The second folder can only be made inside the first, as neither call is recursive, so a wrong
  // order would reject. `made` records the order in which the promises settle.
  run("globalThis.made = 'pending'; fs.mkdir('${dataDir}/notes/first').then(() => { made = 'first'; });"
      "fs.mkdir('${dataDir}/notes/first/second').then(() => { made += ' second'; });");
  // Taking the queued commands out puts the test in the engine's place: nothing is applied until
  // the loop below runs them.
  qel_core::messages::OpList ops = context_state().shared->pending_ops.take();
  ASSERT_EQ(ops.size(), 2u);
  std::vector<uint64_t> numbers;
  for (qel_core::messages::OpRecord& record : ops) {
    const auto* call = record.get_if<qel_core::messages::CoreCall>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, qel_core::messages::CoreCallKind::SpawnTask);
    numbers.push_back(call->operand);
  }
  EXPECT_NE(numbers[0], 0u) << "a promise waits under the call's number";
  EXPECT_NE(numbers[0], numbers[1]);
  // Gives a call that started too early both the executor turn and the time to create its folder,
  // so that its absence means something.
  executor().run_ready();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sfs::exists(data / "notes" / "first")) << "nothing starts before the command is applied";
  EXPECT_EQ(eval_string("made"), "pending");
  // Applied in order: the second folder's parent is made first.
  for (qel_core::messages::OpRecord& record : ops) {
    const auto* call = record.get_if<qel_core::messages::CoreCall>();
    (*call->run)();
    // Waits until the first folder is on disk before the second command is applied. In the second
    // round the folder exists already and the loop ends at once.
    for (int i = 0; i < 2000 && !sfs::exists(data / "notes" / "first"); ++i) {
      executor().run_ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string now;
  // A folder on disk does not mean its promise has settled, so the callbacks are awaited
  // separately.
  for (int i = 0; i < 2000 && (now = eval_string("made")) != "first second"; ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(now, "first second");
  EXPECT_TRUE(sfs::is_directory(data / "notes" / "first" / "second"));
}

// Covers the two kinds of refusal: TypeErrors for arguments and for an anchor the runtime lacks,
// and access errors that carry `code`, `permission` and `resource`. The path `Notes` shows that
// grants are compared with regard to case, since only `notes` is granted.
TEST_F(FsModule, RefusalsAreThrownSynchronously) {
  struct Case {
    const char* call;
    const char* thrown;
  };
  const Case cases[] = {
      {"fs.stat()", "TypeError: stat: `path`: expected a string, got undefined"},
      {"fs.lstat(5)", "TypeError: lstat: `path`: expected a string, got 5"},
      {"fs.stat('${dataDir}/other.txt')",
       "Error: filesystem read of `${dataDir}/other.txt` is not granted by capabilities.fs.read [ERR_ACCESS_DENIED fs "
       "${dataDir}/other.txt]"},
      {"fs.stat('${dataDir}/Notes/a.txt')",
       "Error: filesystem read of `${dataDir}/Notes/a.txt` is not granted by capabilities.fs.read [ERR_ACCESS_DENIED "
       "fs ${dataDir}/Notes/a.txt]"},
      {"fs.stat('${cacheDir}/a')", "TypeError: host anchor ${cacheDir} unavailable"},
  };
  for (const Case& c : cases) {
    // A call that made a promise would give "returned object", which matches no row.
    EXPECT_EQ(eval_string(std::string("(() => { try { const p = ") + c.call +
                          "; return 'returned ' + typeof p; } catch (e) { return e.constructor.name + ': ' + e.message +"
                          " (e.code ? ' [' + e.code + ' ' + e.permission + ' ' + e.resource + ']' : ''); } })()"),
              c.thrown)
        << c.call;
  }
  EXPECT_EQ(context_state().shared->services.ledger->used(qel_core::system::kFsPending), 0u) << "no quota is taken";
}

// The collected jobs are not run, so each of the 1024 calls keeps its unit of the pending quota
// and the next call finds none left.
TEST_F(FsModule, TheThousandAndTwentyFifthPendingCallThrows) {
  std::vector<std::function<void()>> jobs;
  qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  run("globalThis.settledCount = 0; globalThis.calls = [];"
      "for (let i = 0; i < 1024; i++) calls.push(fs.stat('${dataDir}/notes/a.txt').then(() => settledCount++));");
  settle();
  ASSERT_EQ(jobs.size(), 1024u);
  const std::string one_more =
      "(() => { try { fs.stat('${dataDir}/notes/a.txt'); return 'accepted'; } catch (e) { return e.message + ' ' + "
      "e.code; } })()";
  EXPECT_EQ(eval_string(one_more), "fs exceeded the per-runtime outstanding host task limit of 1024 ERR_QEL_QUOTA_EXCEEDED");
  // Finishing one job and settling its promise frees one unit, which is enough for exactly the
  // call that was refused before.
  jobs.front()();
  settle();
  EXPECT_EQ(eval_string("String(settledCount)"), "1");
  EXPECT_EQ(eval_string(one_more), "accepted") << "one settled lets the next in";
  for (size_t i = 1; i < jobs.size(); ++i) jobs[i]();
  settle();
}

// ---- readFile ---------------------------------------------------------------

TEST_F(FsModule, ReadFileAnswersBytesOrTextAndRejectsWhatIsNoFile) {
  put("notes/empty", "");
  // 0x80 is a continuation byte and cannot start a UTF-8 sequence. As bytes the file reads fine
  // with length 2; as text it fails at index 1, after the "f".
  put("notes/bad", "f\x80");
  sfs::create_directory(data / "notes" / "dir");
  struct Case {
    const char* call;
    const char* result;
  };
  const Case cases[] = {
      {"fs.readFile('${dataDir}/notes/empty').then(b => b.constructor.name + ' ' + b.length)", "ok: \"Uint8Array 0\""},
      {"fs.readFile('${dataDir}/notes/empty', 'utf8')", "ok: \"\""},
      {"fs.readFile('${dataDir}/notes/a.txt').then(b => Array.from(b).join(','))", "ok: \"97,98,99\""},
      {"fs.readFile('${dataDir}/notes/a.txt', 'UTF-8')", "ok: \"abc\""},
      {"fs.readFile('${dataDir}/notes/a.txt', { encoding: 'utf8' })", "ok: \"abc\""},
      {"fs.readFile('${dataDir}/notes/link', 'utf8')", "ok: \"abc\""},
      {"fs.readFile('${dataDir}/notes/a.txt', null).then(b => b.constructor.name)", "ok: \"Uint8Array\""},
      {"fs.readFile('${dataDir}/notes/bad').then(b => b.length)", "ok: 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(awaited(c.call), c.result) << c.call;
  // Opening failures name `open` as their step, while the decoding failure has no `syscall`, as
  // the read itself succeeded.
  const Case failures[] = {
      {"fs.readFile('${dataDir}/notes/dir')", "Error|cannot read `dir`: not a regular file|EISDIR|open|${dataDir}/notes/dir"},
      {"fs.readFile('${dataDir}/notes/gone')",
       "Error|cannot read `gone`: No such file or directory (os error 2)|ENOENT|open|${dataDir}/notes/gone"},
      {"fs.readFile('${dataDir}/notes/bad', 'utf8')",
       "Error|cannot decode `bad` as UTF-8: invalid utf-8 sequence of 1 bytes from index 1|EILSEQ||${dataDir}/notes/bad"},
  };
  for (const Case& c : failures) EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.result + "\"") << c.call;
  // Checked after the failures too, so a read that rejects must also release its reservation.
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u) << "every read gave its bytes back";
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// These errors come from decoding the arguments, before any promise exists. `{}` is refused where
// a missing argument is not: once an object is given, its `encoding` has to be a string.
TEST_F(FsModule, ReadFileArgumentsAreRefusedByTheCall) {
  struct Case {
    const char* call;
    const char* thrown;
  };
  const Case cases[] = {
      {"fs.readFile('${dataDir}/notes/a.txt', {})",
       "TypeError: readFile: `encoding`: expected \"utf8\" (only UTF-8 text decoding is supported), got undefined"},
      {"fs.readFile('${dataDir}/notes/a.txt', { flag: 'r' })", "TypeError: readFile: `encoding`: unknown field `flag`"},
      {"fs.readFile('${dataDir}/notes/a.txt', 'latin1')",
       "TypeError: readFile: `encoding`: expected \"utf8\" (only UTF-8 text decoding is supported), got \"latin1\""},
      {"fs.readFile(1)", "TypeError: readFile: `path`: expected a string, got 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown(c.call), c.thrown) << c.call;
}

TEST_F(FsModule, ReadFileHoldsAtMostTheLimitAndSharesTheQuotaWithWrites) {
  // The comma operator creates the empty file first and then yields its path, which `resize_file`
  // extends to the wanted size without the test writing the content.
  auto sized = [&](const char* name, uint64_t size) { sfs::resize_file((put(name, ""), data / name), size); };
  // The limit is inclusive: 64 MiB, or 67108864 bytes, is read whole, and one byte more is
  // rejected.
  sized("notes/limit", 64ull << 20);
  sized("notes/over", (64ull << 20) + 1);
  sized("notes/five", 5ull << 20);
  sized("notes/four", 4ull << 20);
  EXPECT_EQ(awaited("fs.readFile('${dataDir}/notes/limit').then(b => b.length)"), "ok: 67108864");
  EXPECT_EQ(rejected("fs.readFile('${dataDir}/notes/over')"),
            "ok: \"Error|`over` is 67108865 bytes, over the 67108864-byte limit for fs.readFile; read it in pieces or "
            "keep it out of the script|ERR_FS_FILE_TOO_LARGE||\"");
  {
    // What queued writes would hold.
    auto writes = context_state().shared->services.ledger->acquire(qel_core::system::kFsBytes, 62'914'560,
                                                                  qel_core::system::kFsBytesLimit);
    ASSERT_TRUE(writes);
    EXPECT_EQ(rejected("fs.readFile('${dataDir}/notes/five')"),
              "ok: \"Error|cannot read `five`: the runtime already holds 67108864 bytes of file data in "
              "flight|ERR_QEL_QUOTA_EXCEEDED||\"");
    EXPECT_EQ(awaited("fs.readFile('${dataDir}/notes/four').then(b => b.length)"), "ok: 4194304");
    // Only the simulated writes are left: the finished read and the rejected one hold nothing.
    // Their reservation ends with the block.
    EXPECT_EQ(held(qel_core::system::kFsBytes), 62'914'560u);
  }
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
}

// A read must neither trust the first size, which would cut the result to 10 bytes, nor reserve
// for the worst case.
TEST_F(FsModule, ReadFileFollowsAFileThatGrowsAfterItsSizeWasTaken) {
  put("notes/grows", "0123456789");
  std::vector<std::function<void()>> jobs;
  qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  // Index 2999999 is the last byte of the grown file; its value 120, the letter x, proves that the
  // end was read and not just counted.
  start("fs.readFile('${dataDir}/notes/grows').then(b => b.length + ' ' + b[2999999])");
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();  // the size is taken: 10 bytes
  put("notes/grows", std::string(3'000'000, 'x'));
  std::vector<uint64_t> reserved;
  // `outcome()` lets the engine go on and queue the next step, so `jobs` grows while the loop
  // runs. The reservation is noted before each step, when it already covers that step.
  for (size_t next = 1; outcome() == "pending" && next < jobs.size(); ++next) {
    reserved.push_back(held(qel_core::system::kFsBytes));
    jobs[next]();
  }
  EXPECT_EQ(outcome(), "ok: \"3000000 120\"");
  // 10 at first, then steps of 1 MiB: never the whole limit up front.
  ASSERT_FALSE(reserved.empty());
  EXPECT_EQ(reserved.front(), 10u);
  // After two steps 10 + 2 * 1048576 = 2097162 bytes are reserved, too few for 3000000; the third
  // step brings 3145738, which is enough.
  EXPECT_EQ(reserved.back(), 10u + 3 * (1u << 20));
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
}

// A failure while reading names `read`, where one while opening names `open`. The code field is
// empty for this error, hence the two bars in a row.
TEST_F(FsModule, ReadFileFailureOfTheReadItselfNamesTheReadStep) {
  os::testing::fail_next(os::files::kFaultRead, 1, EIO, {"a.txt"});
  EXPECT_EQ(rejected("fs.readFile('${dataDir}/notes/a.txt')"),
            "ok: \"Error|cannot read `a.txt`: Input/output error (os error 5)||read|${dataDir}/notes/a.txt\"");
  // Drops the injected fault so that it cannot reach later file operations.
  os::testing::clear_faults();
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
}

// ---- writeFile --------------------------------------------------------------

TEST_F(FsModule, WriteFileReplacesContentInPlace) {
  // Longer than its replacement, so a write that did not cut the file first would leave "shorth
  // longer text".
  put("notes/long", "a much longer text");
  struct Case {
    const char* call;
    const char* file;
    const char* content;
  };
  // The empty string creates an empty file, "é" becomes its two UTF-8 bytes, and a subarray writes
  // only its own part: elements 1 and 2, which are "12". A write through the link changes the file
  // it points to.
  const Case cases[] = {
      {"fs.writeFile('${dataDir}/notes/new', '')", "notes/new", ""},
      {"fs.writeFile('${dataDir}/notes/long', 'short')", "notes/long", "short"},
      {"fs.writeFile('${dataDir}/notes/u', 'h\u00e9')", "notes/u", "h\xc3\xa9"},
      {"fs.writeFile('${dataDir}/notes/w', new Uint8Array([48, 49, 50, 51, 52]).subarray(1, 3))", "notes/w", "12"},
      {"fs.writeFile('${dataDir}/notes/link', 'via link')", "notes/a.txt", "via link"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(awaited(c.call), "ok: undefined") << c.call;
    EXPECT_EQ(slurp(c.file), c.content) << c.call;
  }
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// `writeFile` does not create missing parent folders and does not write to a folder; both are
// found at the open, before any content can change.
TEST_F(FsModule, WriteFileFailuresNameTheirStep) {
  put("notes/kept", "old");
  sfs::create_directory(data / "notes" / "dir");
  struct Case {
    const char* call;
    const char* error;
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"fs.writeFile('${dataDir}/notes/none/x', 'a')",
       "Error|cannot write `none/x`: No such file or directory (os error 2)|ENOENT|open|${dataDir}/notes/none/x",
       "notes/none", "<missing>"},
      {"fs.writeFile('${dataDir}/notes/dir', 'a')", "Error|cannot write `dir`: not a regular file|EISDIR|open|${dataDir}/notes/dir",
       "notes/kept", "old"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.error + "\"") << c.call;
    EXPECT_EQ(slurp(c.file), c.content) << c.call;
  }
  // The open, the truncation and the write fail apart; a failed truncation
  // leaves the old content, a failed write an emptied file.
  os::testing::fail_next(os::files::kFaultOpen, 1, EACCES, {"kept"});
  EXPECT_EQ(rejected("fs.writeFile('${dataDir}/notes/kept', 'new')"),
            "ok: \"Error|cannot write `kept`: Permission denied (os error 13)|EACCES|open|${dataDir}/notes/kept\"");
  EXPECT_EQ(slurp("notes/kept"), "old");
  os::testing::fail_next(os::files::kFaultTruncate, 1, EROFS, {"kept"});
  EXPECT_EQ(rejected("fs.writeFile('${dataDir}/notes/kept', 'new')"),
            "ok: \"Error|cannot write `kept`: Read-only file system (os error 30)|EROFS|ftruncate|${dataDir}/notes/kept\"");
  EXPECT_EQ(slurp("notes/kept"), "old");
  // This one has to come last: by the time the write fails the old content has been cut away, so
  // "old" could not be expected afterwards.
  os::testing::fail_next(os::files::kFaultWrite, 1, ENOSPC, {"kept"});
  EXPECT_EQ(rejected("fs.writeFile('${dataDir}/notes/kept', 'new')"),
            "ok: \"Error|cannot write `kept`: No space left on device (os error 28)|ENOSPC|write|${dataDir}/notes/kept\"");
  EXPECT_EQ(slurp("notes/kept"), "");
  os::testing::clear_faults();
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// The limit is inclusive: an array of 8388608 bytes is written, one byte more throws.
TEST_F(FsModule, WriteFileSizeAndDataAreRefusedByTheCall) {
  run("globalThis.big = new Uint8Array(8388609); globalThis.limit = new Uint8Array(8388608);");
  EXPECT_EQ(awaited("fs.writeFile('${dataDir}/notes/limit', limit)"), "ok: undefined");
  EXPECT_EQ(sfs::file_size(data / "notes" / "limit"), 8'388'608u);
  struct Case {
    const char* call;
    const char* thrown;
  };
  // Three values over the limit give the same error by different routes: the array and the plain
  // object are stopped by their `byteLength`, the string when the write is started. Below the
  // limit the type decides, so an object claiming 3 bytes gets a TypeError. An exception from the
  // script's own getter comes out unchanged.
  const Case cases[] = {
      {"fs.writeFile('${dataDir}/notes/big', big)",
       "RangeError: `big` write is 8388609 bytes, over the 8388608-byte fs.writeFile limit [ERR_OUT_OF_RANGE]"},
      {"fs.writeFile('${dataDir}/notes/big', 'x'.repeat(8388609))",
       "RangeError: `big` write is 8388609 bytes, over the 8388608-byte fs.writeFile limit [ERR_OUT_OF_RANGE]"},
      {"fs.writeFile('${dataDir}/notes/big', { byteLength: 9000000 })",
       "RangeError: `big` write is 9000000 bytes, over the 8388608-byte fs.writeFile limit [ERR_OUT_OF_RANGE]"},
      // The grant is checked before the size.
      {"fs.writeFile('${dataDir}/big', big)",
       "Error: filesystem write of `${dataDir}/big` is not granted by capabilities.fs.write [ERR_ACCESS_DENIED]"},
      {"fs.writeFile('${dataDir}/notes/x', new Int16Array(2))",
       "TypeError: writeFile: `data`: expected a string or Uint8Array, got an object"},
      {"fs.writeFile('${dataDir}/notes/x', { byteLength: 3 })",
       "TypeError: writeFile: `data`: expected a string or Uint8Array, got an object"},
      {"fs.writeFile('${dataDir}/notes/x', 5)", "TypeError: writeFile: `data`: expected a string or Uint8Array, got 5"},
      {"fs.writeFile('${dataDir}/notes/x', { get byteLength() { throw new RangeError('own'); } })", "RangeError: own"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown(c.call), c.thrown) << c.call;
  EXPECT_FALSE(sfs::exists(data / "notes" / "big"));
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u) << "no quota is taken";
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// The jobs wait in the runner, so the data of every accepted write stays reserved.
TEST_F(FsModule, WriteFileQueuedBytesAreBoundedByTheQuota) {
  std::vector<std::function<void()>> jobs;
  qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  // Seven chunks of 8388608 bytes and one of 4194304 make 62914560. Another full chunk would bring
  // the total to 71303168, over the 67108864 allowed.
  run("globalThis.chunk = new Uint8Array(8388608);"
      "for (let i = 0; i < 7; i++) fs.writeFile('${dataDir}/notes/q' + i, chunk);"
      "fs.writeFile('${dataDir}/notes/q7', chunk.subarray(0, 4194304));");
  settle();
  EXPECT_EQ(held(qel_core::system::kFsBytes), 62'914'560u);
  EXPECT_EQ(thrown("fs.writeFile('${dataDir}/notes/q8', chunk)"),
            "Error: fs exceeded the per-runtime limit of 67108864 bytes of file data in flight [ERR_QEL_QUOTA_EXCEEDED]");
  // Eight writes are pending. The refused ninth failed on its bytes, so a unit kept by mistake
  // would show here as 9.
  EXPECT_EQ(held(qel_core::system::kFsPending), 8u) << "the refused call gave its pending unit back";
  for (auto& job : jobs) job();
  settle();
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// ---- readdir ------------------------------------------------------------------

TEST_F(FsModule, ReaddirSortsByBytesAndTellsFoldersFromLinks) {
  for (const char* name : {"ab", "a", "B", "a.txt", "_", "Z", "z", "\xc3\xa9t\xc3\xa9"}) put(std::string("list/") + name, "");
  sfs::create_directory(data / "list" / "sub");
  sfs::create_directory_symlink("sub", data / "list" / "to-sub");
  sfs::rename(data / "list", data / "notes" / "list");
  EXPECT_EQ(awaited("fs.readdir('${dataDir}/notes/list')"),
            "ok: [\"B\",\"Z\",\"_\",\"a\",\"a.txt\",\"ab\",\"sub\",\"to-sub\",\"z\",\"\u00e9t\u00e9\"]");
  // Only `sub` gets a slash. `to-sub` leads to a folder but is itself a link, so an entry
  // describes the link and not its target.
  EXPECT_EQ(awaited("fs.readdir('${dataDir}/notes/list', { withFileTypes: true }).then(l => l.map(d => d.name + "
                    "(d.isDirectory() ? '/' : '')).join(' '))"),
            "ok: \"B Z _ a a.txt ab sub/ to-sub z \u00e9t\u00e9\"");
  // An options object without the field behaves like no options: the entries are plain strings.
  EXPECT_EQ(awaited("fs.readdir('${dataDir}/notes/list', {}).then(l => typeof l[0])"), "ok: \"string\"");
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
}

// A folder over either limit rejects as a whole; the script never gets a shortened list.
TEST_F(FsModule, ReaddirRefusesAFolderOverItsLimitsAsAWhole) {
  struct Case {
    size_t names;
    size_t name_length;
    size_t extra_length;  // one more name of this length; 0 for none
    // Null stands for the limit error, which is the same text in every such row.
    const char* result;
  };
  const std::string over = "ok: \"RangeError|cannot list `big`: directory exceeded the 10000-entry or "
                           "1048576-name-byte fs.readdir limit|ERR_OUT_OF_RANGE||${dataDir}/notes/big\"";
  // Both limits are inclusive and tried apart. 10000 entries pass and one more fails, though the
  // names come to about 50000 bytes. 8192 names of 128 bytes are exactly 1048576 and pass; a
  // single further byte fails, though the count is below 10000.
  const Case cases[] = {
      {10'000, 5, 0, "ok: 10000"},
      {10'000, 5, 6, nullptr},
      {8'192, 128, 0, "ok: 8192"},  // exactly 1,048,576 name bytes
      {8'192, 128, 1, nullptr},
  };
  // The folder is rebuilt for every row, since names left from the row before would count as well.
  for (const Case& c : cases) {
    sfs::remove_all(data / "notes" / "big");
    sfs::create_directories(data / "notes" / "big");
    for (size_t i = 0; i < c.names; ++i) {
      std::string name = std::to_string(i);
      // Pads the index in front to the wanted length, so 7 becomes "nnnn7" for length 5. The names
      // stay distinct, and the extra one, made of "x", cannot match any of them.
      name.insert(0, c.name_length - name.size(), 'n');
      std::FILE* f = std::fopen((data / "notes" / "big" / name).c_str(), "w");
      std::fclose(f);
    }
    if (c.extra_length > 0) put("notes/big/" + std::string(c.extra_length, 'x'), "");
    // The `+ 4` skips the "ok: " of the expected text, because `rejected` puts "resolved " in
    // front of the value instead.
    EXPECT_EQ(rejected("fs.readdir('${dataDir}/notes/big').then(l => l.length)"),
              c.result ? std::string("ok: \"resolved ") + (c.result + 4) + "\"" : over)
        << c.names << " names of " << c.name_length;
    EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
  }
}

// File system failures reject and name `scandir`, while bad options throw from the call.
TEST_F(FsModule, ReaddirFailures) {
  EXPECT_EQ(rejected("fs.readdir('${dataDir}/notes/gone')"),
            "ok: \"Error|cannot list `gone`: No such file or directory (os error 2)|ENOENT|scandir|${dataDir}/notes/gone\"");
  EXPECT_EQ(rejected("fs.readdir('${dataDir}/notes/a.txt')"),
            "ok: \"Error|cannot list `a.txt`: Not a directory (os error 20)|ENOTDIR|scandir|${dataDir}/notes/a.txt\"");
  EXPECT_EQ(thrown("fs.readdir('${dataDir}/notes', { recursive: true })"),
            "TypeError: readdir: `options`: unknown field `recursive`");
  EXPECT_EQ(thrown("fs.readdir('${dataDir}/notes', 5)"), "TypeError: readdir: `options`: expected an object, got 5");
  EXPECT_EQ(thrown("fs.readdir('${dataDir}/notes', { withFileTypes: 1 })"),
            "TypeError: readdir: `options`: `withFileTypes`: expected a boolean, got 1");
  {
    // Leaves 65535 bytes free. Even the empty folder is refused then, so a listing reserves more
    // than that before it knows how many names there are.
    auto others = context_state().shared->services.ledger->acquire(
        qel_core::system::kFsBytes, qel_core::system::kFsBytesLimit - 65'535, qel_core::system::kFsBytesLimit);
    ASSERT_TRUE(others);
    sfs::create_directory(data / "notes" / "empty");
    EXPECT_EQ(rejected("fs.readdir('${dataDir}/notes/empty')"),
              "ok: \"Error|cannot read `empty`: the runtime already holds 67108864 bytes of file data in "
              "flight|ERR_QEL_QUOTA_EXCEEDED||\"");
  }
  EXPECT_EQ(held(qel_core::system::kFsBytes), 0u);
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

// ---- mkdir ----------------------------------------------------------------------

TEST_F(FsModule, MkdirMakesOneFolderOrAWholeTree) {
  sfs::create_directory(data / "notes" / "there");
  struct Case {
    const char* call;
    const char* result;
    const char* folder;  // a folder that must exist afterwards, or nullptr
  };
  // With `recursive` an existing folder counts as success, but an existing file does not: it fails
  // with EEXIST as the last component and with ENOTDIR further up.
  const Case cases[] = {
      {"fs.mkdir('${dataDir}/notes/one')", "resolved undefined", "notes/one"},
      {"fs.mkdir('${dataDir}/notes/slash/', { mode: 448 })", "resolved undefined", "notes/slash"},
      {"fs.mkdir('${dataDir}/notes/there')",
       "Error|cannot create `there`: File exists (os error 17)|EEXIST|mkdir|${dataDir}/notes/there", nullptr},
      {"fs.mkdir('${dataDir}/notes/there', { recursive: true })", "resolved undefined", "notes/there"},
      {"fs.mkdir('${dataDir}/notes/x/y/z')",
       "Error|cannot create `x/y/z`: No such file or directory (os error 2)|ENOENT|mkdir|${dataDir}/notes/x/y/z", nullptr},
      {"fs.mkdir('${dataDir}/notes/x/y/z', { recursive: true, mode: null })", "resolved undefined", "notes/x/y/z"},
      {"fs.mkdir('${dataDir}/notes/a.txt', { recursive: true })",
       "Error|cannot create `a.txt`: File exists (os error 17)|EEXIST|mkdir|${dataDir}/notes/a.txt", nullptr},
      {"fs.mkdir('${dataDir}/notes/a.txt/below', { recursive: true })",
       "Error|cannot create `a.txt/below`: Not a directory (os error 20)|ENOTDIR|mkdir|${dataDir}/notes/a.txt/below",
       nullptr},
      // A write under a root not made yet makes the root first.
      {"fs.mkdir('${dataDir}/later/box/in')", "resolved undefined", "later/box/in"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.result + "\"") << c.call;
    if (c.folder) EXPECT_TRUE(sfs::is_directory(data / c.folder)) << c.call;
  }
  // The last component must be made once, not again inside itself.
  EXPECT_FALSE(sfs::exists(data / "notes" / "x" / "y" / "z" / "z"));
}

// `elsewhere` is outside the write grants, so a path check made first would give an access error
// in place of these TypeErrors.
TEST_F(FsModule, MkdirOptionsAreCheckedBeforeThePath) {
  struct Case {
    const char* call;
    const char* thrown;
  };
  // `mode` must be a whole number from 0 to 2^32 - 1: 1.5, -1 and the string "7" are each refused.
  // An array is no options object, although it is an object to the script.
  const Case cases[] = {
      {"fs.mkdir('${dataDir}/elsewhere', { mode: 1.5 })",
       "TypeError: mkdir: `options`: `mode`: expected an integer that fits u32, got 1.5"},
      {"fs.mkdir('${dataDir}/elsewhere', { mode: -1 })",
       "TypeError: mkdir: `options`: `mode`: expected an integer that fits u32, got -1"},
      {"fs.mkdir('${dataDir}/elsewhere', { mode: '7' })", "TypeError: mkdir: `options`: `mode`: expected a number, got \"7\""},
      {"fs.mkdir('${dataDir}/elsewhere', { recursive: 1 })",
       "TypeError: mkdir: `options`: `recursive`: expected a boolean, got 1"},
      {"fs.mkdir('${dataDir}/notes/p', { parents: true })", "TypeError: mkdir: `options`: unknown field `parents`"},
      {"fs.mkdir('${dataDir}/notes/p', 5)", "TypeError: mkdir: `options`: expected an object, got 5"},
      {"fs.mkdir('${dataDir}/notes/p', [])", "TypeError: mkdir: `options`: expected an object, got an array"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown(c.call), c.thrown) << c.call;
  EXPECT_FALSE(sfs::exists(data / "notes" / "p"));
}

// Both calls need `t/u/v`, and either may find that the other has just made one of these folders;
// this has to count as success for a recursive call.
TEST_F(FsModule, OverlappingRecursiveMkdirsBothSucceed) {
  std::vector<std::function<void()>> jobs;
  {
    // The scope only has to last until both jobs are collected; they are run after it has ended.
    qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    start("Promise.all([fs.mkdir('${dataDir}/notes/t/u/v/one', { recursive: true }),"
          " fs.mkdir('${dataDir}/notes/t/u/v/two', { recursive: true })]).then(() => 'both')");
  }
  ASSERT_EQ(jobs.size(), 2u);
  // One job on a second thread and one here let the two walks down the same path overlap.
  std::thread other(jobs[1]);
  jobs[0]();
  other.join();
  EXPECT_EQ(outcome(), "ok: \"both\"");
  EXPECT_TRUE(sfs::is_directory(data / "notes/t/u/v/one"));
  EXPECT_TRUE(sfs::is_directory(data / "notes/t/u/v/two"));
}

// ---- readlink, exists, unlink, rmdir, rename --------------------------------------

TEST_F(FsModule, ReadlinkAnswersTheStoredTarget) {
  sfs::create_symlink("../x", data / "notes" / "up");
  sfs::create_symlink("missing/far", data / "notes" / "dangling");
  sfs::create_directory_symlink(".", data / "notes" / "self");
  struct Case {
    const char* call;
    const char* result;
  };
  // A regular file gives EINVAL, as it is no link. In the last row `self` points back to `notes`,
  // so the two ".." after it climb out of the granted root, and the open refuses that.
  const Case cases[] = {
      {"fs.readlink('${dataDir}/notes/up')", "resolved \\\"../x\\\""},
      {"fs.readlink('${dataDir}/notes/dangling')", "resolved \\\"missing/far\\\""},
      {"fs.readlink('${dataDir}/notes/self')", "resolved \\\".\\\""},
      {"fs.readlink('${dataDir}/notes/a.txt')",
       "Error|cannot read link `a.txt`: Invalid argument (os error 22)|EINVAL|readlink|${dataDir}/notes/a.txt"},
      {"fs.readlink('${dataDir}/notes/gone')",
       "Error|cannot read link `gone`: No such file or directory (os error 2)|ENOENT|readlink|${dataDir}/notes/gone"},
      {"fs.readlink('${dataDir}/notes/self/../../x')",
       "Error|cannot read link `self/../../x`: a path led outside of the filesystem|EACCES|readlink|"
       "${dataDir}/notes/self/../../x"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.result + "\"") << c.call;
}

// Once the grant check has passed, every obstacle means false: a missing parent, a root that was
// not made, even a path that leads outside.
TEST_F(FsModule, ExistsNeverFailsAndMakesNothing) {
  sfs::create_symlink("nowhere", data / "notes" / "dangling");
  // Replaces the fixture's grants, adding a readable root that is not on disk.
  qel_core::access::Capabilities grants;
  grants.fs_read = {"${dataDir}/notes", "${dataDir}/unmade"};
  grant(grants);
  struct Case {
    const char* path;
    bool exists;
  };
  // The dangling link answers true, so the link itself is looked at and not its target.
  const Case cases[] = {
      {"notes/a.txt", true}, {"notes/dangling", true}, {"notes/gone", false},
      {"notes/gone/deeper", false}, {"unmade/x", false}, {"notes/../../escape", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(awaited(std::string("fs.exists('${dataDir}/") + c.path + "')"), c.exists ? "ok: true" : "ok: false")
        << c.path;
  }
  EXPECT_FALSE(sfs::exists(data / "unmade")) << "a read never makes its root";
  // Only the grants can make the call fail, and then it throws instead of answering false.
  EXPECT_EQ(thrown("fs.exists('${dataDir}/secret')"),
            "Error: filesystem read of `${dataDir}/secret` is not granted by capabilities.fs.read [ERR_ACCESS_DENIED]");
}

// A file that is itself read-only can still be removed, as POSIX asks for write permission on the
// folder. Unlinking a link leaves its target alone, and neither call removes a folder that still
// has something in it.
TEST_F(FsModule, UnlinkAndRmdirRemoveOnlyWhatTheyName) {
  put("notes/ro", "x");
  sfs::permissions(data / "notes" / "ro", sfs::perms::owner_read);
  sfs::create_directory(data / "notes" / "empty");
  put("notes/full/inside", "x");
  struct Case {
    const char* call;
    const char* result;
    const char* gone;  // gone afterwards, or nullptr
    const char* kept;  // still there afterwards, or nullptr
  };
  const Case cases[] = {
      {"fs.unlink('${dataDir}/notes/ro')", "resolved undefined", "notes/ro", nullptr},
      {"fs.unlink('${dataDir}/notes/link')", "resolved undefined", "notes/link", "notes/a.txt"},
      {"fs.unlink('${dataDir}/notes/full')",
       "Error|cannot remove `full`: Permission denied (os error 13)|EACCES|unlink|${dataDir}/notes/full", nullptr,
       "notes/full/inside"},
      {"fs.rmdir('${dataDir}/notes/full')",
       "Error|cannot remove `full`: Directory not empty (os error 39)|ENOTEMPTY|rmdir|${dataDir}/notes/full", nullptr,
       "notes/full/inside"},
      {"fs.rmdir('${dataDir}/notes/a.txt')",
       "Error|cannot remove `a.txt`: Not a directory (os error 20)|ENOTDIR|rmdir|${dataDir}/notes/a.txt", nullptr,
       "notes/a.txt"},
      {"fs.rmdir('${dataDir}/notes/empty/')", "resolved undefined", "notes/empty", nullptr},
      {"fs.unlink('${dataDir}/notes/../../escape')",
       "Error|cannot remove `../../escape`: a path led outside of the filesystem|EACCES|unlink|${dataDir}/notes/../../escape",
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.result + "\"") << c.call;
    // `symlink_status` does not follow links, so a link left behind would be noticed even if its
    // target were gone.
    if (c.gone) EXPECT_FALSE(sfs::exists(sfs::symlink_status(data / c.gone))) << c.call;
    if (c.kept) EXPECT_TRUE(sfs::exists(data / c.kept)) << c.call;
  }
}

// Errors carry the source path even when the destination is at fault, as in the row where the
// folder `no` is missing.
TEST_F(FsModule, RenameReplacesFilesAndNamesItsSourceInEveryError) {
  put("notes/from", "moved");
  put("notes/old", "replaced");
  put("notes/d1/x", "1");
  put("notes/d2/y", "2");
  struct Case {
    const char* call;
    const char* result;
  };
  // The rows run in order on the same files: `old` has been replaced by the first when the third
  // tries to move it, and `d1` must survive its failed move onto the non-empty `d2` to become
  // `d3`.
  const Case cases[] = {
      {"fs.rename('${dataDir}/notes/from', '${dataDir}/notes/old')", "resolved undefined"},
      {"fs.rename('${dataDir}/notes/d1', '${dataDir}/notes/d2')",
       "Error|cannot rename `d1`: Directory not empty (os error 39)|ENOTEMPTY|rename|${dataDir}/notes/d1"},
      {"fs.rename('${dataDir}/notes/old', '${dataDir}/notes/no/such')",
       "Error|cannot rename `old`: No such file or directory (os error 2)|ENOENT|rename|${dataDir}/notes/old"},
      {"fs.rename('${dataDir}/notes/d1/', '${dataDir}/notes/d3/')", "resolved undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.result + "\"") << c.call;
  EXPECT_EQ(slurp("notes/old"), "moved");
  EXPECT_EQ(slurp("notes/d2/y"), "2");
  EXPECT_EQ(slurp("notes/d3/x"), "1");
  // A missing `to` and a destination outside the grants are both refused by the call itself, so
  // the source stays where it was, as the content of `old` shows below.
  EXPECT_EQ(thrown("fs.rename('${dataDir}/notes/old')"), "TypeError: rename: `to`: expected a string, got undefined");
  EXPECT_EQ(thrown("fs.rename('${dataDir}/notes/old', '${dataDir}/out')"),
            "Error: filesystem write of `${dataDir}/out` is not granted by capabilities.fs.write [ERR_ACCESS_DENIED]");
  EXPECT_EQ(slurp("notes/old"), "moved");
  EXPECT_EQ(held(qel_core::system::kFsPending), 0u);
}

}  // namespace
}  // namespace qel_js::services
