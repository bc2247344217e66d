// `fs/promises` as the script calls it: the synchronous refusals, the
// quota, and `stat`/`lstat` awaited with the engine thread's blocking
// runner filled and empty.
#include "qel_js/services/fs_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "qel_core/fs/run_blocking.h"
#include "qel_js/services/service_fixture.h"

namespace qel_js::services {
namespace {

namespace sfs = std::filesystem;

class FsModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    data = sfs::canonical(sfs::temp_directory_path()) /
           ("fs-module-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    sfs::remove_all(data);
    sfs::create_directories(data / "notes");
    std::FILE* f = std::fopen((data / "notes" / "a.txt").c_str(), "w");
    std::fputs("abc", f);
    std::fclose(f);
    sfs::create_symlink("a.txt", data / "notes" / "link");
    context_state().shared->services.data_dir = data.string();
    qel_core::access::Capabilities grants;
    grants.fs_read = {"${dataDir}/notes"};
    grant(grants);
    install("fs", fs_module::fs_service());
  }
  void TearDown() override {
    ServiceFixture::TearDown();
    sfs::remove_all(data);
  }

  sfs::path data;
};

constexpr const char* kDescribe =
    "(s => [s.constructor.name, s.mode, s.size, s.isFile(), s.isDirectory(), s.isSymbolicLink()].join(' '))";

TEST_F(FsModule, StatIsAwaitedOnAQelFilesThreadWithoutARunner) {
  ASSERT_FALSE(qel_core::fs::has_blocking_runner());
  EXPECT_EQ(awaited(std::string("fs.stat('${dataDir}/notes/a.txt').then") + kDescribe),
            "ok: \"Stats 33206 3 true false false\"");
  EXPECT_EQ(awaited(std::string("fs.lstat('${dataDir}/notes/link').then") + kDescribe),
            "ok: \"Stats 41398 5 false false true\"");
  EXPECT_EQ(awaited(std::string("fs.stat('${dataDir}/notes/link').then") + kDescribe),
            "ok: \"Stats 33206 3 true false false\"");
  EXPECT_EQ(awaited("fs.stat('${dataDir}/notes/b.txt')"),
            "Error: cannot stat `b.txt`: No such file or directory (os error 2) [ENOENT]");
  // Granted by its text, refused by the open beneath the root.
  EXPECT_EQ(awaited("fs.stat('${dataDir}/notes/../../x')"),
            "Error: cannot stat `../../x`: a path led outside of the filesystem [EACCES]");
  EXPECT_EQ(eval_string("(async () => { try { await fs.stat('${dataDir}/notes/b.txt'); } catch (e) {"
                        " globalThis.keys = Object.keys(e).join(',') + ' ' + e.path; } })(); 'started'"),
            "started");
  awaited("Promise.resolve()");
  for (int i = 0; i < 2000 && eval_string("String(globalThis.keys)") == "undefined"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    settle();
  }
  EXPECT_EQ(eval_string("globalThis.keys"), "code,syscall,path ${dataDir}/notes/b.txt");
}

TEST_F(FsModule, StatGoesToTheThreadsRunnerWhenItHasOne) {
  std::vector<std::function<void()>> jobs;
  qel_core::fs::BlockingRunnerScope scope([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  start("fs.stat('${dataDir}/notes').then(s => [s.mode, s.isDirectory(), s.mtime.getTime() === Math.floor(s.mtimeMs),"
        " s.mtime === s.mtime])");
  EXPECT_EQ(outcome(), "pending");
  ASSERT_EQ(jobs.size(), 1u) << "the job waits in the runner";
  jobs.front()();
  EXPECT_EQ(outcome(), "ok: [16822,true,true,false]");
}

// Refusals are thrown by the call itself: no promise is made.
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
    EXPECT_EQ(eval_string(std::string("(() => { try { const p = ") + c.call +
                          "; return 'returned ' + typeof p; } catch (e) { return e.constructor.name + ': ' + e.message +"
                          " (e.code ? ' [' + e.code + ' ' + e.permission + ' ' + e.resource + ']' : ''); } })()"),
              c.thrown)
        << c.call;
  }
  EXPECT_EQ(context_state().shared->services.ledger->used(qel_core::system::kFsPending), 0u) << "no quota is taken";
}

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
  jobs.front()();
  settle();
  EXPECT_EQ(eval_string("String(settledCount)"), "1");
  EXPECT_EQ(eval_string(one_more), "accepted") << "one settled lets the next in";
  for (size_t i = 1; i < jobs.size(); ++i) jobs[i]();
  settle();
}

}  // namespace
}  // namespace qel_js::services
