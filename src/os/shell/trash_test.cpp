/*
 * Checks move_to_trash against real folders: each test writes items, moves them, then reads back
 * the trash's files/ and info/ parts. TrashTest works on the home trash below data_home_.
 * TopTrashTest adds a tmpfs as a second file system, so that items there take the path through
 * mount_top and top_trash_for instead. Faults armed with os::testing::fail_next stand in for
 * failures that are hard to bring about, and have to be armed before the call they are meant for.
 * The last test replays a recorded scenario and compares the whole outcome.
 */
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <sstream>

#include "os/shell/shell.h"
#include "os/shell/shell_test_support.h"

namespace os::shell {
namespace {

using namespace test_support;

const HResult kFileNotFound = hresult_from_win32(ERROR_FILE_NOT_FOUND);

// The info file's Path= value and whether the rest is the layout: the
// header, Path= and a local DeletionDate= within a minute of now.
std::string checked_info_path(const fs::path& info_file) {
  // A mismatch is returned as text instead of a path, so the caller's EXPECT_EQ fails and prints
  // the file's content. regex_match needs the whole text to fit, so an extra line or a missing
  // final newline fails too.
  const std::string text = read_text(info_file);
  static const std::regex kLayout("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\n");
  std::smatch m;
  if (!std::regex_match(text, m, kLayout)) return "not the layout: " + text;
  std::tm local{};
  local.tm_year = std::stoi(m[2]) - 1900;
  local.tm_mon = std::stoi(m[3]) - 1;
  local.tm_mday = std::stoi(m[4]);
  local.tm_hour = std::stoi(m[5]);
  local.tm_min = std::stoi(m[6]);
  local.tm_sec = std::stoi(m[7]);
  // -1 lets mktime work out whether daylight saving time applies. A fixed 0 would put a summer
  // date an hour off and fail the one-minute check.
  local.tm_isdst = -1;
  if (std::abs(std::difftime(std::time(nullptr), std::mktime(&local))) > 60) return "not now, local time: " + text;
  return m[1];
}

// Names the two places the tests look at: the home trash, which move_to_trash makes below the data
// home, and the folder the items start in.
class TrashTest : public ShellFixture {
 protected:
  fs::path trash() const { return data_home_ / "Trash"; }
  fs::path docs() const { return home_ / "docs"; }
};

// The name holds a space, '#', '%' and a two-byte UTF-8 letter. Encoding goes byte by byte, so the
// letter becomes %C3%A4 and the '%' itself %25, while the name in files/ stays as it was.
TEST_F(TrashTest, AnItemMovesIntoTheHomeTrashBesideItsInfoFile) {
  write_text(docs() / "my file #1 \xC3\xA4%.txt", "x");
  write_text(docs() / "folder" / "inside.txt", "y");
  ASSERT_TRUE(move_to_trash((docs() / "my file #1 \xC3\xA4%.txt").string()).has_value());
  // A trailing slash names the folder itself.
  ASSERT_TRUE(move_to_trash((docs() / "folder").string() + "/").has_value());

  EXPECT_EQ(names_in(docs()), std::vector<std::string>{});
  EXPECT_EQ(names_in(trash() / "files"), (std::vector<std::string>{"folder", "my file #1 \xC3\xA4%.txt"}));
  EXPECT_EQ(read_text(trash() / "files" / "folder" / "inside.txt"), "y");
  EXPECT_EQ(checked_info_path(trash() / "info" / "my file #1 \xC3\xA4%.txt.trashinfo"),
            docs().string() + "/my%20file%20%231%20%C3%A4%25.txt");
  EXPECT_EQ(checked_info_path(trash() / "info" / "folder.trashinfo"), docs().string() + "/folder");
  // move_to_trash makes all three folders itself, private to the user.
  for (const fs::path& made : {trash(), trash() / "files", trash() / "info"}) EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(trash() / "info" / "folder.trashinfo"), 0600u);
  // The call is recorded before the path is trimmed, so the slash is still there.
  EXPECT_EQ(testing::shell_calls().back(), (testing::ShellCall{testing::CallKind::trash, (docs() / "folder").string() + "/"}));
}

// On the fourth move of a.txt the info names for a.txt, a.2.txt and a.3.txt are taken.
// a.4.txt.trashinfo can be made, but the rename meets the stray file, so that info file is removed
// again and the item ends as a.5.txt.
TEST_F(TrashTest, ATakenNameGetsANumberBeforeItsFirstDot) {
  // A stray item in files/ without its info file holds its name too.
  write_text(trash() / "files" / "a.4.txt", "stray");
  struct Case {
    const char* name;
    std::vector<std::string> trashed_as;  // one a move
  };
  const Case cases[] = {
      {"a.txt", {"a.txt", "a.2.txt", "a.3.txt", "a.5.txt"}},
      {"x.tar.gz", {"x.tar.gz", "x.2.tar.gz"}},
      {".hidden", {".hidden", ".2.hidden"}},
      {"noext", {"noext", "noext.2"}},
  };
  for (const Case& c : cases) {
    for (const std::string& expected : c.trashed_as) {
      // The content is the name expected in the trash, so reading it back there shows that this
      // very move put it there and that no earlier item was replaced.
      write_text(docs() / c.name, expected);
      ASSERT_TRUE(move_to_trash((docs() / c.name).string()).has_value()) << c.name;
      EXPECT_EQ(read_text(trash() / "files" / expected), expected) << c.name;
      // The info file carries the number in its own name, but Path= keeps the item's original
      // name, which is what a restore needs.
      EXPECT_EQ(checked_info_path(trash() / "info" / (expected + ".trashinfo")), (docs() / c.name).string()) << expected;
    }
  }
  EXPECT_EQ(read_text(trash() / "files" / "a.4.txt"), "stray") << "never replaced";
  EXPECT_FALSE(fs::exists(trash() / "info" / "a.4.txt.trashinfo"));
}

// Bad paths give E_INVALIDARG before the disk is touched; the others fail while the parent folder
// or the item is looked up. That is before a trash folder is opened, so no info file is reserved.
// A missing parent gives the same code as a missing item, since both are ENOENT. For "through a
// file" the parent resolves but cannot be opened as a folder, which is ENOTDIR. The NUL case
// matters because a C string would end at kept.txt and the wrong item would move.
TEST_F(TrashTest, FailuresAreCodesAndLeaveNoInfoFile) {
  write_text(docs() / "kept.txt", "k");
  const std::string kept = (docs() / "kept.txt").string();
  struct Case {
    const char* name;
    std::string path;
    HResult hr;
  };
  const Case cases[] = {
      {"missing", (docs() / "nothing.txt").string(), kFileNotFound},
      {"missing folder", (docs() / "none" / "x").string(), kFileNotFound},
      {"through a file", kept + "/x", hresult_from_win32(ERROR_PATH_NOT_FOUND)},
      {"relative", "docs/kept.txt", E_INVALIDARG},
      {"empty", "", E_INVALIDARG},
      {"root", "/", E_INVALIDARG},
      {"dot dot", (docs() / "..").string(), E_INVALIDARG},
      {"NUL inside", kept + std::string(1, '\0') + "x", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    auto moved = move_to_trash(c.path);
    ASSERT_FALSE(moved.has_value()) << c.name;
    EXPECT_EQ(moved.error().hr, c.hr) << c.name;
  }
  EXPECT_EQ(names_in(trash() / "info"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(kept));
}

// The fault takes the place of the rename, when the info file is already written, so this covers
// the step that removes it again. None of the three errors means a taken name, so move_into stops
// at the first candidate.
TEST_F(TrashTest, AFailedRenameTakesItsInfoFileBackAndNeverCopies) {
  write_text(docs() / "f.txt", "f");
  const std::string path = (docs() / "f.txt").string();
  struct Case {
    int error;
    uint32_t code;
  };
  // ENOENT: the item vanished after it was looked at; EXDEV: another file
  // system after all (a bind mount), which a copy would paper over.
  for (const Case c : {Case{ENOENT, ERROR_FILE_NOT_FOUND}, Case{EXDEV, ERROR_NOT_SAME_DEVICE}, Case{EROFS, ERROR_ACCESS_DENIED}}) {
    // The value armed here is an errno, which move_into translates to a Win32 code. The fault in
    // the next test carries an HRESULT instead.
    os::testing::fail_next(kFaultTrashRename, 1, static_cast<uint32_t>(c.error));
    auto moved = move_to_trash(path);
    ASSERT_FALSE(moved.has_value()) << c.error;
    EXPECT_EQ(moved.error().hr, hresult_from_win32(c.code)) << c.error;
    EXPECT_EQ(names_in(trash() / "info"), std::vector<std::string>{}) << c.error;
    EXPECT_EQ(names_in(trash() / "files"), std::vector<std::string>{}) << c.error;
    EXPECT_EQ(read_text(path), "f");
  }
}

TEST_F(TrashTest, ACancelledMoveSaysSoAndMovesNothing) {
  write_text(docs() / "f.txt", "f");
  os::testing::fail_next(kFaultMoveToTrash, 1, static_cast<uint32_t>(E_ABORT.value));
  auto moved = move_to_trash((docs() / "f.txt").string());
  ASSERT_FALSE(moved.has_value());
  // E_ABORT is the one fault whose description move_to_trash replaces with its own text, so the
  // text is compared along with the code.
  EXPECT_EQ(moved.error(), (Error{E_ABORT, u"moving to the Recycle Bin was cancelled"}));
  EXPECT_TRUE(fs::exists(docs() / "f.txt"));
  EXPECT_TRUE(move_to_trash((docs() / "f.txt").string()).has_value()) << "the fault was for one call";
}

// A second file system: a tmpfs mounted in a mount namespace of the test's
// thread (which needs the right to mount, as CI's root has).
class TopTrashTest : public TrashTest {
 protected:
  // The base fixture comes first because the mount point lies in its temporary folder. The
  // namespace is set up once and shared by the later tests through the static. Making every mount
  // private keeps the tmpfs from spreading back to the namespace the thread came from.
  void SetUp() override {
    TrashTest::SetUp();
    mount_ = temp_.path() / "mnt";
    fs::create_directories(mount_);
    static const bool isolated =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!isolated || ::mount("qel-trash-test", mount_.c_str(), "tmpfs", 0, "mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a second file system here";
    }
    mounted_ = true;
  }
  // Runs after a skipped SetUp as well, hence the flag. The unmount precedes the base's TearDown,
  // the reverse of SetUp, and MNT_DETACH lets it succeed while something below is still in use.
  void TearDown() override {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    TrashTest::TearDown();
  }
  std::string own_trash() const { return ".Trash-" + std::to_string(::geteuid()); }

  fs::path mount_;
  bool mounted_ = false;
};

// mount_top climbs from mnt/sub to mnt and stops there, since the next folder up is on another
// device. Cutting that prefix leaves "sub/f 1.txt", which both info files record although the
// second item is stored as "f 1.2.txt".
TEST_F(TopTrashTest, AnItemOnAnotherFileSystemGoesToItsTopFoldersTrashWithARelativePath) {
  write_text(mount_ / "sub" / "f 1.txt", "1");
  ASSERT_TRUE(move_to_trash((mount_ / "sub" / "f 1.txt").string()).has_value());
  write_text(mount_ / "sub" / "f 1.txt", "2");
  ASSERT_TRUE(move_to_trash((mount_ / "sub" / "f 1.txt").string()).has_value());
  const fs::path trash = mount_ / own_trash();
  EXPECT_EQ(mode_of(trash), 0700u);
  EXPECT_EQ(names_in(trash / "files"), (std::vector<std::string>{"f 1.2.txt", "f 1.txt"}));
  EXPECT_EQ(read_text(trash / "files" / "f 1.2.txt"), "2");
  EXPECT_EQ(checked_info_path(trash / "info" / "f 1.txt.trashinfo"), "sub/f%201.txt");
  EXPECT_EQ(checked_info_path(trash / "info" / "f 1.2.txt.trashinfo"), "sub/f%201.txt");
  EXPECT_FALSE(fs::exists(data_home_ / "Trash" / "files" / "f 1.txt")) << "nothing crossed to the home's trash";
}

TEST_F(TopTrashTest, AStickySharedTrashIsUsedAndAnyOtherIsPassedBy) {
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* name;
    unsigned shared_mode;  // of $topdir/.Trash; 0: a link to a sticky folder
    std::string used;      // the trash folder below $topdir
  };
  const Case cases[] = {
      {"sticky", 01777, ".Trash/" + uid},
      {"not sticky", 0777, own_trash()},
      {"a link", 0, own_trash()},
  };
  for (const Case& c : cases) {
    // Both trash folders go before each case. Otherwise the g.txt left by "not sticky" would make
    // the "a link" case store its item as g.2.txt.
    fs::remove_all(mount_ / ".Trash");
    fs::remove_all(mount_ / own_trash());
    if (c.shared_mode != 0) {
      // The umask trims the mode of a new folder and the sticky bit has to be set apart, so chmod
      // gives the exact mode.
      fs::create_directory(mount_ / ".Trash");
      ::chmod((mount_ / ".Trash").c_str(), c.shared_mode);
    } else {
      // The link's target is itself a sticky folder, so only the check that does not follow links
      // can turn it down.
      fs::create_directories(mount_ / "elsewhere");
      ::chmod((mount_ / "elsewhere").c_str(), 01777);
      fs::create_directory_symlink("elsewhere", mount_ / ".Trash");
    }
    write_text(mount_ / "g.txt", c.name);
    ASSERT_TRUE(move_to_trash((mount_ / "g.txt").string()).has_value()) << c.name;
    EXPECT_EQ(read_text(mount_ / c.used / "files" / "g.txt"), c.name) << c.name;
    EXPECT_EQ(checked_info_path(mount_ / c.used / "info" / "g.txt.trashinfo"), "g.txt") << c.name;
  }
  EXPECT_EQ(names_in(mount_ / "elsewhere"), std::vector<std::string>{}) << "never through the link";
}

// With no .Trash present, .Trash-$uid is the last choice. Making it reports that the name exists,
// opening it without following links fails, and that becomes access denied with no further place
// tried.
TEST_F(TopTrashTest, ATrashFolderThatIsALinkIsRefused) {
  fs::create_directories(mount_ / "decoy");
  fs::create_directory_symlink("decoy", mount_ / own_trash());
  write_text(mount_ / "g.txt", "g");
  auto moved = move_to_trash((mount_ / "g.txt").string());
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().hr, hresult_from_win32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::exists(mount_ / "g.txt"));
  EXPECT_EQ(names_in(mount_ / "decoy"), std::vector<std::string>{});
}

// testdata/gio-trash: what Debian's `gio trash` made of scenario.txt
// (record.sh, run once). Ours must put every item where it did, under the
// same name, with the same info file but for the date.
TEST_F(TopTrashTest, EveryItemGoesWhereTheOutsideTrashProgramPutItUnderItsName) {
  const fs::path dir = fs::path(QEL_SOURCE_DIR) / "src/os/shell/testdata/gio-trash";
  std::vector<std::string> expected;
  {
    std::istringstream lines(read_text(dir / "record.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] != '#') expected.push_back(line);
    }
  }
  std::vector<std::string> got;
  const std::string uid = std::to_string(::geteuid());
  std::istringstream scenario(read_text(dir / "scenario.txt"));
  // A line is a place, a tab and a path; a path ending in a slash asks for a folder. Without a tab
  // both parts are the whole line, as npos + 1 is 0, so a bare "shared" works. It makes the sticky
  // .Trash, which the mount items after it then use, so the order of lines counts.
  for (std::string line; std::getline(scenario, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string where = line.substr(0, line.find('\t'));
    std::string path = line.substr(line.find('\t') + 1);
    if (where == "shared") {
      fs::create_directory(mount_ / ".Trash");
      ::chmod((mount_ / ".Trash").c_str(), 01777);
      continue;
    }
    std::string label = "home";
    fs::path trash = data_home_ / "Trash";
    fs::path base = docs();
    if (where == "mount") {
      base = mount_;
      const bool shared = fs::exists(mount_ / ".Trash");
      // The placeholder stands for the user id, so the record fits whoever runs the test.
      label = shared ? "top/.Trash/@UID@" : "top/.Trash-@UID@";
      trash = shared ? mount_ / ".Trash" / uid : mount_ / own_trash();
    }
    const bool folder = path.back() == '/';
    if (folder) path.pop_back();
    const fs::path item = base / path;
    if (folder) {
      write_text(item / "inside.txt", "in\n");
    } else {
      write_text(item, path + "\n");
    }
    // Comparing the listing before and after finds the name that was chosen without predicting it.
    const std::vector<std::string> before = names_in(trash / "files");
    ASSERT_TRUE(move_to_trash(item.string()).has_value()) << line;
    std::vector<std::string> added;
    for (const std::string& name : names_in(trash / "files")) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u) << line;
    std::string info = read_text(trash / "info" / (added[0] + ".trashinfo"));
    info = std::regex_replace(info, std::regex("DeletionDate=[^\n]*"), "DeletionDate=@DATE@");
    // 5 is the length of "Path=". A path such as /h/docs/a.txt turns into @DOCS@/a.txt, while the
    // relative paths of mount items do not match and stay as they are.
    if (const size_t at = info.find("Path=" + docs().string()); at != std::string::npos) {
      info.replace(at, 5 + docs().string().size(), "Path=@DOCS@");
    }
    // The final newline goes first, or it would leave a '|' at the end of the joined line.
    if (!info.empty() && info.back() == '\n') info.pop_back();
    std::replace(info.begin(), info.end(), '\n', '|');
    got.push_back(label + "\t" + added[0] + "\t" + info);
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace os::shell
