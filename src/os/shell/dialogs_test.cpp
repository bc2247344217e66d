/*
 * Checks the dialogs along both backends and folder_parses against real files. DialogTest scripts
 * the answers through a responder and compares the recorded requests. ZenityTest puts a shell
 * script named zenity first on PATH, which saves its arguments to a file and prints and exits as
 * the environment tells it. The environment therefore has to be set before each dialog is shown,
 * and the arguments read after it.
 */
#include "os/shell/shell.h"
#include "os/shell/shell_test_support.h"
#include "os/shell/shell_values.h"
#include "os/utf.h"

namespace os::shell {
namespace {

using namespace test_support;

const HResult kCancelled = hresult_from_win32(ERROR_CANCELLED);
// Wider than 32 bits, so a handle cut short on its way into the recorded request would fail the
// comparison.
constexpr window::Hwnd kOwner{0x1'0000'0007};

OpenDialogOptions images_options(uint32_t flags) {
  OpenDialogOptions o;
  o.options = flags;
  o.title = u"Pick";
  o.ok_label = u"Take";
  o.folder = "/srv/pictures";
  o.filters = {{u"Images (*.png;*.jpg)", u"*.png;*.jpg"}, {u"All (*.*)", u"*.*"}};
  return o;
}

class DialogTest : public ShellFixture {};

TEST_F(DialogTest, TheResponderSeesEveryOptionAndItsAnswerKeepsTheDialogsRules) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> answer;
    std::vector<std::string> paths;  // empty: cancelled
  };
  // In "one only" the responder gives two paths but the flags lack FOS_ALLOWMULTISELECT, so just
  // the first comes back. In "nothing chosen" a successful but empty answer has to turn into a
  // cancel.
  const Case cases[] = {
      {"several", FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT, {"/a/1.png", "/a/2.jpg"}, {"/a/1.png", "/a/2.jpg"}},
      {"one only", FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST, {"/a/1.png", "/a/2.jpg"}, {"/a/1.png"}},
      {"folders", FOS_PICKFOLDERS, {"/a"}, {"/a"}},
      {"nothing chosen", FOS_FILEMUSTEXIST, {}, {}},
  };
  for (const Case& c : cases) {
    // Clears the requests of the row before, since the check at the end expects exactly one.
    testing::reset_for_testing();
    testing::set_dialog_responder([&](const testing::DialogRequest&) -> HrResult<std::vector<std::string>> { return c.answer; });
    auto paths = show_open_dialog(kOwner, images_options(c.flags));
    if (c.paths.empty()) {
      ASSERT_FALSE(paths.has_value()) << c.name;
      EXPECT_EQ(paths.error().hr, kCancelled) << c.name;
    } else {
      ASSERT_TRUE(paths.has_value()) << c.name;
      EXPECT_EQ(*paths, c.paths) << c.name;
    }
    // Requests hold SaveDialogOptions even for an open dialog, so the expected one is built the
    // same way, with no file name.
    SaveDialogOptions recorded;
    static_cast<OpenDialogOptions&>(recorded) = images_options(c.flags);
    EXPECT_EQ(testing::dialog_requests(), (std::vector<testing::DialogRequest>{{false, kOwner, recorded}})) << c.name;
  }
}

TEST_F(DialogTest, ACancelAnErrorAndNoResponderAnswerTheirCodes) {
  // The fixture's reset left no responder, so this must run before one is set below.
  EXPECT_EQ(show_open_dialog(kOwner, {}).error().hr, kCancelled) << "nobody answers a headless dialog";
  testing::set_dialog_responder([](const testing::DialogRequest& r) -> HrResult<std::vector<std::string>> {
    // The one responder serves both dialogs and tells them apart by the save flag. The description
    // has to reach the caller unchanged as well.
    if (r.save) return hr_error(E_FAIL, u"the dialog broke");
    return hr_error(kCancelled);
  });
  EXPECT_EQ(show_open_dialog(kOwner, {}).error().hr, kCancelled);
  EXPECT_EQ(show_save_dialog(kOwner, {}).error(), (Error{E_FAIL, u"the dialog broke"}));
}

TEST_F(DialogTest, TheSaveDialogProposesItsNameAndAddsTheDefaultExtension) {
  std::string chosen;
  // Captures chosen by reference, so the loop changes the answer without setting a new responder.
  testing::set_dialog_responder([&](const testing::DialogRequest&) -> HrResult<std::vector<std::string>> {
    return std::vector<std::string>{chosen};
  });
  SaveDialogOptions o;
  o.default_extension = u"png";
  o.file_name = u"picture";
  // The last row has its only dot in the folder's name, which must not pass for an extension.
  const std::pair<std::string, std::string> cases[] = {
      {"/d/picture", "/d/picture.png"},
      {"/d/picture.jpg", "/d/picture.jpg"},
      {"/d.x/picture", "/d.x/picture.png"},
  };
  for (const auto& [given, saved] : cases) {
    chosen = given;
    EXPECT_EQ(show_save_dialog(kOwner, o).value_or("failed"), saved) << given;
  }
  // The extension is added to the answer, not to the request, so the record equals the options as
  // given.
  EXPECT_EQ(testing::dialog_requests().back(), (testing::DialogRequest{true, kOwner, o}));
}

// The desktop's dialog program: it writes its arguments (NUL after each)
// and prints what the test set, ending with the code the test set.
constexpr char kFakeZenity[] = R"(#!/bin/sh
for a in "$@"; do printf '%s\0' "$a"; done > "$QEL_TEST_DIALOG_ARGS"
printf '%s' "$QEL_TEST_DIALOG_PRINTS"
exit "$QEL_TEST_DIALOG_EXIT"
)";

class ZenityTest : public ShellFixture {
 protected:
  void SetUp() override {
    // Runs first because it resets the backend to automatic, which would undo the choice of
    // desktop below.
    ShellFixture::SetUp();
    testing::set_backend(testing::Backend::desktop);
    write_program(temp_.path() / "bin" / "zenity", kFakeZenity);
    // The script's folder comes first, so it is found before any installed zenity.
    env_.set("PATH", (temp_.path() / "bin").string() + ":/usr/bin:/bin");
    env_.set("QEL_TEST_DIALOG_ARGS", (temp_.path() / "args").string());
  }
  // Call this before showing the dialog: run_zenity takes the environment as it stands when it
  // starts the program.
  void answer(const std::string& prints, int exit_code) {
    env_.set("QEL_TEST_DIALOG_PRINTS", prints);
    env_.set("QEL_TEST_DIALOG_EXIT", std::to_string(exit_code));
  }
  // Splits at NUL rather than at newlines, because the "--separator=" argument holds a newline
  // itself. The script writes a NUL after the last argument too, so each search finds an end.
  std::vector<std::string> args() {
    std::vector<std::string> out;
    const std::string text = read_text(temp_.path() / "args");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\0', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
};

TEST_F(ZenityTest, TheOptionsBecomeItsArgumentsAndItsLinesThePaths) {
  // The space in the second path shows that only newlines part the paths.
  answer("/a/one.png\n/a/two words.jpg\n", 0);
  auto several = show_open_dialog(kOwner, images_options(FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST));
  ASSERT_TRUE(several.has_value()) << utf8_lossy(several.error().description);
  EXPECT_EQ(*several, (std::vector<std::string>{"/a/one.png", "/a/two words.jpg"}));
  EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n", "--title=Pick",
                                              "--filename=/srv/pictures/", "--file-filter=Images (*.png;*.jpg) | *.png *.jpg",
                                              "--file-filter=All (*.*) | *.*"}));

  answer("/srv\n", 0);
  // The same folder and filters as above, yet the filters must not be passed on.
  auto folder = show_open_dialog(kOwner, images_options(FOS_PICKFOLDERS));
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, (std::vector<std::string>{"/srv"}));
  EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Pick", "--filename=/srv/pictures/"}))
      << "no filters for folders";

  answer("/out/report\n", 0);
  SaveDialogOptions save;
  save.folder = "/out";
  save.file_name = u"report";
  save.default_extension = u"txt";
  // The bar in the name has to vanish, which leaves the two spaces around it in the expected
  // argument.
  save.filters = {{u"Text | notes", u"*.txt"}};
  // The script prints the path without an extension, so ".txt" can only come from
  // show_save_dialog.
  EXPECT_EQ(show_save_dialog(kOwner, save).value_or("failed"), "/out/report.txt");
  EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=/out/report",
                                              "--file-filter=Text  notes | *.txt"}));
}

TEST_F(ZenityTest, ItsExitCodesAreCancelAndFailureAndItsAbsenceIsNoDialogClass) {
  answer("", 1);
  EXPECT_EQ(show_open_dialog(kOwner, {}).error().hr, kCancelled);
  // An exit code of 0 alone is not a choice; without a printed path the dialog still counts as
  // cancelled.
  answer("", 0);
  EXPECT_EQ(show_open_dialog(kOwner, {}).error().hr, kCancelled) << "nothing printed: nothing chosen";
  answer("", 5);
  EXPECT_EQ(show_open_dialog(kOwner, {}).error(), (Error{E_FAIL, u"the file dialog ended with code 5"}));
  // A folder that was never made, so the start of zenity fails with ENOENT.
  env_.set("PATH", (temp_.path() / "empty").string());
  EXPECT_EQ(show_open_dialog(kOwner, {}).error().hr, REGDB_E_CLASSNOTREG);
}

// Uses a temporary folder without the fixture, as folder_parses depends on neither backend nor
// responder.
TEST(FolderParses, ExistingItemsParseAndOthersAnswerTheirCodes) {
  TempFolder temp;
  write_text(temp.path() / "f.txt", "f");
  struct Case {
    std::string path;
    HrResult<bool> parses;
  };
  // The two missing paths differ in where they fail: "none" is absent from an existing folder,
  // while "f.txt/x" passes through a file. The relative and the empty path are refused before the
  // file system is asked.
  const Case cases[] = {
      {temp.path().string(), true},
      {(temp.path() / "f.txt").string(), false},
      {(temp.path() / "none").string(), hr_error(hresult_from_win32(ERROR_FILE_NOT_FOUND))},
      {(temp.path() / "f.txt" / "x").string(), hr_error(hresult_from_win32(ERROR_PATH_NOT_FOUND))},
      {"relative/path", hr_error(E_INVALIDARG)},
      {"", hr_error(E_INVALIDARG)},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_parses(c.path), c.parses) << c.path;
}

}  // namespace
}  // namespace os::shell
