// The image picker against the headless shell's scripted dialog.
#include "qel_platform_windows/picker/image_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/shell/shell_values.h"
#include "os/shell/testing.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::picker {
namespace {

namespace shell = os::shell;
namespace rec = qel_core::records;
using Answer = os::HrResult<std::vector<std::string>>;

class ImagePickerTest : public ::testing::Test {
 protected:
  void SetUp() override { shell::testing::reset_for_testing(); }
  void TearDown() override { shell::testing::reset_for_testing(); }
};

// The one file type shown is its own name; the extended list adds the
// formats that are kept as they are (HEIC among them).
TEST_F(ImagePickerTest, TheFileTypeListsTheImageExtensions) {
  EXPECT_EQ(image_pattern(false), "*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.webp");
  EXPECT_EQ(image_pattern(true), "*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.bmp");
  (void)pick_images({.extended_formats = false});
  const std::vector<shell::testing::DialogRequest> requests = shell::testing::dialog_requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::u16string standard = u"*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.webp";
  EXPECT_EQ(requests[0].options.filters, (std::vector<shell::FileFilter>{{standard, standard}}));
  EXPECT_EQ(requests[0].options.options, shell::FOS_FORCEFILESYSTEM | shell::FOS_FILEMUSTEXIST);
}

// A limit of 0 or 1 allows one image; 3 allows several and keeps the
// first three in the dialog's order. A cancel and a failure pick nothing,
// and only the failure is logged.
TEST_F(ImagePickerTest, ThePickKeepsAtMostItsLimit) {
  const std::vector<std::string> four{"/i/a.png", "/i/b.jpg", "/i/c.gif", "/i/d.webp"};
  const struct Case {
    std::uint32_t limit;
    Answer dialog;
    bool several;
    std::vector<std::string> picked;
    std::size_t logged;
  } cases[] = {
      {0, Answer(four), false, {"/i/a.png"}, 0},
      {1, Answer(four), false, {"/i/a.png"}, 0},
      {3, Answer(four), true, {"/i/a.png", "/i/b.jpg", "/i/c.gif"}, 0},
      {3, os::hr_error(os::hresult_from_win32(os::ERROR_CANCELLED)), true, {}, 0},
      {3, os::hr_error(os::E_FAIL, u"broken"), true, {}, 1},
  };
  for (const Case& c : cases) {
    shell::testing::reset_for_testing();
    shell::testing::set_dialog_responder([&c](const shell::testing::DialogRequest&) { return c.dialog; });
    qel_testing::CapturingLogger log;
    const rec::PickAnswer answer = pick_images({.limit = c.limit, .request_id = 4});
    EXPECT_EQ(answer.id, 4u);
    std::vector<std::string> paths;
    for (const rec::PickedFileEntry& file : answer.files) paths.push_back(file.path);
    EXPECT_EQ(paths, c.picked) << c.limit;
    const std::vector<shell::testing::DialogRequest> requests = shell::testing::dialog_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ((requests[0].options.options & shell::FOS_ALLOWMULTISELECT) != 0, c.several) << c.limit;
    ASSERT_EQ(log.lines.size(), c.logged);
    if (c.logged) {
      EXPECT_EQ(log.lines[0], "WARN qel_platform_windows::picker: the file dialog failed: broken");
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::picker
