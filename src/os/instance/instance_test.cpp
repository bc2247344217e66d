/*
 * Runs the lock, the publishing and the hand-over on real files, sockets and processes. The
 * windows belong to the test's own thread while an accepting thread sends to them, so a test that
 * expects an answer has to keep calling pump; Helper and exchange_raw do that inside their waiting
 * loops. The window procedure notes what arrives in g_deliveries and replies with
 * g_copy_data_answer, both set back by the fixture before each test. Helper plays the second
 * start, because a process that holds the lock finds it in its own table and cannot show what
 * another process would see.
 */
#include "os/instance/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/clock/manual_sleepers.h"
#include "os/clock/source.h"
#include "os/env/env.h"
#include "os/instance/testing.h"
#include "os/testing/env_guard.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"

extern char** environ;

namespace os::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The array of five is four letters and the closing NUL, so a tag of another length does not
// compile. The first letter lands in the top byte: "QELI" gives 0x51454C49.
constexpr uint32_t tag_of(const char (&letters)[5]) {
  return (uint32_t{static_cast<uint8_t>(letters[0])} << 24) | (uint32_t{static_cast<uint8_t>(letters[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(letters[2])} << 8) | static_cast<uint8_t>(letters[3]);
}
constexpr uint32_t kQeli = tag_of("QELI");
constexpr uint32_t kQell = tag_of("QELL");

// Two digits a byte, high half first, as the helper's bytes_of_hex reads them: 0x0A becomes "0a".
// No bytes give "", which still counts as an argument on the helper's command line.
std::string hex_of(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A WM_COPYDATA as the published window saw it.
struct Delivery {
  window::WParam wparam;
  uint64_t tag;
  std::vector<uint8_t> bytes;
  // Kept apart from the bytes, since an empty vector cannot tell a null pointer from a pointer to
  // nothing.
  bool null_bytes;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

// Filled while this thread pumps, so it needs no lock. Tests with several hand-overs clear it
// between them to count each one alone.
std::vector<Delivery> g_deliveries;
window::LResult g_copy_data_answer = 1;

window::LResult copy_data_proc(Hwnd hwnd, uint32_t message, window::WParam wparam, window::LParam lparam) {
  if (message == window::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const CopyData*>(lparam);
    // The bytes are copied because the CopyData and its payload belong to the accepting thread and
    // last only until the send returns. An empty payload comes as null with size 0, which makes an
    // empty range.
    g_deliveries.push_back(Delivery{wparam, data->data_tag,
                                    std::vector<uint8_t>(data->bytes, data->bytes + data->size),
                                    data->bytes == nullptr});
    return g_copy_data_answer;
  }
  return window::def_window_proc(hwnd, message, wparam, lparam);
}

// Serves what other threads sent to this thread's windows.
void pump() {
  window::Msg msg;
  while (window::peek_message(msg, Hwnd{}, 0, 0, window::PM_REMOVE)) window::dispatch_message(msg);
}

// The second start: os_instance_helper beside the test program, with pipes
// for its input and output. Waiting for it serves this thread's messages,
// since the hand-over it makes is sent to a window of this thread.
class Helper {
 public:
  explicit Helper(std::vector<std::string> args) {
    const std::string path = (fs::path(os::env::executable_path()).parent_path() / "os_instance_helper").string();
    int out[2];
    int in[2];
    // Close-on-exec keeps this side's pipe ends out of the child, while the dup2 copies at
    // descriptors 0 and 1 stay open. A child that inherited the writing end of its own input would
    // never see that input end, and "hold" would not stop.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are taken after the path is inserted,
    // which can move the strings, and args must not change before the spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets this process's environment, and with it the XDG_RUNTIME_DIR of the fixture,
    // so both sides look in the same folder.
    EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ), 0) << path;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // With the child's ends closed on this side, a read from out_ reports the end once the child
    // is gone instead of waiting on this process's own copy.
    out_ = out[0];
    in_ = in[1];
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    close_input();
    if (out_ >= 0) ::close(out_);
    // finish sets pid_ to -1 after reaping, so a number the system may have given to another
    // process is not signalled. A helper still running is killed and reaped, and the lock it held
    // goes with it.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The next line it prints (without the line feed); "" when it ends first
  // or the limit passes.
  std::string line(std::chrono::milliseconds limit = 15s) {
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
      // The buffer is searched before reading, since one read can bring more than a line; what
      // follows the line feed stays for the next call.
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (SteadyClock::now() > deadline) return "";
      pump();
      pollfd fd{out_, POLLIN, 0};
      // The wait is only 2 ms so that pump runs often: the helper may be waiting for an answer
      // that this very thread has to give. A quiet pipe is not an end, so the loop goes round
      // again.
      if (::poll(&fd, 1, 2) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Waits for it to end (serving messages meanwhile); its exit code.
  int finish() {
    // The end of its input is what lets a "hold" helper leave its read loop, so this must come
    // before the wait.
    close_input();
    // Some ten seconds at 1 ms a round. After that the answer is -1, the same as for a helper
    // ended by a signal, and pid_ stays set for the destructor to kill.
    for (int i = 0; i < 10'000; ++i) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pump();
      std::this_thread::sleep_for(1ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string buffer_;
};

// What a second start prints for a hand-over.
std::string hand_over_by_helper(std::string_view id, const char* tag, const std::vector<uint8_t>& payload,
                                uint32_t attempts = 50, int pause_ms = 20, int timeout_ms = 5000) {
  // Seven arguments, which with the program's path make the eight that the helper asks for; with
  // any other number it prints its usage and exits with 2.
  Helper helper({"hand-over", std::string(id), tag, hex_of(payload), std::to_string(attempts),
                 std::to_string(pause_ms), std::to_string(timeout_ms)});
  std::string line = helper.line();
  // The helper exits with 0 for "error CODE" as well, so this only catches a crash, a hang or a
  // wrong command line. The outcome of the hand-over is in the line.
  EXPECT_EQ(helper.finish(), 0);
  return line;
}

inline constexpr char16_t kCopyDataClass[] = u"InstanceWindow";
inline constexpr std::string_view kApp = "dev.qel.hello";

// A private runtime folder per test (XDG_RUNTIME_DIR), a window of this
// thread that records its WM_COPYDATA, and everything reset around it.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    window::testing::reset_for_testing();
    testing::reset_for_testing();
    os::testing::clear_faults();
    g_deliveries.clear();
    g_copy_data_answer = 1;
    // A writable array, because mkdtemp puts the name it chose into it.
    char pattern[] = "/tmp/qel-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    // Only the parent folder exists at this point; "qel" inside it is left for the code under test
    // to make.
    env_.set("XDG_RUNTIME_DIR", runtime_.string());
    ASSERT_TRUE(window::register_class(window::WindowClass{kCopyDataClass, 0, copy_data_proc}));
  }
  void TearDown() override {
    // The windows go first: an accepting thread waiting for one is answered.
    window::testing::reset_for_testing();
    // This joins the accepting threads. One blocked in sending to a window does not look at its
    // stop descriptor, so the join would hang if the windows were still there unserved.
    testing::reset_for_testing();
    os::testing::clear_faults();
    fs::remove_all(runtime_);
  }

  static Hwnd create() {
    auto hwnd = window::create_window(window::CreateParams{0, kCopyDataClass, u"main", 0, 0, 0, 100, 100});
    EXPECT_TRUE(hwnd.has_value());
    return hwnd.value_or(Hwnd{});
  }

  fs::path folder() const { return runtime_ / "qel"; }
  fs::path socket_path(std::string_view id = kApp) const {
    return folder() / ("qel-app-" + std::string(id) + ".sock");
  }

  // A socket file with no one behind it, as an instance that ended leaves.
  void leave_stale_socket(std::string_view id = kApp) {
    fs::create_directories(folder());
    // Set outright, because the umask decides what create_directories leaves, and a folder open to
    // others would be refused before the socket in it mattered.
    fs::permissions(folder(), fs::perms::owner_all);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, so the zeroed address keeps its closing NUL.
    socket_path(id).string().copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding makes the file, and closing the socket does not remove it. As nothing listens there,
    // a later connect is refused.
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    ASSERT_TRUE(fs::is_socket(socket_path(id)));
  }

  fs::path runtime_;
  os::testing::EnvGuard env_;
};

TEST_F(Instance, ASecondProcessSeesTheLockHeld) {
  // Nobody holds it: the helper takes it, and gives it back as it ends.
  {
    Helper helper({"lock", std::string(kApp)});
    EXPECT_EQ(helper.line(), "acquired");
    EXPECT_EQ(helper.finish(), 0);
  }
  auto lock = create_instance_lock(kApp);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->already_exists);
  {
    Helper helper({"lock", std::string(kApp)});
    EXPECT_EQ(helper.line(), "already_exists");
  }
  EXPECT_TRUE(create_instance_lock(kApp)->already_exists);  // this process holds it already
  // Each id has a lock file of its own, so holding one says nothing about another.
  EXPECT_FALSE(create_instance_lock("dev.qel.other")->already_exists);

  // A process started while the lock is held does not keep it: once this
  // process lets go, a third one gets it although the second still runs.
  Helper child({"hold", "dev.qel.child"});
  // Waiting for the line makes sure that the child has started and holds its lock before this
  // process lets go of its own.
  EXPECT_EQ(child.line(), "acquired");
  // Dropping the table closes the lock files. A flock belongs to the open file, so a copy of the
  // descriptor in the child would keep it held and the third process would not get it.
  testing::reset_for_testing();
  {
    Helper helper({"lock", std::string(kApp)});
    EXPECT_EQ(helper.line(), "acquired");
  }

  // The other way round: while another process holds it, this one sees it
  // held, until that process ends.
  EXPECT_TRUE(create_instance_lock("dev.qel.child")->already_exists);
  EXPECT_EQ(child.finish(), 0);
  EXPECT_FALSE(create_instance_lock("dev.qel.child")->already_exists);
}

TEST_F(Instance, AHandOverReachesThePublishedWindowWithTheAnswerBack) {
  const Hwnd main = create();
  ASSERT_TRUE(publish_window(kApp, main));
  EXPECT_TRUE(create_instance_lock(kApp)->already_exists);  // publishing took the lock
  const std::vector<uint8_t> launch = bytes_of(R"({"args":["--flag","notes.txt"],"cwd":"/home/u"})");
  // The zero bytes show that the payload travels by its length and is not cut at a NUL.
  const std::vector<uint8_t> item = {'q', 0, 'e', 0, 'l', 0, ':', 0, '/', 0};  // UTF-16LE, NULs inside
  struct Case {
    const char* tag;
    std::vector<uint8_t> payload;
    window::LResult answer;
    std::string printed;
  };
  // Answers other than 0 and 1 show that the window's number comes back unchanged, sign included,
  // and is not boiled down to accepted or not.
  const Case cases[] = {
      {"QELI", launch, 1, "answer 1"},
      {"QELL", item, 0, "answer 0"},
      {"QELL", {}, 7, "answer 7"},
      {"QELI", launch, -2, "answer -2"},
  };
  for (const Case& c : cases) {
    g_deliveries.clear();
    g_copy_data_answer = c.answer;
    EXPECT_EQ(hand_over_by_helper(kApp, c.tag, c.payload), c.printed) << c.tag;
    const uint64_t tag = std::string_view(c.tag) == "QELI" ? kQeli : kQell;
    // Exactly one delivery, with wParam 0, and a null pointer only for the empty payload.
    EXPECT_EQ(g_deliveries, (std::vector<Delivery>{{0, tag, c.payload, c.payload.empty()}})) << c.tag;
  }

  // Publishing again points the id at another window.
  const Hwnd next = create();
  // The id is in the table already, so only the stored window changes; the socket and its thread
  // go on as they were.
  ASSERT_TRUE(publish_window(kApp, next));
  g_deliveries.clear();
  g_copy_data_answer = 1;
  EXPECT_EQ(hand_over_by_helper(kApp, "QELI", launch), "answer 1");
  EXPECT_EQ(g_deliveries.size(), 1u);
  // A window that is gone answers 0.
  ASSERT_TRUE(window::destroy_window(next));
  // The thread still accepts and reads the frame; the 0 comes from sending to a window that no
  // longer exists, so the second start gets an answer and not an error.
  EXPECT_EQ(hand_over_by_helper(kApp, "QELI", launch), "answer 0");
}

TEST_F(Instance, BeforePublishingTheSearchRunsOutAfterItsAttempts) {
  // Puts this process where an instance is between taking its lock and publishing its window.
  ASSERT_FALSE(create_instance_lock(kApp)->already_exists);
  struct Case {
    const char* what;
    bool stale_socket;
    uint32_t attempts;
    std::chrono::milliseconds pause;
  };
  const Case cases[] = {
      {"no socket yet", false, 5, 40ms},
      {"a stale socket", true, 4, 50ms},
      {"one attempt, no pause", false, 1, 1000ms},
  };
  for (const Case& c : cases) {
    // The file stays for the case after it, where the connection fails just the same.
    if (c.stale_socket) leave_stale_socket();
    const auto start = SteadyClock::now();
    const Result<int64_t> result = hand_over(kApp, kQeli, bytes_of("{}"), c.attempts, c.pause, 5000ms);
    const auto took = SteadyClock::now() - start;
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().code, ERROR_FILE_NOT_FOUND) << c.what;
    // attempts - 1 pauses between the attempts.
    const auto pauses = c.pause * (c.attempts - 1);
    EXPECT_GE(took, pauses) << c.what;
    // The cases should take 4 x 40 = 160 ms, 3 x 50 = 150 ms and nothing at all. In the last one a
    // pause before the first attempt or after the last would add 1000 ms and break this bound.
    EXPECT_LT(took, pauses + 500ms) << c.what;
  }
}

// The default search, 50 attempts 100 ms apart, on a manual clock: the
// clock is moved only when the search sleeps, so the time it took is its
// pauses alone.
TEST_F(Instance, TheDefaultSearchGivesUpAfterFortyNinePausesOfTheClock) {
  auto manual = std::make_shared<os::clock::ManualClock>();
  os::clock::install(manual);
  const os::clock::Instant start = manual->now();
  // Written by the search thread and read only after the join, so it needs no lock of its own.
  std::optional<Result<int64_t>> result;
  std::atomic<bool> done{false};
  std::thread search([&] {
    result = hand_over(kApp, kQeli, bytes_of("{}"));
    done = true;
  });
  size_t pauses = 0;
  const auto limit = SteadyClock::now() + 20s;
  while (!done && SteadyClock::now() < limit) {
    if (const std::optional<os::clock::Instant> deadline = os::clock::first_sleeper_deadline(*manual)) {
      // Set to the deadline itself and not past it, so that the pauses add up exactly: 49 x 100 ms
      // = 4900 ms.
      manual->set(*deadline);
      ++pauses;
    } else {
      std::this_thread::sleep_for(100us);
    }
  }
  search.join();
  // Swapped out only after the join, since the search reads the installed clock until it gives up.
  os::clock::install(nullptr);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(pauses, 49u);
  EXPECT_EQ(manual->now() - start, 4900ms);
}

TEST_F(Instance, AStaleSocketFileIsReplacedWhenPublishing) {
  leave_stale_socket();
  // Binding to a path that exists fails, so this succeeds only because publishing removes the old
  // file first.
  ASSERT_TRUE(publish_window(kApp, create()));
  EXPECT_EQ(hand_over_by_helper(kApp, "QELI", bytes_of("{}")), "answer 1");
  EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(Instance, APublishWhileAnotherProcessHoldsTheLockLeavesItsSocketAlone) {
  Helper other({"hold", std::string(kApp)});
  ASSERT_EQ(other.line(), "acquired");
  // The helper takes the lock but publishes nothing, so this file stands in for the socket of a
  // running instance.
  leave_stale_socket();
  const Result<void> published = publish_window(kApp, create());
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().code, ERROR_ALREADY_EXISTS);
  // The lock is tried before the old socket is removed, so a refused publish never gets as far as
  // the file.
  EXPECT_TRUE(fs::is_socket(socket_path()));
}

TEST_F(Instance, AFolderThatOthersCouldReachIsRefused) {
  struct Case {
    const char* what;
    void (*arrange)(const fs::path& folder);
    uint32_t code;
  };
  // A code of 0 means that the folder is accepted. Any bit for group or others is enough to refuse
  // it: 0770 leaves 070 under the mask 077, and 0704 leaves 04.
  const Case cases[] = {
      {"private", [](const fs::path&) {}, 0},
      {"group-writable", [](const fs::path& f) { ::chmod(f.c_str(), 0770); }, ERROR_ACCESS_DENIED},
      {"readable by others", [](const fs::path& f) { ::chmod(f.c_str(), 0704); }, ERROR_ACCESS_DENIED},
      {"a link to a private folder",
       [](const fs::path& f) {
         fs::remove(f);
         // The target has the right owner and mode, so the link itself is the only ground for
         // refusing it.
         fs::create_directory(f.string() + "-real");
         ::chmod((f.string() + "-real").c_str(), 0700);
         fs::create_directory_symlink(f.string() + "-real", f);
       },
       ERROR_ACCESS_DENIED},
      {"a file", [](const fs::path& f) {
         // mkdir reports that the name exists, which passes, and opening it as a folder then
         // fails; that failure is answered as denied access and not as a missing path.
         fs::remove(f);
         std::ofstream(f) << "x";
       },
       ERROR_ACCESS_DENIED},
      {"another user's", [](const fs::path& f) { (void)::chown(f.c_str(), ::geteuid() + 1, ::getegid()); },
       ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.what) == "another user's" && ::geteuid() != 0) continue;  // only root can give it away
    // Without this a lock or window left from an accepted case would be answered from the table,
    // and the new folder would not be looked at.
    testing::reset_for_testing();
    // Removing the folder's path takes away only the link, so the link's target is removed by its
    // own name.
    fs::remove_all(runtime_ / "qel-real");
    fs::remove_all(folder());
    fs::create_directory(folder());
    ::chmod(folder().c_str(), 0700);
    c.arrange(folder());
    auto code_of = [](const auto& result) { return result.has_value() ? 0u : result.error().code; };
    EXPECT_EQ(code_of(create_instance_lock(kApp)), c.code) << c.what;
    // Nothing is published yet, so an accepted folder leads to a search that finds no window,
    // while a refused one ends the call before any connection.
    EXPECT_EQ(code_of(hand_over(kApp, kQeli, {}, 1, 0ms, 100ms)), c.code == 0 ? ERROR_FILE_NOT_FOUND : c.code)
        << c.what;
    const Hwnd h = create();
    EXPECT_EQ(code_of(publish_window(kApp, h)), c.code) << c.what;
    // A refused folder gets no socket, through a link neither.
    const std::string name = socket_path().filename().string();
    // Both places are searched, since a socket made through the link would turn up in the link's
    // target.
    EXPECT_EQ(fs::is_socket(socket_path()) || fs::is_socket(runtime_ / "qel-real" / name), c.code == 0) << c.what;
  }
}

TEST_F(Instance, WithoutARuntimeFolderTheFolderIsInTmp) {
  // The fallback folder is shared by everything this user runs, so the process id keeps the name
  // apart from other runs.
  const std::string id = "dev.qel.tmp-" + std::to_string(::getpid());
  const fs::path fallback = "/tmp/qel-" + std::to_string(::geteuid());
  // Unset and relative must end in the same place, because only a value that starts with "/" is
  // used.
  for (std::optional<std::string> runtime : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    // In the second round a lock still in the table would be answered without making the file
    // again, and the check for it would fail.
    testing::reset_for_testing();
    env_.set("XDG_RUNTIME_DIR", runtime);
    ASSERT_TRUE(create_instance_lock(id)) << runtime.value_or("unset");
    EXPECT_TRUE(fs::exists(fallback / ("qel-app-" + id + ".lock")));
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove(fallback / ("qel-app-" + id + ".lock"));
  }
}

TEST_F(Instance, APeerOfAnotherUserGetsNoAnswer) {
  ASSERT_TRUE(publish_window(kApp, create()));
  // The override acts in this process, where the accepting thread compares users; the helper
  // itself still runs as the same user.
  testing::set_peer_uid_for_testing(::geteuid() + 1);
  // The connection is closed without being read. Whether the helper notices while sending or while
  // waiting for the answer, it reports the same code.
  EXPECT_EQ(hand_over_by_helper(kApp, "QELI", bytes_of("{}")), "error 109");  // ERROR_BROKEN_PIPE
  EXPECT_TRUE(g_deliveries.empty());
  // The instance goes on serving its own user.
  testing::set_peer_uid_for_testing(std::nullopt);
  EXPECT_EQ(hand_over_by_helper(kApp, "QELI", bytes_of("{}")), "answer 1");
  EXPECT_EQ(g_deliveries.size(), 1u);
}

// A client that writes raw bytes: what comes back before the accepting side
// closes (serving this thread's messages meanwhile).
std::vector<uint8_t> exchange_raw(const fs::path& socket, const std::vector<uint8_t>& bytes, bool end_writing) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Writing has its own thread so that this one can serve the window, without which a complete
  // frame would get no answer.
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;  // closed by the other side
      at += static_cast<size_t>(n);
    }
    // Closes only the writing half: the accepting side sees the stream end at once and need not
    // wait out its 5 s, and an answer could still come back.
    if (end_writing) ::shutdown(s, SHUT_WR);
  });
  std::vector<uint8_t> received;
  const auto deadline = SteadyClock::now() + 15s;
  while (SteadyClock::now() < deadline) {
    pump();
    pollfd fd{s, POLLIN, 0};
    if (::poll(&fd, 1, 2) <= 0) continue;
    uint8_t chunk[64];
    const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
    // An error counts as the end too, since a side that closes with bytes unread can reset the
    // connection.
    if (n <= 0) break;
    received.insert(received.end(), chunk, chunk + n);
  }
  writer.join();
  ::close(s);
  return received;
}

TEST_F(Instance, AFrameOverTheLimitOrCutShortIsDroppedUnanswered) {
  ASSERT_TRUE(publish_window(kApp, create()));
  std::vector<uint8_t> largest = encode_frame(kQeli, std::vector<uint8_t>(kMaxPayload, 'x'));
  std::vector<uint8_t> too_large = encode_frame(kQeli, std::vector<uint8_t>(kMaxPayload + 1, 'x'));
  std::vector<uint8_t> cut = encode_frame(kQell, bytes_of("0123456789"));
  // The header still promises ten bytes and only five follow.
  cut.resize(cut.size() - 5);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool end_writing;
    size_t delivered;
  };
  // The header alone, with the stream left open, shows that the refusal waits neither for payload
  // nor for the end of the stream.
  const Case cases[] = {
      {"the largest payload", largest, false, kMaxPayload},
      {"one byte over", too_large, false, 0},
      {"only the header of one over", std::vector<uint8_t>(too_large.begin(), too_large.begin() + 8), false, 0},
      {"cut short", cut, true, 0},
      {"half a header", {'Q', 'E', 'L'}, true, 0},
  };
  for (const Case& c : cases) {
    g_deliveries.clear();
    const std::vector<uint8_t> answer = exchange_raw(socket_path(), c.bytes, c.end_writing);
    if (c.delivered != 0) {
      EXPECT_EQ(answer, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1})) << c.what;
      ASSERT_EQ(g_deliveries.size(), 1u) << c.what;
      EXPECT_EQ(g_deliveries[0].bytes.size(), c.delivered) << c.what;
    } else {
      EXPECT_TRUE(answer.empty()) << c.what;
      EXPECT_TRUE(g_deliveries.empty()) << c.what;
    }
  }
  // A hand-over that could not be framed is refused before connecting.
  EXPECT_EQ(hand_over(kApp, kQeli, std::vector<uint8_t>(kMaxPayload + 1)).error().code, ERROR_INVALID_PARAMETER);
}

TEST_F(Instance, AWindowThatDoesNotAnswerInTimeTimesOut) {
  ASSERT_TRUE(publish_window(kApp, create()));
  // This thread owns the window and does not serve it while it waits.
  const auto start = SteadyClock::now();
  // The socket listens, so the only attempt connects, and the 200 ms are spent waiting for the
  // answer.
  const Result<int64_t> result = hand_over(kApp, kQeli, bytes_of("{}"), 1, 0ms, 200ms);
  const auto took = SteadyClock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ERROR_TIMEOUT);
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 1500ms);
  // The late delivery still happens; its answer goes nowhere, and the next
  // hand-over is served.
  for (int i = 0; i < 1000 && g_deliveries.empty(); ++i) {
    // The accepting thread has been blocked in its send to the window all along, and pumping is
    // what sets it free.
    pump();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(hand_over_by_helper(kApp, "QELL", bytes_of("ab")), "answer 1");
}

TEST_F(Instance, BadArgumentsAndFaultsAnswerTheirCodes) {
  auto code_of = [](const auto& result) { return result.has_value() ? 0u : result.error().code; };
  const Hwnd h = create();
  // The last id is given its length, as it would otherwise end at the NUL and pass as a plain "a".
  for (std::string_view id : {std::string_view(""), std::string_view("a/b"), std::string_view("a\0b", 3)}) {
    EXPECT_EQ(code_of(create_instance_lock(id)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(code_of(publish_window(id, h)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(code_of(hand_over(id, kQeli, {}, 1, 0ms, 10ms)), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(code_of(publish_window(kApp, Hwnd{12345})), ERROR_INVALID_WINDOW_HANDLE);
  // Too long for a file name; too long for a socket address.
  EXPECT_EQ(code_of(create_instance_lock(std::string(300, 'a'))), ERROR_FILENAME_EXCED_RANGE);
  // With its prefix and suffix this id fits a file name, so the lock is taken, and it is the
  // shorter limit of the socket address that refuses it.
  EXPECT_EQ(code_of(publish_window(std::string(120, 'a'), h)), ERROR_FILENAME_EXCED_RANGE);

  os::testing::fail_next(kFaultCreateInstanceLock, 1, ERROR_ACCESS_DENIED, {std::string(kApp)});
  os::testing::fail_next(kFaultPublishWindow, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(code_of(create_instance_lock("dev.qel.unfiltered")), 0u);  // the filter names another id
  EXPECT_EQ(code_of(create_instance_lock(kApp)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(code_of(publish_window(kApp, h)), ERROR_NOT_ENOUGH_MEMORY);
  // The faults strike before the table is touched, and the bad window handle was refused before
  // the lock, so the id is still free here.
  EXPECT_FALSE(create_instance_lock(kApp)->already_exists);  // the failed call took nothing
  EXPECT_EQ(code_of(publish_window(kApp, h)), 0u);
}

}  // namespace
}  // namespace os::instance
