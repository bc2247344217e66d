/*
 * Tests the image loader from plain text parsing up to merged, prioritised and cancelled loads.
 * Most load tests call submit with a source and a completion, then wait on a promise or condition
 * variable for the answer; web addresses are answered by fake hooks or a fake loader instead of a
 * network. The I/O threads and the table of waiting loads belong to the whole process, so a test
 * that holds threads or fills the table has to give them back before it ends. Where order matters,
 * the threads are held first, requests are queued behind them, and one thread is then freed so
 * that the loads run one by one.
 */
#include "qel_core/image/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/files/beneath.h"
#include "qel_core/image/io_queue.h"
#include "qel_core/style/asset_url.h"
#include "qel_util/crypto.h"

namespace qel_core::image {
namespace {

TEST(FileUrl, ToPath) {
  EXPECT_EQ(file_url_to_path("file:///home/u/a%20b.png"), "/home/u/a b.png");
  // The host may be empty or localhost, and the path comes out the same; another host, as in the
  // server case below, gives no path because the file would not be on this machine.
  EXPECT_EQ(file_url_to_path("file://localhost/tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("FILE:///tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("file://server/share/x.png"), std::nullopt);
  // An encoded NUL is refused rather than decoded, since C file calls would end the path there and
  // open /tmp/a instead.
  EXPECT_EQ(file_url_to_path("file:///tmp/a%00b"), std::nullopt);
  EXPECT_EQ(file_url_to_path("https://h/x.png"), std::nullopt);
  EXPECT_EQ(file_url_to_path("not a url"), std::nullopt);
}

// The part between "data:" and the first comma is the media type, less a final ";base64". That
// marker is matched in lower case only: ";BASE64" stays in the media type and its payload is kept
// as text, so "SGk=" comes out as those four characters and not as "Hi".
TEST(DataUri, DecodesBase64AndPercentPayloads) {
  struct Case {
    std::string_view text;
    std::string_view media_type;
    std::string bytes;
  };
  // Base64 decoding is lenient: whitespace and '=' are skipped wherever they stand, and both
  // alphabets work, so "-_-_" and "+/+/" each give fb ff bf. A lone "Q" carries six bits, too few
  // for a byte, and gives nothing. In percent payloads a broken escape such as "%zz" or a trailing
  // "%4" stays as written, and commas after the first are data.
  const Case cases[] = {
      {"data:image/png;base64,iVBORw==", "image/png", "\x89PNG"},
      {"data:;base64,SGk=", "", "Hi"},
      {"data:;base64,SGk", "", "Hi"},
      {"data:;base64,S G\n\tk\r\f=", "", "Hi"},
      {"data:;base64,=S=G=k=", "", "Hi"},
      {"data:;base64,-_-_", "", "\xfb\xff\xbf"},
      {"data:;base64,+/+/", "", "\xfb\xff\xbf"},
      {"data:;base64,Q", "", ""},
      {"data:a;p=1;base64,", "a;p=1", ""},
      {"data:;BASE64,SGk=", ";BASE64", "SGk="},
      {"data:text/plain;charset=x,a%2Cb", "text/plain;charset=x", "a,b"},
      {"data:image/svg+xml,%3csvg%2F%3E", "image/svg+xml", "<svg/>"},
      {"data:,%zz%4", "", "%zz%4"},
      {"data:,100%", "", "100%"},
      {"data:,a,b", "", "a,b"},
      {"data:,", "", ""},
  };
  for (const Case& c : cases) {
    std::expected<DataUri, std::string> decoded = decode_data_uri(c.text);
    // The streamed error() is evaluated only if the assertion fails. That matters because error()
    // may not be called on an expected that holds a value.
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded->media_type, c.media_type) << c.text;
    EXPECT_EQ(std::string(decoded->bytes.begin(), decoded->bytes.end()), c.bytes) << c.text;
  }
}

TEST(DataUri, RefusesWithItsThreeTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The scheme is matched in lower case with its colon, so "DATA:,x" and "data;,x" are not data
  // URIs at all. With the scheme right but no comma, the URI is malformed. A character outside the
  // base64 alphabets is an error even after the padding, as the '.' in "SGk=." shows.
  const Case cases[] = {
      {"DATA:,x", kNotADataUri},
      {"data;,x", kNotADataUri},
      {"http://x/y.png", kNotADataUri},
      {"data:image/png", kMalformedDataUri},
      {"data:;base64,a*b", kInvalidBase64},
      {"data:;base64,SGk=.", kInvalidBase64},
  };
  for (const Case& c : cases) {
    std::expected<DataUri, std::string> decoded = decode_data_uri(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

TEST(Loader, ReadsFilesAndDataUrisAndReportsWhatItCannotServe) {
  struct Case {
    ImageSource source;
    std::optional<std::string> bytes;  // none: a failure
  } cases[] = {
      {DataUriSource{"data:;base64,aGk="}, "hi"},
      {SharedTextSource{std::make_shared<const std::string>("<svg/>")}, "<svg/>"},
      {FileSource{"/nonexistent/qel/x.png"}, std::nullopt},
      {UriSource{"https://example.invalid/x.png"}, std::nullopt},
  };
  // The web address is submitted without a web loader, so it has to come back as a failure; like
  // the missing file, it must still be answered, or get() would block forever.
  for (const Case& c : cases) {
    std::promise<LoadResult> done;
    LoadHandle handle = submit(c.source, 1, [&](LoadResult r) { done.set_value(std::move(r)); });
    LoadResult r = done.get_future().get();
    ASSERT_EQ(r.has_value(), c.bytes.has_value()) << source_key(c.source);
    if (c.bytes) {
      EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), *c.bytes);
    }
  }
}

TEST(Loader, ASharedTextIsAnsweredAtOnceWithNothingQueued) {
  const auto text = std::make_shared<const std::string>("<svg/>");
  // These plain locals need no lock, because the completion is expected on the calling thread
  // before submit returns. If the text were queued instead, the checks below would find no answer
  // yet.
  std::optional<LoadResult> answer;
  std::vector<std::pair<uint64_t, uint64_t>> told;
  auto progress = std::make_shared<const std::function<void(uint64_t, uint64_t)>>(
      [&told](uint64_t loaded, uint64_t total) { told.emplace_back(loaded, total); });
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id answered_on;
  LoadHandle handle = submit(SharedTextSource{text}, 1, [&](LoadResult r) {
    answered_on = std::this_thread::get_id();
    answer = std::move(r);
  }, progress);
  ASSERT_TRUE(answer.has_value()) << "answered before submit returns";
  EXPECT_EQ(answered_on, caller);
  EXPECT_FALSE(handle) << "nothing to cancel";
  ASSERT_TRUE(*answer);
  EXPECT_EQ(std::string((**answer)->begin(), (**answer)->end()), "<svg/>");
  // Progress is told once, with loaded and total both at the length of the text: "<svg/>" is 6
  // bytes, hence {6, 6}.
  EXPECT_EQ(told, (std::vector<std::pair<uint64_t, uint64_t>>{{6, 6}}));

  std::optional<LoadResult> empty;
  // A null text is an error answer, not a crash or a silent drop, and it too arrives before submit
  // returns.
  LoadHandle none = submit(SharedTextSource{nullptr}, 1, [&](LoadResult r) { empty = std::move(r); });
  ASSERT_TRUE(empty.has_value());
  ASSERT_FALSE(*empty);
  EXPECT_EQ(empty->error(), "the image text is empty");
}

TEST(NormalizePath, LexicalRules) {
  struct Case {
    std::string_view path;
    std::string_view normal;
  };
  // Normalising works on the text alone and never looks at the disk. A ".." with nothing left to
  // remove is dropped, in relative paths as well: "../a/b" becomes "a/b", and "/a/b/../../.."
  // stops at "/". Repeated and trailing slashes disappear.
  const Case cases[] = {
      {"/d/a/./b/../c", "/d/a/c"}, {"/..", "/"},  {"/../a", "/a"},     {"../a/b", "a/b"},
      {"a//b/", "a/b"},            {"", ""},      {"./.", ""},         {"/a/b/../../..", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
  // Both arguments are normalised before they are compared, and the match has to end at a
  // component boundary: "/rs/a" begins with the characters "/r" but is not beneath it. The root
  // itself counts as beneath, with an empty remainder, which differs from the nullopt for a path
  // outside.
  EXPECT_EQ(path_beneath("/r/a/../b.png", "/r"), "b.png");
  EXPECT_EQ(path_beneath("/r/../secret", "/r"), std::nullopt);
  EXPECT_EQ(path_beneath("/rs/a", "/r"), std::nullopt);
  EXPECT_EQ(path_beneath("/r", "/r/"), "");
  EXPECT_EQ(path_beneath("/x/y", "/"), "x/y");
}

// Turns the asynchronous submit into a blocking call. The completion refers to the local promise,
// so the function must not return before the answer has come. There is no timeout: a load that is
// never answered hangs the test.
LoadResult load_now(ImageSource source) {
  std::promise<LoadResult> done;
  LoadHandle handle = submit(std::move(source), 1, [&](LoadResult r) { done.set_value(std::move(r)); });
  return done.get_future().get();
}

class FileLoads : public ::testing::Test {
 protected:
  std::filesystem::path base;
  std::filesystem::path root;
  void SetUp() override {
    // The canonical path removes links in the temporary directory's own path, so the links that a
    // test meets are those it made. The test name and process id keep parallel runs out of each
    // other's folders.
    base = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
           ("qel-file-loads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    // Clears what a run that ended before TearDown may have left under the same name.
    std::filesystem::remove_all(base);
    root = base / "assets";
    std::filesystem::create_directories(root / "dir");
    std::ofstream(root / "a.png") << "inside";
    // Lies beside the root, not in it: the target for the attempts to get out of the root.
    std::ofstream(base / "secret.png") << "outside";
  }
  void TearDown() override { std::filesystem::remove_all(base); }
};

TEST_F(FileLoads, BeneathTheirRootAndByPath) {
  // A link swapped in after the asset check: opened beneath the root, it
  // cannot reach the file outside; by its path alone it would.
  std::filesystem::create_symlink(base / "secret.png", root / "swapped.png");
  std::filesystem::create_symlink(base / "secret.png", root / "link.png");
  // A link to a folder outside, and a named pipe, which no open waits on.
  std::filesystem::create_directories(base / "elsewhere");
  std::ofstream(base / "elsewhere" / "b.png") << "outside";
  std::filesystem::create_directory_symlink(base / "elsewhere", root / "out");
  const std::string pipe = (root / "pipe.png").string();
  // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
  // writer, and load_now would then never return.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string through_folder = (root / "out" / "b.png").string();
  // Errors read as the requested path, a colon and the reason. The path is repeated as the request
  // spelled it, with a ".." left in.
  const std::string not_regular = std::string(": ") + std::string(os::files::kNotRegularFile);
  const std::string outside = std::string(": ") + std::string(os::files::kOutsideRoot);
  struct Case {
    FileSource source;
    std::expected<std::string, std::string> expected;
  };
  const std::string a = (root / "a.png").string();
  const std::string swapped = (root / "swapped.png").string();
  const std::string link = (root / "link.png").string();
  const std::string dir = (root / "dir").string();
  // The second field of a source is its root; when empty, the path is opened as it stands, so the
  // same kind of link that is refused beneath the root gives "outside" without one. Two different
  // checks refuse: a path whose text already leaves the root is "not granted", while swapped.png
  // and out/b.png look fine as text and are caught only when the links are followed.
  const Case cases[] = {
      {{a, root.string()}, "inside"},
      {{a, ""}, "inside"},
      {{link, ""}, "outside"},
      {{dir, root.string()}, std::unexpected(dir + ": not a regular file")},
      {{(base / "secret.png").string(), root.string()}, std::unexpected((base / "secret.png").string() + ": not granted")},
      {{(root / ".." / "secret.png").string(), root.string()},
       std::unexpected((root / ".." / "secret.png").string() + ": not granted")},
      {{swapped, root.string()}, std::unexpected(swapped + outside)},
      {{through_folder, root.string()}, std::unexpected(through_folder + outside)},
      {{pipe, root.string()}, std::unexpected(pipe + not_regular)},
      {{pipe, ""}, std::unexpected(pipe + not_regular)},
  };
  for (const Case& c : cases) {
    LoadResult r = load_now(c.source);
    if (c.expected) {
      ASSERT_TRUE(r) << c.source.path << ": " << r.error();
      EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), *c.expected);
    } else {
      ASSERT_FALSE(r) << c.source.path;
      EXPECT_EQ(r.error(), c.expected.error());
    }
  }
  LoadResult missing = load_now(FileSource{(root / "none.png").string(), ""});
  ASSERT_FALSE(missing);
  // Only the path and the colon are compared, so the wording of the reason may vary.
  EXPECT_TRUE(missing.error().starts_with((root / "none.png").string() + ": ")) << missing.error();
}

// Jobs that hold the process's I/O threads until released one by one.
struct BusyThreads {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned running = 0;
  // A threshold, not a count of wake-ups: job i may end once this is greater than i.
  unsigned released = 0;
  // Puts one blocking job on each I/O thread and returns only when all of them run. From then on
  // no thread is free, so whatever is submitted next stays queued until release. The jobs use
  // priority 255, the top of the range, so as to be taken ahead of the loads.
  void hold_all() {
    for (unsigned i = 0; i < IoQueue::kThreads; ++i) {
      IoQueue::process().push(255, "", [this, i] {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        // Waiting gives up the mutex, so the other jobs can count themselves in while this one is
        // parked. The index is captured by value because the loop variable is gone by the time the
        // job looks at it again.
        changed.wait(lock, [&] { return released > i; });
      });
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == IoQueue::kThreads; });
  }
  // Takes the total to let go so far, not an additional number: release(1) ends job 0 alone, and a
  // later release(kThreads) ends the rest.
  void release(unsigned n) {
    std::lock_guard lock(mutex);
    released = n;
    changed.notify_all();
  }
};

// A running package's assets resolve only for the package's own files, and
// each is read only with the bytes its package signed: one changed on the
// disk before it was read is refused, never shown under the package's name.
TEST_F(FileLoads, APackagesAssetsAreReadOnlyWithTheirSignedBytes) {
  // Computes the record for a text in the way the signed list expects it, so the test can list
  // contents that differ from those on the disk.
  const auto digest_of = [](std::string_view text) {
    return access::signed_file_of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  std::ofstream(root / "b.png") << "changed";
  std::ofstream(root / "planted.png") << "planted";
  // a.png is listed with the bytes that SetUp wrote, b.png with the digest of "signed" although
  // the disk holds "changed", and planted.png is not listed at all. So planted.png fails when its
  // address is resolved, while b.png still resolves and fails only when its bytes are read.
  style::AssetBase package;
  package.base = style::AssetBase::Roots{
      {root.string()},
      std::make_shared<const style::AssetDigests>(style::AssetDigests{{"a.png", digest_of("inside")},
                                                                      {"b.png", digest_of("signed")}})};
  EXPECT_EQ(style::resolve_asset_url(package, "asset:/planted.png"), std::nullopt);
  const std::optional<ImageSource> a = style::resolve_asset_url(package, "asset:/a.png");
  const std::optional<ImageSource> b = style::resolve_asset_url(package, "asset:/b.png");
  ASSERT_TRUE(a && b);
  LoadResult good = load_now(*a);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(std::string((*good)->begin(), (*good)->end()), "inside");
  LoadResult changed = load_now(*b);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), (root / "b.png").string() + ": " + std::string(access::kNotTheSignedFile));
}

// With every I/O thread busy, the loads wait; one thread then takes them
// one at a time, the highest priority first. A waiter that joins with a
// higher priority moves its load; a withdrawn waiter's priority no longer
// counts. Tokens live until their completion has run or their waiter is
// withdrawn.
TEST_F(FileLoads, AJoiningWaitersPriorityMovesItsLoadAndTokensLiveAsLongAsTheirWaiter) {
  for (const char* name : {"pa", "pb", "pc"}) std::ofstream(base / name) << name;
  // Static, so that its mutex and condition variable outlive the test body: release returns before
  // the woken jobs have left their wait.
  static BusyThreads busy;
  busy.hold_all();
  std::mutex order_mutex;
  std::condition_variable answered;
  std::vector<std::string> order;
  // The tag is copied into the completion because it is a parameter that ends with this call,
  // while the answer comes later on another thread. The captured references name locals of the
  // test, which last until the answers are in.
  const auto ask = [&](const char* name, uint8_t priority, std::string tag, std::shared_ptr<const void> token = {}) {
    return submit(FileSource{(base / name).string()}, priority, [&, tag](LoadResult r) {
      std::lock_guard lock(order_mutex);
      order.push_back(r ? tag : "error: " + r.error());
      answered.notify_all();
    }, {}, {}, std::move(token));
  };
  auto held_token = std::make_shared<int>(1);
  std::weak_ptr<int> held = held_token;
  auto withdrawn_token = std::make_shared<int>(2);
  std::weak_ptr<int> withdrawn = withdrawn_token;
  LoadHandle a1 = ask("pa", 1, "a1");
  // The exchange hands over the test's own reference, so the weak pointer now shows whether the
  // loader still keeps the token alive.
  LoadHandle a2 = ask("pa", 1, "a2", std::exchange(held_token, nullptr));
  LoadHandle b = ask("pb", 2, "b");
  LoadHandle c = ask("pc", 1, "c");
  LoadHandle c_urgent = ask("pc", 5, "c5", std::exchange(withdrawn_token, nullptr));
  // Takes c's load back from priority 5 to 1, the priority of its remaining waiter. If the 5 still
  // counted, c would be answered first instead of last.
  c_urgent.cancel();
  EXPECT_TRUE(withdrawn.expired()) << "released with its withdrawn waiter";
  LoadHandle a3 = ask("pa", 3, "a3");
  EXPECT_FALSE(held.expired());
  // Frees a single thread, without which several loads could run at once and their order would be
  // chance. The queue now holds pa at 3 through a3, pb at 2 and pc at 1; pa's three waiters are
  // answered in the order in which they asked.
  busy.release(1);
  {
    std::unique_lock lock(order_mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "a3", "b", "c"}));
  }
  EXPECT_TRUE(held.expired()) << "released after its completion ran";
  // Lets the other threads go too; they serve the whole process, and later tests need them.
  busy.release(IoQueue::kThreads);
}

// Dropping a handle withdraws nothing: its request is still answered. A
// cancelled request is not, and its load never runs.
TEST_F(FileLoads, ADroppedHandleWithdrawsNothingButACancelDoes) {
  std::ofstream(base / "kept") << "kept";
  std::ofstream(base / "withdrawn") << "withdrawn";
  static BusyThreads busy;
  busy.hold_all();
  std::promise<std::string> kept;
  std::atomic<bool> withdrawn_ran{false};
  {
    // The handle goes out of scope while the threads are still held, so the request is certainly
    // unanswered when its handle is destroyed.
    LoadHandle dropped = submit(FileSource{(base / "kept").string()}, 1,
                                [&](LoadResult r) { kept.set_value(r ? std::string((*r)->begin(), (*r)->end()) : r.error()); });
    EXPECT_TRUE(dropped);
  }
  LoadHandle withdrawn = submit(FileSource{(base / "withdrawn").string()}, 1, [&](LoadResult) { withdrawn_ran = true; });
  // Cancelled before any thread is free, so the load cannot have begun.
  withdrawn.cancel();
  withdrawn.cancel();  // once is all it does
  busy.release(IoQueue::kThreads);
  std::future<std::string> answer = kept.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "kept");
  // A later request of the withdrawn source loads it: nothing of it was
  // remembered.
  std::promise<bool> again;
  LoadHandle later = submit(FileSource{(base / "withdrawn").string()}, 1, [&](LoadResult r) { again.set_value(r.has_value()); });
  std::future<bool> loaded = again.get_future();
  ASSERT_EQ(loaded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(loaded.get());
  EXPECT_FALSE(withdrawn_ran.load());
}

TEST_F(FileLoads, AtMostSixtyFourMebibytes) {
  const std::filesystem::path big = root / "big.png";
  std::ofstream(big).close();
  // Growing the file by resizing fills it with zeros and avoids writing 64 MiB. The limit is
  // inclusive: 67108864 bytes load and one more is refused. The first read goes beneath a root and
  // the second by path alone.
  std::filesystem::resize_file(big, kMaxImageBytes);
  LoadResult at_limit = load_now(FileSource{big.string(), root.string()});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ((*at_limit)->size(), kMaxImageBytes);
  std::filesystem::resize_file(big, kMaxImageBytes + 1);
  LoadResult over = load_now(FileSource{big.string(), ""});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), big.string() + ": larger than 67108864 bytes");
}

// A fetch hook that answers with a set result.
struct FixedFetch : ImageFetchHook {
  FetchResult answer;
  // Ignores the cancel flag along with its other arguments, so a cancelled result can only come
  // from the code that called the hook.
  FetchResult fetch(const std::string&, const HeaderList&, const access::GrantScope&, const std::atomic<bool>&,
                    const FetchProgress&, bool) override {
    return answer;
  }
};

TEST(WebSource, PlainLoadsWithoutADiskCache) {
  constexpr std::string_view kUrl = "https://h/a.png";
  struct Case {
    const char* name;
    FetchResult answer;
    bool cancelled;
    std::expected<std::string, std::string> expected;
  };
  // A response that carries a refusal reports that text in place of its status: the expected error
  // names the redirect, not HTTP 302.
  HttpImageResponse refused{.status = 302};
  refused.refusal = "redirect to `https://x/` is not granted by capabilities.network";
  const Case cases[] = {
      {"2xx gives the body", HttpImageResponse{.body = {'o', 'k'}, .status = 200}, false, "ok"},
      {"another status", HttpImageResponse{.status = 404}, false, std::unexpected(std::string("https://h/a.png: HTTP 404"))},
      {"a refused redirect", refused, false,
       std::unexpected(std::string("https://h/a.png: redirect to `https://x/` is not granted by capabilities.network"))},
      {"a failure", std::unexpected(std::string("too many redirects")), false,
       std::unexpected(std::string("https://h/a.png: too many redirects"))},
      {"cancelled meanwhile", HttpImageResponse{.body = {'o', 'k'}, .status = 200}, true,
       std::unexpected(std::string("https://h/a.png: cancelled"))},
      {"a body over the limit", HttpImageResponse{.body = std::vector<uint8_t>(kMaxImageBytes + 1), .status = 200},
       false, std::unexpected(std::string("https://h/a.png: larger than 67108864 bytes"))},
  };
  for (const Case& c : cases) {
    FixedFetch hook;
    hook.answer = c.answer;
    // The flag is set before the call, yet the hook still returns a good 200 body. The expected
    // result is "cancelled", so a body that arrives after cancellation must be thrown away.
    std::atomic<bool> cancel{c.cancelled};
    LoadResult r = load_url_source(std::string(kUrl), &hook, {}, nullptr, cancel, {});
    if (c.expected) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), *c.expected) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.expected.error()) << c.name;
    }
  }
}

// A fetch hook that counts the fetches of each address and holds each one
// until released; every fetch answers the body "ok".
struct HeldFetch : ImageFetchHook {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int> calls;
  // Stays set once released, so fetches that begin later pass straight through.
  bool released = false;

  FetchResult fetch(const std::string& url, const HeaderList&, const access::GrantScope&, const std::atomic<bool>&,
                    const FetchProgress& progress, bool) override {
    std::unique_lock lock(mutex);
    // Counted before the wait, so wait_calls can tell that a fetch is under way while it is still
    // held.
    ++calls[url];
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    // Unlocked first, so the progress callback does not run under the hook's mutex and may take
    // its time or call back into the hook.
    lock.unlock();
    if (progress) progress(2, 2);
    return HttpImageResponse{.body = {'o', 'k'}, .status = 200};
  }
  // Waits until at least n fetches of the address have begun, and gives false after ten seconds so
  // that a missing fetch fails the test instead of hanging it.
  bool wait_calls(const std::string& url, int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls[url] >= n; });
  }
  int calls_of(const std::string& url) {
    std::lock_guard lock(mutex);
    return calls[url];
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// One request's answer, and whether it came at all.
struct Answer {
  std::promise<LoadResult> promise;
  // Has to be declared after the promise, since members are initialised in declaration order and
  // this one is taken from it.
  std::future<LoadResult> future = promise.get_future();
  std::atomic<int> progress_reports{0};
  // The completion and the progress callback keep a pointer to this object, so it must stay in
  // place until the request is answered or cancelled.
  LoadHandle submit_to(const std::string& url, const std::shared_ptr<WebLoader>& web, uint8_t priority = 1) {
    auto progress = std::make_shared<const std::function<void(uint64_t, uint64_t)>>(
        [this](uint64_t, uint64_t) { ++progress_reports; });
    return submit(UriSource{url}, priority, [this](LoadResult r) { promise.set_value(std::move(r)); }, progress, web);
  }
  // Can be called once: get() empties the future. An answer that does not come within ten seconds
  // is turned into text, so the comparison fails with a readable message.
  std::string body() {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "(no answer)";
    LoadResult r = future.get();
    return r ? std::string((*r)->begin(), (*r)->end()) : "error: " + r.error();
  }
  bool answered_within(std::chrono::milliseconds limit) { return future.wait_for(limit) == std::future_status::ready; }
};

TEST(MergedLoads, RequestsOfOneAddressWaitForOneFetch) {
  auto hook = std::make_shared<HeldFetch>();
  const std::shared_ptr<WebLoader> web = make_http_loader(hook, nullptr, nullptr);
  const std::shared_ptr<WebLoader> other_web = make_http_loader(hook, nullptr, nullptr);
  const std::string url = "https://merged.test/one.png";
  Answer first, second, third, through_other;
  LoadHandle h1 = first.submit_to(url, web);
  // The others ask only after the first fetch has begun, so they join a load that is already
  // running and not one that still waits in the queue.
  ASSERT_TRUE(hook->wait_calls(url, 1));
  LoadHandle h2 = second.submit_to(url, web, 3);
  LoadHandle h3 = third.submit_to(url, web);
  // Another web loader (another surface's grants) loads for itself.
  LoadHandle h4 = through_other.submit_to(url, other_web);
  ASSERT_TRUE(hook->wait_calls(url, 2));
  // Gives a wrongly started third fetch time to show up before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(hook->calls_of(url), 2) << "one fetch per web loader";
  hook->release();
  EXPECT_EQ(first.body(), "ok");
  EXPECT_EQ(second.body(), "ok");
  EXPECT_EQ(third.body(), "ok");
  EXPECT_EQ(through_other.body(), "ok");
  // The hook reports 2 of 2 bytes once it is released, long after the second request joined, so
  // the report has to reach it as well as the request that began the load.
  EXPECT_GE(second.progress_reports.load(), 1) << "a waiter that joined hears the load's progress";
  // Loaded: the memory cache answers now.
  Answer later;
  LoadHandle h5 = later.submit_to(url, web);
  EXPECT_EQ(later.body(), "ok");
  // Still the two fetches from before: the later request was answered without a call to the hook.
  EXPECT_EQ(hook->calls_of(url), 2);
}

TEST(MergedLoads, AWaiterThatLeavesLeavesTheOthersAndTheLastToLeaveDropsTheLoad) {
  auto hook = std::make_shared<HeldFetch>();
  const std::shared_ptr<WebLoader> web = make_http_loader(hook, nullptr, nullptr);
  const std::string kept = "https://merged.test/kept.png";
  const std::string dropped = "https://merged.test/dropped.png";
  Answer leaving, staying, gone1, gone2;
  LoadHandle leave = leaving.submit_to(kept, web);
  LoadHandle stay = staying.submit_to(kept, web);
  LoadHandle g1 = gone1.submit_to(dropped, web);
  LoadHandle g2 = gone2.submit_to(dropped, web);
  ASSERT_TRUE(hook->wait_calls(kept, 1));
  ASSERT_TRUE(hook->wait_calls(dropped, 1));
  // One of kept's two waiters leaves and its fetch goes on for the other. Both of dropped's
  // waiters leave, which ends that load even though the hook still holds its fetch.
  leave.cancel();
  g1.cancel();
  g2.cancel();
  // Nobody wants the dropped address now: the next request loads it again.
  Answer again;
  LoadHandle a = again.submit_to(dropped, web);
  // The second fetch begins while the first is still held, which shows that the new request did
  // not join the abandoned load.
  ASSERT_TRUE(hook->wait_calls(dropped, 2));
  hook->release();
  EXPECT_EQ(staying.body(), "ok");
  EXPECT_EQ(again.body(), "ok");
  // Waits a little, because a wrong answer to a cancelled request could arrive late; the two
  // checks after it need no further wait.
  EXPECT_FALSE(leaving.answered_within(std::chrono::milliseconds(100)));
  EXPECT_FALSE(gone1.answered_within(std::chrono::milliseconds(0)));
  EXPECT_FALSE(gone2.answered_within(std::chrono::milliseconds(0)));
  EXPECT_EQ(hook->calls_of(kept), 1);
  EXPECT_EQ(hook->calls_of(dropped), 2);
}

// A web loader whose loads wait until the test begins or ends them.
struct QueuedWebLoader : WebLoader {
  struct Load {
    std::string uri;
    LoadCompletion done;
    LoadStarted started;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Load>> loads;
  std::move_only_function<void()> load(const std::string& uri, uint8_t, ProgressSink, LoadCompletion done,
                                       LoadStarted started, std::optional<uint64_t>*) override {
    auto queued = std::make_shared<Load>(Load{uri, std::move(done), std::move(started)});
    loads.push_back(queued);
    return [queued] { queued->cancelled = true; };
  }
};

TEST(MergedLoads, AFullQueueRefusesOrGivesWayToAMoreUrgentRequest) {
  auto web = std::make_shared<QueuedWebLoader>();
  const auto url = [](std::string_view name) { return fmt::format("https://full.test/{}.png", name); };
  std::vector<LoadHandle> handles;
  // An empty slot means that the request has no answer yet. The four extra slots are for the
  // requests made once the queue is full.
  std::vector<std::optional<std::string>> answers(kMaxPendingLoads + 4);
  const auto ask = [&](std::string name, uint8_t priority, size_t slot) {
    handles.push_back(submit(UriSource{url(name)}, priority,
                             [&answers, slot](LoadResult r) { answers[slot] = r ? "ok" : r.error(); }, {}, web));
  };
  for (size_t i = 0; i < kMaxPendingLoads; ++i) ask(std::to_string(i), 1, i);
  ASSERT_EQ(web->loads.size(), kMaxPendingLoads);
  const size_t late = kMaxPendingLoads, urgent = late + 1, after = late + 2, joined = late + 3;

  // Refused before submit returns, and never passed to the web loader, whose count does not
  // change.
  ask("late", 1, late);
  EXPECT_EQ(answers[late], kTooManyLoads) << "nothing waiting gives way to an equal priority";
  EXPECT_EQ(web->loads.size(), kMaxPendingLoads);

  // With the queue full of priority 1, a request at 2 pushes out a single load, the last one
  // queued. That one is told kTooManyLoads and cancelled, while its neighbour goes on waiting. The
  // loader's count grows by one because the evicted record stays in the list.
  ask("urgent", 2, urgent);
  EXPECT_EQ(answers[kMaxPendingLoads - 1], kTooManyLoads) << "the newest waiting load gave way";
  EXPECT_TRUE(web->loads[kMaxPendingLoads - 1]->cancelled);
  EXPECT_EQ(answers[kMaxPendingLoads - 2], std::nullopt);
  EXPECT_EQ(answers[urgent], std::nullopt);
  ASSERT_EQ(web->loads.size(), kMaxPendingLoads + 1);
  EXPECT_EQ(web->loads.back()->uri, url("urgent"));

  // A load that began waits no more; a request for a source already
  // waiting joins it, full or not.
  web->loads[0]->started();
  ask("after", 1, after);
  EXPECT_EQ(answers[after], std::nullopt);
  ASSERT_EQ(web->loads.size(), kMaxPendingLoads + 2);
  // Has the same address as request 7, so it becomes a second waiter on that load and no new one
  // is begun. This needs kMaxPendingLoads above 8, or load 7 would be the one that was evicted
  // above.
  ask("7", 1, joined);
  EXPECT_EQ(web->loads.size(), kMaxPendingLoads + 2);
  // Finishing the one load answers both of its waiters, and an empty body still counts as success
  // at this level.
  web->loads[7]->done(std::make_shared<const std::vector<uint8_t>>());
  EXPECT_EQ(answers[7], "ok");
  EXPECT_EQ(answers[joined], "ok");
  // Dropping a handle withdraws nothing: each request is cancelled, so the
  // loads still waiting leave the process's table.
  for (LoadHandle& handle : handles) handle.cancel();
  handles.clear();
}

TEST(ProgressThrottle, OncePerHundredMillisecondsButTheFirstAndTheLast) {
  std::vector<uint64_t> told;
  ProgressThrottle throttle([&](uint64_t received, uint64_t) { told.push_back(received); });
  // Times are passed in, so the test steps through 150 ms without sleeping.
  const auto t0 = ProgressThrottle::Clock::now();
  using std::chrono::milliseconds;
  throttle.report(10, 100, t0);                     // the first: told
  throttle.report(20, 100, t0 + milliseconds(50));  // too soon
  throttle.report(30, 100, t0 + milliseconds(100)); // 100 ms after the last told
  throttle.report(40, 100, t0 + milliseconds(90));  // the clock went back: no time passed
  throttle.report(100, 100, t0 + milliseconds(101));  // reaches the length: always told
  throttle.report(5, 0, t0 + milliseconds(150));    // no length: 49 ms after the last
  // Only 10, 30 and 100 get through. The last comes just 1 ms after the 30, and passes because it
  // completes the length; the 5 has no length to complete and has to keep to the interval.
  EXPECT_EQ(told, (std::vector<uint64_t>{10, 30, 100}));
}

TEST(SplitSource, SchemeHostPortAndRest) {
  struct Case {
    std::string_view text;
    SourceSplit split;
  };
  // Scheme and host are lowered, the host's final dot is dropped, and user details end at the last
  // '@'. A missing rest becomes "/", but "?q" is kept without a slash. An empty, non-numeric or
  // too large port, a missing host or a bad scheme gives NotSplit. Characters such as a space, '|'
  // or a backslash in the host, or a control character anywhere, leave the scheme alone; the
  // backslash in the query of "/p?x=\y" is accepted.
  const Case cases[] = {
      {"HTTP://Ex.COM.:8080/a?b#c", Split{"http", "ex.com", 8080, "/a?b#c"}},
      {"https://user:pw@other@Ex.com/p", Split{"https", "ex.com", std::nullopt, "/p"}},
      {"https://h", Split{"https", "h", std::nullopt, "/"}},
      {"https://h?q", Split{"https", "h", std::nullopt, "?q"}},
      {"https://h:443/", Split{"https", "h", 443, "/"}},
      {"https://h:+80/", Split{"https", "h", 80, "/"}},
      {"https://[::1]:8443/x", Split{"https", "[::1]", 8443, "/x"}},
      {"https://[::1]x/", Split{"https", "[::1]", std::nullopt, "/"}},
      {"https://h/p?x=\\y", Split{"https", "h", std::nullopt, "/p?x=\\y"}},
      {"https://h:/", NotSplit{}},
      {"https://h:99999/", NotSplit{}},
      {"https://h:8a/", NotSplit{}},
      {"https://:80/", NotSplit{}},
      {"https:///p", NotSplit{}},
      {"https://[::1/", NotSplit{}},
      {"//h/p", NotSplit{}},
      {"://h", NotSplit{}},
      {"h t+p://h/", NotSplit{}},
      {"mailto:a@b.c", NotSplit{}},
      {"https://a\\b.c/", SchemeOnly{"https"}},
      {"https://h/p\nq", SchemeOnly{"https"}},
      {"https://h/p?\x7f", SchemeOnly{"https"}},
      {"https://h%61.c/", SchemeOnly{"https"}},
      {"https://a b/", SchemeOnly{"https"}},
      {"https://a|b/", SchemeOnly{"https"}},
      {"https://a]b/", SchemeOnly{"https"}},
      {"WS+X://a^b/", SchemeOnly{"ws+x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_source_scheme(c.text), c.split) << c.text;
}

// Web loads wait in the I/O queue at their requests' priority, and a
// request that joins a load with a higher one moves it: with every thread
// busy and then one freed at a time, c (joined at 3) goes first, then b
// (2), then a (1). At a fixed web priority they would go a, b, c.
TEST(WebSource, WebLoadsWaitAtTheirRequestsPriorityAndFollowAJoiningOne) {
  auto hook = std::make_shared<FixedFetch>();
  hook->answer = HttpImageResponse{.body = {'o', 'k'}, .status = 200};
  std::shared_ptr<WebLoader> web = make_http_loader(hook, nullptr, nullptr);
  static BusyThreads busy;
  busy.hold_all();
  std::mutex order_mutex;
  std::condition_variable answered;
  std::vector<std::string> order;
  const auto ask = [&](const std::string& name, uint8_t priority) {
    const std::string url = fmt::format("https://priorities-{}.test/{}.png", ::getpid(), name);
    return submit(UriSource{url}, priority, [&, name](LoadResult r) {
      std::lock_guard lock(order_mutex);
      order.push_back(r ? name : "error: " + r.error());
      answered.notify_all();
    }, {}, web);
  };
  LoadHandle a = ask("a", 1);
  LoadHandle b = ask("b", 2);
  LoadHandle c = ask("c", 1);
  LoadHandle c_urgent = ask("c", 3);
  busy.release(1);
  std::unique_lock lock(order_mutex);
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 4; }));
  // Three loads give four answers: c appears twice because both of its requests are answered by
  // the same load.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "c", "b", "a"}));
  lock.unlock();
  busy.release(IoQueue::kThreads);
}

}  // namespace
}  // namespace qel_core::image
