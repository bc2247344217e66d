/*
 * Checks the registry store through its public calls, comparing the status each returns and then
 * reading the state back through enum_subkeys, dump_for_testing or get_value. Tests on
 * RegistryTest run against the in-memory store, which is emptied before and after each one because
 * the store is state of the whole process. RegistryFileTest builds on that fixture and points the
 * store at a file in a scratch folder, so its tests can look at the file itself, share it with a
 * forked child, or put obstacles in its place beforehand. Order matters inside the tests: later
 * expectations rely on what earlier calls left behind.
 */
#include "os/registry/registry.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "os/status.h"

namespace os::registry {
namespace {

constexpr Root kHkcu = Root::current_user;

// Gives the UTF-16 bytes of the text in the machine's own byte order. The vector starts
// zero-filled, so the two extra bytes that with_nul asks for already are the terminator: "ab"
// gives 6 bytes, or 4 without it.
std::vector<uint8_t> sz_bytes(std::u16string_view text, bool with_nul = true) {
  std::vector<uint8_t> bytes((text.size() + (with_nul ? 1 : 0)) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

// Stores text as REG_SZ with its terminating NUL. Tests that use it purely as setup drop the
// status; those that depend on the write itself check it.
uint32_t set_sz(std::u16string_view key, std::optional<std::u16string_view> name, std::u16string_view text) {
  auto bytes = sz_bytes(text);
  return set_key_value(kHkcu, key, name, Type::sz, bytes);
}

class RegistryTest : public ::testing::Test {
 protected:
  // Resetting on both sides also clears armed fault points, so a test that stops early at a failed
  // ASSERT leaves nothing armed for the next one.
  void SetUp() override { reset_for_testing(); }
  void TearDown() override { reset_for_testing(); }
};

TEST_F(RegistryTest, StatusTable) {
  ASSERT_EQ(set_sz(u"Software\\Classes\\AppUserModelId\\dev.qel.hello", u"DisplayName", u"Hello"), 0u);
  // This subkey is what makes the first delete_key below answer ERROR_ACCESS_DENIED.
  ASSERT_EQ(set_sz(u"Software\\Classes\\AppUserModelId\\dev.qel.hello\\Sub", std::nullopt, u"x"), 0u);

  struct Case {
    const char* what;
    uint32_t status;
    uint32_t expected;
  };
  // The calls run while this array is being built, and a braced list is evaluated from left to
  // right, so the rows form a script. The key first refuses deletion because of Sub, then
  // delete_tree empties it, delete_key removes it, and the repeated calls find nothing. Moving a
  // row changes what the rows after it should expect.
  const Case cases[] = {
      {"delete_key of a key with subkeys", delete_key(kHkcu, u"Software\\Classes\\AppUserModelId\\dev.qel.hello"),
       ERROR_ACCESS_DENIED},
      {"delete_tree of a missing key", delete_tree(kHkcu, u"Software\\Classes\\Nope"), ERROR_FILE_NOT_FOUND},
      {"delete_key of a missing key", delete_key(kHkcu, u"Software\\Classes\\Nope"), ERROR_FILE_NOT_FOUND},
      {"delete_key_value of a missing value",
       delete_key_value(kHkcu, u"Software\\Classes\\AppUserModelId\\dev.qel.hello", u"Nope"), ERROR_FILE_NOT_FOUND},
      {"delete_tree, case-insensitive", delete_tree(kHkcu, u"SOFTWARE\\classes\\AppUserModelID\\DEV.QEL.HELLO"),
       ERROR_SUCCESS},
      {"delete_key after the tree went", delete_key(kHkcu, u"Software\\Classes\\AppUserModelId\\dev.qel.hello"),
       ERROR_SUCCESS},
      {"delete_key again", delete_key(kHkcu, u"Software\\Classes\\AppUserModelId\\dev.qel.hello"),
       ERROR_FILE_NOT_FOUND},
      {"delete_tree again", delete_tree(kHkcu, u"Software\\Classes\\AppUserModelId\\dev.qel.hello"),
       ERROR_FILE_NOT_FOUND},
      {"delete_key of the root", delete_key(kHkcu, u""), ERROR_INVALID_PARAMETER},
  };
  // Nothing is called on the store here; the loop compares statuses gathered above, so one
  // mismatch does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(enum_subkeys(kHkcu, u"Software\\Classes\\AppUserModelId"), std::vector<std::u16string>{});
}

TEST_F(RegistryTest, DeleteTreeKeepsSiblingsAndTheKeyItself) {
  set_sz(u"A\\B\\C", u"v", u"1");
  set_sz(u"A\\B", u"w", u"2");
  set_sz(u"A\\Other", u"v", u"3");
  ASSERT_EQ(delete_tree(kHkcu, u"A\\B"), 0u);
  // Value w went with the tree while the key A\B stayed. The data of the sibling's v is "3" as
  // UTF-16: 33 00 for the digit, then 00 00 for the NUL. The leading "[]" line is the root.
  EXPECT_EQ(dump_for_testing(), "[]\n[A]\n[A\\B]\n[A\\Other]\nv=1:33000000\n");
}

TEST_F(RegistryTest, TrailingAndDoubledSeparatorsNameTheSameKey) {
  set_sz(u"A\\B", u"v", u"1");
  // Empty components are skipped, so a path that ends in "\" names its
  // parent: "A\" is A itself, and deleting its tree takes B with it.
  EXPECT_EQ(enum_subkeys(kHkcu, u"A\\\\"), std::vector<std::u16string>{u"B"});
  // If the trailing separator counted as an empty name, this would look for a child of A that does
  // not exist and answer ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(delete_tree(kHkcu, u"A\\"), 0u);
  EXPECT_EQ(enum_subkeys(kHkcu, u"A"), std::vector<std::u16string>{});
}

TEST_F(RegistryTest, NamesKeepTheirCreationCase) {
  set_sz(u"Software\\MyApp", u"Theme", u"dark");
  // Differs from the first write in case alone, so it must replace that value's data without
  // renaming the key or the value.
  set_sz(u"SOFTWARE\\MYAPP", u"THEME", u"light");
  EXPECT_EQ(enum_subkeys(kHkcu, u"software"), std::vector<std::u16string>{u"MyApp"});
  const std::string dump = dump_for_testing();
  EXPECT_NE(dump.find("[Software\\MyApp]\nTheme=1:"), std::string::npos) << dump;
}

TEST_F(RegistryTest, GetValueSizesAndRestrictions) {
  set_sz(u"K", u"s", u"ab");
  uint32_t dword = 7;
  // A DWORD's data is its four raw bytes, hence the view over the integer itself.
  set_key_value(kHkcu, u"K", u"d", Type::dword, std::span(reinterpret_cast<const uint8_t*>(&dword), 4));
  auto raw = sz_bytes(u"xy", /*with_nul=*/false);
  set_key_value(kHkcu, u"K", std::nullopt, Type::sz, raw);

  Type type{};
  uint32_t size = 0;
  // A size query: with no buffer the call succeeds and reports 6 bytes, two letters and the NUL at
  // two bytes each.
  EXPECT_EQ(get_value(kHkcu, u"K", u"s", RRF_RT_REG_SZ, &type, {}, &size), 0u);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, Type::sz);

  uint8_t small[4];
  size = sizeof small;
  // Four bytes cannot hold the six needed. The size is set back to the full need, so a caller can
  // allocate from it and try again.
  EXPECT_EQ(get_value(kHkcu, u"K", u"s", RRF_RT_REG_SZ, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);

  // The value exists but is a DWORD, which a restriction to REG_SZ excludes. That is a different
  // answer from the missing value and the missing key below.
  EXPECT_EQ(get_value(kHkcu, u"K", u"d", RRF_RT_REG_SZ, nullptr, {}, &size), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(get_value(kHkcu, u"K", u"missing", RRF_RT_ANY, nullptr, {}, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(get_value(kHkcu, u"Missing", u"s", RRF_RT_ANY, nullptr, {}, &size), ERROR_FILE_NOT_FOUND);

  // The default value was stored without its NUL: reading adds one.
  uint8_t buffer[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // On input the size states the buffer's capacity; on success it becomes the number of bytes
  // delivered. The 0xEE filler makes the added NUL visible: 4 bytes were stored, 6 are reported,
  // and bytes 4 and 5 have to turn from 0xEE to zero.
  size = sizeof buffer;
  ASSERT_EQ(get_value(kHkcu, u"K", std::nullopt, RRF_RT_REG_SZ, &type, buffer, &size), 0u);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), 3), std::u16string(u"xy\0", 3));
}

TEST_F(RegistryTest, InjectedFaultsAnswerTheirCodeForTheFilteredKeyOnly) {
  set_sz(u"A", u"v", u"1");
  set_sz(u"B", u"v", u"1");
  // Arms one failure with status 5 for a single key. The filter is written "a" while the caller
  // passes "A", so the match has to ignore case. The call on B in between must neither fail nor
  // use the fault up.
  testing::fail_next(kFaultDeleteTree, 1, 5, {"a"});
  EXPECT_EQ(delete_tree(kHkcu, u"B"), 0u);
  EXPECT_EQ(delete_tree(kHkcu, u"A"), 5u);
  EXPECT_EQ(delete_tree(kHkcu, u"A"), 0u);  // the fault was used up
}

// A caller that sizes its buffer from the answer and reads again meets a
// larger size each time, and gives up after its third attempt.
TEST_F(RegistryTest, GrowingValueAnswersALargerSizeEachRead) {
  set_sz(u"K", u"v", u"abc");
  // Armed in a different case from the stored names, so this also checks that the growing mode
  // matches key and value without regard to case.
  set_growing_for_testing(u"k", u"V");
  uint32_t size = 0;
  // The starting size is 8 bytes: "abc" and its NUL.
  ASSERT_EQ(get_value(kHkcu, u"K", u"v", RRF_RT_ANY, nullptr, {}, &size), 0u);
  std::vector<uint32_t> sizes;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The buffer is exactly as large as the last answer asked for, which would be enough for a
    // value that stands still. From 8, the three attempts are told 10, 12 and 14.
    std::vector<uint8_t> buffer(size);
    uint32_t asked = size;
    ASSERT_EQ(get_value(kHkcu, u"K", u"v", RRF_RT_ANY, nullptr, buffer, &asked), ERROR_MORE_DATA);
    EXPECT_GT(asked, size);
    size = asked;
    sizes.push_back(asked);
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{10, 12, 14}));
  set_sz(u"K", u"other", u"x");  // other values read normally
  // Exactly enough for "x" and its NUL, so a value that is not marked as growing is read at the
  // first attempt.
  uint8_t small[4];
  uint32_t n = sizeof small;
  EXPECT_EQ(get_value(kHkcu, u"K", u"other", RRF_RT_ANY, nullptr, small, &n), 0u);
}

// Runs the store on a real file. The process id in the folder name keeps test processes running at
// the same time apart, and the folder is removed before use in case an earlier process with the
// same id left one.
class RegistryFileTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("qel-registry-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    // The "nested" folder is not created here, so the first save has to make the missing parents
    // itself. Tests that plant files beforehand create it on their own.
    file_ = (dir_ / "nested" / "registry.json").string();
    use_store(StorePath{file_});
  }
  void TearDown() override {
    // The base class goes back to the in-memory store first, so the folder is deleted once the
    // store no longer points into it.
    RegistryTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(RegistryFileTest, PersistsAcrossStoresAndProcesses) {
  ASSERT_EQ(set_sz(u"Software\\Classes\\CLSID\\{X}", u"Name", u"hello"), 0u);
  ASSERT_TRUE(std::filesystem::exists(file_));
  const std::string written = dump_for_testing();

  // A child process sees the data and changes it; the parent sees the change.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Choosing the store again makes the child load from the file rather than rely on the state it
    // inherited through fork.
    use_store(StorePath{file_});
    const bool seen = dump_for_testing() == written;
    const bool set = set_sz(u"Software\\Child", u"v", u"c") == 0;
    ::_exit(seen && set ? 0 : 1);
  }
  int status = 0;
  // The child reports through its exit code alone, since a gtest expectation failing there would
  // not reach the parent. It leaves with _exit, so it neither runs the remaining tests nor the
  // parent's cleanup.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The parent has not chosen its store again, so seeing Child proves that a call notices a file
  // changed by another process. Child sorts before Classes because "h" comes before "l".
  EXPECT_EQ(enum_subkeys(kHkcu, u"Software"), (std::vector<std::u16string>{u"Child", u"Classes"}));

  use_store(StorePath{file_});  // a fresh store reads the file again
  // The key has no subkeys, yet delete_tree succeeds and leaves the key in place, which is why the
  // delete_key after it still finds something to remove.
  EXPECT_EQ(delete_tree(kHkcu, u"Software\\Classes\\CLSID\\{X}"), 0u);
  EXPECT_EQ(delete_key(kHkcu, u"Software\\Classes\\CLSID\\{X}"), 0u);
  EXPECT_EQ(delete_key(kHkcu, u"Software\\Classes\\CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFileTest, ACorruptFileIsNeverOverwritten) {
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
  { std::ofstream(file_) << "{ not json"; }
  // An unreadable store must not pass for an empty one: that would answer ERROR_FILE_NOT_FOUND
  // here, and the write below would then replace the user's file.
  EXPECT_EQ(delete_tree(kHkcu, u"Software"), ERROR_GEN_FAILURE);
  EXPECT_EQ(set_sz(u"Software", u"v", u"1"), ERROR_GEN_FAILURE);
  std::ifstream in(file_);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "{ not json");
}

// A pipe in the store's place fails the call at once (it is never waited
// on) and is left as it is; a link planted at the lock, dangling or not,
// is never followed, so no file is made or locked outside the folder.
TEST_F(RegistryFileTest, APipeAtTheStoreOrALinkAtTheLockFailsTheCallAtOnce) {
  namespace sfs = std::filesystem;
  const sfs::path folder = sfs::path(file_).parent_path();
  sfs::create_directories(folder);
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open would hang
  // this test instead of failing it.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_EQ(set_sz(u"Software", u"v", u"1"), ERROR_GEN_FAILURE);
  // symlink_status inspects the entry itself without opening it, so the check cannot block on the
  // pipe either.
  EXPECT_EQ(sfs::symlink_status(file_).type(), sfs::file_type::fifo);
  sfs::remove(file_);
  // Clears a lock file that the failed call may have made, as create_symlink fails when the name
  // is taken. Removing a missing file is no error.
  sfs::remove(file_ + ".lock");
  const sfs::path outside = dir_ / "outside.lock";
  // The link's target does not exist, so an open that followed the link with permission to create
  // would make outside.lock. Its absence afterwards shows the link was not followed.
  sfs::create_symlink(outside, file_ + ".lock");
  EXPECT_EQ(set_sz(u"Software", u"v", u"1"), ERROR_GEN_FAILURE);
  EXPECT_FALSE(sfs::exists(outside));
  EXPECT_FALSE(sfs::exists(file_));
}

// A writer killed in a save leaves "registry.json.tmp.<pid>" behind; the
// next save removes such files of writers that no longer run, and only
// those.
TEST_F(RegistryFileTest, TheFirstSaveRemovesTheTemporariesThatKilledSavesLeft) {
  // A save writes the file through a temporary of its own name and renames
  // it; a process killed between the two leaves the temporary behind.
  const struct Case {
    // The removable form is this store's file name, ".tmp-" and exactly sixteen lower-case
    // hexadecimal digits. The other rows each break one part of it: fifteen digits, a "g", upper
    // case, another separator, another store's name.
    std::string name;
    bool removed;
  } cases[] = {
      {"registry.json.tmp-0123456789abcdef", true},
      {"registry.json.tmp-0123456789abcde", false},
      {"registry.json.tmp-0123456789abcdeg", false},
      {"registry.json.tmp-0123456789ABCDEF", false},
      {"registry.json.tmp.4242", false},
      {"other.json.tmp-0123456789abcdef", false},
  };
  const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
  std::filesystem::create_directories(folder);
  // The stream is a temporary object, closed at the end of the statement, so the contents are on
  // file before the save below runs.
  for (const Case& c : cases) std::ofstream(folder / c.name) << "partial";
  EXPECT_EQ(set_sz(u"Software", u"v", u"1"), 0u);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
  }
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A null size pointer is accepted when no buffer is passed, which makes this a plain test of
  // existence.
  EXPECT_EQ(get_value(kHkcu, u"Software", u"v", RRF_RT_ANY, nullptr, {}, nullptr), 0u);
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left += entry.path().filename().string().starts_with("registry.json.tmp-") ? 1 : 0;
  }
  // The three are the rows with fifteen digits, with the "g" and in upper case. The ".tmp.4242"
  // and "other.json" names do not start with the counted prefix.
  EXPECT_EQ(left, 3u) << "the save's own temporary is renamed, not left";
}

}  // namespace
}  // namespace os::registry
