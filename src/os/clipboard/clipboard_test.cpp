/*
 * Exercises the process-wide clipboard through its public calls, with the testing hooks putting it
 * back to a known state around each test. OtherHolder supplies a second thread that keeps the
 * clipboard open, and FakeDesktop stands in for the desktop so that both directions of the text
 * exchange can be watched. The tests cover result codes, stored bytes, the capture folder, format
 * ids, file list blocks and desktop text. Because the store, the format table and the save counter
 * belong to the process, some expectations are worded so as not to depend on earlier tests.
 */
#include "os/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "os/clipboard/testing.h"
#include "os/testing/fault.h"

namespace os::clipboard {
namespace {

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
  }
  void TearDown() override {
    // The reset does not remove an installed desktop, so without this a FakeDesktop would stay
    // active in the next test.
    install_desktop_clipboard(nullptr);
    testing::reset_for_testing();
    os::testing::clear_faults();
  }
};

// Opens the clipboard on another thread and holds it until released.
class OtherHolder {
 public:
  OtherHolder()
      : thread_([this] {
          // Ownership goes by thread id, so open and close must both run on this thread; the
          // promise carries the result back.
          opened_.set_value(open(Hwnd{}).has_value());
          release_.get_future().wait();
          (void)close();
        }) {
    // Waits until the other thread has tried to open, so a test that goes on from here meets a
    // clipboard already held.
    EXPECT_TRUE(opened_.get_future().get());
  }
  ~OtherHolder() {
    // The thread closes the clipboard after this signal, and the join waits for that, so the
    // clipboard is free once the destructor returns.
    release_.set_value();
    thread_.join();
  }

 private:
  // The promises are declared before the thread because members are built in that order and the
  // thread uses both as soon as it starts.
  std::promise<bool> opened_;
  std::promise<void> release_;
  std::thread thread_;
};

// Runs each case as a list of calls and compares every call's code with the expected one, so a
// sequence also shows the state that earlier steps left behind.
TEST_F(Clipboard, CallSequencesAnswerTheirCodes) {
  enum class Op { open, close, empty, set_text, get_text, open_faulted, empty_faulted, set_faulted, set_zero };
  struct Step {
    Op op;
    uint32_t code;  // 0: success
  };
  struct Case {
    const char* name;
    bool other_thread_holds;
    bool other_program_holds;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"write and read back", false, false,
       {{Op::open, 0}, {Op::empty, 0}, {Op::set_text, 0}, {Op::get_text, 0}, {Op::close, 0}}},
      {"calls without open", false, false,
       {{Op::empty, ERROR_CLIPBOARD_NOT_OPEN},
        {Op::set_text, ERROR_CLIPBOARD_NOT_OPEN},
        {Op::get_text, ERROR_CLIPBOARD_NOT_OPEN},
        {Op::close, ERROR_CLIPBOARD_NOT_OPEN}}},
      {"closed twice", false, false, {{Op::open, 0}, {Op::close, 0}, {Op::close, ERROR_CLIPBOARD_NOT_OPEN}}},
      {"opened twice by its holder", false, false, {{Op::open, 0}, {Op::open, 0}, {Op::close, 0}}},
      {"held by another thread", true, false,
       {{Op::open, ERROR_ACCESS_DENIED}, {Op::set_text, ERROR_CLIPBOARD_NOT_OPEN}}},
      {"held by another program", false, true, {{Op::open, ERROR_ACCESS_DENIED}}},
      {"emptied: nothing to read", false, false,
       {{Op::open, 0}, {Op::set_text, 0}, {Op::empty, 0}, {Op::get_text, ERROR_NOT_FOUND}, {Op::close, 0}}},
      {"format 0", false, false, {{Op::open, 0}, {Op::set_zero, ERROR_INVALID_PARAMETER}, {Op::close, 0}}},
      {"faults", false, false,
       {{Op::open_faulted, ERROR_ACCESS_DENIED},
        {Op::open, 0},
        {Op::empty_faulted, ERROR_NOT_ENOUGH_MEMORY},
        {Op::set_faulted, ERROR_NOT_ENOUGH_MEMORY},
        {Op::get_text, ERROR_NOT_FOUND},
        {Op::close, 0}}},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, not per case, so each case clears the store itself. This
    // must come before the other holder opens, as the reset forgets any holder.
    testing::reset_for_testing();
    testing::set_held_by_other_program(c.other_program_holds);
    std::optional<OtherHolder> other;
    if (c.other_thread_holds) other.emplace();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      Result<void> r;
      switch (step.op) {
        case Op::open: r = open(Hwnd{}); break;
        case Op::close: r = close(); break;
        case Op::empty: r = empty(); break;
        case Op::set_text: r = set_data(CF_UNICODETEXT, unicode_text_bytes(u"x")); break;
        case Op::set_zero: r = set_data(0, {1}); break;
        case Op::get_text: {
          auto got = get_data(CF_UNICODETEXT);
          r = got ? Result<void>{} : std::unexpected(got.error());
          break;
        }
        case Op::open_faulted:
          // Armed for one call: the plain open that follows in the same case is expected to
          // succeed.
          os::testing::fail_next(kFaultOpen, 1, ERROR_ACCESS_DENIED);
          r = open(Hwnd{});
          break;
        case Op::empty_faulted:
          os::testing::fail_next(kFaultEmpty, 1, ERROR_NOT_ENOUGH_MEMORY);
          r = empty();
          break;
        case Op::set_faulted:
          // The filter names the format: only CF_UNICODETEXT fails.
          os::testing::fail_next(kFaultSetData, 1, ERROR_NOT_ENOUGH_MEMORY, {"13"});
          // This write must pass although the fault is armed, and must leave it armed for the text
          // write below. The text is then missing, so the get_text step that follows expects
          // ERROR_NOT_FOUND.
          EXPECT_TRUE(set_data(CF_DIB, {1, 2})) << c.name;
          r = set_data(CF_UNICODETEXT, unicode_text_bytes(u"x"));
          break;
      }
      const uint32_t got = r ? 0 : r.error().code;
      EXPECT_EQ(got, step.code) << c.name << ", step " << i;
    }
    // Lets the other thread close first. The close after it ends an open that a failed step may
    // have left on this thread; its result does not matter.
    other.reset();
    (void)close();
  }
}

TEST_F(Clipboard, EntriesAreKeptByteForByte) {
  ASSERT_TRUE(open(Hwnd{}));
  ASSERT_TRUE(empty());
  const uint32_t html = register_format(u"HTML Format");
  // A CF_HTML block as a writer built it; the store reads none of it.
  const std::string header =
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000170\r\nStartFragment:0000000141\r\n"
      "EndFragment:0000000134\r\n<html><body><!--StartFragment-->\xC3\xA9<!--EndFragment--></body></html>";
  std::vector<uint8_t> html_bytes(header.begin(), header.end());
  // The terminating NUL is part of the entry the test hands over, so it has to come back too.
  html_bytes.push_back(0);
  ASSERT_TRUE(set_data(html, html_bytes));
  ASSERT_TRUE(set_data(CF_UNICODETEXT, unicode_text_bytes(u"\u00E9t\u00E9")));
  ASSERT_TRUE(set_data(CF_DIB, {}));
  EXPECT_EQ(*get_data(html), html_bytes);
  // The text comes back with its NUL.
  EXPECT_EQ(*get_data(CF_UNICODETEXT), (std::vector<uint8_t>{0xE9, 0, 't', 0, 0xE9, 0, 0, 0}));
  // A zero-length entry is one zero byte.
  EXPECT_EQ(*get_data(CF_DIB), std::vector<uint8_t>{0});
  ASSERT_TRUE(close());
  // No open needed to ask.
  EXPECT_TRUE(is_format_available(html));
  EXPECT_FALSE(is_format_available(CF_HDROP));
  // Read after close: closing gives up the hold but keeps the entries, in the order they were put.
  const auto contents = testing::contents_for_testing();
  ASSERT_EQ(contents.size(), 3u);
  EXPECT_EQ(contents[0].first, html);
  EXPECT_EQ(contents[2].first, CF_DIB);
}

// With the capture folder set, a transaction that wrote leaves a folder
// of its entries byte for byte; reading and a failed open leave none.
TEST_F(Clipboard, AWritingCloseSavesTheEntriesToTheCaptureFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("qel-clipboard-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ::setenv(std::string(kCaptureDirVariable).c_str(), dir.c_str(), 1);
  const uint32_t html = register_format(u"HTML Format");
  ASSERT_TRUE(open(Hwnd{}));
  ASSERT_TRUE(empty());
  ASSERT_TRUE(set_data(CF_UNICODETEXT, unicode_text_bytes(u"h\u00e9")));
  ASSERT_TRUE(set_data(html, {'<', 'b', '>', 0}));
  ASSERT_TRUE(close());
  // A second open that only reads leaves written_since_open false, so its close must not add a
  // folder.
  ASSERT_TRUE(open(Hwnd{}));
  EXPECT_TRUE(get_data(html));
  ASSERT_TRUE(close());
  {
    // The other thread opens and closes without writing, so neither its close nor the refused open
    // here may save anything.
    OtherHolder other;
    EXPECT_FALSE(open(Hwnd{}));
  }
  ::unsetenv(std::string(kCaptureDirVariable).c_str());
  // Finds the folder by listing instead of expecting the name "1", since the save number counts on
  // through the whole process.
  std::vector<fs::path> saves;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) saves.push_back(e.path());
  ASSERT_EQ(saves.size(), 1u) << "only the writing transaction saves";
  auto bytes = [&](uint32_t format) {
    std::ifstream in(saves[0] / std::to_string(format), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The length is given because the text holds NULs, at which a plain literal would stop: two
  // units and the terminator make 6 bytes.
  EXPECT_EQ(bytes(CF_UNICODETEXT), std::string("h\0\xe9\0\0\0", 6));
  EXPECT_EQ(bytes(html), std::string("<b>\0", 4));
  EXPECT_EQ(std::to_string(html), "49152");
  fs::remove_all(dir);
}

TEST_F(Clipboard, RegisteredFormatsAreStableAndCaseInsensitive) {
  const std::u16string_view names[] = {u"HTML Format", u"PNG", u"image/png", u"JPEG", u"image/jpeg",
                                       u"image/gif", u"image/webp", u"UniformResourceLocatorW",
                                       u"UniformResourceLocator"};
  uint32_t expected = kFirstRegisteredFormat;
  // Nine names in table order, so the ids expected are 0xC000 to 0xC008.
  for (std::u16string_view name : names) EXPECT_EQ(register_format(name), expected++);
  EXPECT_EQ(register_format(u"html format"), kFirstRegisteredFormat);
  EXPECT_EQ(register_format(u"IMAGE/PNG"), register_format(u"image/png"));
  const uint32_t own = register_format(u"qel test format \u00C9");
  EXPECT_GE(own, kFirstRegisteredFormat);
  // Differs from the first spelling in ASCII letters and in the accented one, so folding has to
  // reach beyond ASCII to find the same id.
  EXPECT_EQ(register_format(u"QEL TEST FORMAT \u00E9"), own);
  // A reset keeps the process's ids.
  testing::reset_for_testing();
  EXPECT_EQ(register_format(u"qel test format \u00C9"), own);
  EXPECT_EQ(register_format(u""), 0u);
  // The two sides of the limit: 256 units are refused, 255 still get an id.
  EXPECT_EQ(register_format(std::u16string(256, u'a')), 0u);
  EXPECT_NE(register_format(std::u16string(255, u'a')), 0u);
}

TEST_F(Clipboard, FileListsRoundTrip) {
  // Covers accented letters, a character that takes a surrogate pair, and a path of more than 2000
  // units.
  const std::vector<std::u16string> paths = {
      u"/home/us\u00E9r/Documents/r\u00E9sum\u00E9.pdf",
      u"/tmp/\u65E5\u672C\u8A9E/\U0001F600.png",
      u"/" + std::u16string(2000, u'd') + u"/long",
  };
  const std::vector<uint8_t> block = encode_file_list(paths);
  // The header: list at 20, point (0, 0), not non-client, wide.
  ASSERT_GE(block.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 20),
            (std::vector<uint8_t>{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  // Starts at 1 for the NUL that closes the list; each path then adds its own units and its NUL.
  size_t units = 1;
  for (const auto& p : paths) units += p.size() + 1;
  EXPECT_EQ(block.size(), 20 + units * 2);
  EXPECT_EQ(block[block.size() - 1], 0);
  EXPECT_EQ(block[block.size() - 3], 0);
  EXPECT_EQ(decode_file_list(block), paths);
  // Through the store as CF_HDROP.
  ASSERT_TRUE(open(Hwnd{}));
  ASSERT_TRUE(empty());
  ASSERT_TRUE(set_data(CF_HDROP, block));
  EXPECT_EQ(decode_file_list(*get_data(CF_HDROP)), paths);
  ASSERT_TRUE(close());
}

TEST_F(Clipboard, FileListsFromOtherProgramsAreReadWithinTheirBytes) {
  // The block is 34 bytes: the 20-byte header, then "/a" and "/b" with a NUL each and the closing
  // NUL, 7 units of 2 bytes.
  const std::vector<uint8_t> good = encode_file_list(std::vector<std::u16string>{u"/a", u"/b"});
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::vector<std::u16string> paths;
  };
  // Cutting 4 bytes leaves 30, so the bytes run out right after "/b"; a path without its NUL is
  // expected to be dropped, not guessed at.
  std::vector<uint8_t> unterminated(good.begin(), good.end() - 4);  // "/b" without its NUL and the end
  std::vector<uint8_t> odd = good;
  odd.push_back(0x41);
  // The list offset is little-endian in the first bytes. Setting byte 0 to 8 points inside the
  // header, setting byte 1 to 1 makes 20 + 256 = 276, far past the 34 bytes, and 34 itself leaves
  // nothing to read. Byte 16 is the wide flag, and these narrow lists answer no paths.
  const Case cases[] = {
      {"whole", good, {u"/a", u"/b"}},
      {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 19), {}},
      {"offset into the header", with(0, 8), {}},
      {"offset past the end", with(1, 1), {}},
      {"offset at the end", with(0, static_cast<uint8_t>(good.size())), {}},
      {"narrow list", with(16, 0), {}},
      {"the last path cut off", unterminated, {u"/a"}},
      {"a stray byte after the list", odd, {u"/a", u"/b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_file_list(c.block), c.paths) << c.name;
  // Empty paths and NULs inside paths would end the list early: left out, cut.
  const std::u16string with_nul(u"/x\0y", 4);
  // The empty path is skipped, "/x" is kept up to its NUL, and "/z" must survive both.
  EXPECT_EQ(decode_file_list(encode_file_list(std::vector<std::u16string>{u"", with_nul, u"/z"})),
            (std::vector<std::u16string>{u"/x", u"/z"}));
}

// Holds the text in a public member, so a test plays another program by assigning text_ directly;
// sets counts the calls made by the clipboard alone.
class FakeDesktop : public DesktopClipboard {
 public:
  std::optional<std::u16string> text() override { return text_; }
  void set_text(std::u16string_view text) override {
    text_ = std::u16string(text);
    ++sets;
  }
  std::optional<std::u16string> text_;
  int sets = 0;
};

TEST_F(Clipboard, TextReachesTheDesktopAndComesBackFromIt) {
  auto desktop = std::make_shared<FakeDesktop>();
  install_desktop_clipboard(desktop);
  ASSERT_TRUE(open(Hwnd{}));
  ASSERT_TRUE(empty());
  ASSERT_TRUE(set_data(CF_UNICODETEXT, unicode_text_bytes(u"copied")));
  ASSERT_TRUE(set_data(CF_DIB, {1, 2, 3}));
  EXPECT_EQ(desktop->sets, 0);  // at close
  ASSERT_TRUE(close());
  EXPECT_EQ(desktop->text_, u"copied");
  // Our own text coming back changes nothing.
  EXPECT_TRUE(is_format_available(CF_DIB));
  // Asking for text is what triggers an import, so the CF_DIB check after it shows that the
  // clipboard's own text did not clear the store.
  EXPECT_TRUE(is_format_available(CF_UNICODETEXT));
  EXPECT_TRUE(is_format_available(CF_DIB));
  // Another program copies: the store holds its text alone.
  desktop->text_ = u"from elsewhere";
  // The order matters: CF_DIB disappears through the import that this text query makes, not
  // through the desktop's change itself.
  EXPECT_TRUE(is_format_available(CF_UNICODETEXT));
  EXPECT_FALSE(is_format_available(CF_DIB));
  ASSERT_TRUE(open(Hwnd{}));
  EXPECT_EQ(*get_data(CF_UNICODETEXT), unicode_text_bytes(u"from elsewhere"));
  ASSERT_TRUE(close());
  // A writer's open keeps the desktop out until it closes.
  ASSERT_TRUE(open(Hwnd{}));
  // Emptying counts as writing, so from here "meanwhile" is ignored and the store has no text
  // until "mine" is put.
  ASSERT_TRUE(empty());
  desktop->text_ = u"meanwhile";
  EXPECT_FALSE(is_format_available(CF_UNICODETEXT));
  ASSERT_TRUE(set_data(CF_UNICODETEXT, unicode_text_bytes(u"mine")));
  EXPECT_EQ(*get_data(CF_UNICODETEXT), unicode_text_bytes(u"mine"));
  ASSERT_TRUE(close());
  // The writer wins at close: "mine" replaces the text that the desktop received during the open.
  EXPECT_EQ(desktop->text_, u"mine");
  // Without a text written, close leaves the desktop alone.
  const int sets = desktop->sets;
  ASSERT_TRUE(open(Hwnd{}));
  ASSERT_TRUE(close());
  // Compares with the count taken before the open, so the test does not rely on how many
  // hand-overs came earlier.
  EXPECT_EQ(desktop->sets, sets);
}

}  // namespace
}  // namespace os::clipboard
